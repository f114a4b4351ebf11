// BBMgrDatalight_v3: chips for the Datalight FlashFX Pro 3.0 flash manager.
//
// The image's blocks go 1:1 onto the chip from block 0. The top 24/1024 of
// the chip is the reserved area: every bad block below it is replaced by a
// good reserved block, and two copies of the block-map page (FfxBmpPage.h)
// that record the replacements go into page 0 of two adjacent good reserved
// blocks, per socket. Logical blocks 0 .. n-1 are image blocks, n and n + 1
// the two copies (their later pages are programmed FF).
//
// The FlashFX 4.1 schemes derive from this class, and so do the Marvell and
// X-Loader variants, which reuse its members, buffers and checks and replace
// the map walk (BMPBufferGenerate) and, for the X-Loader one, the layout
// below the FlashFX area.
#pragma once

#include "BadBlockMgr.h"
#include "schemes/fs/shared/FfxBmpPage.h"

class BBMgrDatalight_v3 : public BadBlockMgr {
public:
    BBMgrDatalight_v3(BBMGR_CTOR_PARAMS);
    ~BBMgrDatalight_v3() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgrDatalight_v3)

    // Sets the bad-block limit to 24/1024 of the chip, allocates the page
    // buffers, checks the areas and selects the two block-map blocks. Raises
    // 553 on an area that does not fit the chip or when memory is short.
    void Initialize() override;
    // n, n + 1: the socket's block-map copies; below n the same block or its
    // replacement. Raises 40 for a block beyond the chip.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override { return m_data_blocks + 2; }
    u32 NumBlocksReadGet() override { return m_data_blocks; }
    // The block-map blocks always take the spare area.
    u32 NumWordsProgPerPageGet(u32 blk, u32 page) override;
    u32 NumWordsReadPerPageGet(u32 blk, u32 page) override;
    // Below n the image; page 0 of n and n + 1 the socket's copy; their
    // later pages FF. Raises 32 for page 0 of a block past n + 1.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The base checks, then the block-map pages of every socket (nonzero
    // only when the host has no socket left).
    int BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}
    bool HasSpecialBBmark() override { return m_dev_width == 16; }
    u16* GetSpecialBBmark() override { return m_special_mark_p; }

    // 43. Builds both copies per socket from its list; fails sockets with
    // too many bad blocks. 1 when a fail report answered that no socket is
    // left, else 0.
    virtual int BMPBufferGenerate();
    // 44. Marks the reserved area's bad blocks, places the two copies on the
    // first good pair from the top and gives every bad block below the
    // reserved area a replacement (list and map). Answers top: copy 0 lies
    // in top - 1, copy 1 in top. A socket still in the job whose reserved
    // area has no good pair for the copies, or runs out of replacements,
    // fails with its event-log line (BMPBufferGenerate then answers 1 when
    // no socket is left).
    virtual u32 BlockMapGenerate(int dut, u32* map, bool fromTop);

    // Sets bit `bit` of value for odd (mode 1) or even parity over the whole
    // value. Raises 553 "parity bit location invalid" for a bit outside it.
    void InsertParityBit(u16& value, int mode, int bit);
    void InsertParityBit(u32& value, int mode, int bit);
    // The FlashFX sector code of count bytes (FfxBmpPage::DclEcc).
    u32 DclEccGenerate(const u8* data, u32 count) { return FfxBmpPage::DclEcc(data, count); }

protected:
    // For a variant that writes its own destructor line instead of this
    // class's (the line is written by this class's destructor).
    BBMgrDatalight_v3(BBMGR_CTOR_PARAMS, const char* dtorLine);

    // Steps shared with the variants: the page buffers, the reserved area
    // from m_blk_bad_max, the area checks, n and the selection of n, n + 1.
    void SetUpFfxArea();
    // The translation above the boot area: copies, then same block or
    // replacement.
    void TranslateFfx(u32 blk, u32 phys[4]);
    // Listed count of DUT index d, bounded by the list's allocation.
    // Map entries a walk may touch: the page's map or more, so that no walk
    // over a list writes past it.
    u32 MapRoom() const;
    // The two socket checks on the listed count c; false when a fail report
    // answered that no socket is left. A nonzero spillNeed (the reserved
    // blocks a walk needed past the image's blocks) fails the socket with the
    // reserved-array line too.
    bool CheckListedCount(u32 d, u32 c, u32 spillNeed = 0);
    // Both copies of DUT index d from the map and the header words.
    void BuildCopies(u32 d, const FfxBmpPage::Header& h, const u32* map, u32 mapEntries);
    FfxBmpPage::Header V3Header() const;
    // The block-map pages of every socket by the walk from the chip's top
    // (FfxBmpPage::PlaceCopiesFromTop), then the replacements below the
    // copies in descending order past listed blocks, then the socket checks
    // (which also fail a socket whose copies or replacements would fall on
    // the image's blocks below the reserved area). Listed blocks below
    // bootBlocks belong to a boot area and get no replacement. A replacement
    // entry is 80000000 + b, or with fromBoot b - bootBlocks with odd parity
    // in bit 31. 1 when no socket is left.
    int TopWalkGenerate(const FfxBmpPage::Header& h, u32 bootBlocks, bool fromBoot);

    u32 m_rba_start = 0;
    u32 m_rba_blocks = 0;
    u32 m_uba_start = 0;
    u32 m_data_blocks = 0;
    u32 m_bmp_page_bytes = 0;
    u8* m_bmp_page_p[4][2] = {};
    u8* m_blank_page_p = nullptr;
    u16* m_special_mark_p = nullptr;
    u32 m_last_block;
    u32 m_bmp_block[4] = {};

private:
    // Fails DUT index d with line unless it is out of the job already; a
    // fail report that leaves no socket is kept for BMPBufferGenerate.
    void MapFailed(u32 d, const char* line);

    const char* m_dtor_line;
    bool m_map_none_left = false;
};
