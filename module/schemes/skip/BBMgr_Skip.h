// BBMgr_Skip: logical block b goes to the b-th good block of each chip.
//
// Derived schemes that count from another block call the three-argument
// BlockNumTranslate; a class that overrides one of the two overloads adds
// `using BBMgr_Skip::BlockNumTranslate;` to keep the other visible.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_Skip : public BadBlockMgr {
public:
    BBMgr_Skip(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {}
    ~BBMgr_Skip() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Skip)

    // Counts from block 0 through the three-argument form (virtual).
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    // Every logical block has a good block on a socket with at most
    // m_blk_bad_max bad blocks: min(image, device - limit); 0 when the limit
    // leaves no block.
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;

    // 43. phys[d] = the (blk - startBlk)-th good block at or after startBlk on
    // DUT index d; a block below startBlk stays itself. Raises 40 when the
    // block lies beyond the chip on any socket, active or not.
    virtual void BlockNumTranslate(u32 blk, u32 phys[4], u32 startBlk);
};
