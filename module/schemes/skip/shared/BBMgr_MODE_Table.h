// BBMgr_MODE_Table: the skip layout behind a per-socket bad-block table
// block, shared by the Mode4 and Mode5 schemes.
//
// Each chip's first good block holds the table; every one of its pages
// carries the same table page (main area followed by spare area):
//
//   0..12          header text (13 ASCII characters, no terminator)
//   13             0x00
//   14..15         0xFF 0xFF
//   16..           count = listed bad blocks + 1: u8 (then 00 00) or u16
//                  little-endian (then 00 00), by the variant
//   list           low 16 bits of each listed bad block, little-endian,
//                  ascending, packed without gaps
//   rest           0xFF up to the end of the spare area
//
// The page is the same on an 8-bit and a 16-bit bus: never byte-swapped.
// Image block b lands on the skip translation of b + offset + 1, so with an
// offset k > 0 the first k + 1 good blocks stay untouched and no table is
// written.
#pragma once

#include "schemes/skip/BBMgr_Skip.h"

class BBMgr_MODE_Table : public BBMgr_Skip {
public:
    using BBMgr_Skip::BlockNumTranslate;
    ~BBMgr_MODE_Table() override;

    // Base Initialize, the four table pages, then "device blocks offset".
    void Initialize() override;
    // The table block goes to each chip's first good block, every other
    // block to the skip translation of blk + offset + 1; raises 40 beyond
    // the chip on an active socket (a failed one's entry may lie beyond).
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    // N = min(image, device - offset - limit), 0 when the offset and the
    // limit leave no block. Read and stand-alone verify walk N blocks.
    u32 NumBlocksReadGet() override;
    // Table block: one table page per socket on every page; any other block:
    // the image. Raises 40 outside the program range.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // Base checks first (a nonzero answer is returned at once, no page is
    // built); then the four table pages. A socket whose list does not fit
    // into one page is failed, and so is an active one on which the image's
    // last block would lie beyond the chip.
    int BadBlocksReadNotify() override;

    static const char* const m_spec_func_offset;

protected:
    // header: 13 characters; countBytes: 1 or 2.
    BBMgr_MODE_Table(const char* header, u32 countBytes, BBMGR_CTOR_PARAMS);

    // N of the program and read ranges.
    u32 ImageRange() const;
    // device - offset - limit, 0 when nothing is left.
    u32 DeviceRoom() const;
    // Logical block T = NumBlocksProgGet() - 1 is the table block with a zero
    // offset only.
    bool IsTableBlock(u32 blk);

    u8* m_table_page_p[MAX_SOCKET_NUM];
    u32 m_blocks_offset;

private:
    // Entries of one socket's list that fit behind the header.
    u32 ListRoom() const;
    void BuildTablePage(u32 d);

    const char* m_header;
    u32 m_count_bytes;
};
