// BBMgr_Skip_iMX51_2Kpage: i.MX51 Linux targets with 2,048-byte pages. Up to
// 16 partitions given as byte addresses of the main area; each partition's
// image blocks are programmed from its start, the rest of it is reserve.
// Every logical block below D - M (D device blocks, M the bad-block limit)
// goes to the skip rule from block 0; the two last logical blocks carry the
// socket's Linux-style bad-block table, the mirror in D - 2 and the main
// copy in D - 1, and land on the socket's two highest good blocks, where the
// target's table search begins. Partition data in the reserve (D - M ..
// D - 3) has no block and is not programmed; a socket whose bad blocks push
// its data onto a table block fails at power-up.
//
// Table page (page 0 of each table block, 2,112 bytes):
//
//   0..511     map, two bits per block (11 good, 00 bad), blocks 0..2047
//   512..519   "Bbt0" (main) or "1tbB" (mirror), 01 FF FF FF
//   520..527   i.MX51 8-byte BCH code of bytes 0..519
//   528..2111  0xFF
#pragma once

#include "schemes/skip/BBMgr_Skip.h"

class BBMgr_Skip_iMX51_2Kpage : public BBMgr_Skip {
public:
    static constexpr u32 kPartitions = 16;
    static constexpr u32 kMaxBlocks = 2048;
    static constexpr u32 kTableBytes = 0x4200;

    BBMgr_Skip_iMX51_2Kpage(BBMGR_CTOR_PARAMS);
    ~BBMgr_Skip_iMX51_2Kpage() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Skip_iMX51_2Kpage)

    // Base Initialize, the partition options, selection and the blank
    // tables. Raises 553 "Missing parameter: %s" for an absent option, 553
    // for more than 16 partitions or a partition ending past the device
    // ("Partition End Address exceeds device size."), 40 for a main area
    // other than 2,048 bytes or a chip of more than 2,048 blocks, 553 "No
    // Enough memory allocated\n" without memory.
    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    // phys[d] = the socket's map at blk (0xFFFFFFFF: no block).
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // Page 0 of D - 2 and D - 1: each socket's mirror and main table page;
    // their other pages beyond the image: none; else the image page.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    void NewDevicesNotify() override { BadBlockMgr::NewDevicesNotify(); }
    // The base check; then the maps and the tables of every socket, and a
    // socket whose data the skip rule pushes onto a table block fails. A
    // nonzero base answer is returned as it is; 1 also when the host has no
    // socket left.
    int BadBlocksReadNotify() override;

    // code[0..7] = the 8-byte code of chunk[0..519].
    static void ECC_Skip_iMX51_8BYTE(const u8* chunk, u8* code);
    // byte = blk / 4; mask = the AND mask that clears blk's pair.
    static void ParseBlockNum(u32 blk, u32& byte, u32& mask);

private:
    u8* MirrorPage(u32 d) const { return m_bbt_buf_p + 0x1080 * d; }
    u8* MainPage(u32 d) const { return m_bbt_buf_p + 0x1080 * d + 0x840; }
    void ReadPartitions();
    void SelectBlocks();
    // Both table pages of DUT d from its list (empty: a blank map).
    void ComposeTables(u32 d, bool withList);
    // Logical blocks the skip rule maps: those below the bad-block limit's
    // reserve, D - M.
    u32 DataBlocks() const { return m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0; }
    // Fails every active socket on which the highest selected data block
    // lands on or above a table block; false when the host has no socket
    // left.
    bool FailSocketsWithoutTableRoom();
    static constexpr u32 kNoData = 0xFFFFFFFFu;

protected:
    u32 m_main_bytes;
    u32 m_spare_bytes;
    u32 m_page_total_bytes;
    u32 m_block_bytes;
    u32* m_block_map_p[MAX_SOCKET_NUM];
    u32 m_phys_tmp[MAX_SOCKET_NUM];
    u8* m_page_buf_p[MAX_SOCKET_NUM];
    u8* m_bbt_buf_p;
    u32 m_part_start[kPartitions];
    s64 m_part_end[kPartitions];  // -1: an end below the partition's first block
    u32 m_part_length[kPartitions];
    u32 m_part_count;
    char m_start_names[kPartitions][32];
    char m_end_names[kPartitions][32];
    char m_length_names[kPartitions][32];
};
