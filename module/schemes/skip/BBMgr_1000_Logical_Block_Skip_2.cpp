// BBMgr_2_1000_LogBlock_Skip: version 2.0 of the zone skip layout, with
// uniform zones of 1,000 logical blocks each; besides the base checks a
// socket fails only when a zone cannot hold its blocks (more bad blocks than
// its 24 spares).
#include "kernel/ose.h"
#include "schemes/skip/shared/BBMgr_1000_Logical_Block_Skip_Zones.h"

class BBMgr_2_1000_LogBlock_Skip : public BBMgr_1000_Logical_Block_Skip_Zones {
public:
    BBMgr_2_1000_LogBlock_Skip(BBMGR_CTOR_PARAMS) : BBMgr_1000_Logical_Block_Skip_Zones(BBMGR_CTOR_ARGS) {}
    ~BBMgr_2_1000_LogBlock_Skip() override { dbgprintf("BBMgr_2_1000_LogBlock_Skip: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_2_1000_LogBlock_Skip)

    void Initialize() override;
    // Zone z holds logical blocks 1,000 z to 1,000 z + 999.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override {
        const u32 zone = blk / 1000;
        ZoneTranslate(zone, u64(blk) + u64(kZoneSpares) * zone, phys);
    }
    u32 NumBlocksProgGet() override {
        const u64 logical = u64(m_dev_blocks) - u64(kZoneSpares) * m_zones;
        return m_image_blocks < logical ? m_image_blocks : static_cast<u32>(logical);
    }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

protected:
    bool ZoneLastCandidate(u32 zone, u64& candidate) override {
        const u32 n = NumBlocksProgGet();
        const u64 first = u64(zone) * 1000;
        if (first >= n) return false;
        const u64 blk = first + 999 < n ? first + 999 : n - 1;
        candidate = blk + u64(kZoneSpares) * zone;
        return true;
    }

private:
    u16 m_zones = 0;
};

BBMGR_REGISTER_SCHEME(0x36, "1000 Logical Block Skip 2.0", "BBMgr_1000_Logical_Block_Skip_2",
                      &BBMgr_2_1000_LogBlock_Skip::Construct)

void BBMgr_2_1000_LogBlock_Skip::Initialize() {
    m_zones = static_cast<u16>(m_dev_blocks >> 10);
    CheckZones(m_zones);
    BadBlockMgr::Initialize();
}
