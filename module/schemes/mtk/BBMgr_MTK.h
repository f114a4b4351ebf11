// BBMgr_MTK: the MediaTek file-transfer layout. Up to 16 partitions from the
// job's options: the code partitions in front, taking the good blocks from
// block 0 on, then one FS partition cut into regions of 256 blocks (the
// region rule of BBMgr_MTK_Family).
//
// Logical blocks of the image:
//   0 .. FS - 1                       code partitions
//   FS .. FS + N - 1                  FS data blocks (N = the FS MFlag)
//   FS + N .. FS + N + R - 1          one region header block per region
//   FS + N + R                        block number table: LE u32 at 4j =
//                                     number of FS data block j (read only)
//
// Pages generated per socket (LE fields; the rest is the image page; spare
// area then as an ordinary page of the first MediaTek layout):
//   block 0, page 0        eight 64-byte records; bytes 50..61 of each: u16
//                          physical block of logical block k = 1..6, 0 when
//                          partition 0 has no more than k blocks
//   Start[1], last page    code directory: list rows for partitions 1..10
//                          (block of Start[k], "ENFB" when mapped), count
//                          cp - 1 as a u16 at 160
//   Start[p] of a mapped   code block table: page j holds u32 physical
//   code partition         blocks of logical Start[p] + 1 + j*n + i, n =
//                          main-area words / 4, for the Size[p] blocks after
//   region header, page 0  u32 (bad blocks of the region + 12) at 64 and 320;
//                          spare as a table page with that value
#pragma once

#include "schemes/mtk/shared/BBMgr_MTK_Family.h"

class BBMgr_MTK : public BBMgr_MTK_Family {
public:
    using BBMgr_Skip::BlockNumTranslate;

    BBMgr_MTK(BBMGR_CTOR_PARAMS);
    ~BBMgr_MTK() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_MTK)

    // The 64 partition options (553 "Missing parameter: %s" for an absent
    // one, "Partition Address exceeds device size." for a start beyond the
    // chip or an FS area that runs past the blocks programmed), the maps, and
    // the selection: first block of every code partition and the region
    // headers in, the gap before the FS area and all after it out.
    void Initialize() override;
    // phys[d] = map entry; the chip's last block for an unmapped one.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The base checks, the FS-area limit per socket, then the maps and their
    // checks (MapChecks). Nonzero when no socket is left.
    int BadBlocksReadNotify() override;

protected:
    // For the schemes built the same way: name of the debug lines.
    BBMgr_MTK(BBMGR_CTOR_PARAMS, const char* name);

    // Reads Start, Size, CodeFlag, MFlag and (fifth) "Max blocks" of every
    // partition, in that order.
    void ReadPartitions(bool fifth);
    // The FS partition, the buffers and the selection; the FS data count is
    // dataCount[FS partition].
    void SetUpAreas(const u32 dataCount[16], bool trace);
    // Maps every socket; nonzero when no socket is left.
    int MapBlocks();
    // 43. The code area of DUT index d: every logical block below the FS
    // area on the good blocks from block 0, in order.
    virtual void MapCodeArea(u32 d);

    u32 m_dwPartitionStartBlock[16];
    u32 m_dwPartitionSize[16];
    u32 m_dwPartitionCodeFlag[16];
    u32 m_dwPartitionMFlag[16];
    u32 m_dwPartitionMaxblocks[16];  // read only by the schemes with a fifth option
    u32* m_BadBlksInRegion[MAX_SOCKET_NUM];
    u32 m_Codepart_num;
    u32 m_FS_Start;
    u32 m_region_num;
    u32 m_logical_blk_num;
    u8 m_fs_present;

    // What the schemes built the same way change in the pages.
    bool m_directory;       // the code directory page is written
    bool m_resb_tag;        // MFlag 2 writes "RESB"
    u32 m_directory_count;  // bytes of the directory's count: 2 or 4

private:
    void BootHeaderPage(u32 d, u8* page);
    void DirectoryPage(u32 d, u8* page);

    const char* m_name;
};
