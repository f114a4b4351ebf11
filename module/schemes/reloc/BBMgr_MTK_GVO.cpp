// BBMgr_MTK_GVO: the image 1:1 on the user area, a reserved block area
// (RBA) of S + 2 blocks at the end of the device (S = "Bad Block Table
// Size"), every bad user block replaced by the next good RBA block, and the
// two highest good blocks of each socket as table blocks (logical D - 1 the
// highest, D - 2 the next). Both table blocks carry the image with these
// pages patched per socket (M = main bytes):
//
//   page 0      main 12, 13: next free RBA block, u16 little-endian
//   page 3      main 0..: bit-mask table, bit b % 8 of byte b / 8 for user
//               block b, least significant first; 1 good, 0 bad
//   page 4 + k  main 0..: bytes k*M/2 .. of the bad-block list (the bad
//               user blocks ascending, u16 little-endian, the rest FF)
//
// On pages of more than 512 bus words every patched page gets, for each
// 256-byte piece s = 0..7 of the first 2,048 main bytes, the uncomplemented
// Hamming halves O then E (11 bits each, u16 little-endian) at spare bytes
// 16 (s / 2) + 8 + 4 (s % 2): each 512-byte sector's 16-byte spare slice
// carries its two halves' codes in bytes 8..15. On a 16-bit bus the page is
// patched and coded in its pair-exchanged form.
#include <cstdio>
#include <cstring>
#include <new>

#include "BadBlockMgr.h"
#include "ecc/MtkSpareCodes.h"
#include "kernel/ose.h"

class BBMgr_MTK_GVO : public BadBlockMgr {
public:
    BBMgr_MTK_GVO(BBMGR_CTOR_PARAMS);
    ~BBMgr_MTK_GVO() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_MTK_GVO)

    // The two sizes, the geometry checks, the buffers, the RBA out of the
    // selection and the table blocks in. Raises 553 for a missing option, a
    // geometry that does not fit, tables that the table blocks cannot hold,
    // or no memory.
    void Initialize() override;
    // User blocks: the socket's replacement or themselves; D - 2, D - 1 the
    // table blocks; the other RBA blocks all ones (no block). 40 for blocks
    // past the device.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return m_dev_blocks; }
    // Table blocks always carry their spare area.
    u32 NumWordsProgPerPageGet(u32 blk, u32 page) override;
    u32 NumWordsReadPerPageGet(u32 blk, u32 page) override;
    // User blocks the image; RBA blocks nothing; table blocks the image with
    // the socket's pages patched. 40 for blocks or pages out of range.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // Base checks, then the replacements and tables. Nonzero only when the
    // host has no socket left.
    int BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}
    // 43. Per socket: table blocks, replacements, bit-mask table and list; a
    // socket whose replacements or tables overflow fails. 1 when a fail
    // report answered 0.
    virtual int CalculateReplacementBlks();

    void UpdateECCLargeBlk(u8* main, u8* spare);
    // Parity of the bits of data[0..255] whose position 8 x byte + bit has
    // the mask bit set (ecc1) or clear (ecc2); mask = 1 << j, j = 0..10.
    static u32 calculate_ecc1(u8* data256, u32 mask);
    static u32 calculate_ecc2(u8* data256, u32 mask);

private:
    bool IsListed(u32 d, u32 blk) const;
    u32 ListPages() const;
    bool PatchPage(u32 d, u32 page, u8* out);
    void FreeBuffers();

    u32 m_rba_start;
    u32 m_rba_blocks;
    u32 m_uba_start;
    u32 m_usBitMaskSize;
    u32 m_usBBTSize;
    u32 m_next_rba_blk[MAX_SOCKET_NUM];
    u32 m_uba_blocks;
    u8* m_bbt_list_p[MAX_SOCKET_NUM];
    u8* m_bitmask_p[MAX_SOCKET_NUM];
    u8* m_out_page_p[MAX_SOCKET_NUM];
    u32 m_table_blk[MAX_SOCKET_NUM][2];
};

BBMGR_REGISTER_SCHEME(0x94, "GVO NAND Training", "BBMgr_MTK_GVO", &BBMgr_MTK_GVO::Construct)

namespace {

constexpr u32 kNoBlock = 0xFFFFFFFFu;

u8* NewFilled(u32 bytes) {
    u8* p = new (std::nothrow) u8[bytes ? bytes : 1];
    if (p) std::memset(p, 0xFF, bytes ? bytes : 1);
    return p;
}

// Bit j of the 11-bit halves: j < 3 the column parities, then the rows.
u32 HalfBit(const u8* data256, u32 mask, bool set) {
    const u8* d = data256;
    u8 ecc[3];
    make_ecc_256_ECC2(ecc, d);
    const u32 v = (u32(ecc[0]) << 16) | (u32(ecc[1]) << 8) | ecc[2];
    const u32 e = ~(v >> 12) & 0x7FF;
    const u32 o = ~v & 0x7FF;
    return ((set ? o : e) & mask) ? 1u : 0u;
}

}  // namespace

BBMgr_MTK_GVO::BBMgr_MTK_GVO(BBMGR_CTOR_PARAMS)
    : BadBlockMgr(BBMGR_CTOR_ARGS),
      m_rba_start(0),
      m_rba_blocks(0),
      m_uba_start(0),
      m_usBitMaskSize(0),
      m_usBBTSize(0),
      m_next_rba_blk{},
      m_uba_blocks(0),
      m_bbt_list_p{},
      m_bitmask_p{},
      m_out_page_p{},
      m_table_blk{} {
    dbgprintf("BBMgr_MTK_GVO::ctor\n");
}

BBMgr_MTK_GVO::~BBMgr_MTK_GVO() {
    dbgprintf("BBMgr_MTK_GVO: dtor\n");
    FreeBuffers();
}

void BBMgr_MTK_GVO::FreeBuffers() {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        delete[] m_bbt_list_p[d];
        delete[] m_bitmask_p[d];
        delete[] m_out_page_p[d];
        m_bbt_list_p[d] = m_bitmask_p[d] = m_out_page_p[d] = nullptr;
    }
}

u32 BBMgr_MTK_GVO::ListPages() const {
    const u32 half = m_page_size * m_dev_word_size / 2;
    return half ? (m_usBBTSize + half - 1) / half : 0;
}

bool BBMgr_MTK_GVO::IsListed(u32 d, u32 blk) const {
    const u32 n = ListedCount(d);
    for (u32 i = 0; i < n; ++i) {
        if (m_bad_blk_table[d][i].bad_blk == blk) return true;
    }
    return false;
}

// ---- options, geometry, buffers ----

void BBMgr_MTK_GVO::Initialize() {
    SFValueGetPrivate("Bad Block Table Size", &m_usBBTSize, static_cast<u16>(__LINE__), __FILE__);
    SFValueGetPrivate("Bit Mask Table Size", &m_usBitMaskSize, static_cast<u16>(__LINE__), __FILE__);
    dbgprintf("m_usBBTSize = %d\n", static_cast<int>(m_usBBTSize));
    dbgprintf("m_usBitMaskSize = %d\n", static_cast<int>(m_usBitMaskSize));

    const u64 rba = u64(m_usBBTSize) + 2;
    if (rba > m_dev_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "RBA area exceeds device size.");
        return;
    }
    m_rba_blocks = static_cast<u32>(rba);
    m_rba_start = m_dev_blocks - m_rba_blocks;
    m_uba_start = 0;
    m_blk_bad_max = m_usBBTSize;
    BadBlockMgr::Initialize();

    if (m_image_blocks > m_dev_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "Image blks exceed device blks");
        return;
    }
    if (m_uba_start >= m_dev_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "UBA area exceeds device size.");
        return;
    }
    if (m_rba_start <= m_uba_start && m_uba_start <= m_rba_start + m_rba_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "UBA start block is in RBA area.");
        return;
    }
    // The tables go into single pages of the table blocks.
    const u32 main = m_page_size * m_dev_word_size;
    if (m_usBitMaskSize > main || 4 + u64(ListPages()) > m_pages_per_blk) {
        BBMGR_RAISE(ERR_GENERAL, "Bad block tables exceed the table block.");
        return;
    }
    m_uba_blocks = m_image_blocks > m_rba_blocks + m_uba_start ? m_image_blocks - (m_rba_blocks + m_uba_start) : 0;

    FreeBuffers();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        m_bbt_list_p[d] = NewFilled(m_usBBTSize);
        m_bitmask_p[d] = NewFilled(m_usBitMaskSize);
        m_out_page_p[d] = NewFilled(m_page_sz_bytes);
        if (!m_bbt_list_p[d] || !m_bitmask_p[d] || !m_out_page_p[d]) {
            BBMGR_RAISE(ERR_GENERAL, "Not Enough Available Memory.");
            return;
        }
        m_table_blk[d][0] = m_dev_blocks - 1;
        m_table_blk[d][1] = m_dev_blocks - 2;
    }

    if (m_flashapi_p) {
        for (u32 b = m_rba_start; b + 2 < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(1, b, false);
        m_flashapi_p->SectorSelectSet(1, m_dev_blocks - 2, true);
        m_flashapi_p->SectorSelectSet(1, m_dev_blocks - 1, true);
        m_flashapi_p->SectorSelectUpdate();
    }
}

// ---- replacements and tables ----

int BBMgr_MTK_GVO::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    return CalculateReplacementBlks();
}

int BBMgr_MTK_GVO::CalculateReplacementBlks() {
    int result = 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!m_bitmask_p[d] || !m_bbt_list_p[d]) continue;
        std::memset(m_bitmask_p[d], 0xFF, m_usBitMaskSize);
        u32 found = 0;
        m_table_blk[d][0] = m_table_blk[d][1] = kNoBlock;
        for (u32 b = m_dev_blocks; b-- > 0 && found < 2;) {
            if (!IsListed(d, b)) m_table_blk[d][found++] = b;
        }

        const u32 n = ListedCount(d);
        BadBlkTable* list = m_bad_blk_table[d];
        u32 next = m_rba_start;
        u32 userBad = 0;
        // The bit of every bad user block must lie in the bit-mask table and
        // its entry in the list, or the target would take it for good.
        bool overflow = found < 2;
        for (u32 i = 0; i < n; ++i) {
            const u32 b = list[i].bad_blk;
            if (b >= m_rba_start) {
                list[i].replace_blk = b;
                continue;
            }
            while (next < m_dev_blocks && IsListed(d, next)) ++next;
            if (b / 8 < m_usBitMaskSize) {
                m_bitmask_p[d][b / 8] &= static_cast<u8>(~(1u << (b % 8)));
            } else {
                overflow = true;
            }
            list[i].replace_blk = next++;
            ++userBad;
        }
        m_next_rba_blk[d] = next;
        if (2 * u64(userBad) > m_usBBTSize || (next > m_rba_start && next - 1 >= m_table_blk[d][1])) overflow = true;
        if (overflow) {
            char msg[100];
            std::snprintf(msg, sizeof msg, "Bad block Table overflow : %d bad blocks on DUT%d \n", static_cast<int>(n),
                          static_cast<int>(d + 1));
            if (!FailSocket(d, msg)) result = 1;
            continue;
        }
        std::memset(m_bbt_list_p[d], 0xFF, m_usBBTSize);
        u32 at = 0;
        for (u32 i = 0; i < n; ++i) {
            const u32 b = list[i].bad_blk;
            if (b >= m_rba_start) continue;
            m_bbt_list_p[d][at++] = static_cast<u8>(b);
            m_bbt_list_p[d][at++] = static_cast<u8>(b >> 8);
        }
    }
    return result;
}

void BBMgr_MTK_GVO::BlockNumTranslate(u32 blk, u32 phys[4]) {
    if (blk >= NumBlocksProgGet()) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    if (blk >= m_uba_blocks) {
        // Only the two table blocks have a place above the user area. The
        // other RBA blocks are out of the program selection, but a read
        // walks every block: they answer all ones, which the engine never
        // addresses.
        if (blk + 2 < m_dev_blocks) {
            for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = kNoBlock;
            return;
        }
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = m_table_blk[d][m_dev_blocks - 1 - blk];
        return;
    }
    u64 b = u64(blk) + m_uba_start;
    if (m_rba_start >= m_uba_start && b >= m_rba_start) b += m_rba_blocks;
    if (b >= m_dev_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "effective block number exceeds device size");
        return;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = ListedReplacement(d, static_cast<u32>(b));
}

u32 BBMgr_MTK_GVO::NumWordsProgPerPageGet(u32 blk, u32 page) {
    (void)page;
    return m_page_size + ((m_spare_enabled || blk >= m_uba_blocks) ? m_spare_sz : 0);
}

u32 BBMgr_MTK_GVO::NumWordsReadPerPageGet(u32 blk, u32 page) {
    (void)blk;
    (void)page;
    return m_page_size + (m_spare_enabled == 1 ? m_spare_sz : 0);
}

// ---- pages ----

void BBMgr_MTK_GVO::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    if (blk < m_uba_blocks) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, window);
        return;
    }
    mode = DATA_MODE_GANG;
    if (blk + 2 < m_dev_blocks) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = nullptr;
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    const bool listPage = page >= 4 && page - 4 < ListPages();
    if (page != 0 && page != 3 && !listPage) return;
    if (page == 3) dbgprintf("Make BitMaskTable : blk = %d, page = %d\n", static_cast<int>(blk), static_cast<int>(page));
    if (listPage) dbgprintf("Make BadBlkTable : blk = %d, page = %d\n", static_cast<int>(blk), static_cast<int>(page));

    const u8* image = data[0];
    mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u8* out = m_out_page_p[d];
        if (!out || !image) {
            data[d] = nullptr;
            continue;
        }
        std::memcpy(out, image, m_page_sz_bytes);
        PatchPage(d, page, out);
        data[d] = out;
    }
}

bool BBMgr_MTK_GVO::PatchPage(u32 d, u32 page, u8* out) {
    const u32 main = m_page_size * m_dev_word_size;
    const bool wide = m_dev_word_size == 2;
    if (wide) BBMgr_SwapEndian(out, m_page_sz_bytes, nullptr, 16);
    if (page == 0) {
        if (main >= 14) {
            out[12] = static_cast<u8>(m_next_rba_blk[d]);
            out[13] = static_cast<u8>(m_next_rba_blk[d] >> 8);
        }
    } else if (page == 3) {
        std::memcpy(out, m_bitmask_p[d], m_usBitMaskSize);
    } else {
        const u32 half = main / 2;
        const u32 from = (page - 4) * half;
        const u32 n = m_usBBTSize - from < half ? m_usBBTSize - from : half;
        std::memcpy(out, m_bbt_list_p[d] + from, n);
    }
    if (m_page_size > 512) UpdateECCLargeBlk(out, out + main);
    if (wide) BBMgr_SwapEndian(out, m_page_sz_bytes, nullptr, 16);
    return true;
}

void BBMgr_MTK_GVO::UpdateECCLargeBlk(u8* main, u8* spare) {
    const u32 mainBytes = m_page_size * m_dev_word_size;
    for (u32 s = 0; s < 8; ++s) {
        const u32 at = 16 * (s / 2) + 8 + 4 * (s % 2);
        if (256 * (s + 1) > mainBytes || at + 4 > m_spare_sz_bytes) continue;
        u8* piece = main + 256 * s;
        u32 o = 0;
        u32 e = 0;
        for (u32 j = 0; j <= 10; ++j) {
            o |= calculate_ecc1(piece, 1u << j) << j;
            e |= calculate_ecc2(piece, 1u << j) << j;
        }
        spare[at] = static_cast<u8>(o);
        spare[at + 1] = static_cast<u8>(o >> 8);
        spare[at + 2] = static_cast<u8>(e);
        spare[at + 3] = static_cast<u8>(e >> 8);
    }
}

u32 BBMgr_MTK_GVO::calculate_ecc1(u8* data256, u32 mask) { return HalfBit(data256, mask, true); }

u32 BBMgr_MTK_GVO::calculate_ecc2(u8* data256, u32 mask) { return HalfBit(data256, mask, false); }
