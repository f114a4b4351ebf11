/*
 * Turns logical blocks into physical ones past each socket's bad blocks and limits how many image
 * blocks fit.
 */
#include "schemes/skip/shared/SkipLayoutBase.h"

void SkipLayoutBase::SkipEveryDut(u32 blk, u32 phys[4], u32 startBlk) {
    bool beyond = false;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const u64 p = SkipTranslate(d, blk, startBlk);
        phys[d] = p > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(p);
        beyond = beyond || p >= m_dev_blocks;
    }
    if (beyond) BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
}

u32 SkipLayoutBase::SkipRoom() const {
    // 1,024 blocks with a limit of 20 leave 1,004.
    const u32 room = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    return m_image_blocks < room ? m_image_blocks : room;
}
