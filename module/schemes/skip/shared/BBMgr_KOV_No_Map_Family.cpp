#include "schemes/skip/shared/BBMgr_KOV_No_Map_Family.h"

#include <cstdio>

namespace {

// {main-area bus words per page, pages per block, boot-area blocks, reserve}
const u32 findNumBootBlocks[3][4] = {
    {512, 32, 1024, 32},
    {2048, 64, 512, 32},
    {4096, 64, 256, 16},
};

}  // namespace

BBMgr_KOV_No_Map_Family::BBMgr_KOV_No_Map_Family(BBMGR_CTOR_PARAMS)
    : BadBlockMgr(BBMGR_CTOR_ARGS), m_area_blocks(0), m_reserve_blocks(0) {
    for (const auto& row : findNumBootBlocks) {
        if (row[0] == mainarea_sz && row[1] == pages_per_blk) {
            m_area_blocks = row[2];
            m_reserve_blocks = row[3];
            break;
        }
    }
    // A boot area larger than the chip would move blocks beyond its end.
    if (m_area_blocks == 0 || m_area_blocks > m_dev_blocks) {
        m_area_blocks = m_reserve_blocks = 0;
        BBMGR_RAISE(ERR_BLOCK_RANGE, "Device with these parameters is not found in table");
        return;
    }
    for (auto& map : m_map_p) map = std::make_unique<u32[]>(m_area_blocks);
}

void BBMgr_KOV_No_Map_Family::Initialize() {
    BadBlockMgr::Initialize();
    ReadOptions();
    if (!m_flashapi_p) return;
    for (u32 b = m_area_blocks - m_reserve_blocks; b < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(1, b, false);
    // The host applies selection changes on the update call; without it a
    // host that waits for one would keep the pool and the blocks above it.
    m_flashapi_p->SectorSelectUpdate();
}

void BBMgr_KOV_No_Map_Family::BlockNumTranslate(u32 blk, u32 phys[4]) {
    if (blk >= m_area_blocks) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = m_map_p[d][blk];
}

u32 BBMgr_KOV_No_Map_Family::NumBlocksProgGet() {
    const u32 data = m_area_blocks - m_reserve_blocks;
    return m_image_blocks < data ? m_image_blocks : data;
}

int BBMgr_KOV_No_Map_Family::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        char msg[100];
        if (TooManyBad(d, ListedCount(d), msg, sizeof msg) && !FailSocket(d, msg)) result = 1;
        // A pool that cannot serve one socket's bad blocks (the variant's
        // allowance, or the limit, above the pool) is that socket's problem
        // alone: the others keep their maps and their job.
        if (BuildMap(d) || !((ActiveDUTMaskGet() >> d) & 1u)) continue;
        std::snprintf(msg, sizeof msg, "Too many bad blocks in Device on SKT%u", SocketNumChange(d + 1));
        if (!FailSocket(d, msg)) result = 1;
    }
    return result;
}

bool BBMgr_KOV_No_Map_Family::BuildMap(u32 d) {
    const u32 area = m_area_blocks;
    const u32 dataEnd = area - m_reserve_blocks;
    u32* map = m_map_p[d].get();
    for (u32 j = 0; j < area; ++j) map[j] = j;

    const u32 cnt = ListedCount(d);
    const BadBlkTable* list = m_bad_blk_table[d];
    // The list is ascending, so the k-th entry is the k-th bad block.
    for (u32 k = 0; k < cnt; ++k) {
        const u32 j = list[k].bad_blk;
        if (j >= dataEnd) break;
        // Down from the (k + 1)-th block under the top, one further for
        // every bad block met on the way.
        s64 f = s64(area) - 1 - k;
        for (u32 i = cnt; i-- > 0;) {
            const s64 g = list[i].bad_blk;
            if (f <= g && g < area) --f;
        }
        if (f < s64(dataEnd)) return false;
        map[j] = static_cast<u32>(f);
    }
    return true;
}
