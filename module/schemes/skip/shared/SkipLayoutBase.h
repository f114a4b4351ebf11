// SkipLayoutBase: the plain skip layout for schemes that derive from
// BadBlockMgr itself rather than from BBMgr_Skip (whose destructor line
// they must not print). It adds no virtual operation and no member: each
// scheme declares the operations of its own and forwards to these helpers.
#pragma once

#include "BadBlockMgr.h"

class SkipLayoutBase : public BadBlockMgr {
protected:
    using BadBlockMgr::BadBlockMgr;

    // phys[d] = the (blk - startBlk)-th good block at or after startBlk on
    // every DUT index (a block below startBlk stays itself). Raises 40 with
    // no message when the block lies beyond the chip on any DUT, active or
    // not; phys is filled for all four first.
    void SkipEveryDut(u32 blk, u32 phys[4], u32 startBlk);
    // min(image blocks, device blocks - bad-block limit): every logical block
    // has a good block on a socket within the limit; 0 when the limit leaves
    // no block.
    u32 SkipRoom() const;
};
