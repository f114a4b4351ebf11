// QmpPartitionScheme: the QMP partition layout and its option set, shared by
// every scheme that lays the image out as up to 16 user-given partitions.
//
// Per partition N = 1..16 the job gives three required options (48 in all):
//   "QMP Partition N Start"   first physical block; 0xFFFFFFFF = not used
//   "QMP Partition N End"     last physical block, inclusive
//   "QMP Partition N Length"  image blocks of data, counted from Start
// The logical block space is the device's own: image block b is meant for
// physical block b and only moves when bad blocks inside its partition push
// it up. Blocks outside the partitions' data are taken out of the host's
// program selection; each socket gets its own SkipMap (u32 per device block,
// 0xFFFFFFFF = not mapped), rebuilt after every bad-block scan. A selected
// block that a socket's map leaves unmapped is not programmed on that
// socket, which stays in the job (UnmappedBlocks).
//
// A scheme of the family builds its Initialize from the protected steps
// (FillQmpNames, ReadPartitionOptions, DeselectOutsideData, AllocateMaps)
// and its own special-mark table; translation, the rebuild of the maps and
// their release are done here. The concrete destructor writes its own debug
// line; this destructor then frees the maps and the mark table.
#pragma once

#include "schemes/skip/BBMgr_Qualcomm.h"

class QmpPartitionScheme : public BBMgr_Qualcomm {
public:
    static constexpr u32 kPartitions = 16;
    static constexpr u32 kUnused = 0xFFFFFFFFu;

    QmpPartitionScheme(BBMGR_CTOR_PARAMS);
    ~QmpPartitionScheme() override;

    // phys[d] = SkipMap[d][blk]; a selected block that socket's map leaves
    // unmapped (those below a first used partition that follows unused ones
    // stay selected) answers blk itself; 0xFFFFFFFF for an unmapped block
    // outside the program selection and beyond the device.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    // The image's page, withheld from every socket whose map leaves blk
    // unmapped (null in DATA_MODE_PER_DUT), so that such a block is not
    // programmed there and the socket stays in the job. A family member that
    // serves its pages without this one must withhold them itself
    // (UnmappedBlocks::Withhold).
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The image's place of the page; erased and not read where the socket
    // being read has no block for blk (UnmappedBlocks::ReadErased). A family
    // member that answers reads itself must do the same.
    void PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) override;
    // Every device block: the host's selection decides which are walked.
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    // The base check; when it leaves sockets to serve (0), the maps are
    // rebuilt. Answers the base result: the partition check fails sockets
    // but never changes it.
    int BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return true; }
    u16* GetSpecialBBmark() override { return m_special_mark_p; }

    // True when the partition of index i (0 = partition 1) has a Start.
    bool IsPartitionUsed(u32 index) const { return index < kPartitions && m_part_start[index] != kUnused; }
    // The QMP option names of partition index i (0 = partition 1).
    static const char* StartName(u32 index);
    static const char* EndName(u32 index);
    static const char* LengthName(u32 index);

protected:
    // Steps of every family member's Initialize before its mark table: the
    // base Initialize, the names (QMP only: with a prefix the tables stay
    // empty), the options, the deselection and the maps.
    void InitializeLayout(const char* prefix, bool tailStep, bool update);
    // The mark table from "Special BB Mark Valid", "Bad Block Marker Offset"
    // and "Bad Block Mark Masks" with the given entry count (kept when
    // present; absent when the host has no memory).
    void BuildOptionMarkTable(u32 entries);
    // The spare area's size in bytes: one table entry per spare byte.
    u32 SpareBytes() const { return m_spare_sz * m_dev_word_size; }
    // A fixed table of `entries` entries with the end code at endAt; the
    // codes at the listed entries, all others 0. Kept when present; absent
    // when the host has no memory; a bus width other than 8 or 16 bits
    // raises 553 once the memory was obtained (and gives it back).
    void BuildFixedMarkTable(u32 entries, u32 endAt, const u32* marked, u32 markedCount, u16 code);
    // The three name tables with the 48 QMP option names.
    void FillQmpNames();
    // Reads Start, End, Length of partitions 1..16 in that order (all
    // required: a missing one raises 553 "Missing parameter: %s"). With
    // prefix null the names come from the name tables; otherwise each is
    // formatted "<prefix> Partition N Start" just before its read. An End
    // beyond the device (other than 0xFFFFFFFF), and a used partition on the
    // chip whose End lies before its Start or whose Length exceeds its Size
    // ("Partition Length is invalid value."), raise 553 before the next
    // partition is read.
    void ReadPartitionOptions(const char* prefix = nullptr);
    // From partition 16 down to 1, takes the blocks below each partition down
    // to the previous partition's data end out of list 1, and everything
    // after the data of the last used partition before an unused one (or
    // after partition 16's data when tailStep is set). SectorSelectUpdate
    // follows each partition's step when update is set. A step whose count
    // would be negative deselects nothing, and no block at or beyond the
    // device end is ever passed to the host.
    void DeselectOutsideData(bool tailStep, bool update);
    // The four SkipMaps (kept when present); raises 553 when the host has no
    // memory for one, since translation is impossible without them.
    void AllocateMaps();
    // The partition check's event-log line, with the partition's index from 0
    // and the host socket number.
    virtual const char* PartitionFailFormat() const { return "Not enough blocks in partition %d on SKT %d \n"; }
    // Rebuilds every socket's map and per-partition bad counts, failing the
    // sockets whose bad blocks exceed a partition's reserve.
    void MapBlocks();
    // Partition i of DUT d with bad of its blocks listed: the count kept, the
    // socket failed when they are more than the partition's spare blocks,
    // and a partition past the device (or one starting below block 0)
    // refused with a raise; false after the raise.
    bool PartitionChecked(u32 d, u32 i, u32 bad);
    // The selection of the schemes that program only their partitions' data:
    // every block of list 1 deselected, then [Start, Start + Length) of each
    // used partition selected. A Start or a data end past the device raises
    // ("Partition Start Address is invalid value.", "Partition Length is
    // invalid value.") and answers false. The caller applies the selection.
    bool SelectUsedPartitionData();

    u32 m_part_start[kPartitions];
    u32 m_part_end[kPartitions];
    u32 m_part_length[kPartitions];
    u32 m_part_size[kPartitions];
    u32 m_part_bad_cnt[MAX_SOCKET_NUM][kPartitions];
    u16* m_special_mark_p;
    u32 m_part_gap[kPartitions];
    u32* m_skip_map_p[MAX_SOCKET_NUM];
    const char* m_length_names[kPartitions];
    const char* m_start_names[kPartitions];
    const char* m_end_names[kPartitions];

private:
    // Takes blocks [from, to) out of list 1, highest first, clipped to the
    // device; answers how many blocks the step covered.
    u32 DeselectRange(u64 from, u64 to);
    void MapSocket(u32 d);
};
