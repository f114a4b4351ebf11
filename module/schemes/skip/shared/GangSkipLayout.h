// GangSkipLayout: the skip layout with its rule built into the two-argument
// translation (no three-argument form) and the image's own pages handed out
// in gang mode; the ground of the navigation and boot-block skip schemes.
#pragma once

#include "BadBlockMgr.h"

class GangSkipLayout : public BadBlockMgr {
public:
    // Skip rule from block 0; 40 beyond the chip on any DUT.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override {
        if (!SkipEveryDut(blk, phys, 0)) BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
    }
    u32 NumBlocksProgGet() override { return SkipRoom(); }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override {
        mode = DATA_MODE_GANG;
        BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    }

protected:
    using BadBlockMgr::BadBlockMgr;
};
