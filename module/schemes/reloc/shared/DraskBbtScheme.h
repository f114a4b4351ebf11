// DraskBbtScheme: the two-copy bad-block table of the Drask boot loader,
// written into the two highest good blocks of every chip, and the page and
// map bookkeeping shared by its plain and partitioned schemes.
//
// Each copy is two pages (2,048 main + spare bytes each); copy 0 lies in
// logical block D - 1, copy 1 in D - 2, which translate to the highest and
// second-highest blocks not listed bad on the socket.
//
//   page 0 (header), main bytes
//   +------------+-------------+-------------+-------------+--------------+-------+--------+
//   | 0..3       | 4..7        | 8..11       | 12..15      | 16..19       | 20..30| 31..   |
//   | 42 42 54 00| 00 00 00 00 | copy 0 / 1  | 00 02 00 00 | bad blocks   | 00    | FF     |
//   | "BBT"      |             | LE u32      |             | LE u32       |       |        |
//   +------------+-------------+-------------+-------------+--------------+-------+--------+
//   page 1 (map), main bytes: two bits per device block, block b in byte
//   b / 4 under mask 3 << 2 (b % 4); 11 good, 00 listed bad; FF beyond.
//
//   spare of both pages: bytes 2s, 2s + 1 = the 16-bit code (low byte
//   first) of main bytes 256 s .. 256 s + 255, s = 0..7; other bytes FF.
//
// The pages are built in the host's work space, per DUT d from d * 4P:
// copy 0 page 0, copy 0 page 1, copy 1 page 0, copy 1 page 1 (P = main +
// spare bytes).
#pragma once

#include "schemes/skip/BBMgr_Skip.h"

class DraskBbtScheme : public BBMgr_Skip {
public:
    static constexpr u32 kWorkSpaceBytes = 0x8400;
    static constexpr u32 kCodePiece = 256;

    // Raises 553 "Not supported NAND GEOMETRY " unless pages have 2,048
    // main words; the engine's mark position becomes 48.
    DraskBbtScheme(BBMGR_CTOR_PARAMS);
    // Gives the maps back to the host.
    ~DraskBbtScheme() override;

    // phys[d] = the map of DUT index d; 0xFFFFFFFF where nothing is mapped
    // (or the block lies beyond the device).
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // Pages 0 and 1 of the two table blocks are the socket's table copy;
    // every other page comes from the image.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // Clears the eight table copies before a scan.
    void NewDevicesNotify() override;

    // The 16-bit code of each 256 bytes of data[0 .. length), one u16 per
    // piece into out (length / 256 values).
    static void NAND_m_Ecc1Calculate(const u8* data, u16* out, u32 length);

protected:
    // The maps (kept when present); raises 553 when the host has no memory.
    void TakeMaps();
    // Raises 545 when the host's work space is below 0x8400 bytes.
    void TakeWorkSpace();
    // The table blocks' translation, both copies and their codes, for every
    // DUT index; a socket on which a selected image block reaches a table
    // block fails.
    void BuildTables();
    // Writes a block's 2-bit value into the map pages of both copies of DUT
    // index d (nothing for a block beyond the map page).
    void SetMarkerInBBT0_and_BBT1(u32 d, u8 value, u32 blk);
    // A little-endian u32 at byte offset of the work space.
    void PutWordIntoWorkspace(u32 value, u32 offset);
    static u32 SwapDWORD(u32 value, bool swap);

    u32 m_main_bytes;
    u32 m_spare_bytes;
    u32 m_pg_bytes;
    u32 m_blk_bytes;
    u32* m_blk_map_p[MAX_SOCKET_NUM];
    u32 m_phys_tmp[MAX_SOCKET_NUM];
    u8* m_work_p;

private:
    // The k-th highest block (k = 0 the highest) not listed bad on DUT
    // index d; 0xFFFFFFFF when there is none.
    u32 HighGoodBlock(u32 d, u32 k) const;
    u32 CopyOffset(u32 d, u32 copy) const { return (4 * d + 2 * copy) * m_pg_bytes; }
};
