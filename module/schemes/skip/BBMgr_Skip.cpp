#include "schemes/skip/BBMgr_Skip.h"

#include "kernel/ose.h"

BBMGR_REGISTER_SCHEME(0x01, "Skip Bad Blocks", "BBMgr_Skip", &BBMgr_Skip::Construct)

BBMgr_Skip::~BBMgr_Skip() { dbgprintf("BBMgr_Skip: dtor\n"); }

void BBMgr_Skip::BlockNumTranslate(u32 blk, u32 phys[4]) { BlockNumTranslate(blk, phys, 0); }

u32 BBMgr_Skip::NumBlocksProgGet() { return SkipRoom(); }

u32 BBMgr_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_Skip::BlockNumTranslate(u32 blk, u32 phys[4], u32 startBlk) {
    if (!SkipEveryDut(blk, phys, startBlk)) BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
}
