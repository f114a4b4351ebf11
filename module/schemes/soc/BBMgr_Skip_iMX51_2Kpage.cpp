#include "schemes/soc/BBMgr_Skip_iMX51_2Kpage.h"

#include <cstdio>
#include <cstring>

#include "ecc/Imx51BchSpare.h"
#include "LM_Phapi.h"
#include "kernel/ose.h"
#include "schemes/shared/HostBuffer.h"
#include "schemes/soc/shared/BBMgr_Skip_MX_Family.h"
#include "schemes/shared/LinuxBbtPage.h"

BBMGR_REGISTER_SCHEME(0xC5, "Skip_iMX51_2Kpage", "BBMgr_Skip_iMX51_2Kpage", &BBMgr_Skip_iMX51_2Kpage::Construct)

BBMgr_Skip_iMX51_2Kpage::BBMgr_Skip_iMX51_2Kpage(BBMGR_CTOR_PARAMS)
    : BBMgr_Skip(BBMGR_CTOR_ARGS),
      m_main_bytes(m_page_size * m_dev_word_size),
      m_spare_bytes(m_spare_sz * m_dev_word_size),
      m_page_total_bytes(m_main_bytes + m_spare_bytes),
      m_block_bytes(m_page_total_bytes * m_pages_per_blk),
      m_block_map_p{nullptr, nullptr, nullptr, nullptr},
      m_phys_tmp{0, 0, 0, 0},
      m_page_buf_p{nullptr, nullptr, nullptr, nullptr},
      m_bbt_buf_p(nullptr),
      m_part_start{},
      m_part_end{},
      m_part_length{},
      m_part_count(0),
      m_start_names{},
      m_end_names{},
      m_length_names{} {
    // A successful feature read replaces the base's mark offset whatever its value; otherwise the
    // base's choice stands.
    u32 v = 0;
    if (m_flashapi_p && m_flashapi_p->SpecialFeatureGet("Bad Block Marker Offset", &v)) m_bb_mark_offset = v;
    // Option names count from 1 while the arrays count from 0: m_part_start[0] belongs to "SMP
    // Partition 1 Start".
    for (u32 i = 0; i < kPartitions; ++i) {
        std::snprintf(m_start_names[i], sizeof m_start_names[i], "SMP Partition %u Start", i + 1);
        std::snprintf(m_end_names[i], sizeof m_end_names[i], "SMP Partition %u End", i + 1);
        std::snprintf(m_length_names[i], sizeof m_length_names[i], "SMP Partition %u Length", i + 1);
    }
}

BBMgr_Skip_iMX51_2Kpage::~BBMgr_Skip_iMX51_2Kpage() {
    dbgprintf("BBMgr_Skip_iMX51_2Kpage: dtor\n");
    HostBuffersRelease(m_flashapi_p, m_page_buf_p);
    HostBufferRelease(m_flashapi_p, m_bbt_buf_p);
    HostBuffersRelease(m_flashapi_p, m_block_map_p);
}

// The leading :: is required; without it the member would call itself without end.
void BBMgr_Skip_iMX51_2Kpage::ECC_Skip_iMX51_8BYTE(const u8* chunk, u8* code) { ::ECC_Skip_iMX51_8BYTE(chunk, code); }

// Four blocks share a map byte, so block 5 lies in byte 1.
void BBMgr_Skip_iMX51_2Kpage::ParseBlockNum(u32 blk, u32& byte, u32& mask) {
    byte = blk / 4;
    mask = soc::LinuxBbtPage::PairMask(blk);
}

void BBMgr_Skip_iMX51_2Kpage::ReadPartitions() {
    SFValueGetPrivate("SMP Partition Number", &m_part_count, static_cast<u16>(__LINE__), __FILE__);
    if (m_part_count > kPartitions) {
        char msg[80];
        std::snprintf(msg, sizeof msg, "SMP Partition Number %u exceeds the %u partitions supported.", m_part_count,
                      kPartitions);
        // Zeroed before the raise so that no later loop over the count can index past the sixteen
        // entries.
        m_part_count = 0;
        BBMGR_RAISE(ERR_GENERAL, msg);
        return;
    }
    // Partition addresses count main bytes only, so the spare area is left out of the block size.
    const u64 b = u64(m_pages_per_blk) * m_main_bytes;
    for (u32 i = 0; i < m_part_count; ++i) {
        u32 start = 0, end = 0, length = 0;
        SFValueGetPrivate(m_start_names[i], &start, static_cast<u16>(__LINE__), __FILE__);
        SFValueGetPrivate(m_end_names[i], &end, static_cast<u16>(__LINE__), __FILE__);
        SFValueGetPrivate(m_length_names[i], &length, static_cast<u16>(__LINE__), __FILE__);
        // Skips the divisions for a zero block size; the options above have still been read by
        // then.
        if (b == 0) continue;
        // The start rounds down to its block: with 64 pages of 2,048 bytes a block is 0x20000
        // bytes, and start 0x50000 gives block 2.
        m_part_start[i] = static_cast<u32>(start / b);
        // The address after the end wraps at 32 bits: an end of 0xFFFFFFFF
        // stands for no end block at all.
        m_part_end[i] = s64(static_cast<u32>(end + 1u) / b) - 1;
        // The length rounds up so that a partly filled last block is still programmed: 0x20001
        // bytes take two blocks of 0x20000.
        m_part_length[i] = static_cast<u32>((u64(length) + b - 1) / b);
        if (m_part_end[i] >= 0 && u64(m_part_end[i]) >= m_dev_blocks) {
            BBMGR_RAISE(ERR_GENERAL, "Partition End Address exceeds device size.");
            return;
        }
    }
}

void BBMgr_Skip_iMX51_2Kpage::SelectBlocks() {
    u64 next = 0;
    const auto set = [this](u64 from, u64 to, bool on) {
        for (u64 blk = from; blk < to && blk < m_dev_blocks; ++blk) m_flashapi_p->SectorSelectSet(1, static_cast<u32>(blk), on);
    };
    for (u32 i = 0; i < m_part_count; ++i) {
        const u64 start = m_part_start[i], dataEnd = start + m_part_length[i];
        set(start, dataEnd, true);
        if (m_part_end[i] >= 0) set(dataEnd, u64(m_part_end[i]) + 1, false);
        const u64 after = m_part_end[i] >= 0 ? u64(m_part_end[i]) + 1 : 0;
        next = after > dataEnd ? after : dataEnd;
    }
    set(next, u64(m_dev_blocks) - 2, false);
    // The skip rule maps only the blocks below the reserve of the bad-block
    // limit: partition data beyond it has no block on any socket, and is
    // not programmed.
    const u64 tables = u64(m_dev_blocks) - 2;
    u64 first = tables, last = 0;
    for (u64 blk = DataBlocks(); blk < tables; ++blk) {
        if (!m_flashapi_p->SectorSelectGet(1, static_cast<u32>(blk))) continue;
        if (first == tables) first = blk;
        last = blk;
    }
    if (first < tables) {
        set(first, last + 1, false);
        char line[120];
        std::snprintf(line, sizeof line, "Blocks %u to %u lie in the bad block reserve and are not programmed",
                      static_cast<u32>(first), static_cast<u32>(last));
        m_flashapi_p->EventLogPost(line);
    }
    set(tables, m_dev_blocks, true);
    m_flashapi_p->SectorSelectUpdate();
}

// Both copies come from the same list and differ only in their kind. Without a list the count is
// 0, which suits the time before the bad blocks are known.
void BBMgr_Skip_iMX51_2Kpage::ComposeTables(u32 d, bool withList) {
    const BadBlkTable* list = withList ? m_bad_blk_table[d] : nullptr;
    const u32 count = withList ? ListedCount(d) : 0;
    soc::LinuxBbtPage::ComposeImx51(MirrorPage(d), 0x840, soc::LinuxBbtPage::MIRROR, list, count, m_dev_blocks);
    soc::LinuxBbtPage::ComposeImx51(MainPage(d), 0x840, soc::LinuxBbtPage::MAIN, list, count, m_dev_blocks);
}

void BBMgr_Skip_iMX51_2Kpage::Initialize() {
    BadBlockMgr::Initialize();
    ReadPartitions();
    if (m_main_bytes != 2048) {
        dbgprintf("BBM Skip_iMX51_2Kpage only support device with 2048 bytes page size.\n");
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    // The map holds 2,048 blocks; a larger chip's map would run into the
    // signature. Two table blocks and one data block at least.
    if (m_dev_blocks > kMaxBlocks || m_dev_blocks < 3 || m_page_total_bytes > 0x840) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    // One u32 per block; the 0xFF fill reads as 0xFFFFFFFF, the "no block" answer.
    if (!HostBuffersGet(m_flashapi_p, m_block_map_p, m_dev_blocks * 4, 0xFF)) {
        BBMGR_RAISE(ERR_GENERAL, "No Enough memory allocated\n");
        return;
    }
    SelectBlocks();
    if (!HostBufferGet(m_flashapi_p, m_bbt_buf_p, kTableBytes, 0xFF)) {
        BBMGR_RAISE(ERR_GENERAL, "No Enough memory allocated\n");
        return;
    }
    std::memset(m_bbt_buf_p, 0xFF, kTableBytes);
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) ComposeTables(d, false);
    if (!HostBuffersGet(m_flashapi_p, m_page_buf_p, m_page_total_bytes, 0xFF)) {
        BBMGR_RAISE(ERR_GENERAL, "No Enough memory allocated\n");
    }
}

// An address past the device, or a socket without a map, yields 0xFFFFFFFF rather than an
// out-of-range read.
void BBMgr_Skip_iMX51_2Kpage::BlockNumTranslate(u32 blk, u32 phys[4]) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        phys[d] = (blk < m_dev_blocks && m_block_map_p[d]) ? m_block_map_p[d][blk] : 0xFFFFFFFFu;
    }
}

int BBMgr_Skip_iMX51_2Kpage::BadBlocksReadNotify() {
    const int r = BadBlockMgr::BadBlocksReadNotify();
    if (r != 0) return r;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (m_block_map_p[d]) std::memset(m_block_map_p[d], 0xFF, std::size_t(m_dev_blocks) * 4);
    }
    const u32 dataBlocks = DataBlocks();
    for (u32 L = 0; L < dataBlocks; ++L) {
        BBMgr_Skip::BlockNumTranslate(L, m_phys_tmp, 0);
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (m_block_map_p[d]) m_block_map_p[d][L] = m_phys_tmp[d];
        }
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (m_block_map_p[d] && m_dev_blocks >= 2) {
            for (u32 k = 0; k < 2; ++k) {
                m_block_map_p[d][m_dev_blocks - 1 - k] =
                    BBMgr_Skip_MX_Family::GoodBlockFromTop(m_bad_blk_table[d], ListedCount(d), m_dev_blocks, k);
            }
        }
        if (m_bbt_buf_p) ComposeTables(d, true);
    }
    return FailSocketsWithoutTableRoom() ? 0 : 1;
}

bool BBMgr_Skip_iMX51_2Kpage::FailSocketsWithoutTableRoom() {
    if (!m_flashapi_p || m_dev_blocks < 2) return true;
    // The highest data block the job programs; the skip rule keeps the
    // order, so no lower one lands higher.
    u32 top = kNoData;
    for (u32 L = DataBlocks(); L-- > 0;) {
        if (m_flashapi_p->SectorSelectGet(1, L)) {
            top = L;
            break;
        }
    }
    if (top == kNoData) return true;
    const u16 active = LM_Phapi::ActiveDUTMaskGet();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const u32* map = m_block_map_p[d];
        if (!((active >> d) & 1) || !map) continue;
        const u32 mirror = map[m_dev_blocks - 2], main = map[m_dev_blocks - 1];
        const u32 lowest = mirror < main ? mirror : main;
        if (map[top] < lowest) continue;
        // The tables go where the target looks for them, on the two highest
        // good blocks; data reaching them would share their blocks.
        char line[100];
        std::snprintf(line, sizeof line, "Not enough good blocks for the image and the bad block tables on Skt%u",
                      SocketNumChange(d + 1));
        if (!FailSocket(d, line)) return false;
    }
    return true;
}

// Page 0 of a table block is tested first, so the socket's table wins even over an image that
// reaches that block. The pointers lead into m_bbt_buf_p, which the next ComposeTables rewrites.
void BBMgr_Skip_iMX51_2Kpage::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    const bool tableBlock = m_dev_blocks >= 2 && blk >= m_dev_blocks - 2 && blk < m_dev_blocks;
    if (tableBlock && page == 0 && m_bbt_buf_p) {
        mode = DATA_MODE_PER_DUT;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = blk == m_dev_blocks - 2 ? MirrorPage(d) : MainPage(d);
        return;
    }
    // The tables are the scheme's own: an image that ends before the last
    // blocks leaves their other pages unprogrammed rather than failing.
    if (tableBlock && blk >= m_image_blocks) {
        mode = DATA_MODE_GANG;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = nullptr;
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
}
