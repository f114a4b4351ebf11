#include "schemes/mpf/shared/BBMgr_QualcommMPF_21_Family.h"

#include <cstdint>
#include <cstdio>
#include <new>

#include "LM_Phapi.h"
#include "schemes/shared/UnmappedBlocks.h"
#include "schemes/shared/HostBuffer.h"
#include "schemes/shared/MarkTableBuilder.h"

BBMgr_QualcommMPF_21_Family::BBMgr_QualcommMPF_21_Family(BBMGR_CTOR_PARAMS)
    : BBMgr_Qualcomm(BBMGR_CTOR_ARGS),
      m_part_start(nullptr),
      m_part_end(nullptr),
      m_part_length(nullptr),
      m_part_size(nullptr),
      m_part_bad_cnt{},
      m_special_mark_p(nullptr),
      m_skip_map_p{},
      m_part_count(0),
      m_data_offset(0),
      m_offset_blocks(0) {}

BBMgr_QualcommMPF_21_Family::~BBMgr_QualcommMPF_21_Family() {
    FreeArrays();
    HostBuffersRelease(m_flashapi_p, m_skip_map_p);
    SpecialMarkTableBuilder::Release(m_flashapi_p, m_special_mark_p);
}

// Leaves null pointers and a zero count behind, so it can run again, and loops bounded by
// m_part_count do nothing until new arrays exist.
void BBMgr_QualcommMPF_21_Family::FreeArrays() {
    delete[] m_part_start;
    delete[] m_part_end;
    delete[] m_part_length;
    delete[] m_part_size;
    m_part_start = m_part_end = m_part_length = m_part_size = nullptr;
    for (u32*& c : m_part_bad_cnt) {
        delete[] c;
        c = nullptr;
    }
    m_part_count = 0;
}

void BBMgr_QualcommMPF_21_Family::Initialize() {
    BadBlockMgr::Initialize();
    u32 n = 0;
    SFValueGetPrivate("QMP Max Partitions", &n, static_cast<u16>(__LINE__), __FILE__);
    if (n == 0) {
        BBMGR_RAISE(ERR_GENERAL, "Image Error: Number of Partitions set to 0.");
        return;
    }
    // Every partition but unused ones needs a block of its own; a count
    // beyond the device would only make the arrays and the option reads
    // grow without end.
    if (n > m_dev_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "Image Error: Number of Partitions exceeds the device's blocks.");
        return;
    }
    SFValueGetPrivate("QMP Data Offset", &m_data_offset, static_cast<u16>(__LINE__), __FILE__);

    // A second Initialize reads the table anew.
    FreeArrays();
    m_part_start = new (std::nothrow) u32[n]();
    m_part_end = new (std::nothrow) u32[n]();
    m_part_length = new (std::nothrow) u32[n]();
    m_part_size = new (std::nothrow) u32[n]();
    bool got = m_part_start && m_part_end && m_part_length && m_part_size;
    for (u32*& c : m_part_bad_cnt) {
        c = new (std::nothrow) u32[n]();
        got = got && c;
    }
    // A partial allocation is dropped whole. BadBlocksReadNotify tests m_part_start and the
    // socket's count array before mapping, so the nulls left here keep it from walking half a
    // table.
    if (!got) {
        FreeArrays();
        BBMGR_RAISE(ERR_GENERAL, "Not Enough Available Memory., NULL == m_part_start\n");
        return;
    }
    // Set only once all the arrays exist, because IsPartitionUsed and the loops index them on the
    // strength of this count alone.
    m_part_count = n;
    // Unused until read.
    for (u32 i = 0; i < n; ++i) m_part_start[i] = kUnused;

    // Widened before the multiplication so the product cannot wrap in 32 bits. With 1,024 + 32
    // words a page and 64 pages, a block is 67,584 words, and a data offset of 135,168 gives 2
    // blocks.
    const u64 blockWords = u64(m_page_size + m_spare_sz) * m_pages_per_blk;
    if (m_data_offset != 0 && (blockWords == 0 || m_data_offset % blockWords != 0)) {
        BBMGR_RAISE(ERR_GENERAL, "This algorithm only supports data beginning at a block offset.");
        return;
    }
    m_offset_blocks = m_data_offset == 0 ? 0 : static_cast<u32>(m_data_offset / blockWords);
    if (m_flashapi_p) {
        for (u32 b = 0; b < m_offset_blocks && b < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(1, b, false);
    }

    // The selection uses the partition table and m_offset_blocks, so both must be settled before
    // SelectDataBlocks runs.
    ReadPartitions();
    SelectDataBlocks();
    const u64 mapBytes = u64(m_dev_blocks) * sizeof(u32);
    if (mapBytes > 0xFFFFFFFFu || !HostBuffersGet(m_flashapi_p, m_skip_map_p, static_cast<u32>(mapBytes), 0xFF)) {
        BBMGR_RAISE(ERR_GENERAL, "Not Enough Available Memory., NULL == m_skip_map_p\n");
        return;
    }
    BuildMarkTable();
}

void BBMgr_QualcommMPF_21_Family::ReadPartitions() {
    char name[64];
    for (u32 i = 0; i < m_part_count; ++i) {
        std::snprintf(name, sizeof name, "QMP Partition %u Start", i);
        SFValueGetPrivate(name, &m_part_start[i], static_cast<u16>(__LINE__), __FILE__);
        std::snprintf(name, sizeof name, "QMP Partition %u End", i);
        SFValueGetPrivate(name, &m_part_end[i], static_cast<u16>(__LINE__), __FILE__);
        std::snprintf(name, sizeof name, "QMP Partition %u Length", i);
        SFValueGetPrivate(name, &m_part_length[i], static_cast<u16>(__LINE__), __FILE__);
        // Unsigned arithmetic, both ends included: Start 10 and End 19 give 10. An End below Start
        // wraps here, which is why the fit check below computes its own room in 64 bits.
        m_part_size[i] = m_part_end[i] - m_part_start[i] + 1u;
        if (m_part_end[i] > m_dev_blocks && m_part_end[i] != kUnused) {
            BBMGR_RAISE(ERR_GENERAL, "Partition End Address exceeds device size.");
            return;
        }
        // Data that runs past End would be selected with no block to go to
        // (or onto the next partition's blocks).
        const int64_t room = int64_t(m_part_end[i]) - int64_t(m_part_start[i]) + 1;
        // The offset takes its share of the room: Start 10, End 19 and an offset of 2 blocks leave
        // space for a Length of at most 8.
        if (IsPartitionUsed(i) && int64_t(m_part_length[i]) + m_offset_blocks > room) {
            BBMGR_RAISE(ERR_GENERAL, "Partition Length is invalid value.");
            return;
        }
    }
}

// Blocks are only ever deselected, so one that was already out of the job stays out. The selection
// is in image blocks, shifted by the offset: Start 10, Length 4 and offset 2 keep blocks 12 to 15.
void BBMgr_QualcommMPF_21_Family::SelectDataBlocks() {
    if (!m_flashapi_p) return;
    // The ranges compare as signed numbers: a partition with Start and
    // Length 0xFFFFFFFF selects nothing.
    const int64_t off = m_offset_blocks;
    for (u32 b = 0; b < m_dev_blocks; ++b) {
        bool keep = false;
        if (b >= m_offset_blocks) {
            for (u32 i = 0; i < m_part_count && !keep; ++i) {
                const int64_t start = static_cast<int32_t>(m_part_start[i]);
                const int64_t length = static_cast<int32_t>(m_part_length[i]);
                keep = start + off <= int64_t(b) && int64_t(b) <= start + length + off - 1;
            }
        }
        if (!keep) m_flashapi_p->SectorSelectSet(1, b, false);
    }
    // Called once, after the whole pass over the device.
    m_flashapi_p->SectorSelectUpdate();
}

void BBMgr_QualcommMPF_21_Family::BuildMarkTable() {
    using B = SpecialMarkTableBuilder;
    // The table is built once per object; a repeated Initialize keeps the first one, even if the
    // mark position option has changed.
    if (m_special_mark_p) return;
    u16* t = B::Allocate(m_flashapi_p, kTableEntries);
    const u32 p0 = (m_page_size == 512 && m_dev_word_size == 1) ? 5 : 0;
    u32 p = p0;
    // p starts at the default position, so when the option leaves it alone on an 8-bit bus, both
    // Set calls address the same entry.
    if (m_flashapi_p) m_flashapi_p->SpecialFeatureGet("BB Mark position", &p);
    if (!t) return;
    if (m_dev_word_size == 1) {
        B::Set(t, kTableEntries, p0, B::kLowByte);
        B::Set(t, kTableEntries, p, B::kLowByte);
    } else if (m_dev_word_size == 2) {
        B::Set(t, kTableEntries, p0, B::kWholeWord);
        // The option's position goes through WideMarkEntry, which a derived class may override; by
        // default position 10 becomes entry 5.
        B::Set(t, kTableEntries, WideMarkEntry(p), B::kWholeWord);
    } else {
        B::Release(m_flashapi_p, t);
        BBMGR_RAISE(ERR_GENERAL, "device data width specified niether 16 nor 8!?");
        return;
    }
    // Published only when complete, so GetSpecialBBmark answers null after an unsupported bus
    // width.
    m_special_mark_p = t;
}

void BBMgr_QualcommMPF_21_Family::BlockNumTranslate(u32 blk, u32 phys[4]) {
    UnmappedBlocks::Translate(m_skip_map_p, blk, m_dev_blocks, phys);
}

void BBMgr_QualcommMPF_21_Family::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                              ImagePageInfo& window) {
    // The base must fill mode and data first, since Withhold then alters them for sockets where
    // blk is unmapped.
    BBMgr_Qualcomm::PageDataGet(blk, page, mode, data, window);
    UnmappedBlocks::Withhold(m_skip_map_p, blk, m_dev_blocks, mode, data);
}

void BBMgr_QualcommMPF_21_Family::PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) {
    BBMgr_Qualcomm::PageDataGetRead(blk, page, data, window);
    UnmappedBlocks::ReadErased(m_skip_map_p, blk, m_dev_blocks, m_page_sz_bytes, data);
}

int BBMgr_QualcommMPF_21_Family::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    // Maps and counts are wiped before each rebuild, so a second scan neither keeps old placements
    // nor adds to old counts.
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (m_skip_map_p[d]) {
            for (u32 b = 0; b < m_dev_blocks; ++b) m_skip_map_p[d][b] = kUnused;
        }
        if (m_part_bad_cnt[d]) {
            for (u32 i = 0; i < m_part_count; ++i) m_part_bad_cnt[d][i] = 0;
        }
        // Without its options or maps (an Initialize that raised) a socket
        // has nothing to map.
        if (m_skip_map_p[d] && m_part_bad_cnt[d] && m_part_start) MapSocket(d);
    }
    return result;
}

u32 BBMgr_QualcommMPF_21_Family::Listed(u32 d, const BadBlkTable*& list) const {
    list = m_bad_blk_table[d];
    if (!list) return 0;
    return ListedCount(d);
}

// A linear search, so it does not depend on the list being sorted.
bool BBMgr_QualcommMPF_21_Family::IsListed(const BadBlkTable* list, u32 n, u32 blk) const {
    for (u32 k = 0; k < n; ++k) {
        if (list[k].bad_blk == blk) return true;
    }
    return false;
}

// Start and End both count: for a partition 10 to 19, bad blocks 10, 19 and 20 give 2.
u32 BBMgr_QualcommMPF_21_Family::CountInPartition(const BadBlkTable* list, u32 n, u32 i) const {
    u32 bad = 0;
    for (u32 k = 0; k < n; ++k) {
        if (list[k].bad_blk >= m_part_start[i] && list[k].bad_blk <= m_part_end[i]) ++bad;
    }
    return bad;
}

bool BBMgr_QualcommMPF_21_Family::PartitionInDevice(u32 i) const {
    if (m_part_end[i] >= m_dev_blocks) {
        ::ExcErrorMsg(ERR_ASSERT, static_cast<u16>(__LINE__), __FILE__, "assert failed: endPart<m_dev_blocks");
        return false;
    }
    // Read as signed, any Start from 0x80000000 up is negative, including the unused marker.
    if (static_cast<int32_t>(m_part_start[i]) < 0) {
        ::ExcErrorMsg(ERR_ASSERT, static_cast<u16>(__LINE__), __FILE__, "assert failed: logBlock>=0");
        return false;
    }
    return true;
}

void BBMgr_QualcommMPF_21_Family::FailPartition(u32 d, u32 i) {
    char msg[80];
    std::snprintf(msg, sizeof msg, "Not enough blocks in partition %d on DUT%d \n", static_cast<int>(i),
                  static_cast<int>(SocketNumChange(d + 1)));
    FailSocket(d, msg);
}
