// The MLC skip family: the image on each chip's good blocks exactly as the
// skip scheme lays it, with some pages left erased. The members differ only
// in which pages of a program or verify pass they withhold; a read always
// delivers every page, withheld ones included.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_Skip_MLC_Family : public BadBlockMgr {
public:
    BBMgr_Skip_MLC_Family(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {}

    // Counts from block 0 through the three-argument form (virtual).
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    // min(image, device - limit), 0 when the limit leaves no block.
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    // The image page in gang mode, or null on every socket for a withheld
    // page. The read path (operation 8) keeps the base: the image page.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;

    // 43. phys[d] = the (blk - startBlk)-th good block at or after startBlk
    // on DUT index d; raises 40 when it lies beyond the chip on any socket.
    virtual void BlockNumTranslate(u32 blk, u32 phys[4], u32 startBlk);

protected:
    // 44. true = page of logical block blk, whose image bytes are data, is
    // neither programmed nor compared.
    virtual bool PageWithheld(u32 blk, u32 page, const u8* data) = 0;

    // The fixed rule of the boot-loader variants: pages from..to and the
    // last two pages (126, 127) of a 128-page block, in logical block 0 only.
    static bool FirstBlockPage(u32 blk, u32 page, u32 from, u32 to) {
        return blk == 0 && ((page >= from && page <= to) || page == 126 || page == 127);
    }
};
