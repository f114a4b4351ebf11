#include "schemes/soc/BBMgr_GMPF_NFC_IMX35_BBT.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kernel/ose.h"
#include "schemes/shared/QmpPartitionScheme.h"
#include "schemes/shared/HostBuffer.h"
#include "schemes/shared/MarkTableBuilder.h"
#include "schemes/shared/LinuxBbtPage.h"

BBMGR_REGISTER_SCHEME(0xDC, "Generic MPF NFC BBT ECC", "BBMgr_GMPF_NFC_IMX35_BBT",
                      &BBMgr_GMPF_NFC_IMX35_BBT::Construct)

namespace {

using soc::LinuxBbtPage;

// Signature area (page bytes 512..527) of an empty table: the signature and
// the code of a sector of 0xFF map bytes under it.
const u8 kMainArea[16] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xC8,
                          0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
const u8 kMirrorArea[16] = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xC8,
                            0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};

}  // namespace

// Takes no host memory: the slots start null, so the destructor can run even when Initialize never
// did.
BBMgr_GMPF_NFC_IMX35_BBT::BBMgr_GMPF_NFC_IMX35_BBT(BBMGR_CTOR_PARAMS)
    : BBMgr_Qualcomm(BBMGR_CTOR_ARGS),
      m_part_start{},
      m_part_end{},
      m_part_length{},
      m_part_span{},
      m_part_bad_cnt{},
      m_special_mark_p(nullptr),
      m_block_map_p{},
      m_length_names{},
      m_start_names{},
      m_end_names{},
      m_page_buf_p{},
      m_bbt_found_index(-1),
      m_bbt_dut_mask_p(nullptr),
      m_bbt_found_blk{},
      m_num_partitions(0),
      m_bbt_enabled(0),
      m_debug_level(1),
      m_msg{} {}

BBMgr_GMPF_NFC_IMX35_BBT::~BBMgr_GMPF_NFC_IMX35_BBT() {
    dbgprintf("BBMgr_GMPF_NFC_IMX35_BBT: dtor\n");
    HostBuffersRelease(m_flashapi_p, m_block_map_p);
    HostBuffersRelease(m_flashapi_p, m_page_buf_p);
    SpecialMarkTableBuilder::Release(m_flashapi_p, m_special_mark_p);
    HostBufferRelease(m_flashapi_p, m_bbt_dut_mask_p);
}

void BBMgr_GMPF_NFC_IMX35_BBT::Post(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_msg, sizeof m_msg, format, args);
    va_end(args);
    if (m_flashapi_p) {
        m_flashapi_p->EventLogPost(m_msg);
    } else {
        dbgprintf("%s\n", m_msg);
    }
}

void BBMgr_GMPF_NFC_IMX35_BBT::NeedMemory(bool ok) {
    if (!ok) BBMGR_RAISE(ERR_GENERAL, "Malloc is not successful.");
}

// ---- Initialize ----

void BBMgr_GMPF_NFC_IMX35_BBT::ReadSchemeOptions() {
    if (m_flashapi_p) m_flashapi_p->SpecialFeatureGet("BBT Enabled", &m_bbt_enabled);
    m_debug_level = 1;
    if (m_flashapi_p) m_flashapi_p->SpecialFeatureGet("Debug Messages in Eventlog", &m_debug_level);
    Post("%s was built on %s %s    Bbt-P?:%d dbg:%d", BuildName(), __DATE__, __TIME__, m_bbt_enabled, m_debug_level);
}

void BBMgr_GMPF_NFC_IMX35_BBT::Initialize() {
    ReadSchemeOptions();
    BadBlockMgr::Initialize();

    NeedMemory(HostBuffersGet(m_flashapi_p, m_page_buf_p, m_page_sz_bytes, 0xFF));
    NeedMemory(HostBufferGet(m_flashapi_p, m_bbt_dut_mask_p, m_dev_blocks, 0));

    ReadPartitions();
    SelectBlocks();

    // 4 * blocks must not wrap in the host's u32 size.
    NeedMemory(m_dev_blocks < 0x40000000u && HostBuffersGet(m_flashapi_p, m_block_map_p, 4 * m_dev_blocks, 0));
    // Identity until the bad blocks are known, so BlockNumTranslate has an answer before the first
    // scan. A second Initialize keeps the buffers, and this loop then clears the earlier mapping
    // from them.
    for (u32* map : m_block_map_p) {
        for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = b;
    }

    const SpecialMarkTableBuilder::Variant v{kMarkEntries, true, true,
                                              "device data width specified nither 16 nor 8!?"};
    NeedMemory(SpecialMarkTableBuilder::BuildFromOptions(m_flashapi_p, m_special_mark_p, v, m_dev_word_size,
                                                         m_page_size));
}

// Reads Start, End and Length of each partition and checks them in order. The first bad one raises
// and ends the loop, leaving m_num_partitions at the value reached before it.
void BBMgr_GMPF_NFC_IMX35_BBT::ReadPartitions() {
    for (u32 i = 0; i < kPartitions; ++i) {
        m_start_names[i] = QmpPartitionScheme::StartName(i);
        m_end_names[i] = QmpPartitionScheme::EndName(i);
        m_length_names[i] = QmpPartitionScheme::LengthName(i);
    }
    m_num_partitions = 0;
    for (u32 i = 0; i < kPartitions; ++i) {
        SFValueGetPrivate(m_start_names[i], &m_part_start[i], static_cast<u16>(__LINE__), __FILE__);
        SFValueGetPrivate(m_end_names[i], &m_part_end[i], static_cast<u16>(__LINE__), __FILE__);
        SFValueGetPrivate(m_length_names[i], &m_part_length[i], static_cast<u16>(__LINE__), __FILE__);
        const u32 start = m_part_start[i];
        const u32 end = m_part_end[i];
        // Both ends count: 10 to 19 gives 10. A partition with Start and End both unused gives 1,
        // so the span alone does not tell whether it is used.
        m_part_span[i] = end - start + 1;
        if (end != kUnused) {
            if (end > m_dev_blocks) {
                BBMGR_RAISE(ERR_GENERAL, "Partition End Address exceeds device size.");
                return;
            }
            if (end < start) {
                BBMGR_RAISE(ERR_GENERAL, "Partition Start address exceeds end address.");
                return;
            }
            // Length is the number of blocks to use, and the rest of the span is the reserve for
            // bad blocks. Where ChecksSpan answers false a longer Length gets through, so later
            // code takes the smaller of the two or compares in signed numbers.
            if (ChecksSpan() && m_part_span[i] < m_part_length[i]) {
                BBMGR_RAISE(ERR_GENERAL, "Partition length exceeds partition size.");
                return;
            }
        }
        // An unused partition before a used one fails here as well: the
        // used partitions come first.
        const bool checked = OverlapCheckedOnStart() ? start != kUnused : end != kUnused;
        // Partitions must rise: after one that ends at 9 the next may start at 10 at the earliest.
        if (checked && i > 0 && start <= m_part_end[i - 1]) {
            BBMGR_RAISE(ERR_GENERAL, "Partition overlap.");
            return;
        }
        // Index of the last partition with a Start plus one, not a count of used ones; loops up to
        // it therefore still ask IsPartitionUsed.
        if (start != kUnused) m_num_partitions = i + 1;
    }
}

void BBMgr_GMPF_NFC_IMX35_BBT::SelectRange(u32 from, u32 n) {
    if (!m_flashapi_p) return;
    // The sum is 64 bits wide so it cannot wrap, and the device size cuts it: from 1020 with n 10
    // on 1,024 blocks selects 1020 to 1023.
    for (u64 b = from; b < u64(from) + n && b < m_dev_blocks; ++b) {
        m_flashapi_p->SectorSelectSet(1, static_cast<u32>(b), true);
    }
}

u32 BBMgr_GMPF_NFC_IMX35_BBT::TableCopies() const {
    if (m_num_partitions == 0) return 0;
    const u32 j = m_num_partitions - 1;
    const u32 n = m_part_length[j] < m_part_span[j] ? m_part_length[j] : m_part_span[j];
    return n < 2 ? 1 : 2;
}

void BBMgr_GMPF_NFC_IMX35_BBT::SelectBlocks() {
    if (!m_flashapi_p) return;
    for (u32 b = 0; b < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(1, b, false);
    const bool fromEnd = SelectsTableFromEnd() && m_num_partitions > 0;
    const u32 forward = fromEnd ? m_num_partitions - 1 : m_num_partitions;
    for (u32 i = 0; i < forward; ++i) {
        if (IsPartitionUsed(i)) SelectRange(m_part_start[i], m_part_length[i]);
    }
    if (fromEnd) {
        // End, End - 1, .. End - Length + 1; Length never exceeds the span
        // here, and blocks past the device are left out.
        const u32 j = m_num_partitions - 1;
        const u32 end = m_part_end[j];
        const u32 n = m_part_length[j] < m_part_span[j] ? m_part_length[j] : m_part_span[j];
        if (end != kUnused) {
            for (u32 k = 0; k < n; ++k) {
                if (end - k < m_dev_blocks) m_flashapi_p->SectorSelectSet(1, end - k, true);
            }
        }
    }
    // The tables' blocks (logical D - 1, and D - 2 for the mirror) hold the
    // scheme's own pages, not the partition's data: left to the data's
    // selection they would never be programmed, and the job would pass
    // without them.
    if (OwnTablePartition() && m_num_partitions > 0) {
        for (u32 k = 0; k < TableCopies() && k < m_dev_blocks; ++k) {
            m_flashapi_p->SectorSelectSet(1, m_dev_blocks - 1 - k, true);
        }
    }
    m_flashapi_p->SectorSelectUpdate();
}

// ---- maps ----

int BBMgr_GMPF_NFC_IMX35_BBT::BadBlocksReadNotify() {
    // A nonzero answer of the base class is passed on and the maps stay as they were.
    const int r = BadBlockMgr::BadBlocksReadNotify();
    if (r != 0) return r;
    MapBlocks();
    if (PrintsLayout()) {
        const u16 active = LM_Phapi::ActiveDUTMaskGet();
        for (u32 d = MAX_SOCKET_NUM; d-- > 0;) {
            if (!((active >> d) & 1)) continue;
            for (u32 i = 0; i < m_num_partitions; ++i) PrintPartitionTable(d, i);
        }
        for (u32 d = MAX_SOCKET_NUM; d-- > 0;) PrintMappedBlocks(d);
    }
    return 0;
}

void BBMgr_GMPF_NFC_IMX35_BBT::MapBlocks() {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) MapSocket(d);
}

// Builds the map of one socket from its bad-block list, partition by partition. The walks below
// need that list in rising block order. An overrun reserve is reported as a device failure and
// mapping goes on, while a partition outside the valid block numbers raises and ends it.
void BBMgr_GMPF_NFC_IMX35_BBT::MapSocket(u32 d) {
    u32* map = m_block_map_p[d];
    if (!map) return;
    // Starting from identity clears an earlier scan and leaves blocks that no step below maps on
    // themselves.
    for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = b;
    for (u32 j = 0; j < kPartitions; ++j) m_part_bad_cnt[d][j] = 0;

    const BadBlkTable* list = m_bad_blk_table[d];
    const u32 count = list ? (ListedCount(d)) : 0;
    const u32 socket = SocketNumChange(d + 1);
    // kPartitions means no table partition: j never reaches it, since m_num_partitions is at most
    // kPartitions.
    const u32 tablePart = OwnTablePartition() && m_num_partitions > 0 ? m_num_partitions - 1 : kPartitions;

    for (u32 j = 0; j < m_num_partitions; ++j) {
        if (!IsPartitionUsed(j)) continue;
        const u32 start = m_part_start[j];
        const u32 end = m_part_end[j];
        u32 bad = 0;
        for (u32 i = 0; i < count; ++i) bad += list[i].bad_blk >= start && list[i].bad_blk <= end;
        // Span 10 with Length 8 leaves a reserve of 2: two bad blocks pass the test below, three
        // fail the socket.
        m_part_bad_cnt[d][j] = bad;
        // Wide and signed: a Length beyond the span leaves no reserve at all.
        if (s64(bad) > s64(m_part_span[j]) - s64(m_part_length[j])) {
            Post("Not enough blocks in partition %d on DUT%d \n", j, socket);
            if (m_flashapi_p) m_flashapi_p->DeviceFailReport(AlgorithmTypes::DEV_OP_READ, static_cast<u8>(1u << d), 0, 1);
        }
        // The table partition too: its End is where the table block is
        // looked for, and an End at the device size (or unused) names no block.
        if (end >= m_dev_blocks) {
            BBMGR_RAISE(ERR_ASSERT, "assert failed: endPart<m_dev_blocks");
            return;
        }
        if (static_cast<s32>(start) < 0) {
            BBMGR_RAISE(ERR_ASSERT, "assert failed: logBlock>=0");
            return;
        }

        // Start 10, End 14, bad 11 and 12: 10 stays, 11 goes to 13 and 12 to 14, then 13 to 15 and
        // 14 to 16. With Length 3 the reserve is 2, so the three blocks in use stay inside the
        // partition; only the tail beyond Length runs past End.
        if (j != tablePart) {
            u32 next = 0;
            while (next < count && list[next].bad_blk < start) ++next;
            u64 phys = start;
            for (u32 k = start; k <= end; ++k) {
                while (next < count && list[next].bad_blk == phys) {
                    ++phys;
                    ++next;
                }
                // Past the device (a partition at its end holding bad
                // blocks): no block, rather than one that does not exist.
                map[k] = phys < m_dev_blocks ? static_cast<u32>(phys) : kUnused;
                ++phys;
            }
            continue;
        }

        // The table needs a partition of at least two blocks; a single block fails the socket
        // before any search.
        if (end <= start) {
            Post("Too many bad (%d) blocks in partition %d on DUT%d", bad, j, socket);
            if (m_flashapi_p) {
                m_flashapi_p->DeviceFailReport(AlgorithmTypes::DEV_OP_READ, static_cast<u8>(1u << d), bad, 0x4444);
            }
            continue;
        }
        u32 candidate = end;
        // top is the count of list entries not yet passed, so list[top - 1] is the highest bad
        // block still to compare.
        u32 top = count;
        // Bad blocks above a partition that ends below the device's end are
        // passed first: compared with the top of the list they would hide a
        // bad End and the table would go onto it.
        while (top > 0 && list[top - 1].bad_blk > candidate) --top;
        // With End 1023 and bad blocks 1022 and 1023 the search stops at 1021. It never goes below
        // Start, so Start itself needs the test that follows.
        while (top > 0 && list[top - 1].bad_blk == candidate && candidate > start) {
            --candidate;
            --top;
        }
        if (top > 0 && list[top - 1].bad_blk == candidate) {
            // Every block of the partition is bad: nowhere to put the table.
            Post("Too many bad (%d) blocks in partition %d on DUT%d", bad, j, socket);
            if (m_flashapi_p) {
                m_flashapi_p->DeviceFailReport(AlgorithmTypes::DEV_OP_READ, static_cast<u8>(1u << d), bad, 0x4444);
            }
            continue;
        }
        // The table is addressed as the device's last logical block, even when its partition ends
        // lower; PageDataGet and GetPreProgBlock rely on that number.
        map[m_dev_blocks - 1] = candidate;
        if (candidate != m_dev_blocks - 1) Post("Mapped socket: %d  BB/PP-table blocks to: %d ", 4 - d, candidate);
        const bool placed = SelectsTableFromEnd() ? MapTableCopies(d, j, candidate, top)
                                                  : MapTableDataForward(d, j, candidate);
        if (!placed) {
            Post("Too many bad (%d) blocks in partition %d on DUT%d", bad, j, socket);
            if (m_flashapi_p) {
                m_flashapi_p->DeviceFailReport(AlgorithmTypes::DEV_OP_READ, static_cast<u8>(1u << d), bad, 0x4444);
            }
        }
    }
}

bool BBMgr_GMPF_NFC_IMX35_BBT::MapTableCopies(u32 d, u32 j, u32 candidate, u32 top) {
    // The other selected blocks of the table partition (the mirror) go to
    // the good blocks below the one the main copy took: left on themselves
    // they would share it once the main copy has moved down.
    u32* map = m_block_map_p[d];
    const BadBlkTable* list = m_bad_blk_table[d];
    const u32 start = m_part_start[j];
    const u32 end = m_part_end[j];
    const u32 n = m_part_length[j] < m_part_span[j] ? m_part_length[j] : m_part_span[j];
    u32 cursor = candidate;
    auto placeBelow = [&](u32 logical) {
        while (cursor > start) {
            --cursor;
            while (top > 0 && list[top - 1].bad_blk > cursor) --top;
            if (top > 0 && list[top - 1].bad_blk == cursor) continue;
            map[logical] = cursor;
            return true;
        }
        return false;
    };
    // The mirror right below the main copy, wherever the partition ends;
    // then the partition's other selected blocks.
    const u32 mirror = m_dev_blocks - 2;
    if (TableCopies() > 1 && !placeBelow(mirror)) return false;
    for (u32 k = 0; k < n; ++k) {
        const u32 logical = end - k;
        if (logical == m_dev_blocks - 1 || (TableCopies() > 1 && logical == mirror)) continue;
        if (!placeBelow(logical)) return false;
    }
    return true;
}

bool BBMgr_GMPF_NFC_IMX35_BBT::MapTableDataForward(u32 d, u32 j, u32 candidate) {
    // Selected from Start, the partition's data blocks left on themselves
    // would be programmed into its bad blocks, or over the block the main
    // table moved to: they take the good blocks from Start upward instead,
    // passing the table's block, and stay on themselves on a clean chip.
    u32* map = m_block_map_p[d];
    const BadBlkTable* list = m_bad_blk_table[d];
    const u32 count = list ? (ListedCount(d)) : 0;
    const u32 start = m_part_start[j];
    const u32 end = m_part_end[j];
    const u32 n = m_part_length[j] < m_part_span[j] ? m_part_length[j] : m_part_span[j];
    u32 next = 0;
    u64 phys = start;
    for (u64 logical = start; logical < u64(start) + n; ++logical) {
        if (logical == m_dev_blocks - 1) continue;
        // Repeated until phys is neither bad nor the table's block, since passing one can land on
        // the other. Start 1000 with 1001 bad puts logical 1001 on 1002.
        for (;;) {
            while (next < count && list[next].bad_blk < phys) ++next;
            if ((next < count && list[next].bad_blk == phys) || phys == candidate) {
                ++phys;
                continue;
            }
            break;
        }
        // No good block is left in the partition, and the caller turns this into a device failure.
        if (phys > end) return false;
        map[logical] = static_cast<u32>(phys);
        ++phys;
    }
    return true;
}

void BBMgr_GMPF_NFC_IMX35_BBT::BlockNumTranslate(u32 blk, u32 phys[4]) {
    // With m_dev_blocks 0 the subtraction wraps and would let any block through, so zero is tested
    // too.
    if (blk > m_dev_blocks - 1 || m_dev_blocks == 0) {
        BBMGR_RAISE(ERR_INCOMPATIBLE, "Wrong Block # Passed In");
        return;
    }
    // All sockets are filled, active or not. An entry can be kUnused where skipping ran past the
    // device.
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = m_block_map_p[d] ? m_block_map_p[d][blk] : blk;
}

void BBMgr_GMPF_NFC_IMX35_BBT::PrintPartitionTable(u32 d, u32 i) {
    if (i == 0) Post("Skt P StartB EndB Size BB");
    if (!IsPartitionUsed(i) || d >= MAX_SOCKET_NUM) return;
    Post("%3X %1X %4d %4d %4d %4d", 4 - d, i, m_part_start[i], m_part_end[i], m_part_length[i], m_part_bad_cnt[d][i]);
}

void BBMgr_GMPF_NFC_IMX35_BBT::PrintMappedBlocks(u32 d) {
    if (d >= MAX_SOCKET_NUM || !m_bad_blk_table[d] || !m_block_map_p[d]) return;
    // Bounded by the capacity as well as the count, so a count above the capacity does not read
    // past the list.
    for (u32 i = 0; i < m_bad_blk_cnt[d] && i < m_bad_blk_alloc; ++i) {
        const u32 b = m_bad_blk_table[d][i].bad_blk;
        if (b < m_dev_blocks) Post("SKT:%d, Blocks mapped %d --> %d", 4 - d, b, m_block_map_p[d][b]);
    }
}

u32 BBMgr_GMPF_NFC_IMX35_BBT::GetPreProgBlock(u32 i, u32 phys[4]) {
    (void)i;
    // phys gets each socket's physical place of the table, while the answer is the logical number.
    BlockNumTranslate(m_dev_blocks - 1, phys);
    Post(PreProgFormat(), m_dev_blocks - 1);
    return m_dev_blocks - 1;
}

// ---- table read-back ----

int BBMgr_GMPF_NFC_IMX35_BBT::BB_InitialHandleBBMark() {
    // Forgets the marks and the hit index of an earlier search before a new one.
    m_bbt_found_index = -1;
    if (m_bbt_dut_mask_p) std::memset(m_bbt_dut_mask_p, 0, m_dev_blocks);
    return 1;
}

// Offers page 0 of the last four blocks, lowest first: 1020 to 1023 on 1,024 blocks. Any other
// index answers 0.
int BBMgr_GMPF_NFC_IMX35_BBT::BB_TableQueryPage(int i, int& blk, int& page) {
    if (i < 0 || i > 3 || m_dev_blocks < 4) return 0;
    blk = static_cast<int>(m_dev_blocks - 4 + static_cast<u32>(i));
    page = 0;
    return 1;
}

void BBMgr_GMPF_NFC_IMX35_BBT::Flexmemcpy(u8* dst, const u8* src, u32 words, u8 bits) {
    if (bits == 0) bits = static_cast<u8>(m_dev_word_size * 8);
    if (bits != 8 && bits != 16) {
        BBMGR_RAISE(ERR_GENERAL, "Flexmemcpy Error\n");
        return;
    }
    BBTable_Flexmemcpy(dst, const_cast<u8*>(src), words, bits);
}

// Puts main and spare words into the socket's own buffer, so the byte-order step is not handed the
// reader's data.
bool BBMgr_GMPF_NFC_IMX35_BBT::CopyReadPage(u32 d, u16* data) {
    u8* buf = m_page_buf_p[d];
    if (!buf || !data) return false;
    Flexmemcpy(buf, reinterpret_cast<const u8*>(data), m_page_size + m_spare_sz, 0);
    BBMgr_SwapEndian(buf, 0, nullptr, 0);
    return true;
}

// Switches the table block in selection lists 0 and 1 together, whereas SelectBlocks sets list 1
// alone.
void BBMgr_GMPF_NFC_IMX35_BBT::SelectTableBlock(bool on) {
    if (!m_flashapi_p || m_dev_blocks == 0) return;
    m_flashapi_p->SectorSelectSet(0, m_dev_blocks - 1, on);
    m_flashapi_p->SectorSelectSet(1, m_dev_blocks - 1, on);
    m_flashapi_p->SectorSelectUpdate();
}

void BBMgr_GMPF_NFC_IMX35_BBT::OwnBlockMarked(u32 d, u32 blk, int i) {
    if (DebugLevel() == 0) return;
    Post("BBmark found: s:%d b:%d i:%d, Enabling Erase & Program for BBTABLE block.", 4 - d, blk, i);
    SelectTableBlock(true);
}

int BBMgr_GMPF_NFC_IMX35_BBT::BB_TableAnalyzeResult(int i, u16** data) {
    const u32 blk = m_dev_blocks - 4 + static_cast<u32>(i);
    if ((DebugLevel() != 0 && i == 0) || (DebugLevel() > 2 && i < 10)) {
        Post("%s- Searching BB-tbl pageindex:#%d Blk#:%x Psize:%X", TraceName(), i, blk, m_page_size);
    }
    if (i < 0 || i >= 4 || m_dev_blocks < 4 || !data) return 0;

    const u16 active = LM_Phapi::ActiveDUTMaskGet();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!((active >> d) & 1) || !CopyReadPage(d, data[d])) continue;
        const u8* buf = m_page_buf_p[d];
        if (DebugLevel() > 1) {
            Post("%s- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x", TraceName(), d, blk, i,
                 m_page_size, active, d, m_page_sz_bytes > 513 ? buf[512] : 0, m_page_sz_bytes > 513 ? buf[513] : 0);
        }
        // The size is tested first, so the signature is only looked for in a buffer long enough to
        // hold it.
        if (m_page_sz_bytes < 512 + LinuxBbtPage::kCheckedSigBytes || !LinuxBbtPage::IsMainSignature(buf + 512)) {
            continue;
        }
        if (DebugLevel() != 0) Post("BB-Signature found in device: %d  block: %d  index: %d", 4 - d, blk, i);
        // Collects this table's marks under bit d, so the sockets share one byte per block.
        const auto r = LinuxBbtPage::ReadMap(buf, m_page_sz_bytes, LinuxBbtPage::SECTORED, m_mainarea_sz_bytes,
                                             m_dev_blocks, blk, m_bbt_dut_mask_p, static_cast<u8>(1u << d));
        if (r.own_block_bad) OwnBlockMarked(d, blk, i);
        // A later hit replaces an earlier one: in the order of BB_TableQueryPage, the highest
        // block with a signature is remembered.
        m_bbt_found_blk[d] = blk;
        m_bbt_found_index = i;
    }
    return 1;
}

// Needs a hit on at least one socket, else answers false. Active sockets with no recorded table
// are reported as failed, yet the marks are copied all the same; info must have room for
// m_dev_blocks bytes.
bool BBMgr_GMPF_NFC_IMX35_BBT::BB_GetBadBlockInfo(u8* info) {
    if (!info || m_bbt_found_index == -1 || !m_bbt_dut_mask_p) return false;
    const u16 active = LM_Phapi::ActiveDUTMaskGet();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!((active >> d) & 1) || m_bbt_found_blk[d] != 0) continue;
        Post("Fresh and Reprogram devices are mixed %x", m_bbt_found_index);
        if (m_flashapi_p) m_flashapi_p->DeviceFailReport(AlgorithmTypes::DEV_OP_READ, static_cast<u8>(1u << d), 0x4242, 1);
    }
    std::memcpy(info, m_bbt_dut_mask_p, m_dev_blocks);
    return true;
}

// ---- table pages ----

void BBMgr_GMPF_NFC_IMX35_BBT::ComputeNFC_ECC_IMX35(const u8* page, u8* out, int offset) const {
    LinuxBbtPage::RsCode(page + offset, out);
}

void BBMgr_GMPF_NFC_IMX35_BBT::SwapEndianBuff(u8* buf, u32 bytes) const { LinuxBbtPage::SwapPairs(buf, bytes); }

void BBMgr_GMPF_NFC_IMX35_BBT::WriteSignatureArea(u8* buf, int copy) {
    std::memcpy(buf + 512, copy == LinuxBbtPage::MAIN ? kMainArea : kMirrorArea, sizeof kMainArea);
}

// Compares the computed code of the first sector with the one WriteSignatureArea put there. That
// stored code fits a map of 0xFF bytes only, so this has to run before the first MarkBad.
void BBMgr_GMPF_NFC_IMX35_BBT::SelfCheck(u8* buf) {
    u8 code[LinuxBbtPage::kRsBytes];
    ComputeNFC_ECC_IMX35(buf, code, 0);
    if (DebugLevel() != 0) {
        Post("ecc-SanityChk %X %X %X %X %X %X %X %X %X", code[0], code[1], code[2], code[3], code[4], code[5],
             code[6], code[7], code[8]);
    }
    for (u32 j = 0; j < LinuxBbtPage::kRsBytes; ++j) {
        if (code[j] == buf[LinuxBbtPage::kRsAt + j]) continue;
        Post("BB-TABLE ECC Calculation Error! %X %X %X ", j, buf[LinuxBbtPage::kRsAt + j], code[j]);
        BBMGR_RAISE(ERR_INCOMPATIBLE, "Bbt0 Signature has wrong ECC value.");
        return;
    }
}

void BBMgr_GMPF_NFC_IMX35_BBT::StoreCodes(u8* buf) {
    const u32 sectors = m_page_sz_bytes / LinuxBbtPage::kSectorBytes;
    for (u32 s = 0; s < sectors; ++s) {
        LinuxBbtPage::StoreRsCode(buf, m_page_sz_bytes, s);
        const u8* c = buf + LinuxBbtPage::kSectorBytes * s + LinuxBbtPage::kRsAt;
        if ((s == 0 && DebugLevel() > 1) || (s == 1 && DebugLevel() != 0)) {
            Post("ecc-tbl%uCheck %X %X %X %X %X %X %X %X %X", s, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]);
        }
    }
}

// Passes image pages on in gang mode, and replaces page 0 of the last two logical blocks with a
// table built per socket when the image brings none.
void BBMgr_GMPF_NFC_IMX35_BBT::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                           ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    mode = DATA_MODE_GANG;
    if (page != 0 || m_dev_blocks < 2 || blk < m_dev_blocks - 2) return;
    // With the option set the table comes from the image, and only the message depends on
    // PostsImageTablePages.
    if (m_bbt_enabled && !PostsImageTablePages()) return;
    Post("PageDataGet Blk:%d P:%d S:%d BBT-enabled? %X", blk, page, m_page_sz_bytes, m_bbt_enabled);
    if (m_bbt_enabled) return;
    // Two whole sectors hold the signature, both codes and 4,096 blocks.
    if (m_page_sz_bytes < 2 * LinuxBbtPage::kSectorBytes) {
        BBMGR_RAISE(ERR_GENERAL, "Bad block manager does not support creating tables larger than 1 page.");
        return;
    }

    // Each socket has its own bad blocks, so one shared page cannot serve them.
    mode = DATA_MODE_PER_DUT;
    for (u8* buf : m_page_buf_p) {
        if (buf) std::memset(buf, 0xFF, m_page_sz_bytes);
    }
    const int copy = blk == m_dev_blocks - 1 ? LinuxBbtPage::MAIN : LinuxBbtPage::MIRROR;
    const u32 mapBytes = (m_page_sz_bytes / LinuxBbtPage::kSectorBytes) * LinuxBbtPage::kSectorMain;
    const u16 active = LM_Phapi::ActiveDUTMaskGet();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u8* buf = m_page_buf_p[d];
        if (!((active >> d) & 1) || !buf) continue;
        WriteSignatureArea(buf, copy);
        SelfCheck(buf);
        const u32 count = ListedCount(d);
        for (u32 i = 0; i < count; ++i) {
            const u32 b = m_bad_blk_table[d][i].bad_blk;
            if (b >= m_dev_blocks) continue;
            if (!LinuxBbtPage::MarkBad(buf, m_page_sz_bytes, LinuxBbtPage::SECTORED, mapBytes, b)) {
                BBMGR_RAISE(ERR_GENERAL, "Bad block manager does not support creating tables larger than 1 page.");
                return;
            }
            if (DebugLevel() > 1) {
                // Four blocks share a map byte: block 10 is entry 2 of map byte 2.
                const u32 at = static_cast<u32>(LinuxBbtPage::MapOffset(b / 4, LinuxBbtPage::SECTORED));
                Post("Dut: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x", 4 - d, m_dev_blocks - blk, b, at,
                     buf[at], b % 4);
            }
        }
        // Marks, then swap, then codes: the codes have to cover the bytes in their final order, so
        // a mark or swap after StoreCodes would leave them stale.
        if (m_dev_word_size * 8 == 16) SwapEndianBuff(buf, m_page_sz_bytes);
        StoreCodes(buf);
        // The page stays in this object's buffer and holds until the next table page or read-back
        // overwrites it.
        data[d] = buf;
    }
    if (DebugLevel() != 0 && data[0]) {
        Post("Added BB-TABLE in image.bin %d %d %x %x", blk, page, data[0][512], data[0][513]);
    }
}
