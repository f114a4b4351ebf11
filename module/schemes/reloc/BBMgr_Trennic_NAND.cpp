// BBMgr_Trennic_NAND: the image 1:1 up to five table blocks at the end of
// its range, bad image blocks replaced from a pool near the device's end,
// and five table blocks per socket. D device blocks, I image blocks, B the
// bad-block limit, T = I - B, M main bytes, P page bytes:
//
//   logical 0 .. T-6   the image; a bad block goes to the (j+1)-th good
//                      block from D-B-5 up (j = its place in the list)
//   T-5                information block ("fN0i")    on the highest good
//   T-4, T-3           bad-block table ("bB0t", "t1Bb")  blocks of the
//   T-2, T-1           replacement map ("bB0m", "m1Bb")  socket, downward
//   D-B .. D-1         erased, not programmed
//
// Bad-block table pages (also the information block's), main area: two
// bits per block, 11 good, 00 bad, in the Linux table encoding; block b on
// page b / 4M. 8-bit bus: byte (b / 4) mod M, bits 2(b % 4), +1. 16-bit bus:
// word (b / 8) mod (M / 2), bits 2(b % 8), +1, held high byte first (the
// bytes of each pair exchanged against the 8-bit layout).
//
// Replacement map pages, main area: one 16-bit entry per block at byte
// 2b mod M of page b / (M / 2): the replacement's index in the pool, FFFF
// for blocks not replaced; little-endian (8-bit) or high byte first (16-bit).
//
// Spare of every table page: per 512-byte sector s the 3-byte Hamming code
// (E[7:0], O[7:0], E[11:8] | O[11:8] << 4 of the sector's halves) at
// 40 + 3s; a 16-bit bus codes the sector in pairs high byte first and stores
// sectors s, s + 1 as A1 A0 C0 A2 C2 C1. Page 0 also gets spare byte 1 = 00
// and the block's marker in the page's last four bytes. Pages past a table
// are blank.
#include <cstring>
#include <new>

#include "BadBlockMgr.h"
#include "ecc/MtkSpareCodes.h"
#include "kernel/ose.h"
#include "schemes/shared/HostBuffer.h"
#include "schemes/shared/LinuxBbtPage.h"

class BBMgr_Trennic_NAND : public BadBlockMgr {
public:
    BBMgr_Trennic_NAND(BBMGR_CTOR_PARAMS);
    ~BBMgr_Trennic_NAND() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Trennic_NAND)

    // Buffers, the geometry checks and the mark code list. Raises 553 for
    // no memory, an image past the device or too small for the tables, a
    // mark offset outside the list or a bus neither 8 nor 16 bits wide.
    void Initialize() override;
    // The layout above; 40 for blocks from T on or a table block a socket
    // has no good block for.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // Table blocks: the socket's table pages with codes and markers, blank
    // past the tables; other blocks the image.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // Base checks; then the selection and the four sockets' tables. Answers
    // the base result.
    int BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return true; }
    u16* GetSpecialBBmark() override { return m_bbmark_p; }

    // 43.
    virtual void MapTableGenerate();
    // 44. The (j + 1)-th pool block not listed bad on the socket; blk is not
    // used. FFFFFFFF when the device has none.
    virtual u32 FindReplacement(u32 blk, u16 j, int dut);
    // 45. Clears blk's pair in the table pages; 553 "Bad BBT table" past them.
    virtual void UPDATE_BBT(u32 blk, u8* bbt);
    // 46. Stores blk's map entry.
    virtual void UPDATE_BBM(u32 blk, u8* bbm, u32 replacement);
    // 47. Spare byte 1 and the block's marker into page 0.
    virtual void InsertTableMarker(u32 blk, u8* page);

    // out3 = the 3-byte code of data512; type 1 words low byte first, 2 high.
    static void ECC_Hamming_3BYTE(const u8* data512, u8* out3, u8 type);

    static const char NFI_MARKER[5];
    static const char BBT0_MARKER[5];
    static const char BBT1_MARKER[5];
    static const char BBM0_MARKER[5];
    static const char BBM1_MARKER[5];

private:
    u32 MainBytes() const { return m_page_size * m_dev_word_size; }
    u32 BbmPages() const;
    u32 TableBase() const { return m_image_blocks - m_blk_bad_max; }  // T
    bool IsListed(u32 d, u32 blk) const;
    u32 TopGoodBlock(u32 d, u32 k) const;
    void AddCodes(u8* page);
    void FreeTables();

protected:
    u8* m_blank_page_p;
    u32 m_bbt_pages;
    u16 m_marker_len;
    u32 m_pool_base;
    u8* m_bbt_p[MAX_SOCKET_NUM];
    u8* m_bbm_p[MAX_SOCKET_NUM];
    u16* m_bbmark_p;
};

BBMGR_REGISTER_SCHEME(0xAE, "Trennic NAND", "BBMgr_Trennic_NAND", &BBMgr_Trennic_NAND::Construct)

const char BBMgr_Trennic_NAND::NFI_MARKER[5] = "fN0i";
const char BBMgr_Trennic_NAND::BBT0_MARKER[5] = "bB0t";
const char BBMgr_Trennic_NAND::BBT1_MARKER[5] = "t1Bb";
const char BBMgr_Trennic_NAND::BBM0_MARKER[5] = "bB0m";
const char BBMgr_Trennic_NAND::BBM1_MARKER[5] = "m1Bb";

namespace {

constexpr u32 kNoBlock = 0xFFFFFFFFu;
constexpr u32 kMarkCodes = 64;
constexpr u32 kCodeAt = 40;

u8* NewPages(u64 bytes) {
    if (bytes == 0 || bytes > 0xFFFFFFFFu) return nullptr;
    return new (std::nothrow) u8[static_cast<std::size_t>(bytes)];
}

}  // namespace

BBMgr_Trennic_NAND::BBMgr_Trennic_NAND(BBMGR_CTOR_PARAMS)
    : BadBlockMgr(BBMGR_CTOR_ARGS),
      m_blank_page_p(nullptr),
      m_bbt_pages(0),
      m_marker_len(4),
      m_pool_base(m_dev_blocks - m_blk_bad_max - 1),
      m_bbt_p{},
      m_bbm_p{},
      m_bbmark_p(nullptr) {}

BBMgr_Trennic_NAND::~BBMgr_Trennic_NAND() {
    dbgprintf("BBMgr_Trennic_NAND: dtor\n");
    FreeTables();
    HostBufferRelease(m_flashapi_p, m_bbmark_p);
}

void BBMgr_Trennic_NAND::FreeTables() {
    delete[] m_blank_page_p;
    m_blank_page_p = nullptr;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        delete[] m_bbt_p[d];
        delete[] m_bbm_p[d];
        m_bbt_p[d] = m_bbm_p[d] = nullptr;
    }
}

u32 BBMgr_Trennic_NAND::NumBlocksProgGet() {
    const u32 user = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    return m_image_blocks < user ? m_image_blocks : user;
}

// floor(2D / M), one more below 1,024 on pages of more than 512 words, and
// never fewer than the map's entries need.
u32 BBMgr_Trennic_NAND::BbmPages() const {
    const u32 m = MainBytes();
    if (m < 2) return 0;
    u32 n = static_cast<u32>(2 * u64(m_dev_blocks) / m);
    if (n < 1024 && m_page_size > 512) ++n;
    const u32 need = static_cast<u32>((2 * u64(m_dev_blocks) + m - 1) / m);
    return n < need ? need : n;
}

bool BBMgr_Trennic_NAND::IsListed(u32 d, u32 blk) const {
    const u32 n = ListedCount(d);
    for (u32 i = 0; i < n; ++i) {
        if (m_bad_blk_table[d][i].bad_blk == blk) return true;
    }
    return false;
}

u32 BBMgr_Trennic_NAND::TopGoodBlock(u32 d, u32 k) const {
    u32 seen = 0;
    for (u32 b = m_dev_blocks; b-- > 0;) {
        if (IsListed(d, b)) continue;
        if (seen++ == k) return b;
    }
    return kNoBlock;
}

// ---- buffers, checks, mark codes ----

void BBMgr_Trennic_NAND::Initialize() {
    BadBlockMgr::Initialize();
    const u32 m = MainBytes();
    m_bbt_pages = m ? static_cast<u32>((u64(m_dev_blocks) + 4 * u64(m) - 1) / (4 * u64(m))) : 0;

    FreeTables();
    m_blank_page_p = NewPages(m_page_sz_bytes);
    if (!m_blank_page_p) {
        BBMGR_RAISE(ERR_GENERAL, "Unable to allocate Blank Page memory");
        return;
    }
    std::memset(m_blank_page_p, 0xFF, m_page_sz_bytes);
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        m_bbm_p[d] = NewPages(u64(BbmPages()) * m_page_sz_bytes);
        if (!m_bbm_p[d]) {
            BBMGR_RAISE(ERR_GENERAL, "Unable to allocate BBM table memory");
            return;
        }
        std::memset(m_bbm_p[d], 0xFF, u64(BbmPages()) * m_page_sz_bytes);
        m_bbt_p[d] = NewPages(u64(m_bbt_pages) * m_page_sz_bytes);
        if (!m_bbt_p[d]) {
            BBMGR_RAISE(ERR_GENERAL, "Unable to allocate BBT table memory");
            return;
        }
        std::memset(m_bbt_p[d], 0xFF, u64(m_bbt_pages) * m_page_sz_bytes);
    }
    if (m_image_blocks > m_dev_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "Image blks exceed device blks");
        return;
    }
    // The five table blocks sit below T = I - B, the pool starts at D - B - 5.
    if (u64(m_image_blocks) < u64(m_blk_bad_max) + 5) {
        BBMGR_RAISE(ERR_GENERAL, "Image blks too few for the table blocks");
        return;
    }

    if (m_bbmark_p) return;
    if (m_dev_word_size != 1 && m_dev_word_size != 2) {
        BBMGR_RAISE(ERR_GENERAL, "device data width specified niether 16 nor 8!?");
        return;
    }
    u32 valid = 0;
    u32 offset = 0;
    u32 masks = 0;
    if (m_flashapi_p) {
        m_flashapi_p->SpecialFeatureGet("Special BB Mark Valid", &valid);
        m_flashapi_p->SpecialFeatureGet("Bad Block Marker Offset", &offset);
        m_flashapi_p->SpecialFeatureGet("Bad Block Mark Masks", &masks);
    }
    if (valid && offset >= kMarkCodes - 1) {
        BBMGR_RAISE(ERR_GENERAL, "Bad Block Marker Offset lies outside the mark code list");
        return;
    }
    if (!HostBufferGet(m_flashapi_p, m_bbmark_p, 2 * kMarkCodes, 0)) {
        BBMGR_RAISE(ERR_GENERAL, "Unable to allocate BB mark table memory");
        return;
    }
    u16 code;
    bool fifth;
    if (m_dev_word_size == 1) {
        code = 3;
        fifth = m_page_size == 512;
    } else {
        code = !valid ? 1 : masks == 1 ? 3 : masks == 2 ? 5 : 1;
        fifth = m_page_size == 256;
    }
    m_bbmark_p[0] = code;
    if (fifth) m_bbmark_p[5] = code;
    if (valid) m_bbmark_p[offset] = code;
    m_bbmark_p[kMarkCodes - 1] = 15;
}

// ---- tables ----

int BBMgr_Trennic_NAND::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result == 0 && m_flashapi_p) {
        const u32 t = TableBase();
        for (u32 b = t - 5; b < t; ++b) m_flashapi_p->SectorSelectSet(1, b, true);
        // Blocks from T up to the program range's end (an image shorter
        // than the device) have no place in the layout.
        for (u32 b = t; b < NumBlocksProgGet(); ++b) m_flashapi_p->SectorSelectSet(1, b, false);
        for (u32 b = m_dev_blocks - m_blk_bad_max; b < m_dev_blocks; ++b) {
            m_flashapi_p->SectorSelectSet(0, b, true);
            m_flashapi_p->SectorSelectSet(1, b, false);
        }
        MapTableGenerate();
    }
    if (m_flashapi_p) m_flashapi_p->SectorSelectUpdate();
    return result;
}

void BBMgr_Trennic_NAND::MapTableGenerate() {
    if (m_dev_blocks > 8192) {
        BBMGR_RAISE(ERR_GENERAL, "BBM table is larger than one block");
        return;
    }
    const s64 lastUser = s64(m_dev_blocks) - m_blk_bad_max - 6;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!m_bbt_p[d] || !m_bbm_p[d]) continue;
        std::memset(m_bbm_p[d], 0xFF, u64(BbmPages()) * m_page_sz_bytes);
        std::memset(m_bbt_p[d], 0xFF, u64(m_bbt_pages) * m_page_sz_bytes);
        const u32 n = ListedCount(d);
        for (u32 j = 0; j < n; ++j) {
            BadBlkTable& e = m_bad_blk_table[d][j];
            UPDATE_BBT(e.bad_blk, m_bbt_p[d]);
            if (s64(e.bad_blk) > lastUser) continue;
            const u32 r = FindReplacement(e.bad_blk, static_cast<u16>(j), static_cast<int>(d));
            e.replace_blk = r;
            if (r != kNoBlock) UPDATE_BBM(e.bad_blk, m_bbm_p[d], r);
        }
    }
}

u32 BBMgr_Trennic_NAND::FindReplacement(u32 blk, u16 j, int dut) {
    (void)blk;
    u32 good = 0;
    for (u32 c = m_dev_blocks - m_blk_bad_max - 5; c < m_dev_blocks; ++c) {
        if (IsListed(static_cast<u32>(dut), c)) continue;
        if (++good == u32(j) + 1) return c;
    }
    return kNoBlock;
}

void BBMgr_Trennic_NAND::UPDATE_BBT(u32 blk, u8* bbt) {
    const u32 m = MainBytes();
    const u32 perPage = 4 * m;
    const u32 page = perPage ? blk / perPage : kNoBlock;
    if (page >= m_bbt_pages) {
        BBMGR_RAISE(ERR_GENERAL, "Bad BBT table");
        return;
    }
    u32 inPage = blk % perPage;
    // 16-bit words are held high byte first: the pair's byte is the other
    // one of its word.
    if (m_dev_word_size == 2) inPage = (((inPage / 4) ^ 1u) * 4) + inPage % 4;
    soc::LinuxBbtPage::MarkBad(bbt + u64(page) * m_page_sz_bytes, m, soc::LinuxBbtPage::LINEAR, m, inPage);
}

void BBMgr_Trennic_NAND::UPDATE_BBM(u32 blk, u8* bbm, u32 replacement) {
    const u32 m = MainBytes();
    const u32 perPage = m / 2;
    if (!perPage || blk / perPage >= BbmPages()) return;
    u8* at = bbm + u64(blk / perPage) * m_page_sz_bytes + (2 * (blk % perPage));
    const u16 v = static_cast<u16>(replacement - (m_dev_blocks - m_blk_bad_max - 5));
    at[0] = static_cast<u8>(m_dev_word_size == 2 ? v >> 8 : v);
    at[1] = static_cast<u8>(m_dev_word_size == 2 ? v : v >> 8);
}

void BBMgr_Trennic_NAND::BlockNumTranslate(u32 blk, u32 phys[4]) {
    const u32 t = TableBase();
    if (blk >= t) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (blk + 5 >= t) {
            phys[d] = TopGoodBlock(d, blk - (t - 5));
            if (phys[d] == kNoBlock) {
                BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
                return;
            }
            continue;
        }
        phys[d] = blk;
        const u32 n = ListedCount(d);
        for (u32 i = 0; i < n; ++i) {
            const BadBlkTable& e = m_bad_blk_table[d][i];
            if (e.bad_blk == blk && e.replace_blk != kNoBlock && e.replace_blk < m_dev_blocks) phys[d] = e.replace_blk;
        }
    }
}

// ---- pages ----

void BBMgr_Trennic_NAND::ECC_Hamming_3BYTE(const u8* data512, u8* out3, u8 type) {
    u8 swapped[512];
    const u8* data = data512;
    if (type == 2) {
        std::memcpy(swapped, data512, 512);
        soc::LinuxBbtPage::SwapPairs(swapped, 512);
        data = swapped;
    }
    u8 halves[4];
    GetECCVal(data, halves);  // E[7:0], E[11:8], O[7:0], O[11:8]
    out3[0] = halves[0];
    out3[1] = halves[2];
    out3[2] = static_cast<u8>((halves[1] & 0x0F) | ((halves[3] & 0x0F) << 4));
}

void BBMgr_Trennic_NAND::AddCodes(u8* page) {
    const u32 m = MainBytes();
    u8* spare = page + m;
    const u32 sectors = m / 512;
    if (m_dev_word_size == 1) {
        for (u32 s = 0; s < sectors; ++s) {
            if (kCodeAt + 3 * s + 3 > m_spare_sz_bytes) break;
            ECC_Hamming_3BYTE(page + 512 * s, spare + kCodeAt + 3 * s, 1);
        }
        return;
    }
    for (u32 s = 0; s + 1 < sectors; s += 2) {
        if (kCodeAt + 3 * s + 6 > m_spare_sz_bytes) break;
        u8 a[3];
        u8 c[3];
        ECC_Hamming_3BYTE(page + 512 * s, a, 2);
        ECC_Hamming_3BYTE(page + 512 * (s + 1), c, 2);
        const u8 stored[6] = {a[1], a[0], c[0], a[2], c[2], c[1]};
        std::memcpy(spare + kCodeAt + 3 * s, stored, 6);
    }
}

void BBMgr_Trennic_NAND::InsertTableMarker(u32 blk, u8* page) {
    const u32 t = TableBase();
    const char* marker = blk + 1 == t   ? BBM1_MARKER
                         : blk + 2 == t ? BBM0_MARKER
                         : blk + 3 == t ? BBT1_MARKER
                         : blk + 4 == t ? BBT0_MARKER
                                        : NFI_MARKER;
    if (m_spare_sz_bytes >= 2) page[MainBytes() + 1] = 0;
    if (m_page_sz_bytes >= m_marker_len) std::memcpy(page + m_page_sz_bytes - m_marker_len, marker, m_marker_len);
}

void BBMgr_Trennic_NAND::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    const u32 t = TableBase();
    if (blk + 5 < t || blk >= t) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, window);
        return;
    }
    if (page >= m_pages_per_blk) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    const bool map = blk + 2 >= t;
    const u32 pages = map ? BbmPages() : m_bbt_pages;
    mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u8* buf = map ? m_bbm_p[d] : m_bbt_p[d];
        if (page >= pages || !buf) {
            data[d] = m_blank_page_p;
            continue;
        }
        u8* p = buf + u64(page) * m_page_sz_bytes;
        AddCodes(p);
        if (page == 0) InsertTableMarker(blk, p);
        data[d] = p;
    }
}
