#include "schemes/mpf/shared/SmpPartitionScheme.h"

#include <cstdint>
#include <cstdio>

#include "LM_Phapi.h"
#include "schemes/shared/HostBuffer.h"
#include "schemes/shared/MarkTableBuilder.h"
#include "schemes/shared/UnmappedBlocks.h"

namespace {

// One count name plus Start, End and Length for 28 partitions gives 85 entries. Partition index i
// has its names at 1 + 3i, 2 + 3i and 3 + 3i, which ReadPartitionOptions relies on, so the order
// of the table must not change.
constexpr u32 kMaxNames = 1 + 3 * 28;

// The whole option set in reading order; a scheme with fewer partitions uses
// the first 1 + 3 N names.
const char* const kNames[kMaxNames] = {
    "SMP Partition Number",
    "SMP Partition 1 Start", "SMP Partition 1 End", "SMP Partition 1 Length",
    "SMP Partition 2 Start", "SMP Partition 2 End", "SMP Partition 2 Length",
    "SMP Partition 3 Start", "SMP Partition 3 End", "SMP Partition 3 Length",
    "SMP Partition 4 Start", "SMP Partition 4 End", "SMP Partition 4 Length",
    "SMP Partition 5 Start", "SMP Partition 5 End", "SMP Partition 5 Length",
    "SMP Partition 6 Start", "SMP Partition 6 End", "SMP Partition 6 Length",
    "SMP Partition 7 Start", "SMP Partition 7 End", "SMP Partition 7 Length",
    "SMP Partition 8 Start", "SMP Partition 8 End", "SMP Partition 8 Length",
    "SMP Partition 9 Start", "SMP Partition 9 End", "SMP Partition 9 Length",
    "SMP Partition 10 Start", "SMP Partition 10 End", "SMP Partition 10 Length",
    "SMP Partition 11 Start", "SMP Partition 11 End", "SMP Partition 11 Length",
    "SMP Partition 12 Start", "SMP Partition 12 End", "SMP Partition 12 Length",
    "SMP Partition 13 Start", "SMP Partition 13 End", "SMP Partition 13 Length",
    "SMP Partition 14 Start", "SMP Partition 14 End", "SMP Partition 14 Length",
    "SMP Partition 15 Start", "SMP Partition 15 End", "SMP Partition 15 Length",
    "SMP Partition 16 Start", "SMP Partition 16 End", "SMP Partition 16 Length",
    "SMP Partition 17 Start", "SMP Partition 17 End", "SMP Partition 17 Length",
    "SMP Partition 18 Start", "SMP Partition 18 End", "SMP Partition 18 Length",
    "SMP Partition 19 Start", "SMP Partition 19 End", "SMP Partition 19 Length",
    "SMP Partition 20 Start", "SMP Partition 20 End", "SMP Partition 20 Length",
    "SMP Partition 21 Start", "SMP Partition 21 End", "SMP Partition 21 Length",
    "SMP Partition 22 Start", "SMP Partition 22 End", "SMP Partition 22 Length",
    "SMP Partition 23 Start", "SMP Partition 23 End", "SMP Partition 23 Length",
    "SMP Partition 24 Start", "SMP Partition 24 End", "SMP Partition 24 Length",
    "SMP Partition 25 Start", "SMP Partition 25 End", "SMP Partition 25 Length",
    "SMP Partition 26 Start", "SMP Partition 26 End", "SMP Partition 26 Length",
    "SMP Partition 27 Start", "SMP Partition 27 End", "SMP Partition 27 Length",
    "SMP Partition 28 Start", "SMP Partition 28 End", "SMP Partition 28 Length",
};

constexpr u32 kMarkCodes = 64;

}  // namespace

// The map pointers start as null, which makes BlockNumTranslate answer kNoBlock until AllocateMaps
// has run.
template <u32 N>
SmpPartitionScheme<N>::SmpPartitionScheme(BBMGR_CTOR_PARAMS)
    : BBMgr_Skip(BBMGR_CTOR_ARGS),
      m_part_start{},
      m_part_end{},
      m_part_length{},
      m_part_size{},
      m_bad_cnt{},
      m_part_cnt(0),
      m_special_mark_p(nullptr),
      m_tail{},
      m_block_map_p{},
      m_option_names{} {
    // kOptionNames grows with N and indexes kNames, so a larger N would read past the table's 85
    // entries.
    static_assert(N <= 28, "the SMP option set names 28 partitions");
}

template <u32 N>
SmpPartitionScheme<N>::~SmpPartitionScheme() {
    // The base class is destroyed after this body, so its m_flashapi_p member can still be read
    // here.
    HostBuffersRelease(m_flashapi_p, m_block_map_p);
    HostBufferRelease(m_flashapi_p, m_special_mark_p);
}

template <u32 N>
const char* SmpPartitionScheme<N>::OptionName(u32 index) {
    // The limit is this instance's own option count, not the table's: with N = 16 index 49 already
    // answers null, although kNames goes on.
    return index < kOptionNames ? kNames[index] : nullptr;
}

template <u32 N>
u32 SmpPartitionScheme<N>::ReadOption(u32 nameIndex) {
    // Starts at 0, so a read that leaves the variable untouched answers 0 and not stack content.
    u32 value = 0;
    SFValueGetPrivate(m_option_names[nameIndex], &value, static_cast<u16>(__LINE__), __FILE__);
    return value;
}

template <u32 N>
void SmpPartitionScheme<N>::ReadPartitionOptions(u32 checkFrom) {
    // The names must be in place before the first ReadOption, which looks its name up in this
    // member table.
    for (u32 i = 0; i < kOptionNames; ++i) m_option_names[i] = kNames[i];
    // Until the count has passed its check no partition is in use, so a
    // raise below leaves nothing for MapBlocks to walk beyond the arrays.
    m_part_cnt = 0;
    const u32 count = ReadOption(0);
    if (count > N) {
        char msg[100];
        std::snprintf(msg, sizeof msg, "SMP Partition Number %u exceeds the %u partitions supported.",
                      static_cast<unsigned>(count), static_cast<unsigned>(N));
        BBMGR_RAISE(ERR_GENERAL, msg);
        return;
    }
    // A geometry without pages would divide by zero; one page per block
    // keeps the page numbers as block numbers.
    const u32 ppb = m_pages_per_blk ? m_pages_per_blk : 1;
    // With 64 pages per block, Start 128, End 639 and Length 130 become start 2, end 9, length
    // (130 + 63) / 64 = 3 and size 8. Start and End round down to the block that holds the page,
    // while Length rounds up so that a partly filled block counts. The rounding sum is taken in 64
    // bits because a Length near the u32 limit would wrap.
    for (u32 i = 0; i < count; ++i) {
        const u32 start = ReadOption(1 + 3 * i) / ppb;
        const u32 end = ReadOption(2 + 3 * i) / ppb;
        const u32 lengthPages = ReadOption(3 + 3 * i);
        const u32 length = static_cast<u32>((u64(lengthPages) + ppb - 1) / ppb);
        m_part_start[i] = start;
        m_part_end[i] = end;
        m_part_length[i] = length;
        m_part_size[i] = end - start + 1u;
        // Raised entry by entry, so after a raise below Count() covers the partitions read so far,
        // the refused one included.
        m_part_cnt = i + 1;
        if (end > m_dev_blocks && end != kNoBlock) {
            BBMGR_RAISE(ERR_GENERAL, "Partition End Address exceeds device size.");
            return;
        }
        // Partitions below checkFrom are exempt from the length check. End before Start is left
        // out of the comparison because the unsigned size has wrapped there.
        if (i >= checkFrom && end >= start && length > m_part_size[i]) {
            BBMGR_RAISE(ERR_GENERAL, "Partition size too small for data.");
            return;
        }
    }
}

template <u32 N>
void SmpPartitionScheme<N>::InitializePlainLayout() {
    // The options come first since the later selection steps depend on the partition arrays. The
    // selection is changed block by block and handed over with a single SectorSelectUpdate after
    // both tails and gaps are out.
    ReadPartitionOptions(0);
    DeselectTails(0);
    DeselectGaps();
    if (m_flashapi_p) m_flashapi_p->SectorSelectUpdate();
    AllocateMaps();
    BuildMarkTable();
}

// The range is half open: lo is included, hi is not. The bounds are 64 bits wide so that a caller
// can pass End + 1 without a wrap, and clipping hi keeps the cast to u32 lossless.
template <u32 N>
void SmpPartitionScheme<N>::SelectRange(u64 lo, u64 hi, bool flag, bool ascending) {
    if (!m_flashapi_p) return;
    if (hi > m_dev_blocks) hi = m_dev_blocks;
    if (hi <= lo) return;
    if (ascending) {
        for (u64 b = lo; b < hi; ++b) m_flashapi_p->SectorSelectSet(1, static_cast<u32>(b), flag);
    } else {
        // The test comes before the decrement, so the body sees hi - 1 down to lo and the loop
        // also ends correctly for lo = 0.
        for (u64 b = hi; b-- > lo;) m_flashapi_p->SectorSelectSet(1, static_cast<u32>(b), flag);
    }
}

// With start 2, length 3 and end 9 the data ends before block 5, the tail is 9 - 5 + 1 = 5 blocks,
// and blocks 9 down to 5 are deselected. A tail of zero or less deselects nothing. m_tail is
// filled for partitions below lowest too; only their selection is left alone.
template <u32 N>
void SmpPartitionScheme<N>::DeselectTails(u32 lowest) {
    for (u32 i = Count(); i-- > 0;) {
        // In 64 bits: Start + Length must not wrap into a tail that is not there.
        const std::int64_t dataEnd = std::int64_t(m_part_start[i]) + m_part_length[i];
        const std::int64_t tail = std::int64_t(m_part_end[i]) - dataEnd + 1;
        m_tail[i] = static_cast<u32>(tail);
        if (i >= lowest && tail > 0) SelectRange(static_cast<u64>(dataEnd), u64(m_part_end[i]) + 1, false);
    }
}

// Walks the device once with j as the next partition to meet. For partitions 2..9 and 12..15 on 20
// blocks it deselects 0, 1, 10, 11 and 16 to 19. With no partition in use the whole device is
// deselected.
template <u32 N>
void SmpPartitionScheme<N>::DeselectGaps() {
    if (!m_flashapi_p) return;
    u32 j = 0;
    for (u64 k = 0; k < m_dev_blocks; ++k) {
        if (j == Count() || k < m_part_start[j]) {
            m_flashapi_p->SectorSelectSet(1, static_cast<u32>(k), false);
        } else {
            // Jumps to the partition's last block, and the loop's own increment then moves past
            // it. k has 64 bits, so an all-ones End finishes the loop instead of wrapping to block
            // 0.
            k = m_part_end[j];
            ++j;
        }
    }
}

template <u32 N>
void SmpPartitionScheme<N>::AllocateMaps() {
    const u64 bytes = u64(m_dev_blocks) * sizeof(u32);
    // The size is worked out in 64 bits and refused when it does not fit the u32 argument. A
    // truncated size would give maps shorter than the m_dev_blocks entries that MapBlocks writes.
    if (bytes > 0xFFFFFFFFu || !HostBuffersGet(m_flashapi_p, m_block_map_p, static_cast<u32>(bytes), 0xFF)) {
        BBMGR_RAISE(ERR_GENERAL, "Not Enough Available Memory.");
    }
}

template <u32 N>
void SmpPartitionScheme<N>::BuildMarkTable() {
    using B = SpecialMarkTableBuilder;
    if (!B::BuildFromOptions(m_flashapi_p, m_special_mark_p, B::Variant::Shared(kMarkCodes), m_dev_word_size,
                             m_page_size)) {
        BBMGR_RAISE(ERR_GENERAL, "Not Enough Available Memory.");
    }
}

template <u32 N>
void SmpPartitionScheme<N>::BlockNumTranslate(u32 blk, u32 phys[4]) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        phys[d] = (m_block_map_p[d] && blk < m_dev_blocks) ? m_block_map_p[d][blk] : kNoBlock;
    }
}

template <u32 N>
void SmpPartitionScheme<N>::PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) {
    BadBlockMgr::PageDataGetRead(blk, page, data, window);
    UnmappedBlocks::ReadErased(m_block_map_p, blk, m_dev_blocks, m_page_sz_bytes, data);
}

// On a non-zero base result the maps are left as the last rebuild made them.
template <u32 N>
int SmpPartitionScheme<N>::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result == 0) MapBlocks();
    return result;
}

template <u32 N>
void SmpPartitionScheme<N>::FailPartition(u32 d, u32 i) {
    char msg[100];
    // The partition is printed by its index, so the first one appears as 0, while the socket
    // number goes through SocketNumChange from a count starting at 1.
    std::snprintf(msg, sizeof msg, "Not enough blocks in partition %d on DUT%d \n", static_cast<int>(i),
                  static_cast<int>(SocketNumChange(d + 1)));
    FailSocket(d, msg);
}

template <u32 N>
void SmpPartitionScheme<N>::MapBlocks() {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u32* map = m_block_map_p[d];
        // Clearing the whole map first leaves blocks outside the partitions at kNoBlock and drops
        // entries of an earlier scan, since Map writes only start to end.
        for (u32 b = 0; map && b < m_dev_blocks; ++b) map[b] = kNoBlock;
        for (u32 i = 0; i < N; ++i) m_bad_cnt[d][i] = 0;

        const BadBlkTable* list = m_bad_blk_table[d];
        const u32 n = list ? (ListedCount(d)) : 0;
        for (u32 i = 0; i < Count(); ++i) {
            const u32 start = m_part_start[i];
            const u32 end = m_part_end[i];
            const u32 bad = SmpSkipMap::CountBad(list, n, start, end);
            m_bad_cnt[d][i] = bad;
            // Size minus length is the reserve: with size 8 and length 3 a fifth bad block is
            // still absorbed, a sixth fails the socket.
            const bool shortOfTail = bad > m_part_size[i] - m_part_length[i];
            if (shortOfTail) FailPartition(d, i);
            // This must come before Map, which writes map[start] to map[end] without checking them
            // against the device size.
            if (const char* assertion = SmpSkipMap::Assertion(start, end, m_dev_blocks)) {
                BBMGR_RAISE(ERR_ASSERT, assertion);
                return;
            }
            // Pairs can waste good blocks: data left without a block fails the
            // socket as a short tail does, instead of going unwritten.
            const u32 unplaced = SmpSkipMap::Map(list, n, start, end, map, PairsIn(i));
            // Only data blocks count: with start 2 and length 3 an unplaced block 4 fails the
            // socket, but 5 or higher is just tail. kNoBlock, meaning nothing was left over, is
            // above the limit as well. The shortOfTail test avoids a second report for the same
            // partition.
            if (!shortOfTail && u64(unplaced) < u64(start) + m_part_length[i]) FailPartition(d, i);
        }
    }
}

// The member bodies live in this source file, so a scheme with another N needs its own
// instantiation here, matched by an extern declaration in the header, or it will not link.
template class SmpPartitionScheme<16>;
template class SmpPartitionScheme<28>;
