#include "schemes/skip/shared/BBMgr_1000_Logical_Block_Skip_Zones.h"

#include <cstdio>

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

u32 BBMgr_1000_Logical_Block_Skip_Zones::ZoneBadCount(u32 d, u32 zone) const {
    const u64 lo = u64(zone) * kZoneBlocks;
    const u32 cnt = ListedCount(d);
    u32 n = 0;
    for (u32 i = 0; i < cnt; ++i) {
        const u64 b = m_bad_blk_table[d][i].bad_blk;
        if (b >= lo && b < lo + kZoneBlocks) ++n;
    }
    return n;
}

bool BBMgr_1000_Logical_Block_Skip_Zones::ZoneOverflows(u32 d, u32 zone) {
    u64 candidate = 0;
    if (!ZoneLastCandidate(zone, candidate)) return false;
    const u64 first = u64(zone) * kZoneBlocks;
    const u64 end = first + kZoneBlocks < m_dev_blocks ? first + kZoneBlocks : m_dev_blocks;
    if (candidate >= end) return true;
    return SkipTranslate(d, static_cast<u32>(candidate), static_cast<u32>(first)) >= end;
}

int BBMgr_1000_Logical_Block_Skip_Zones::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (ListedCount(d) == 0) continue;
        for (u32 j = 0; j < ZoneCount(); ++j) {
            if (!ZoneRefused(d, j)) continue;
            char msg[80];
            std::snprintf(msg, sizeof msg, "Too many bad blocks in DUT%u (Zone %u: %u blks)", d + 1, j,
                          ZoneBadCount(d, j));
            if (!FailSocket(d, msg)) result = 1;
            break;
        }
    }
    return result;
}
