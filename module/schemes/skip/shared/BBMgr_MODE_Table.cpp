#include "schemes/skip/shared/BBMgr_MODE_Table.h"

#include <cstdio>
#include <cstring>

#include "kernel/ose.h"

const char* const BBMgr_MODE_Table::m_spec_func_offset = "device blocks offset";

namespace {
constexpr u32 kHeaderChars = 13;
constexpr u32 kCountAt = 16;
}  // namespace

BBMgr_MODE_Table::BBMgr_MODE_Table(const char* header, u32 countBytes, BBMGR_CTOR_PARAMS)
    : BBMgr_Skip(BBMGR_CTOR_ARGS),
      m_table_page_p{nullptr, nullptr, nullptr, nullptr},
      m_blocks_offset(0),
      m_header(header),
      m_count_bytes(countBytes) {}

BBMgr_MODE_Table::~BBMgr_MODE_Table() {
    for (auto& page : m_table_page_p) {
        delete[] page;
        page = nullptr;
    }
}

void BBMgr_MODE_Table::Initialize() {
    BadBlockMgr::Initialize();
    for (auto& page : m_table_page_p) {
        if (!page) page = new u8[m_page_sz_bytes];
        std::memset(page, 0xFF, m_page_sz_bytes);
    }
    if (m_flashapi_p) m_flashapi_p->SpecialFeatureGet(m_spec_func_offset, &m_blocks_offset);
}

u32 BBMgr_MODE_Table::DeviceRoom() const {
    const u64 used = u64(m_blocks_offset) + m_blk_bad_max;
    return used < m_dev_blocks ? static_cast<u32>(m_dev_blocks - used) : 0;
}

u32 BBMgr_MODE_Table::ImageRange() const {
    const u32 room = DeviceRoom();
    return m_image_blocks < room ? m_image_blocks : room;
}

u32 BBMgr_MODE_Table::NumBlocksReadGet() { return ImageRange(); }

bool BBMgr_MODE_Table::IsTableBlock(u32 blk) {
    if (m_blocks_offset != 0) return false;
    const u32 n = NumBlocksProgGet();
    return n > 0 && blk == n - 1;
}

void BBMgr_MODE_Table::BlockNumTranslate(u32 blk, u32 phys[4]) {
    if (IsTableBlock(blk)) {
        BlockNumTranslate(0, phys, 0);
        return;
    }
    const u64 target = u64(blk) + m_blocks_offset + 1;
    if (target >= m_dev_blocks) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = 0xFFFFFFFFu;
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    // The image lies one good block higher than the skip count allows for,
    // so a socket failed for its bad blocks may run past the chip's end: it
    // is not programmed and must not stop the job of the others.
    BlockNumTranslate_Skip(static_cast<u32>(target), phys, 0);
}

void BBMgr_MODE_Table::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    if (!IsTableBlock(blk)) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, window);
        return;
    }
    mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_table_page_p[d];
}

u32 BBMgr_MODE_Table::ListRoom() const {
    const u32 listAt = kCountAt + m_count_bytes + 2;
    return m_page_sz_bytes > listAt ? (m_page_sz_bytes - listAt) / 2 : 0;
}

void BBMgr_MODE_Table::BuildTablePage(u32 d) {
    u8* page = m_table_page_p[d];
    if (!page) return;
    std::memset(page, 0xFF, m_page_sz_bytes);
    const u32 listAt = kCountAt + m_count_bytes + 2;
    if (m_page_sz_bytes < listAt) return;

    std::memcpy(page, m_header, kHeaderChars);
    page[13] = 0x00;
    const u32 cnt = ListedCount(d);
    const u32 count = cnt + 1;
    page[kCountAt] = static_cast<u8>(count);
    if (m_count_bytes == 2) page[kCountAt + 1] = static_cast<u8>(count >> 8);
    page[kCountAt + m_count_bytes] = 0x00;
    page[kCountAt + m_count_bytes + 1] = 0x00;

    const u32 room = ListRoom();
    for (u32 i = 0; i < cnt && i < room; ++i) {
        const u32 b = m_bad_blk_table[d][i].bad_blk;
        page[listAt + 2 * i] = static_cast<u8>(b);
        page[listAt + 2 * i + 1] = static_cast<u8>(b >> 8);
    }
}

int BBMgr_MODE_Table::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    // The highest block the image asks of the skip translation: when the
    // device is the limit, a socket with the allowed number of bad blocks
    // has no good block left for it.
    u32 end = NumBlocksProgGet();
    if (end > 0 && IsTableBlock(end - 1)) --end;
    const u64 last = u64(end) + m_blocks_offset;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        BuildTablePage(d);
        char msg[100];
        // A list the page cannot hold would leave blocks out of the table
        // that the chip's software then takes for good.
        if (m_bad_blk_cnt[d] > ListRoom()) {
            std::snprintf(msg, sizeof msg, "Bad block table does not fit into one page on Skt%u", SocketNumChange(d + 1));
            if (!FailSocket(d, msg)) result = 1;
        } else if (end > 0 && ((ActiveDUTMaskGet() >> d) & 1u) && last < m_dev_blocks &&
                   SkipTranslate(d, static_cast<u32>(last), 0) >= m_dev_blocks) {
            std::snprintf(msg, sizeof msg, "Not enough good blocks for the image on Skt%u", SocketNumChange(d + 1));
            if (!FailSocket(d, msg)) result = 1;
        }
    }
    return result;
}
