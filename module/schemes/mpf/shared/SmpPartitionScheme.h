// SmpPartitionScheme: the SMP partition layout and its option set, shared by
// every scheme that lays the image out as user-given partitions with their
// data skipped past bad blocks inside each partition.
//
// The options (all required, u32):
//   "SMP Partition Number"      partitions in use, at most N
//   "SMP Partition K Start"     page number; Start block = Start / pages per block
//   "SMP Partition K End"       page number; End block = End / pages per block,
//                               the partition's last block
//   "SMP Partition K Length"    pages of data; Length = that many blocks,
//                               rounded up
// for K = 1 .. count, read in this order. A partition is Size = End - Start
// + 1 blocks; its tail, the End - (Start + Length) + 1 blocks after its data,
// holds no data and absorbs the partition's bad blocks. Logical block space
// is the device's own: logical block b is meant for physical block b and
// only moves up when bad blocks inside its partition push it. Each socket
// gets its own map (u32 per device block, 0xFFFFFFFF = no physical block),
// rebuilt from scratch after every bad-block scan.
//
// N is 28 for the plain scheme and 16 for the boot-copy pair. A scheme of the
// family builds its Initialize from the protected steps; translation, the
// rebuild of the maps and the release of the host memory are done here. The
// concrete destructor writes its own debug line; this destructor then frees
// the maps and the mark table.
#pragma once

#include "schemes/mpf/shared/SmpSkipMap.h"
#include "schemes/skip/BBMgr_Skip.h"

template <u32 N>
class SmpPartitionScheme : public BBMgr_Skip {
public:
    static constexpr u32 kPartitions = N;
    static constexpr u32 kNoBlock = 0xFFFFFFFFu;
    static constexpr u32 kOptionNames = 1 + 3 * N;

    SmpPartitionScheme(BBMGR_CTOR_PARAMS);
    ~SmpPartitionScheme() override;

    using BBMgr_Skip::BlockNumTranslate;
    // phys[d] = map of DUT index d at blk; kNoBlock for a block beyond the
    // device or before the maps exist.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    // The image's place of the page; erased and not read where the socket
    // being read has no physical block for blk (a member that answers such
    // a block with the block itself must not have the chip block read).
    void PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) override;
    // Every device block: the host's selection decides which are walked.
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    // The base check; when it leaves sockets to serve (0), the maps are
    // rebuilt. Answers the base result: failing a socket for a partition
    // never changes it.
    int BadBlocksReadNotify() override;

    // Partition index i (0 = partition 1), blocks; kNoBlock beyond the count.
    u32 PartitionStart(u32 i) const { return i < Count() ? m_part_start[i] : kNoBlock; }
    u32 PartitionEnd(u32 i) const { return i < Count() ? m_part_end[i] : kNoBlock; }
    u32 PartitionLength(u32 i) const { return i < Count() ? m_part_length[i] : kNoBlock; }
    // Bad blocks of DUT index d inside partition i at the last scan.
    u32 PartitionBadCount(u32 d, u32 i) const { return d < MAX_SOCKET_NUM && i < N ? m_bad_cnt[d][i] : 0; }

    // The option names: 0 = "SMP Partition Number", then Start, End, Length
    // of partition 1, 2, ... ; null beyond the table.
    static const char* OptionName(u32 index);

protected:
    // The partitions read so far, never above N.
    u32 Count() const { return m_part_cnt < N ? m_part_cnt : N; }
    // The plain scheme's Initialize after BadBlockMgr::Initialize: options,
    // every tail and gap out of the selection, SectorSelectUpdate, maps and
    // the mark table.
    void InitializePlainLayout();
    // Fills the name table and reads "SMP Partition Number" and every
    // partition's Start, End and Length in order, converting them to blocks.
    // Raises 553: a missing option ("Missing parameter: %s"), a count above
    // N, an End block beyond the device, and, for partitions from index
    // checkFrom on, a Length above the partition's Size (no reserve can hold
    // the data then).
    void ReadPartitionOptions(u32 checkFrom);
    // Works out every partition's tail and takes the tails of partitions
    // count .. lowest + 1 (in that order) out of list 1, each from its End
    // down.
    void DeselectTails(u32 lowest);
    // Takes out of list 1 every block before, between and after the
    // partitions (which are expected in ascending order).
    void DeselectGaps();
    // SectorSelectSet(1, b, flag) for b = hi - 1 down to lo (ascending when
    // ascending is set), clipped to the device.
    void SelectRange(u64 lo, u64 hi, bool flag, bool ascending = false);
    // The four maps (kept when present); raises 553 when the host has no
    // memory, since translation is impossible without them.
    void AllocateMaps();
    // The 64-code mark table from the three mark options, built once per
    // object; raises 553 for a bus neither 8 nor 16 bits wide or when the
    // host has no memory.
    void BuildMarkTable();
    // Rebuilds all four maps: the partition check (fails the socket), the
    // two assertions (raise 32) and the skip mapping of every partition. A
    // socket is failed for a partition when its bad blocks outnumber the
    // tail, or when a data block finds no good block before End.
    void MapBlocks();
    // Where partition i lays its data in pairs; null for plain skipping.
    virtual const SmpSkipMap::PairRange* PairsIn(u32 i) const {
        (void)i;
        return nullptr;
    }

    u32 m_part_start[N];
    u32 m_part_end[N];
    u32 m_part_length[N];
    u32 m_part_size[N];
    u32 m_bad_cnt[MAX_SOCKET_NUM][N];
    u32 m_part_cnt;
    u16* m_special_mark_p;
    u32 m_tail[N];
    u32* m_block_map_p[MAX_SOCKET_NUM];
    const char* m_option_names[kOptionNames];

private:
    u32 ReadOption(u32 nameIndex);
    // The partition check's event-log line and fail report for DUT index d.
    void FailPartition(u32 d, u32 i);
};

extern template class SmpPartitionScheme<16>;
extern template class SmpPartitionScheme<28>;
