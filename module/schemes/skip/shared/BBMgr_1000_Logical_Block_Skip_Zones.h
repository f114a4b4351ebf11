// Zone skip layout shared by the two "1000 Logical Block Skip" schemes: the
// target's software manages the chip in zones of 1,024 physical blocks, each
// holding 1,000 logical blocks and 24 spares. A logical block is laid into
// its own zone, skipping only the bad blocks from the zone's first block on,
// so that a bad block in one zone never shifts the data of another.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_1000_Logical_Block_Skip_Zones : public BadBlockMgr {
public:
    static constexpr u32 kZoneBlocks = 1024;
    static constexpr u32 kZoneSpares = 24;

    BBMgr_1000_Logical_Block_Skip_Zones(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {}

    // The base checks; then each socket with a zone the version refuses is
    // failed with "Too many bad blocks in DUT%d (Zone %d: %d blks)" (its
    // first such zone only). Nonzero when no socket is left.
    int BadBlocksReadNotify() override;

protected:
    // Raises 553 on a chip without one whole zone.
    void CheckZones(u32 zones);
    // phys[d] = candidate moved up past the bad blocks of DUT index d, as
    // the skip count does, counting only those from the zone's first block
    // on; raises 40 when the candidate lies beyond the chip, or the block
    // does on an active socket (a failed one's entry may lie beyond).
    void ZoneTranslate(u32 zone, u64 candidate, u32 phys[4]);

    // 43. The first physical candidate of zone z's last logical block below
    // NumBlocksProgGet(); false when the zone holds none of them.
    virtual bool ZoneLastCandidate(u32 zone, u64& candidate) = 0;
    // 44. True when zone z of DUT index d cannot be served: by default when
    // it overflows (ZoneOverflows).
    virtual bool ZoneRefused(u32 d, u32 zone) { return ZoneOverflows(d, zone); }
    // Zones of the chip, the part zone at its end included.
    u32 ZoneCount() const { return static_cast<u32>((u64(m_dev_blocks) + kZoneBlocks - 1) / kZoneBlocks); }
    // Listed bad blocks of DUT index d inside zone z.
    u32 ZoneBadCount(u32 d, u32 zone) const;
    // True when zone z's logical blocks do not all find a good block inside
    // the zone on DUT index d: the last of them would land on a block of the
    // next zone, which holds that zone's own, or past the chip's end.
    bool ZoneOverflows(u32 d, u32 zone);
};
