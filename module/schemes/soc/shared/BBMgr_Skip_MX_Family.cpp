#include "schemes/soc/shared/BBMgr_Skip_MX_Family.h"

#include <cstring>

#include "schemes/shared/HostBuffer.h"

BBMgr_Skip_MX_Family::BBMgr_Skip_MX_Family(BBMGR_CTOR_PARAMS, u32 sliceBytes, u32 tablePages, u32 entryShift)
    : BBMgr_Skip(BBMGR_CTOR_ARGS),
      m_main_bytes(m_page_size * m_dev_word_size),
      m_spare_bytes(m_spare_sz * m_dev_word_size),
      m_page_total_bytes(m_main_bytes + m_spare_bytes),
      m_block_bytes(m_page_total_bytes * m_pages_per_blk),
      m_block_map_p{nullptr, nullptr, nullptr, nullptr},
      m_phys_tmp{0, 0, 0, 0},
      m_table_entries{},
      m_workspace_p(nullptr),
      m_slice_bytes(sliceBytes),
      m_table_pages(tablePages),
      m_entry_shift(entryShift) {}

// The maps go back to the host; the work space is only borrowed, so it is not released here.
BBMgr_Skip_MX_Family::~BBMgr_Skip_MX_Family() { HostBuffersRelease(m_flashapi_p, m_block_map_p); }

u32 BBMgr_Skip_MX_Family::Get32(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

void BBMgr_Skip_MX_Family::Put32(u8* p, u32 v) {
    for (u32 i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

// Entries 0 to 8 start at 96 to 480 and stay put. Entry 9 would start at 528, so it and the later
// ones move on by m_entry_shift.
u32 BBMgr_Skip_MX_Family::EntryOffset(u32 j) const {
    const u32 e = 96 + 48 * j;
    return e > 512 ? e + m_entry_shift : e;
}

void BBMgr_Skip_MX_Family::AllocateMaps() {
    // The layout needs the four copies above the data area and the reserve;
    // a smaller chip would put logical blocks below block 0.
    if (u64(m_dev_blocks) < u64(m_blk_bad_max) + 5) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    if (!HostBuffersGet(m_flashapi_p, m_block_map_p, m_dev_blocks * 4, 0xFF)) {
        BBMGR_RAISE(ERR_GENERAL, "No Enough memory allocated\n");
    }
}

void BBMgr_Skip_MX_Family::ReadTableBlock() {
    void* ws = nullptr;
    const u32 size = m_flashapi_p ? m_flashapi_p->WorkSpaceGet(&ws) : 0;
    // Five slices are written; a smaller work space would be overrun.
    if (!ws || size < 5 * m_slice_bytes) {
        // With a null pointer, patching, TablePage and the reset of the copies all do nothing.
        m_workspace_p = nullptr;
        BBMGR_RAISE(ERR_WORKSPACE_SIZE, "Work Space not large enough, check Database !!!");
        return;
    }
    m_workspace_p = static_cast<u8*>(ws);
    void* dst = m_workspace_p;
    // Formed in 64 bits, since block bytes times block number can pass 4 GB.
    const u64 offset = u64(m_block_bytes) * (m_dev_blocks - 4);
    if (m_flashapi_p->ImageBufGet(offset, &dst, m_slice_bytes) < m_slice_bytes) {
        // Part of the slice would hold whatever the work space held before.
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
    }
}

void BBMgr_Skip_MX_Family::ReadEntries() {
    const u8* s = Slice(0);
    for (u32 j = 0; j < kEntries; ++j) {
        m_table_entries[j].kind = Get32(s + EntryOffset(j) + 4);
        m_table_entries[j].block = Get32(s + EntryOffset(j) + 8);
    }
}

void BBMgr_Skip_MX_Family::BlockNumTranslate(u32 blk, u32 phys[4]) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = MapAt(d, blk);
}

u32 BBMgr_Skip_MX_Family::MapAt(u32 d, u32 L) const {
    return (L < m_dev_blocks && m_block_map_p[d]) ? m_block_map_p[d][L] : kNoBlock;
}

void BBMgr_Skip_MX_Family::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    if (!m_workspace_p) return;
    for (u32 d = 1; d <= MAX_SOCKET_NUM; ++d) std::memcpy(Slice(d), Slice(0), m_slice_bytes);
}

// Guesses block devBlocks - 1 - k, then moves down by the number of listed blocks in the stretch
// just passed, until a stretch has none. With 100 blocks, 99 and 97 bad, k = 1: p = 98 passes 99,
// p = 97 is itself bad, p = 96 is the answer. Each bad block must be listed once, as a repeated
// entry counts twice.
u32 BBMgr_Skip_MX_Family::GoodBlockFromTop(const BadBlkTable* list, u32 listed, u32 devBlocks, u32 k) {
    if (k >= devBlocks || (!list && listed)) return kNoBlock;
    s64 p = s64(devBlocks) - 1 - k;
    s64 upper = s64(devBlocks) - 1;
    for (;;) {
        u32 c = 0;
        for (u32 i = 0; i < listed; ++i) {
            const s64 b = list[i].bad_blk;
            if (p <= b && b <= upper) ++c;
        }
        if (c == 0) break;
        upper = p - 1;
        p -= c;
        if (p < 0) return kNoBlock;
    }
    return static_cast<u32>(p);
}

void BBMgr_Skip_MX_Family::BuildMaps() {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (m_block_map_p[d]) std::memset(m_block_map_p[d], 0xFF, std::size_t(m_dev_blocks) * 4);
    }
    for (u32 L = 0; L < m_dev_blocks - m_blk_bad_max; ++L) {
        BBMgr_Skip::BlockNumTranslate(L, m_phys_tmp, 0);
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (m_block_map_p[d]) m_block_map_p[d][L] = m_phys_tmp[d];
        }
    }
    // Comes after the skip loop because the ranges overlap when the limit is below 4: with 100
    // blocks and a limit of 2 the loop fills 0 to 97, and the table copies must win at 96 and 97.
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!m_block_map_p[d]) continue;
        for (u32 k = 0; k < 4; ++k) m_block_map_p[d][m_dev_blocks - 1 - k] = GoodBlockFromTop(m_bad_blk_table[d], ListedCount(d), m_dev_blocks, k);
    }
}

void BBMgr_Skip_MX_Family::PatchCommonFields(u32 d) {
    if (!m_workspace_p) return;
    u8* s = Slice(d + 1);
    Put32(s + 52, MapAt(d, m_dev_blocks - m_blk_bad_max - 4));
    Put32(s + 68, ListedCount(d));
    // Block numbers come from the entries read out of slice 0, not from the copy, so patching
    // again never translates a physical number a second time.
    for (u32 j = 0; j < kEntries; ++j) {
        const TableEntry& e = m_table_entries[j];
        // A block beyond the device has no place on the chip: the image's
        // value stays.
        if (e.kind != kUnusedKind && e.block < m_dev_blocks) Put32(s + EntryOffset(j) + 8, MapAt(d, e.block));
    }
}

bool BBMgr_Skip_MX_Family::TablePage(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4]) {
    if (blk < m_dev_blocks - 4 || blk >= m_dev_blocks || page >= m_table_pages || !m_workspace_p) return false;
    mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = Slice(d + 1) + std::size_t(page) * m_page_total_bytes;
    return true;
}
