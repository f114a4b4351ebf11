// BBMgr_1000_Logical_Block_Skip: the zone skip layout in which zone 0 holds
// one logical block more (1,001) than the others (1,000 each); a socket with
// more than 22 bad blocks in one zone fails.
#include "kernel/ose.h"
#include "schemes/skip/shared/BBMgr_1000_Logical_Block_Skip_Zones.h"

class BBMgr_1000_Logical_Block_Skip : public BBMgr_1000_Logical_Block_Skip_Zones {
public:
    BBMgr_1000_Logical_Block_Skip(BBMGR_CTOR_PARAMS);
    ~BBMgr_1000_Logical_Block_Skip() override { dbgprintf("BBMgr_1000_Logical_Block_Skip: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_1000_Logical_Block_Skip)

    void Initialize() override;
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

protected:
    bool ZoneLastCandidate(u32 zone, u64& candidate) override;
    bool ZoneRefused(u32 d, u32 zone) override;

private:
    // The target's limit per zone, below its 24 spares.
    static constexpr u32 kZoneBadMax = 22;

    u16 m_zones;
};

BBMGR_REGISTER_SCHEME(0x15, "1000 Logical Block Skip", "BBMgr_1000_Logical_Block_Skip",
                      &BBMgr_1000_Logical_Block_Skip::Construct)

// "Bad Block Marker Offset" 1 moves the factory mark of a 2,048-word page to
// spare word 53, where the target's layout keeps it.
BBMgr_1000_Logical_Block_Skip::BBMgr_1000_Logical_Block_Skip(BBMGR_CTOR_PARAMS)
    : BBMgr_1000_Logical_Block_Skip_Zones(BBMGR_CTOR_ARGS), m_zones(static_cast<u16>(m_dev_blocks >> 10)) {
    u32 value = 0;
    if (m_flashapi_p && m_flashapi_p->SpecialFeatureGet("Bad Block Marker Offset", &value) && value == 1) {
        if (m_page_size == 2048) {
            m_bb_mark_offset = 53;
        } else {
            BBMGR_RAISE(ERR_GENERAL, "Invalid setting for \"BB Marker Offset\"");
        }
    }
}

void BBMgr_1000_Logical_Block_Skip::Initialize() {
    CheckZones(m_zones);
    BadBlockMgr::Initialize();
}

u32 BBMgr_1000_Logical_Block_Skip::NumBlocksProgGet() {
    const u64 logical = u64(m_dev_blocks) + 1 - u64(kZoneSpares) * m_zones;
    return m_image_blocks < logical ? m_image_blocks : static_cast<u32>(logical);
}

// Zone 0 holds logical blocks 0 to 1,000, zone z >= 1 blocks 1,000 z + 1 to
// 1,000 z + 1,000.
void BBMgr_1000_Logical_Block_Skip::BlockNumTranslate(u32 blk, u32 phys[4]) {
    const u32 zone = blk == 0 ? 0 : (blk - 1) / 1000;
    const u64 candidate = zone == 0 ? u64(blk) : u64(blk) + u64(kZoneSpares) * zone - 1;
    ZoneTranslate(zone, candidate, phys);
}

bool BBMgr_1000_Logical_Block_Skip::ZoneLastCandidate(u32 zone, u64& candidate) {
    const u32 n = NumBlocksProgGet();
    const u64 first = zone == 0 ? 0 : u64(zone) * 1000 + 1;
    if (first >= n) return false;
    const u64 last = zone == 0 ? 1000 : first + 999;
    const u64 blk = last < n ? last : n - 1;
    candidate = zone == 0 ? blk : blk + u64(kZoneSpares) * zone - 1;
    return true;
}

// The target's limit per whole zone, and the base's rule for the part zone
// at a chip's end, which has no spares.
bool BBMgr_1000_Logical_Block_Skip::ZoneRefused(u32 d, u32 zone) {
    return (zone < m_zones && ZoneBadCount(d, zone) > kZoneBadMax) || ZoneOverflows(d, zone);
}
