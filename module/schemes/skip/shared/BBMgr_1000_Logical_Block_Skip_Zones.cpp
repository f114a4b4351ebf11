#include "schemes/skip/shared/BBMgr_1000_Logical_Block_Skip_Zones.h"

void BBMgr_1000_Logical_Block_Skip_Zones::CheckZones(u32 zones) {
    if (zones == 0) BBMGR_RAISE(ERR_GENERAL, "Device does not contain the correct number of blocks for this method");
}

void BBMgr_1000_Logical_Block_Skip_Zones::ZoneTranslate(u32 zone, u64 candidate, u32 phys[4]) {
    const u64 first = u64(zone) * kZoneBlocks;
    const bool beyond = candidate >= m_dev_blocks || first > 0xFFFFFFFFu;
    bool raise = beyond;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u64 p = candidate;
        if (!beyond) p = SkipTranslate(d, static_cast<u32>(candidate), static_cast<u32>(first));
        phys[d] = p > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(p);
        // A socket failed for a zone's bad blocks may run past the chip's
        // end: it is not programmed and must not stop the job of the others.
        if (p >= m_dev_blocks && !beyond && ((ActiveDUTMaskGet() >> d) & 1u)) raise = true;
    }
    if (raise) BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
}
