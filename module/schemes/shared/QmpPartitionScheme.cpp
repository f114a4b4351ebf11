#include "schemes/shared/QmpPartitionScheme.h"

#include <cstdint>
#include <cstdio>

#include "LM_Phapi.h"
#include "schemes/shared/UnmappedBlocks.h"
#include "schemes/shared/HostBuffer.h"
#include "schemes/shared/MarkTableBuilder.h"

namespace {

#define QMP_NAMES(kind)                                                                                      \
    {                                                                                                        \
        "QMP Partition 1 " kind, "QMP Partition 2 " kind, "QMP Partition 3 " kind, "QMP Partition 4 " kind,     \
            "QMP Partition 5 " kind, "QMP Partition 6 " kind, "QMP Partition 7 " kind, "QMP Partition 8 " kind, \
            "QMP Partition 9 " kind, "QMP Partition 10 " kind, "QMP Partition 11 " kind,                      \
            "QMP Partition 12 " kind, "QMP Partition 13 " kind, "QMP Partition 14 " kind,                     \
            "QMP Partition 15 " kind, "QMP Partition 16 " kind                                                 \
    }

const char* const kStartNames[QmpPartitionScheme::kPartitions] = QMP_NAMES("Start");
const char* const kEndNames[QmpPartitionScheme::kPartitions] = QMP_NAMES("End");
const char* const kLengthNames[QmpPartitionScheme::kPartitions] = QMP_NAMES("Length");

#undef QMP_NAMES

}  // namespace

QmpPartitionScheme::QmpPartitionScheme(BBMGR_CTOR_PARAMS)
    : BBMgr_Qualcomm(BBMGR_CTOR_ARGS),
      m_part_start{},
      m_part_end{},
      m_part_length{},
      m_part_size{},
      m_part_bad_cnt{},
      m_special_mark_p(nullptr),
      m_part_gap{},
      m_skip_map_p{},
      m_length_names{},
      m_start_names{},
      m_end_names{} {
    // Until the options are read no partition is in use.
    for (u32 i = 0; i < kPartitions; ++i) m_part_start[i] = kUnused;
}

QmpPartitionScheme::~QmpPartitionScheme() {
    HostBuffersRelease(m_flashapi_p, m_skip_map_p);
    HostBufferRelease(m_flashapi_p, m_special_mark_p);
}

const char* QmpPartitionScheme::StartName(u32 index) { return index < kPartitions ? kStartNames[index] : nullptr; }
const char* QmpPartitionScheme::EndName(u32 index) { return index < kPartitions ? kEndNames[index] : nullptr; }
const char* QmpPartitionScheme::LengthName(u32 index) { return index < kPartitions ? kLengthNames[index] : nullptr; }

void QmpPartitionScheme::InitializeLayout(const char* prefix, bool tailStep, bool update) {
    BadBlockMgr::Initialize();
    if (!prefix) FillQmpNames();
    ReadPartitionOptions(prefix);
    DeselectOutsideData(tailStep, update);
    AllocateMaps();
}

void QmpPartitionScheme::BuildOptionMarkTable(u32 entries) {
    using B = SpecialMarkTableBuilder;
    B::BuildFromOptions(m_flashapi_p, m_special_mark_p, B::Variant::Shared(entries), m_dev_word_size, m_page_size);
}

void QmpPartitionScheme::BuildFixedMarkTable(u32 entries, u32 endAt, const u32* marked, u32 markedCount, u16 code) {
    using B = SpecialMarkTableBuilder;
    if (m_special_mark_p) return;
    u16* t = B::Allocate(m_flashapi_p, entries);
    if (!t) return;
    if (m_dev_word_size != 1 && m_dev_word_size != 2) {
        B::Release(m_flashapi_p, t);
        BBMGR_RAISE(ERR_GENERAL, "device data width specified niether 16 nor 8!?");
        return;
    }
    if (endAt < entries) t[endAt] = B::kEnd;
    for (u32 k = 0; k < markedCount; ++k) {
        if (marked[k] < endAt) t[marked[k]] = code;
    }
    m_special_mark_p = t;
}

void QmpPartitionScheme::FillQmpNames() {
    for (u32 i = 0; i < kPartitions; ++i) {
        m_start_names[i] = kStartNames[i];
        m_end_names[i] = kEndNames[i];
        m_length_names[i] = kLengthNames[i];
    }
}

void QmpPartitionScheme::ReadPartitionOptions(const char* prefix) {
    char name[64];
    auto read = [&](const char* tableName, const char* kind, u32 n, u32* value) {
        const char* use = tableName;
        if (prefix) {
            std::snprintf(name, sizeof name, "%s Partition %u %s", prefix, n, kind);
            use = name;
        }
        SFValueGetPrivate(use, value, static_cast<u16>(__LINE__), __FILE__);
    };
    for (u32 i = 0; i < kPartitions; ++i) {
        read(m_start_names[i], "Start", i + 1, &m_part_start[i]);
        read(m_end_names[i], "End", i + 1, &m_part_end[i]);
        read(m_length_names[i], "Length", i + 1, &m_part_length[i]);
        m_part_size[i] = m_part_end[i] - m_part_start[i] + 1u;
        if (m_part_end[i] > m_dev_blocks && m_part_end[i] != kUnused) {
            BBMGR_RAISE(ERR_GENERAL, "Partition End Address exceeds device size.");
            return;
        }
        // Data on the chip that cannot fit between Start and End would stay
        // selected with no block of the partition to go to: programmed
        // nowhere, or onto the next partition's blocks. (A Start beyond the
        // chip or negative is the layout's own error, found later.)
        if (IsPartitionUsed(i) && m_part_start[i] < m_dev_blocks && m_part_end[i] != kUnused &&
            (m_part_end[i] < m_part_start[i] || m_part_length[i] > m_part_size[i])) {
            BBMGR_RAISE(ERR_GENERAL, "Partition Length is invalid value.");
            return;
        }
    }
}

u32 QmpPartitionScheme::DeselectRange(u64 from, u64 to) {
    if (to <= from) return 0;
    const u64 count = to - from;
    for (u64 b = to < m_dev_blocks ? to : m_dev_blocks; b-- > from;) {
        m_flashapi_p->SectorSelectSet(1, static_cast<u32>(b), false);
    }
    return count > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(count);
}

void QmpPartitionScheme::DeselectOutsideData(bool tailStep, bool update) {
    if (!m_flashapi_p) return;
    // Sums in 64 bits: a Start + Length that wraps in 32 bits would turn a
    // refused step into an endless one.
    auto dataEnd = [this](u32 i) { return u64(m_part_start[i]) + m_part_length[i]; };
    for (u32 i = kPartitions; i-- > 0;) {
        u32 count = 0;
        if (!IsPartitionUsed(i)) {
            // The first unused partition ends the table: everything after the
            // previous partition's data goes, later partitions included.
            if (i > 0 && IsPartitionUsed(i - 1)) count = DeselectRange(dataEnd(i - 1), m_dev_blocks);
        } else {
            if (i == kPartitions - 1 && tailStep) DeselectRange(dataEnd(i), m_dev_blocks);
            // The previous partition's reserve and any hole before this Start
            // go together: its data end, not its End, bounds the step.
            const u64 below = i == 0 ? 0 : dataEnd(i - 1);
            count = DeselectRange(below, m_part_start[i]);
        }
        m_part_gap[i] = count;
        if (update) m_flashapi_p->SectorSelectUpdate();
    }
}

void QmpPartitionScheme::AllocateMaps() {
    const u64 bytes = u64(m_dev_blocks) * sizeof(u32);
    if (bytes > 0xFFFFFFFFu || !HostBuffersGet(m_flashapi_p, m_skip_map_p, static_cast<u32>(bytes), 0xFF)) {
        BBMGR_RAISE(ERR_GENERAL, "Not Enough Available Memory., NULL == m_skip_map_p\n");
    }
}

void QmpPartitionScheme::BlockNumTranslate(u32 blk, u32 phys[4]) {
    // Only a block the job works on needs a stand-in on the chip; one taken
    // out of the selection keeps all ones.
    if (blk < m_dev_blocks && m_flashapi_p && m_flashapi_p->SectorSelectGet(1, blk)) {
        UnmappedBlocks::Translate(m_skip_map_p, blk, m_dev_blocks, phys);
        return;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = UnmappedBlocks::Entry(m_skip_map_p, d, blk, m_dev_blocks);
}

void QmpPartitionScheme::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BBMgr_Qualcomm::PageDataGet(blk, page, mode, data, window);
    UnmappedBlocks::Withhold(m_skip_map_p, blk, m_dev_blocks, mode, data);
}

void QmpPartitionScheme::PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) {
    BBMgr_Qualcomm::PageDataGetRead(blk, page, data, window);
    UnmappedBlocks::ReadErased(m_skip_map_p, blk, m_dev_blocks, m_page_sz_bytes, data);
}

int QmpPartitionScheme::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result == 0) MapBlocks();
    return result;
}

void QmpPartitionScheme::MapBlocks() {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) MapSocket(d);
}

bool QmpPartitionScheme::SelectUsedPartitionData() {
    if (m_flashapi_p) {
        for (u32 b = 0; b < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(1, b, false);
    }
    for (u32 i = 0; i < kPartitions; ++i) {
        if (!IsPartitionUsed(i)) continue;
        const u32 start = m_part_start[i];
        if (static_cast<std::int32_t>(start) < 0 || start > m_dev_blocks) {
            BBMGR_RAISE(ERR_GENERAL, "Partition Start Address is invalid value.");
            return false;
        }
        // Summed wide: a Length that wraps Start + Length round to a small
        // number would otherwise select from Start to the end of the u32 range.
        const u64 dataEnd = u64(start) + m_part_length[i];
        if (static_cast<std::int32_t>(start + m_part_length[i]) < 0 || dataEnd > m_dev_blocks) {
            BBMGR_RAISE(ERR_GENERAL, "Partition Length is invalid value.");
            return false;
        }
        if (m_flashapi_p) {
            for (u32 b = start; b < dataEnd; ++b) m_flashapi_p->SectorSelectSet(1, b, true);
        }
    }
    return true;
}

bool QmpPartitionScheme::PartitionChecked(u32 d, u32 i, u32 bad) {
    m_part_bad_cnt[d][i] = bad;
    if (bad > m_part_size[i] - m_part_length[i]) {
        char msg[100];
        std::snprintf(msg, sizeof msg, PartitionFailFormat(), static_cast<int>(i),
                      static_cast<int>(SocketNumChange(d + 1)));
        FailSocket(d, msg);
    }
    if (m_part_end[i] >= m_dev_blocks) {
        ::ExcErrorMsg(ERR_ASSERT, static_cast<u16>(__LINE__), __FILE__, "assert failed: endPart<m_dev_blocks");
        return false;
    }
    if (static_cast<std::int32_t>(m_part_start[i]) < 0) {
        ::ExcErrorMsg(ERR_ASSERT, static_cast<u16>(__LINE__), __FILE__, "assert failed: logBlock>=0");
        return false;
    }
    return true;
}

void QmpPartitionScheme::MapSocket(u32 d) {
    u32* map = m_skip_map_p[d];
    if (map) {
        for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = kUnused;
    }
    for (u32 i = 0; i < kPartitions; ++i) m_part_bad_cnt[d][i] = 0;

    const u32 listed = ListedCount(d);
    const BadBlkTable* list = m_bad_blk_table[d];
    const u32 n = list ? listed : 0;

    for (u32 i = 0; i < kPartitions; ++i) {
        if (!IsPartitionUsed(i)) continue;
        const u32 start = m_part_start[i];
        const u32 end = m_part_end[i];
        u32 bad = 0;
        for (u32 k = 0; k < n; ++k) {
            if (list[k].bad_blk >= start && list[k].bad_blk <= end) ++bad;
        }
        if (!PartitionChecked(d, i, bad)) return;
        if (!map) continue;
        // The list is ascending: entries below the partition are passed, and
        // a run of adjacent bad blocks is stepped over at once.
        u32 k = 0;
        u64 p = start;
        for (u32 L = start; L <= end; ++L) {
            while (k < n && list[k].bad_blk < p) ++k;
            while (k < n && list[k].bad_blk == p) {
                ++p;
                ++k;
            }
            map[L] = p > 0xFFFFFFFEu ? kUnused : static_cast<u32>(p);
            ++p;
        }
    }
}
