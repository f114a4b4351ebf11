// BBMgr_MTK_LDV: the MediaTek LDV/RA4/NM7 layout for FDM 4 and FDM 5
// targets. A row of code partitions ("MTK Partition %d ..." from 0), whose
// placement per socket is recorded in generated FOTA record pages, followed
// by an FS area. The format is the low two bits of "Feature set":
//
//   3  code from Start[0] on the good blocks from block 0; FS from
//      "FielSystem Start Block"; list page = last page of Start[1]
//   2  as 3, but partitions from index 2 on may have a fixed physical span
//      (Max Blks); list header, space and list page = pages 0..2 of Start[1]
//   1  code = the partitions before the first one with Attribute 0x04 (the
//      FS disks from it on, FDM 5 only); five blocks kept free in front of
//      partition 3, spans from index 4 on; 128 bytes of ex-header data in two
//      blocks; record pages in pages 0..2 of Start[2]
//
// FDM 4: the FS area is the 256-block region rule of BBMgr_MTK_Family; each
// region header page is the pattern page (the image page ending at "Map Table
// Offset") with u32 (bad blocks + 12) at 64 and 320.
//
// FDM 5: the image carries the layout. Block table: LE u32 j at main-area
// position "Map Table Offset" + 4 + 4j (main-area bytes only). Every FS region
// starts with a descriptor (LE u32 at byte offset):
//
//   0 R0   4 GroupNum   8 PhysicalBlkNum   12 DataBlknum   20 RvdBlkStartAddr
//   24 RvdBlkStartLogAddr   28 mapping table size   48 + 4i entry i:
//   bits 31..8 physical block, 7..0 group
//
// followed at R0 by the mapping-table block and DataBlknum data blocks (blocks
// of the FS area outside every region are not programmed). A data
// block bad on a socket takes the next reserve entry of its group; the
// region's mapping table then holds per data block the LE u16 ordinal of its
// replacement at 2i, and per group the next ordinal at size - 16 + 2g.
//
// Block values in the record pages and tables are physical blocks (FDM 4) or
// block-table positions (FDM 5); the boot header always holds physical ones.
// On a 16-bit bus every generated page is built with its bytes swapped in
// pairs, and image values are read so.
#pragma once

#include "schemes/mtk/shared/BBMgr_MTK_Family.h"

class BBMgr_MTK_LDV : public BBMgr_MTK_Family {
public:
    using BBMgr_Skip::BlockNumTranslate;

    BBMgr_MTK_LDV(BBMGR_CTOR_PARAMS);
    ~BBMgr_MTK_LDV() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_MTK_LDV)

    // Options (an absent one reads 0), the maps, the pattern page or the FS
    // region list, and the selection. Raises 553 for no partitions or more
    // than 16, a format of 0, a start beyond the chip, a code partition
    // behind the FS start or the blocks programmed, an ex-header beyond its
    // block or outside the code partitions, an FDM 4 FS area beyond the
    // blocks programmed, a special code image in the wrong place, and a
    // short image or short memory.
    void Initialize() override;
    // phys[d] = map entry; the chip's last block for an unmapped one.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The base checks, the FS-area limit (formats 2 and 3), the maps of every
    // socket and their checks (MapChecks), and (format 1) the ex-header data.
    // Nonzero when no socket is left.
    int BadBlocksReadNotify() override;

protected:
    // For the later releases built on this layout: name of the destructor
    // line (null: none), and the debug lines off.
    BBMgr_MTK_LDV(BBMGR_CTOR_PARAMS, const char* name, bool quiet);

    // The mapping-table block of FS region r and the bytes of its table.
    struct LogicalRemapBlk {
        u32 log_blk_num;
        u32 mapping_table_size;
    };
    // One replacement on a socket.
    struct RemapInfo {
        u8 region;
        u16 index;    // data block of the region
        u8 group;
        u16 next;     // ordinal + 1
        u16 ordinal;  // reserve entry used / GroupNum
    };
    struct RegionDesc {
        u32 R0;
        u32 GroupNum;
        u32 PhysicalBlkNum;
        u32 DataBlknum;
        u32 RvdBlkStartAddr;
        u32 RvdBlkStartLogAddr;
        u32 mapping_table_size;
        u64 at;  // image byte offset of the descriptor
    };

    u32 Format() const { return m_Feature & 3u; }
    bool Fdm5() const { return m_FMDVer == 0x500; }
    bool Swapped() const { return m_dev_word_size == 2; }
    // Block value of logical block L on DUT index d.
    u32 BlockValue(u32 d, u64 logical) const;
    u32 TableIndexOf(u32 d, u64 logical) const;

    int FMD4MapBlocks();
    int FMD5MapBlocks();
    // Selects the regions' mapping-table blocks and deselects their leading
    // blocks and every block of the FS area that no region holds.
    void MakeFSData();
    // Word j of the FDM 5 block table; false beyond the image.
    bool GetBlkDataInFile(u32 j, u32& word);
    void MakeMappingTablePage(u8* page, int dut, int pageNum, u8 region);
    // 128 ex-header bytes of block m_ex_header0 into dst.
    void GetExtBlkData(u8* dst);
    // The socket's block values at bytes 32..75 of the 128-byte record.
    void MakeExHeaderPage(u8* data, int dut);
    // Every socket's ex-header data, from the image.
    void MakeExHeaderPage();

    void MakeListHeaderPage(u8* page, int dut);
    void MakeSpacePage(u8* page, int dut);
    void MakeListPage(u8* page, int dut);
    void MakeBootHeaderPage(u8* page, int dut);

    // Runs f(disk start, desc, region number) over every FS region; raises
    // beyond 255 regions.
    template <class F>
    void ForEachRegion(F f);
    RegionDesc ReadRegion(u64 blockOfDesc);
    u32 RegionEntry(const RegionDesc& r, u32 i);

    u32 m_dwPartitionStartBlock[16];
    u32 m_dwPartitionSize[16];
    u32 m_dwPartitionAttribute[16];
    u32 m_dwPartitionMaxblocks[16];
    u32 m_ECCVer;
    u32 m_FMDVer;
    u32 m_Feature;
    u32 m_num_code_partitions;
    u32 m_num_fs_partitions;
    u32 m_map_table_offset;
    u32 m_max_partitions;
    u32* m_dwTableIndex[MAX_SOCKET_NUM];
    u8* m_pattern_data;
    u8* m_ex_header_data[MAX_SOCKET_NUM];
    u32 m_FS_Start_L;
    u32 m_FS_Start_P;
    u32 m_FS_Phys_Num;
    u32 m_region_num;
    u32 m_logical_blk_num;
    u32 m_first_blk;
    u32* m_BadBlksInRegion[MAX_SOCKET_NUM];
    u8 m_fs_present;
    u16 m_ex_header0;
    u16 m_ex_header1;
    u32 m_ex_addr;
    RemapInfo* m_remap_info[MAX_SOCKET_NUM];
    u32 m_remap_cnt[MAX_SOCKET_NUM];
    LogicalRemapBlk* m_logical_remap_blk;
    u32 m_logical_remap_cnt;  // records allocated

    // The V306 release: a B-image (Attribute 0x80) is the special last code
    // partition and a U-image may stand in front of it (m_UImage_idx); the
    // ex-header record is patched in place in the pages that carry it; fewer
    // selection updates.
    bool m_v306;
    u32 m_UImage_idx;

private:
    void ReadOptions();
    void CheckSpecialImages();
    void SelectBlocks();
    // One selection update, unless the V306 release leaves it to a later one.
    void EarlyUpdate();
    void ExHeaderPages(u32 page, const u8* image, DATA_MODE_E& mode, u8* data[4]);
    bool CodeTablePage(u32 blk, u32 page, const u8* image, DATA_MODE_E& mode, u8* data[4]);

    const char* m_name;
};
