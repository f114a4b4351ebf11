#include "schemes/reloc/shared/DraskBbtScheme.h"

#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "schemes/shared/HostBuffer.h"
#include "schemes/shared/LinuxBbtPage.h"

namespace {

constexpr u32 kTablePageWords = 2048;
constexpr u32 kMarkOffset = 48;
constexpr u32 kHeaderZeroBytes = 31;
constexpr u32 kNoBlock = 0xFFFFFFFFu;

u8 Parity(u32 v) { return static_cast<u8>(__builtin_parity(v)); }

}  // namespace

// Members initialise in declaration order, and m_pg_bytes and m_blk_bytes read the members before
// them, so the class must keep that order.
DraskBbtScheme::DraskBbtScheme(BBMGR_CTOR_PARAMS)
    : BBMgr_Skip(BBMGR_CTOR_ARGS),
      m_main_bytes(m_page_size * m_dev_word_size),
      m_spare_bytes(m_spare_sz * m_dev_word_size),
      m_pg_bytes(m_main_bytes + m_spare_bytes),
      m_blk_bytes(m_pg_bytes * m_pages_per_blk),
      m_blk_map_p{},
      m_phys_tmp{},
      m_work_p(nullptr) {
    if (m_page_size != kTablePageWords) {
        BBMGR_RAISE(ERR_GENERAL, "Not supported NAND GEOMETRY ");
        return;
    }
    m_bb_mark_offset = kMarkOffset;
}

DraskBbtScheme::~DraskBbtScheme() { HostBuffersRelease(m_flashapi_p, m_blk_map_p); }

void DraskBbtScheme::TakeMaps() {
    const u64 bytes = u64(m_dev_blocks) * sizeof(u32);
    if (bytes > 0xFFFFFFFFu || !HostBuffersGet(m_flashapi_p, m_blk_map_p, static_cast<u32>(bytes), 0xFF))
        BBMGR_RAISE(ERR_GENERAL, "Not Enough Available Memory., NULL == m_blk_map_p\n");
}

void DraskBbtScheme::TakeWorkSpace() {
    void* space = nullptr;
    const u32 size = m_flashapi_p ? m_flashapi_p->WorkSpaceGet(&space) : 0;
    // Four DUTs' two copies of two pages each must fit, whatever the spare.
    const u64 need = u64(MAX_SOCKET_NUM) * 4 * m_pg_bytes;
    // Pages of 2,048 + 64 bytes need 4 * 4 * 2,112 = 33,792 bytes, exactly kWorkSpaceBytes; with
    // larger pages need is the stricter test. On failure m_work_p stays null, which the other
    // methods check before they touch the tables.
    if (!space || size < kWorkSpaceBytes || size < need) {
        BBMGR_RAISE(ERR_WORKSPACE_SIZE, "Work Space not large enough, check Database !!!");
        return;
    }
    m_work_p = static_cast<u8*>(space);
}

void DraskBbtScheme::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    if (!m_work_p) return;
    for (u32 copy = 0; copy < 2 * MAX_SOCKET_NUM; ++copy) {
        u8* c = m_work_p + u64(copy) * 2 * m_pg_bytes;
        // Every pair of map bits becomes 11, good. BuildTables marks only listed blocks, so
        // without this reset the marks of earlier chips would remain.
        std::memset(c, 0xFF, 2 * std::size_t(m_pg_bytes));
        std::memset(c, 0x00, kHeaderZeroBytes);
    }
}

void DraskBbtScheme::BlockNumTranslate(u32 blk, u32 phys[4]) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d)
        phys[d] = (m_blk_map_p[d] && blk < m_dev_blocks) ? m_blk_map_p[d][blk] : kNoBlock;
}

void DraskBbtScheme::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    const bool table = m_dev_blocks >= 2 && blk + 2 >= m_dev_blocks && blk < m_dev_blocks && page < 2 && m_work_p;
    if (!table) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, window);
        return;
    }
    const u32 copy = blk == m_dev_blocks - 1 ? 0 : 1;
    mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_work_p + CopyOffset(d, copy) + u64(page) * m_pg_bytes;
}

// A trailing piece shorter than 256 bytes gets no code. A piece of all 0x00 or all 0xFF codes to
// 0, because every parity in it is even.
void DraskBbtScheme::NAND_m_Ecc1Calculate(const u8* data, u16* out, u32 length) {
    for (u32 piece = 0; piece + kCodePiece <= length; piece += kCodePiece) {
        // Bit n = 8 * byte + bit: O_j is the parity of the bits whose n has
        // bit j set, E_j of those where it is clear.
        u32 odd = 0;
        u8 e0 = 0, e1 = 0;
        for (u32 i = 0; i < kCodePiece; ++i) {
            const u8 v = data[piece + i];
            if (!v) continue;
            odd ^= u32(Parity(v & 0xAA)) << 0;
            odd ^= u32(Parity(v & 0xCC)) << 1;
            odd ^= u32(Parity(v & 0xF0)) << 2;
            const u8 p = Parity(v);
            // The byte index supplies bits 3 to 10 of n, so the parity of the whole byte goes into
            // each O_j whose index bit is set.
            for (u32 j = 3; j <= 10; ++j)
                if ((i >> (j - 3)) & 1) odd ^= u32(p) << j;
            e0 ^= Parity(v & 0x55);
            e1 ^= Parity(v & 0x33);
        }
        // Bits 11 and 14 stay 0. If byte 5 = 0x02 is the only nonzero byte, n is 41, so odd is
        // 0x29, e0 is 0 and e1 is 1. That gives 0x2029, whose bits 3, 5 and 13 are an odd count,
        // so bit 15 makes it 0xA029.
        u32 code = odd | (u32(e0) << 12) | (u32(e1) << 13);
        code |= u32(Parity(code & 0x27FE)) << 15;  // bits 1..10 and 13
        out[piece / kCodePiece] = static_cast<u16>(code);
    }
}

void DraskBbtScheme::SetMarkerInBBT0_and_BBT1(u32 d, u8 value, u32 blk) {
    if (!m_work_p || d >= MAX_SOCKET_NUM || blk / 4 >= m_main_bytes) return;
    const u32 shift = 2 * (blk % 4);
    for (u32 copy = 0; copy < 2; ++copy) {
        // The map is the second page of a copy, hence the extra m_pg_bytes. Block 9 lies in its
        // byte 2, shifted by 2.
        u8& b = m_work_p[CopyOffset(d, copy) + m_pg_bytes + blk / 4];
        b = static_cast<u8>((b & soc::LinuxBbtPage::PairMask(blk)) | ((value & 3u) << shift));
    }
}

void DraskBbtScheme::PutWordIntoWorkspace(u32 value, u32 offset) {
    if (!m_work_p || u64(offset) + 4 > u64(MAX_SOCKET_NUM) * 4 * m_pg_bytes) return;
    for (u32 i = 0; i < 4; ++i) m_work_p[offset + i] = static_cast<u8>(value >> (8 * i));
}

u32 DraskBbtScheme::SwapDWORD(u32 value, bool swap) {
    if (!swap) return value;
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

u32 DraskBbtScheme::HighGoodBlock(u32 d, u32 k) const {
    const u32 cnt = ListedCount(d);
    const BadBlkTable* list = m_bad_blk_table[d];
    // The list is searched afresh for each block, so its order does not matter. With 1,024 blocks
    // of which 1,023 and 1,021 are listed, k = 0 gives 1,022 and k = 1 gives 1,020.
    for (u32 b = m_dev_blocks; b-- > 0;) {
        bool bad = false;
        for (u32 i = 0; i < cnt && !bad; ++i) bad = list[i].bad_blk == b;
        if (bad) continue;
        if (k-- == 0) return b;
    }
    return kNoBlock;
}

void DraskBbtScheme::BuildTables() {
    if (!m_work_p || m_dev_blocks < 2) return;
    const u16 active = ActiveDUTMaskGet();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!m_blk_map_p[d]) continue;
        const u32 top = HighGoodBlock(d, 0);
        const u32 second = HighGoodBlock(d, 1);
        m_blk_map_p[d][m_dev_blocks - 1] = top;
        m_blk_map_p[d][m_dev_blocks - 2] = second;

        // Image data in a table block would be overwritten by the table's
        // pages: such a socket cannot be served. Only the blocks the job
        // programs count: a partition's blocks past its data are mapped but
        // not selected.
        if ((active >> d) & 1) {
            bool clash = false;
            for (u32 b = 0; b + 2 < m_dev_blocks && !clash; ++b) {
                const u32 p = m_blk_map_p[d][b];
                clash = p != kNoBlock && (p == top || p == second) &&
                        (!m_flashapi_p || m_flashapi_p->SectorSelectGet(1, b));
            }
            if (clash || second == kNoBlock) {
                char msg[100];
                std::snprintf(msg, sizeof msg, "Not enough good blocks for both bad block tables on DUT%u \n",
                              static_cast<unsigned>(SocketNumChange(d + 1)));
                FailSocket(d, msg);
            }
        }

        const u32 cnt = ListedCount(d);
        for (u32 copy = 0; copy < 2; ++copy) {
            const u32 at = CopyOffset(d, copy);
            const u8 bbt[4] = {0x42, 0x42, 0x54, 0x00};
            std::memcpy(m_work_p + at, bbt, 4);
            PutWordIntoWorkspace(0, at + 4);
            PutWordIntoWorkspace(copy, at + 8);
            PutWordIntoWorkspace(0x200, at + 12);
            PutWordIntoWorkspace(m_bad_blk_cnt[d], at + 16);
        }
        for (u32 i = 0; i < cnt; ++i) SetMarkerInBBT0_and_BBT1(d, 0, m_bad_blk_table[d][i].bad_blk);

        for (u32 copy = 0; copy < 2; ++copy) {
            for (u32 page = 0; page < 2; ++page) {
                u8* pg = m_work_p + CopyOffset(d, copy) + page * m_pg_bytes;
                u16 codes[kTablePageWords / kCodePiece] = {};
                const u32 pieces = m_main_bytes / kCodePiece < 8 ? m_main_bytes / kCodePiece : 8;
                NAND_m_Ecc1Calculate(pg, codes, pieces * kCodePiece);
                for (u32 s = 0; s < pieces && 2 * s + 1 < m_spare_bytes; ++s) {
                    pg[m_main_bytes + 2 * s] = static_cast<u8>(codes[s]);
                    pg[m_main_bytes + 2 * s + 1] = static_cast<u8>(codes[s] >> 8);
                }
            }
        }
    }
}
