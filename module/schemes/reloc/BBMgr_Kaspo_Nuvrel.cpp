// Kaspo Nuvrel map sectors (registered as "MTK_MTD_MP"): the image lies 1:1
// on the chip; the last B + 2 blocks (B = bad-block limit) are reserved,
// R = D - B - 2 the first of them. A bad user block is replaced by the
// highest good reserved block not yet used; the two lowest good reserved
// blocks are the map blocks, whose page 0 begins with the socket's map
// sector (the reserved blocks above them are not programmed from the image):
//
//   bytes 0..3     0E C7 B3 5D
//   byte  4        copy: 01 in map block 2 (the lower), 00 in map block 1
//   bytes 5..11    00
//   12 + 4i ..     entry of reserved block R + i, i = 0 .. B + 1:
//                    FF FF FF 00  free
//                    FC FF FF 00  a map block
//                    F9 FF FF 00  listed bad
//                    b0 b1 b2 00  replaces bad block b (24 bits, low first)
//   .. 491         FF after the last entry
//   492..507       00
//   508..511       sum modulo 2^32 of the 127 words at 0..507, each word
//                  and the sum low byte first
//   rest of page   FF
//
// The two copies differ in byte 4 alone, so map block 1's sum is map
// block 2's less one. The reserved blocks above the map blocks hold no
// image block: they are out of the job, and a Read gives them back erased.
#include <cstdio>
#include <cstring>
#include <new>

#include "BadBlockMgr.h"
#include "kernel/ose.h"

class BBMgr_Kaspo_Nuvrel : public BadBlockMgr {
public:
    BBMgr_Kaspo_Nuvrel(BBMGR_CTOR_PARAMS);
    ~BBMgr_Kaspo_Nuvrel() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Kaspo_Nuvrel)

    void Initialize() override;
    // Per socket the replacement of a listed bad block, else the block; the
    // map blocks their physical blocks; a reserved block above them no
    // physical block (all ones), for it holds a replacement or nothing.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override { return m_image_blocks < m_dev_blocks ? m_image_blocks : m_dev_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // Page 0 of the two map blocks per socket; every other page the image's.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The base's checks, then the map blocks, replacements and both
    // sectors of every socket.
    int BadBlocksReadNotify() override;

private:
    void BuildSector(u32 d);

    u32 m_map_blk_1;
    u32 m_map_blk_2;
    u32 m_rsv_start;
    u32 m_Map_PhyBlk_1[MAX_SOCKET_NUM];
    u32 m_Map_PhyBlk_2[MAX_SOCKET_NUM];
    u8* m_map_page_1_p[MAX_SOCKET_NUM];
    u8* m_map_page_2_p[MAX_SOCKET_NUM];
};

BBMGR_REGISTER_SCHEME(0xD6, "MTK_MTD_MP", "BBMgr_Kaspo_Nuvrel", &BBMgr_Kaspo_Nuvrel::Construct)

namespace {

constexpr u32 kSectorBytes = 512;
constexpr u32 kEntriesAt = 12;
constexpr u32 kZeroAt = 492;
constexpr u32 kSumAt = 508;
// The bad-block limit the driver names; the entries of B + 2 reserved
// blocks end before the zero area only up to B = 118.
constexpr u32 kMaxBadNamed = 120;
constexpr u32 kMaxBadInSector = (kZeroAt - kEntriesAt) / 4 - 2;

u32 Le32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

void PutLe32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

}  // namespace

BBMgr_Kaspo_Nuvrel::BBMgr_Kaspo_Nuvrel(BBMGR_CTOR_PARAMS)
    : BadBlockMgr(BBMGR_CTOR_ARGS),
      m_map_blk_1(0),
      m_map_blk_2(0),
      m_rsv_start(0),
      m_Map_PhyBlk_1{},
      m_Map_PhyBlk_2{},
      m_map_page_1_p{nullptr, nullptr, nullptr, nullptr},
      m_map_page_2_p{nullptr, nullptr, nullptr, nullptr} {
    dbgprintf("BBMgr_Kaspo_Nuvrel: ctor\n");
}

BBMgr_Kaspo_Nuvrel::~BBMgr_Kaspo_Nuvrel() {
    dbgprintf("BBMgr_Kaspo_Nuvrel: dtor\n");
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        delete[] m_map_page_1_p[d];
        delete[] m_map_page_2_p[d];
        m_map_page_1_p[d] = nullptr;
        m_map_page_2_p[d] = nullptr;
    }
}

void BBMgr_Kaspo_Nuvrel::Initialize() {
    BadBlockMgr::Initialize();
    dbgprintf("BBMgr_Kaspo_Nuvrel::Initialize()\n");
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!m_map_page_1_p[d]) m_map_page_1_p[d] = new (std::nothrow) u8[m_page_bytes];
        if (!m_map_page_2_p[d]) m_map_page_2_p[d] = new (std::nothrow) u8[m_page_bytes];
        if (!m_map_page_1_p[d] || !m_map_page_2_p[d]) {
            BBMGR_RAISE(ERR_GENERAL, "Allocation of map page Failed.");
            return;
        }
        std::memset(m_map_page_1_p[d], 0xFF, m_page_bytes);
        std::memset(m_map_page_2_p[d], 0xFF, m_page_bytes);
    }

    const u32 B = m_blk_bad_max;
    char line[160];
    if (B > kMaxBadNamed) {
        std::snprintf(line, sizeof line,
                      "ERROR: ONLY 120 bad blocks at maximum supported!, but currently m_blk_bad_max = #%u\n", B);
        if (m_flashapi_p) m_flashapi_p->EventLogPost(line);
        BBMGR_RAISE(ERR_GENERAL, "Too many bad block allowed");
        return;
    }
    // With 119 or 120 the two highest reserved blocks - the first ones to
    // replace a bad block - would have their entries under the zero area,
    // and the target would never learn what they replace.
    if (B > kMaxBadInSector) {
        std::snprintf(line, sizeof line,
                      "ERROR: the map sector holds the entries of %u bad blocks at most, but currently "
                      "m_blk_bad_max = #%u\n",
                      kMaxBadInSector, B);
        if (m_flashapi_p) m_flashapi_p->EventLogPost(line);
        BBMGR_RAISE(ERR_GENERAL, "Too many bad block allowed");
        return;
    }
    if (m_dev_blocks < B + 2) {
        BBMGR_RAISE(ERR_GENERAL, "Too many bad block allowed");
        return;
    }
    // The map blocks are counted back from the job's last block; only an
    // image over the whole device puts them on the reserved area.
    if (m_image_blocks < m_dev_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "Image blks do not cover device blks");
        return;
    }
    if (m_page_bytes < kSectorBytes) {
        BBMGR_RAISE(ERR_INCOMPATIBLE, "Page too small for the map sector");
        return;
    }

    m_map_blk_1 = NumBlocksProgGet() - B - 1;
    m_map_blk_2 = m_map_blk_1 - 1;
    std::snprintf(line, sizeof line,
                  "The two sectors(#%u, #%u) of sector table are reserved as 'BBM map blocks' and there should be "
                  "empty in your data file\n",
                  m_map_blk_1, m_map_blk_2);
    if (m_flashapi_p) m_flashapi_p->EventLogPost(line);
    m_rsv_start = m_dev_blocks - B - 2;

    // The reserved blocks above the map blocks are where the replacements
    // (and map blocks moved up past bad ones) go: programmed from the image
    // as well, such a block would take a second logical block, and even a
    // blank one fails the verify of what it holds.
    const u32 rest = m_rsv_start + 2;
    if (rest < NumBlocksProgGet()) {
        std::snprintf(line, sizeof line,
                      "The blocks #%u to #%u are the reserved area and are not programmed from your data file\n",
                      rest, NumBlocksProgGet() - 1);
        if (m_flashapi_p) m_flashapi_p->EventLogPost(line);
    }
    if (m_flashapi_p) {
        m_flashapi_p->SectorSelectSet(1, m_map_blk_1, true);
        m_flashapi_p->SectorSelectSet(1, m_map_blk_2, true);
        for (u32 b = rest; b < NumBlocksProgGet(); ++b) m_flashapi_p->SectorSelectSet(1, b, false);
        m_flashapi_p->SectorSelectUpdate();
    }
}

int BBMgr_Kaspo_Nuvrel::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    const u32 R = m_rsv_start;
    BlockNumTranslate_Skip(R + 1, m_Map_PhyBlk_1, R);
    BlockNumTranslate_Skip(R, m_Map_PhyBlk_2, R);
    dbgprintf("m_Map_PhyBlk_1[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", m_Map_PhyBlk_1[0], m_Map_PhyBlk_1[1],
              m_Map_PhyBlk_1[2], m_Map_PhyBlk_1[3]);
    dbgprintf("m_Map_PhyBlk_2[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", m_Map_PhyBlk_2[0], m_Map_PhyBlk_2[1],
              m_Map_PhyBlk_2[2], m_Map_PhyBlk_2[3]);
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) BuildSector(d);
    return 0;
}

void BBMgr_Kaspo_Nuvrel::BuildSector(u32 d) {
    u8* s = m_map_page_2_p[d];
    u8* s1 = m_map_page_1_p[d];
    BadBlkTable* list = m_bad_blk_table[d];
    if (!s || !s1 || !list || m_page_bytes < kSectorBytes) return;
    const u32 R = m_rsv_start;
    const u32 slots = m_blk_bad_max + 2;
    // Entry of block blk, or null outside the reserved area.
    const auto entry = [&](u64 blk) -> u8* { return blk >= R && blk - R < slots ? s + kEntriesAt + 4 * (blk - R) : nullptr; };

    static const u8 kHead[4] = {0x0E, 0xC7, 0xB3, 0x5D};
    std::memcpy(s, kHead, 4);
    s[4] = 0x01;
    std::memset(s + 5, 0x00, kEntriesAt - 5);
    std::memset(s + kEntriesAt, 0xFF, kZeroAt - kEntriesAt);
    for (u32 i = 0; i < slots; ++i) s[kEntriesAt + 4 * i + 3] = 0x00;
    if (u8* e = entry(m_Map_PhyBlk_1[d])) e[0] = 0xFC;
    if (u8* e = entry(m_Map_PhyBlk_2[d])) e[0] = 0xFC;

    const u32 cnt = ListedCount(d);
    for (u32 j = 0; j < cnt; ++j) {
        const u32 b = list[j].bad_blk;
        if (b >= R) {
            list[j].replace_blk = b;
            if (u8* e = entry(b)) e[0] = 0xF9;
            continue;
        }
        u32 c = (j == 0 ? m_dev_blocks : list[j - 1].replace_blk) - 1;
        for (u32 k = cnt; k-- > 0;) {
            if (list[k].bad_blk == c) --c;
        }
        list[j].replace_blk = c;
        if (u8* e = entry(c)) {
            e[0] = static_cast<u8>(b);
            e[1] = static_cast<u8>(b >> 8);
            e[2] = static_cast<u8>(b >> 16);
            e[3] = 0x00;
        }
    }

    std::memset(s + kZeroAt, 0x00, kSumAt - kZeroAt);
    u32 sum = 0;
    for (u32 at = 0; at < kSumAt; at += 4) sum += Le32(s + at);
    PutLe32(s + kSumAt, sum);

    std::memcpy(s1, s, kSectorBytes);
    s1[4] = 0x00;
    PutLe32(s1 + kSumAt, sum - 1);
}

void BBMgr_Kaspo_Nuvrel::BlockNumTranslate(u32 blk, u32 phys[4]) {
    // Read walks every block; read as its own block, a reserved block gave
    // the data of the bad block it replaces a second time.
    if (u64(blk) + m_blk_bad_max >= m_dev_blocks) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = 0xFFFFFFFFu;
        return;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = ListedReplacement(d, blk);
    if (blk == m_map_blk_1) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = m_Map_PhyBlk_1[d];
    } else if (blk == m_map_blk_2) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = m_Map_PhyBlk_2[d];
    }
}

void BBMgr_Kaspo_Nuvrel::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    if (page != 0 || (blk != m_map_blk_1 && blk != m_map_blk_2)) return;
    mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = blk == m_map_blk_1 ? m_map_page_1_p[d] : m_map_page_2_p[d];
}
