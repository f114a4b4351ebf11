/*
 * Turns a logical block into one physical block per socket through SkipTranslate, and caps the
 * image at the device blocks left after the bad-block limit.
 */
#include "schemes/skip/BBMgr_Skip.h"

#include "kernel/ose.h"

BBMGR_REGISTER_SCHEME(0x01, "Skip Bad Blocks", "BBMgr_Skip", &BBMgr_Skip::Construct)

BBMgr_Skip::~BBMgr_Skip() { dbgprintf("BBMgr_Skip: dtor\n"); }

void BBMgr_Skip::BlockNumTranslate(u32 blk, u32 phys[4]) { BlockNumTranslate(blk, phys, 0); }

u32 BBMgr_Skip::NumBlocksProgGet() {
    // Unsigned subtraction would wrap to a huge room if the limit exceeded the device.
    const u32 room = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    return m_image_blocks < room ? m_image_blocks : room;
}

u32 BBMgr_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_Skip::BlockNumTranslate(u32 blk, u32 phys[4], u32 startBlk) {
    bool beyond = false;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const u64 p = SkipTranslate(d, blk, startBlk);
        // Saturates, since a plain cast could wrap to a small, valid-looking block.
        phys[d] = p > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(p);
        if (p >= m_dev_blocks) beyond = true;
    }
    // Raised after the loop, so phys is filled for every socket first.
    if (beyond) BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
}
