// The second generation of the QMP partition layout: the partition count is
// an option, partitions are numbered from 0, and the image may start with a
// whole number of blocks that are not programmed (the data offset).
//
//   image blocks  0 .. off-1 | Start+off .. Start+off+Length-1 | ...
//                 not        | data of partition i: the j-th one lands on
//                 programmed | the j-th good block from Start
//
// Options: "QMP Max Partitions" (n), "QMP Data Offset" (bus words with the
// spare area counted, a whole number of blocks), "QMP Partition %d Start",
// "... End", "... Length" for %d = 0 .. n-1 (Start 0xFFFFFFFF = unused), and
// the optional "BB Mark position". A used partition whose data would not fit
// between Start and End is refused, so every selected block has a place,
// except where a map leaves a block unprogrammed on one socket (all ones,
// see UnmappedBlocks): there the socket skips the block and stays in the job.
//
// The concrete classes write their destructor line; this destructor then
// frees the arrays, the maps and the mark table.
#pragma once

#include "schemes/skip/BBMgr_Qualcomm.h"

class BBMgr_QualcommMPF_21_Family : public BBMgr_Qualcomm {
public:
    static constexpr u32 kUnused = 0xFFFFFFFFu;
    static constexpr u32 kTableEntries = 64;

    BBMgr_QualcommMPF_21_Family(BBMGR_CTOR_PARAMS);
    ~BBMgr_QualcommMPF_21_Family() override;

    // Options, selection, maps and (once) the mark table.
    void Initialize() override;
    // phys[d] = SkipMap[d][blk]; a block that socket's map leaves unmapped
    // answers blk itself; 0xFFFFFFFF beyond the device.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    // The image's page, withheld from every socket whose map leaves blk
    // unmapped (null in DATA_MODE_PER_DUT).
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The image's place of the page; erased and not read where the socket
    // being read has no block for blk (the chip block answered holds other
    // data, or none of the image).
    void PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    // The base check; when it answers 0 the maps are rebuilt. Answers the
    // base result.
    int BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return true; }
    u16* GetSpecialBBmark() override { return m_special_mark_p; }

    bool IsPartitionUsed(u32 index) const { return index < m_part_count && m_part_start[index] != kUnused; }

protected:
    // 44. One socket's map and partition counts, rebuilt after each scan.
    virtual void MapSocket(u32 d) = 0;
    // 45. The mark table entry of position P on a 16-bit bus.
    virtual u32 WideMarkEntry(u32 position) const { return position / 2; }

    // The listed bad blocks of DUT index d and their count, bounded by the
    // list's allocation.
    u32 Listed(u32 d, const BadBlkTable*& list) const;
    bool IsListed(const BadBlkTable* list, u32 n, u32 blk) const;
    u32 CountInPartition(const BadBlkTable* list, u32 n, u32 i) const;
    // The two assertions of a partition walk; false after a raise.
    bool PartitionInDevice(u32 i) const;
    void FailPartition(u32 d, u32 i);

    u32* m_part_start;
    u32* m_part_end;
    u32* m_part_length;
    u32* m_part_size;
    u32* m_part_bad_cnt[MAX_SOCKET_NUM];
    u16* m_special_mark_p;
    u32* m_skip_map_p[MAX_SOCKET_NUM];
    u32 m_part_count;
    u32 m_data_offset;
    u32 m_offset_blocks;

private:
    void ReadPartitions();
    void SelectDataBlocks();
    void BuildMarkTable();
    void FreeArrays();
};
