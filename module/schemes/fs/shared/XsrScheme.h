// XsrScheme: the frame the XSR schemes (GBBM 2 and GBBM v2.2 with their
// variants) share. Logical blocks 0 .. N-1 are the image's, each on a chip
// block that the scheme's layout gives (ImageChipBlock) or on that block's
// replacement in the socket's bad-block list; logical blocks N onwards are
// the control blocks, one per k, which each socket keeps on its own chip
// block (ControlBlock). After the base's checks of every bad-block scan the
// scheme builds its control pages (PCBBufferGenerate).
#pragma once

#include "BadBlockMgr.h"
#include "include/Types.h"
#include "schemes/fs/shared/XsrPcbPage.h"

class XsrScheme : public BadBlockMgr {
public:
    // Image blocks to their chip block or the socket's replacement, control
    // blocks to the socket's own; ERR_BLOCK_RANGE past them.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override { return m_image_blk_num + ControlCount(); }
    // Control blocks carry their spare area even with the spare disabled.
    u32 NumWordsProgPerPageGet(u32 blk, u32 page) override;
    // The spare only for a spare setting of 1.
    u32 NumWordsReadPerPageGet(u32 blk, u32 page) override;
    // The base's checks; when they leave a socket, PCBBufferGenerate.
    int BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}

    // Chooses the control and replacement blocks and builds every socket's
    // pages; nonzero when a socket failure left no socket.
    virtual int PCBBufferGenerate() = 0;

protected:
    XsrScheme(BBMGR_CTOR_PARAMS, u32 controlBlocks);

    u32 ControlCount() const { return m_control_blocks; }
    // Chip block of control block k (0 .. ControlCount() - 1) on DUT d.
    virtual u32 ControlBlock(u32 k, u32 d) const = 0;
    // The chip block of image block blk (below N) before replacement; false
    // when the layout has none (the scheme has raised).
    virtual bool ImageChipBlock(u32 blk, u32& chip);
    XsrPcbPage::Areas AreasOf() const;

    u8 m_data_width;
    u32 m_usRBAStartNo;
    u32 m_usRBABlkAmount;
    u32 m_usUBAStartNo;
    u32 m_image_blk_num;
    u32 m_UnlockedAreaStartBlk;

private:
    u32 m_control_blocks;
};
