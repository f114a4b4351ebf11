// BBMgr_GMPF_NFC_IMX35_BBT: up to 16 partitions for an i.MX35 that boots
// through its NAND controller and runs Linux with an on-flash bad-block
// table, and the base of the MPF MECC, MPF IECC and NFC i.MX ECC schemes.
//
// Partition N (options "QMP Partition N Start/End/Length", blocks) is laid
// onto its good blocks in order. The last used partition holds the table:
// with "BBT Enabled" 0 the scheme writes one table page per socket into page
// 0 of logical blocks D - 1 (main copy) and D - 2 (mirror), D = device
// blocks, and logical block D - 1 goes to the partition's highest good
// block; with 1 that partition is mapped like the others and the image
// brings the table. A chip programmed before is recognised by its table
// (page 0 of one of the last four blocks) and its bad blocks are taken from
// it instead of the factory marks.
//
// The table page is soc::LinuxBbtPage in the controller's sector layout:
//   sector 0   map bytes 0..511 | 42 62 74 30 01 FF FF (or 1tbB) | RS code
//   sector 1   map bytes 512..1023 | FF x 7 | RS code
//   sectors 2, 3 the same for map bytes 1024..2047 (FF on small chips)
// On a 16-bit bus the page is swapped in pairs before the codes are taken.
#pragma once

#include "schemes/skip/BBMgr_Qualcomm.h"

class BBMgr_GMPF_NFC_IMX35_BBT : public BBMgr_Qualcomm {
public:
    static constexpr u32 kPartitions = 16;
    static constexpr u32 kUnused = 0xFFFFFFFFu;
    static constexpr u32 kMarkEntries = 64;

    BBMgr_GMPF_NFC_IMX35_BBT(BBMGR_CTOR_PARAMS);
    ~BBMgr_GMPF_NFC_IMX35_BBT() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_GMPF_NFC_IMX35_BBT)

    // Options, partition checks, selection, buffers and mark table. Raises
    // 553 for a bad partition table or no memory.
    void Initialize() override;
    // phys[d] = the socket's map entry; a block past the device raises 552
    // "Wrong Block # Passed In".
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // The image page; page 0 of the two table blocks per socket when the
    // scheme writes the table.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The base checks, then the maps; 0 unless the base failed.
    int BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return true; }
    u16* GetSpecialBBmark() override { return m_special_mark_p; }
    // The main table block is programmed and verified first.
    u32 GetNumBlocksPreProg() override { return 1; }
    u32 GetPreProgBlock(u32 i, u32 phys[4]) override;

    int BB_QueryStyle() override { return BBMARK_TABLE; }
    // Forgets every table found before; answers 1.
    int BB_InitialHandleBBMark() override;
    // Page 0 of block D - 4 + i for i = 0..3 (1); 0 beyond.
    int BB_TableQueryPage(int i, int& blk, int& page) override;
    // Takes the table of every socket whose page i carries the main
    // signature into the per-block mask; 0 for i >= 4 (stop), else 1.
    int BB_TableAnalyzeResult(int i, u16** data) override;
    int BB_TableGetNumPages() override { return 4; }
    // False when no socket carried a table (the factory marks are scanned);
    // else fails the fresh sockets among the others and hands out the mask.
    bool BB_GetBadBlockInfo(u8* info) override;

    bool IsPartitionUsed(u32 i) const { return i < kPartitions && m_part_start[i] != kUnused; }
    // The code of the 528-byte sector at page + offset into out[0..8].
    void ComputeNFC_ECC_IMX35(const u8* page, u8* out, int offset) const;
    // Exchanges the bytes of every pair below bytes.
    void SwapEndianBuff(u8* buf, u32 bytes) const;
    // A page read as 16-bit words into bytes (bits 0 = bus width, words 0 =
    // one page); another width raises 553 "Flexmemcpy Error\n".
    void Flexmemcpy(u8* dst, const u8* src, u32 words, u8 bits);

protected:
    // ---- what the derived schemes change ----

    // Reads the scheme's own options before the base Initialize and posts
    // its build line.
    virtual void ReadSchemeOptions();
    // The name in the build line of ReadSchemeOptions.
    virtual const char* BuildName() const { return "BBMgr_GMPF_NFC_BBT_ECC"; }
    // The prefix of the table search's trace lines.
    virtual const char* TraceName() const { return "GMPF_NFC_BBT_ECC"; }
    // The current debug level.
    virtual u32 DebugLevel() { return m_debug_level; }
    // True when the last used partition is the table partition (its block
    // D - 1 remapped to the highest good block, selected from End down).
    virtual bool OwnTablePartition() const { return m_bbt_enabled == 0; }
    // True when the table partition is selected from its End downward.
    virtual bool SelectsTableFromEnd() const { return OwnTablePartition(); }
    // The table copies the scheme writes into logical D - 1 down: the main
    // copy, and the mirror when the table partition selects two blocks or
    // more.
    virtual u32 TableCopies() const;
    // True when Initialize refuses a Length beyond the partition's span.
    virtual bool ChecksSpan() const { return true; }
    // True when the overlap check runs for partitions with a Start (else for
    // those with an End).
    virtual bool OverlapCheckedOnStart() const { return false; }
    // True when the partition tables and mapped blocks are posted.
    virtual bool PrintsLayout() { return true; }
    virtual const char* PreProgFormat() const { return "PreProgram (BB-table) Block # %d "; }
    // Bytes 512..527 of a fresh table page of that copy (1 main, 2 mirror).
    virtual void WriteSignatureArea(u8* buf, int copy);
    // Checks the code routine against the signature area; raises 552 on a
    // difference.
    virtual void SelfCheck(u8* buf);
    // The codes of the filled (and swapped) table page.
    virtual void StoreCodes(u8* buf);
    // True when "PageDataGet Blk.." is posted for table pages the image
    // brings as well.
    virtual bool PostsImageTablePages() const { return true; }

    // ---- shared steps ----

    // Formats into m_msg and posts it to the event log.
    void Post(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void MapBlocks();
    void PrintPartitionTable(u32 d, u32 i);
    void PrintMappedBlocks(u32 d);
    // The page read from DUT d into its buffer, in byte order; false when
    // there is no buffer or data.
    bool CopyReadPage(u32 d, u16* data);
    // The table block's own entry was found bad in its table on DUT d.
    virtual void OwnBlockMarked(u32 d, u32 blk, int i);
    // Selects (or deselects) block D - 1 in lists 0 and 1.
    void SelectTableBlock(bool on);
    // Raises 553 "Malloc is not successful." unless ok.
    void NeedMemory(bool ok);

    u32 m_part_start[kPartitions];
    u32 m_part_end[kPartitions];
    u32 m_part_length[kPartitions];
    u32 m_part_span[kPartitions];
    u32 m_part_bad_cnt[MAX_SOCKET_NUM][kPartitions];
    u16* m_special_mark_p;
    u32* m_block_map_p[MAX_SOCKET_NUM];
    const char* m_length_names[kPartitions];
    const char* m_start_names[kPartitions];
    const char* m_end_names[kPartitions];
    u8* m_page_buf_p[MAX_SOCKET_NUM];
    s32 m_bbt_found_index;
    u8* m_bbt_dut_mask_p;
    u32 m_bbt_found_blk[MAX_SOCKET_NUM];
    u32 m_num_partitions;
    u32 m_bbt_enabled;
    u32 m_debug_level;
    char m_msg[100];

private:
    void ReadPartitions();
    void SelectBlocks();
    void MapSocket(u32 d);
    // Places the mirror (D - 2) and then the selected table-partition
    // blocks other than the two copies on the good blocks below candidate
    // (the main copy's block); top = the list entries not passed yet. False
    // when the partition runs out.
    bool MapTableCopies(u32 d, u32 j, u32 candidate, u32 top);
    // With the table partition selected from its Start: places its selected
    // blocks other than D - 1 on its good blocks from Start up, passing
    // candidate. False when the partition runs out.
    bool MapTableDataForward(u32 d, u32 j, u32 candidate);
    // Selects blocks [from, from + n) in list 1, clipped to the device.
    void SelectRange(u32 from, u32 n);
};
