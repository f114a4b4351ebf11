#include "schemes/skip/shared/BBMgr_1000_Logical_Block_Skip_Zones.h"

void BBMgr_1000_Logical_Block_Skip_Zones::CheckZones(u32 zones) {
    if (zones == 0) BBMGR_RAISE(ERR_GENERAL, "Device does not contain the correct number of blocks for this method");
}

void BBMgr_1000_Logical_Block_Skip_Zones::ZoneTranslate(u32 zone, u64 candidate, u32 phys[4]) {
    const u64 first = u64(zone) * kZoneBlocks;
    bool beyond = candidate >= m_dev_blocks || first > 0xFFFFFFFFu;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u64 p = candidate;
        if (!beyond) p = SkipTranslate(d, static_cast<u32>(candidate), static_cast<u32>(first));
        phys[d] = p > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(p);
        if (p >= m_dev_blocks) beyond = true;
    }
    if (beyond) BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
}
