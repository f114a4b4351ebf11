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

protected:
    // Raises 553 on a chip without one whole zone.
    void CheckZones(u32 zones);
    // phys[d] = candidate moved up past the bad blocks of DUT index d, as
    // the skip count does, counting only those from the zone's first block
    // on; raises 40 when the candidate lies beyond the chip, or the block
    // does on an active socket (a failed one's entry may lie beyond).
    void ZoneTranslate(u32 zone, u64 candidate, u32 phys[4]);
};
