#include "schemes/skip/shared/BBMgr_Skip_MLC_Family.h"

void BBMgr_Skip_MLC_Family::BlockNumTranslate(u32 blk, u32 phys[4]) { BlockNumTranslate(blk, phys, 0); }

u32 BBMgr_Skip_MLC_Family::NumBlocksProgGet() { return SkipRoom(); }

u32 BBMgr_Skip_MLC_Family::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_Skip_MLC_Family::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    mode = DATA_MODE_GANG;
    // Socket 0's bytes decide for all, because gang mode gives every socket the same page; with
    // data[0] null the hook is not asked.
    if (data[0] && PageWithheld(blk, page, data[0])) {
        for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = nullptr;
    }
}

void BBMgr_Skip_MLC_Family::BlockNumTranslate(u32 blk, u32 phys[4], u32 startBlk) {
    if (!SkipEveryDut(blk, phys, startBlk)) BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
}
