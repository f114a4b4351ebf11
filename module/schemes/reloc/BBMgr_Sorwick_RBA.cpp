// BBMgrSorwickRBA: a reserved area at the end of the device replaces every
// bad block of a socket, and block 0 tells the target where the table is.
//
// Replacements count down from "Sor: Next Block of Reserved Area" (default
// the device size): the socket's i-th listed bad block gets next - (i + 1).
//
// Every 32-bit value v written into block 0 is stored by "Sor: Data Swap
// Mode" as: 2 (default) v[7:0] v[15:8] v[23:16] v[31:24]; 1 v[23:16]
// v[31:24] v[7:0] v[15:8]; other values v[31:24] v[23:16] v[15:8] v[7:0].
//
// Block 0, page 0, main area (all other bytes the image's):
//   68   (device ID low byte << 8) | manufactory ID low byte
//   72   block size in main-area bus words
//   76   device size in main-area bus words
//   104  the device's bad-block limit
//   108  byte address of the table entries in block 0, counted in main-area
//        bytes (0x3C00 or 0x1FC00; top byte 0)
//   132  main-area bytes per page
//
// Table page: page 30 of 512-byte pages from main byte 0, or page 63 of
// 2,048-byte pages from main byte 1024: entry i = (bad << 16) | replacement,
// both cut to 16 bits; the rest of the page is the image's. Other page sizes
// get neither page.
//
// Spare of both pages, S = 512 (512-byte pages), 2048 (2 KiB page 0) or 2080
// (2 KiB page 63): S 00, S+1..3 CRC byte x 3, S+4..15 ECC word x 3, least
// significant byte first. Both codes cover the coded sector (main 0..511, or
// 1024..1535 on the 2 KiB table page) with the bytes of every 32-bit word
// reversed: the ECC word is (E << 16) | O of the sector's Hamming halves, the
// CRC byte the low byte of its CRC-16/MCRF4XX.
//
// The table page can be read back as the next job's bad-block information:
// the bad block of each of 64 entries, in the word order the job's swap mode
// gives it, from a table page that carries its spare code (a page without
// it, erased on a new chip, holds no table: the engine then scans the
// factory marks).
#include <cstdio>
#include <cstring>

#include "BadBlockMgr.h"
#include "ecc/MtkSpareCodes.h"
#include "kernel/ose.h"
#include "schemes/reloc/shared/ReservedReplacement.h"
#include "schemes/shared/HostBuffer.h"

class BBMgrSorwickRBA : public BadBlockMgr {
public:
    BBMgrSorwickRBA(BBMGR_CTOR_PARAMS);
    ~BBMgrSorwickRBA() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgrSorwickRBA)

    // Options, the reserved area out of the selection and block 0 in it, the
    // buffers. Raises 553 for a missing required option, reserved blocks past
    // the device or no memory; 32 when the info array cannot be had.
    void Initialize() override;
    void BlockNumTranslate(u32 blk, u32 phys[4]) override { BlockNumTranslate(blk, phys, 0); }
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // Page 0 and the table page of block 0 per socket; everything else the
    // image's. 40 for a block or page out of range.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The image's page in the window; the generated pages are not read.
    void PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) override;
    // Base checks, then per socket the replacements and table image; a
    // socket with more bad blocks than the table takes fails. Nonzero only
    // when the host has no socket left.
    int BadBlocksReadNotify() override;
    int BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int i, int& blk, int& page) override;
    int BB_TableAnalyzeResult(int i, u16** data) override;
    int BB_TableGetNumPages() override { return 1; }
    bool BB_GetBadBlockInfo(u8* info) override;
    int ErrorBitsAllowedPerSector(int blk) override;
    int TotallyErrorBitsAllowedInBlock(int blk) override {
        (void)blk;
        return m_max_err_bits_blk;
    }
    // 43. The replacement chain of each socket; startBlk is not used. 40
    // for a chain of a socket still in the job that leaves the device or
    // does not end.
    virtual void BlockNumTranslate(u32 blk, u32 phys[4], u32 startBlk);

private:
    static constexpr u32 kNoBlock = 0xFFFFFFFFu;
    static constexpr u32 kEntriesAt = 176;
    static constexpr u32 kReadBackEntries = 64;

    // Where DUT index d's replacement chain from blk ends: blk itself when
    // it is not listed, kNoBlock for a chain that comes back on itself.
    u32 ChainEnd(u32 d, u32 blk) const;

    // Table page number and its entries' main offset; false for page sizes
    // that have no table page.
    bool TablePage(u32& page, u32& entryOffset) const;
    // Entries the table image and the table page's main area can hold.
    u32 TableCapacity() const;
    void PutWord(u8* buf, u32 at, u32 v) const;
    void BuildTableImage(u32 d);
    void ComposePage(u32 d, u32 page, const u8* image);
    // The table page's sector and the first byte of its 16 spare code
    // bytes; false for page sizes without a table page.
    bool CodedSector(u32& sector, u32& spare) const;
    // The page (main and spare) carries the code its table page is given.
    bool TableCoded(const u8* page) const;
    // The bad block of a table entry in the swap mode's word order; 0xFFFF
    // for an empty one.
    u32 EntryBadBlock(const u8* entry) const;

    u32 m_reserved_blks;
    u32 m_next_reserved_blk;
    u32 m_data_swap_mode;
    u8* m_table_page_p[MAX_SOCKET_NUM];
    u32* m_replace_blk_p[MAX_SOCKET_NUM];
    u32 m_manufactory_id;
    u32 m_device_id;
    u32 m_table_addr;
    s32 m_table_read[MAX_SOCKET_NUM];
    u8* m_BadBlockInfo_p;
    u8* m_out_page_p[MAX_SOCKET_NUM];
    s32 m_max_err_bits_blk;
    u32 m_no_err_start;
    u32 m_no_err_blocks;
    // Entries with a replacement and a table entry (0 for a failed socket).
    u32 m_entries[MAX_SOCKET_NUM];
};

BBMGR_REGISTER_SCHEME(0xDE, "Sorwick RBA style", "BBMgr_Sorwick_RBA", &BBMgrSorwickRBA::Construct)

namespace {

// CRC-16/MCRF4XX: polynomial 0x1021 reflected (0x8408), initial FFFF,
// reflected in and out, no final XOR.
u16 Crc16Mcrf4xx(const u8* data, u32 n) {
    u16 crc = 0xFFFF;
    for (u32 i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<u16>((crc >> 1) ^ 0x8408) : static_cast<u16>(crc >> 1);
    }
    return crc;
}

// ecc = (E << 16) | O of the 512 bytes' Hamming halves, crc = the low byte
// of their CRC.
void GenerateECCandCRC_512(u8* data512, u32* ecc, u8* crc) {
    u8 halves[4];
    GetECCVal(data512, halves);
    const u32 e = halves[0] | (u32(halves[1]) << 8);
    const u32 o = halves[2] | (u32(halves[3]) << 8);
    *ecc = (e << 16) | o;
    *crc = static_cast<u8>(Crc16Mcrf4xx(data512, 512));
}

// The codes of a generated page's sector: over its bytes with every 32-bit
// word reversed.
void SectorCode(const u8* sector, u32& ecc, u8& crc) {
    u8 reversed[512];
    for (u32 j = 0; j < 128; ++j) {
        for (u32 k = 0; k < 4; ++k) reversed[4 * j + k] = sector[4 * j + 3 - k];
    }
    GenerateECCandCRC_512(reversed, &ecc, &crc);
}

}  // namespace

BBMgrSorwickRBA::BBMgrSorwickRBA(BBMGR_CTOR_PARAMS)
    : BadBlockMgr(BBMGR_CTOR_ARGS),
      m_reserved_blks(m_blk_bad_max),
      m_next_reserved_blk(m_dev_blocks),
      m_data_swap_mode(2),
      m_table_page_p{},
      m_replace_blk_p{},
      m_manufactory_id(0),
      m_device_id(0),
      m_table_addr(0),
      m_table_read{-1, -1, -1, -1},
      m_BadBlockInfo_p(nullptr),
      m_out_page_p{},
      m_max_err_bits_blk(-1),
      m_no_err_start(0),
      m_no_err_blocks(0),
      m_entries{} {
    dbgprintf("BBMgrSorwickRBA: ctor\n");
}

BBMgrSorwickRBA::~BBMgrSorwickRBA() {
    dbgprintf("BBMgrSorwickRBA: dtor\n");
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        HostBufferRelease(m_flashapi_p, m_replace_blk_p[d]);
        HostBufferRelease(m_flashapi_p, m_table_page_p[d]);
        HostBufferRelease(m_flashapi_p, m_out_page_p[d]);
    }
    HostBufferRelease(m_flashapi_p, m_BadBlockInfo_p);
}

u32 BBMgrSorwickRBA::NumBlocksProgGet() {
    const u32 user = m_dev_blocks - m_reserved_blks;
    return m_image_blocks < user ? m_image_blocks : user;
}

bool BBMgrSorwickRBA::TablePage(u32& page, u32& entryOffset) const {
    if (m_mainarea_sz_bytes == 512) {
        page = 30;
        entryOffset = 0;
        return true;
    }
    if (m_mainarea_sz_bytes == 2048) {
        page = 63;
        entryOffset = 1024;
        return true;
    }
    return false;
}

u32 BBMgrSorwickRBA::TableCapacity() const {
    u32 n = m_page_sz_bytes > kEntriesAt ? (m_page_sz_bytes - kEntriesAt) / 4 : 0;
    u32 page = 0;
    u32 at = 0;
    if (TablePage(page, at)) {
        // The target finds the entries by their main-area address: entries
        // past the main area would land in the spare (over the code bytes of
        // the 2 KiB table page) where it never reads them.
        const u32 onPage = (m_mainarea_sz_bytes - at) / 4;
        n = onPage < n ? onPage : n;
    }
    return n;
}

void BBMgrSorwickRBA::PutWord(u8* buf, u32 at, u32 v) const {
    if (u64(at) + 4 > m_page_sz_bytes) return;
    const u8 b0 = static_cast<u8>(v), b1 = static_cast<u8>(v >> 8), b2 = static_cast<u8>(v >> 16),
             b3 = static_cast<u8>(v >> 24);
    const u8 order2[4] = {b0, b1, b2, b3};
    const u8 order1[4] = {b2, b3, b0, b1};
    const u8 orderBig[4] = {b3, b2, b1, b0};
    const u8* o = m_data_swap_mode == 2 ? order2 : m_data_swap_mode == 1 ? order1 : orderBig;
    std::memcpy(buf + at, o, 4);
}

// ---- options, selection, buffers ----

void BBMgrSorwickRBA::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_flashapi_p) return;
    FlashProgAPI* api = m_flashapi_p;

    if (!api->SpecialFeatureGet("Sor: Manufactory ID", &m_manufactory_id)) {
        BBMGR_RAISE(ERR_GENERAL, "Missed Special Feature 'Sor: Manufactory ID'");
        return;
    }
    if (!api->SpecialFeatureGet("Sor: Device ID", &m_device_id)) {
        BBMGR_RAISE(ERR_GENERAL, "Missed Special Feature 'Sor: Device ID'");
        return;
    }
    if (!api->SpecialFeatureGet("Sor: Number of Reserved blocks", &m_reserved_blks)) {
        BBMGR_RAISE(ERR_GENERAL, "Missed Special Feature 'Sor: Number of Reserved blocks'");
        return;
    }
    if (m_reserved_blks > m_dev_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "the value of 'Sor: Number of Reserved blocks' is over range!");
        m_reserved_blks = m_dev_blocks;
        return;
    }
    m_next_reserved_blk = m_dev_blocks;
    api->SpecialFeatureGet("Sor: Next Block of Reserved Area", &m_next_reserved_blk);
    m_data_swap_mode = 2;
    api->SpecialFeatureGet("Sor: Data Swap Mode", &m_data_swap_mode);

    u32 v = 0xFFFFFFFFu;
    api->SpecialFeatureGet("Max Error Bits Per Block", &v);
    m_max_err_bits_blk = static_cast<s32>(v);
    char msg[100];
    int len = std::snprintf(msg, sizeof msg, "Only #%d error-bits allowed at maximum per block\n", m_max_err_bits_blk);
    MgrLogMsg(msg, len);
    m_no_err_start = 0;
    m_no_err_blocks = 0;
    api->SpecialFeatureGet("No Error Bits Area: Start Block", &m_no_err_start);
    api->SpecialFeatureGet("No Error Bits Area: Num Blocks", &m_no_err_blocks);
    len = std::snprintf(msg, sizeof msg, "#%d Block(s) from #%d DO NOT allow error-bits\n",
                        static_cast<int>(m_no_err_blocks), static_cast<int>(m_no_err_start));
    MgrLogMsg(msg, len);

    u32 page = 0;
    u32 at = 0;
    // Where the entries start, in main-area bytes: 0x3C00 or 0x1FC00.
    if (TablePage(page, at)) m_table_addr = page * m_mainarea_sz_bytes + at;

    for (u32 b = m_dev_blocks - m_reserved_blks; b < m_dev_blocks; ++b) api->SectorSelectSet(1, b, false);
    // Block 0 carries the header and the table: a job that leaves it out
    // would leave every chip without them.
    if (NumBlocksProgGet() > 0) api->SectorSelectSet(1, 0, true);
    api->SectorSelectUpdate();

    const u32 replBytes = 4u * (m_reserved_blks ? m_reserved_blks : 1u);
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        m_entries[d] = 0;
        HostBufferRelease(api, m_replace_blk_p[d]);
        HostBufferRelease(api, m_table_page_p[d]);
        if (!HostBufferGet(api, m_replace_blk_p[d], replBytes, 0) ||
            !HostBufferGet(api, m_table_page_p[d], m_page_sz_bytes, 0xFF) ||
            !HostBufferGet(api, m_out_page_p[d], m_page_sz_bytes, 0xFF)) {
            BBMGR_RAISE(ERR_GENERAL, "No Enough memory allocated\n");
            return;
        }
    }
    if (!HostBufferGet(api, m_BadBlockInfo_p, m_dev_blocks ? m_dev_blocks : 1u, 0)) {
        BBMGR_RAISE(ERR_ASSERT, "assert failed: m_BadBlockInfo_p");
        return;
    }
}

// ---- replacements and table images ----

int BBMgrSorwickRBA::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    // The replacement list has m_reserved_blks words and the table page
    // holds TableCapacity() entries: a socket needing more cannot be served.
    const u32 capacity = m_reserved_blks < TableCapacity() ? m_reserved_blks : TableCapacity();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        m_entries[d] = 0;
        const u32 n = ListedCount(d);
        if (n > capacity) {
            char msg[100];
            std::snprintf(msg, sizeof msg, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                          static_cast<int>(n), static_cast<int>(SocketNumChange(d + 1)), static_cast<int>(capacity));
            if (!FailSocket(d, msg)) result = 1;
            continue;
        }
        if (!m_replace_blk_p[d] || !m_table_page_p[d]) continue;
        const BadBlkTable* list = m_bad_blk_table[d];
        for (u32 i = 0; i < n; ++i) {
            u32 c = 0;
            for (u32 j = 0; j < n; ++j) c += list[j].bad_blk <= list[i].bad_blk ? 1 : 0;
            m_replace_blk_p[d][i] = m_next_reserved_blk - c;
        }
        m_entries[d] = n;
        // Replacements counted from a next block placed inside the image or
        // past the chip end on a block the image is written to, past the
        // chip, or in a chain that never ends.
        bool holds = true;
        for (u32 i = 0; i < n && holds; ++i) {
            const u32 bad = list[i].bad_blk;
            const u32 end = ChainEnd(d, bad);
            const u32 repl = end == kNoBlock ? m_replace_blk_p[d][i] : end;
            if (end != kNoBlock && reloc::ReplacementHolds(m_flashapi_p, NumBlocksProgGet(), m_dev_blocks, bad, end)) {
                continue;
            }
            if (end == kNoBlock && bad >= NumBlocksProgGet()) continue;
            holds = false;
            char msg[120];
            reloc::ReplacementLine(msg, sizeof msg, bad, repl, SocketNumChange(d + 1));
            if (!FailSocket(d, msg)) result = 1;
        }
        if (holds) BuildTableImage(d);
    }
    return result;
}

void BBMgrSorwickRBA::BuildTableImage(u32 d) {
    u8* t = m_table_page_p[d];
    std::memset(t, 0xFF, m_page_sz_bytes);
    PutWord(t, 68, ((m_device_id & 0xFF) << 8) | (m_manufactory_id & 0xFF));
    PutWord(t, 72, m_mainarea_sz * m_pages_per_blk);
    PutWord(t, 76, m_dev_blocks * m_mainarea_sz * m_pages_per_blk);
    PutWord(t, 104, m_blk_bad_max);
    PutWord(t, 108, m_table_addr & 0x00FFFFFFu);
    PutWord(t, 132, m_mainarea_sz_bytes);
    for (u32 i = 0; i < m_entries[d]; ++i) {
        const u32 e = ((m_bad_blk_table[d][i].bad_blk & 0xFFFF) << 16) | (m_replace_blk_p[d][i] & 0xFFFF);
        PutWord(t, kEntriesAt + 4 * i, e);
    }
}

u32 BBMgrSorwickRBA::ChainEnd(u32 d, u32 blk) const {
    const u32 n = m_entries[d];
    u32 b = blk;
    // Each step follows one entry; more steps than entries is a loop.
    for (u32 steps = 0; steps <= n; ++steps) {
        u32 i = 0;
        while (i < n && m_bad_blk_table[d][i].bad_blk != b) ++i;
        if (i == n) return b;
        if (steps == n) return kNoBlock;
        b = m_replace_blk_p[d][i];
    }
    return b;
}

void BBMgrSorwickRBA::BlockNumTranslate(u32 blk, u32 phys[4], u32 startBlk) {
    (void)startBlk;
    // A socket out of the job is never addressed: its chain stops nobody.
    const u16 active = ActiveDUTMaskGet();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        phys[d] = ChainEnd(d, blk);
        if (phys[d] >= m_dev_blocks && ((active >> d) & 1u)) {
            BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
            return;
        }
    }
}

// ---- pages ----

void BBMgrSorwickRBA::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    mode = DATA_MODE_GANG;
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    u32 tablePage = 0;
    u32 at = 0;
    if (blk != 0 || !TablePage(tablePage, at) || (page != 0 && page != tablePage)) return;

    const u8* image = data[0];
    mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!HostBufferGet(m_flashapi_p, m_out_page_p[d], m_page_sz_bytes, 0xFF)) {
            BBMGR_RAISE(ERR_GENERAL, "No Enough memory allocated\n");
            return;
        }
        ComposePage(d, page, image);
        data[d] = m_out_page_p[d];
    }
}

void BBMgrSorwickRBA::ComposePage(u32 d, u32 page, const u8* image) {
    u8* out = m_out_page_p[d];
    const u8* t = m_table_page_p[d];
    std::memcpy(out, image, m_page_sz_bytes);
    u32 tablePage = 0;
    u32 at = 0;
    TablePage(tablePage, at);
    u32 sector = 0;
    u32 s = m_mainarea_sz_bytes;
    if (page == 0) {
        if (t) {
            std::memcpy(out + 68, t + 68, 12);
            std::memcpy(out + 104, t + 104, 8);
            std::memcpy(out + 132, t + 132, 4);
        }
    } else {
        if (t) std::memcpy(out + at, t + kEntriesAt, 4 * m_entries[d]);
        if (!CodedSector(sector, s)) return;
    }
    // The spare bytes of the code lie inside the page on every geometry
    // with a table page, unless the spare area is shorter than 16 bytes.
    if (u64(s) + 16 > m_page_sz_bytes) return;
    u32 ecc = 0;
    u8 crc = 0;
    SectorCode(out + sector, ecc, crc);
    u8* sp = out + s;
    sp[0] = 0x00;
    sp[1] = sp[2] = sp[3] = crc;
    for (u32 c = 0; c < 3; ++c) {
        for (u32 k = 0; k < 4; ++k) sp[4 + 4 * c + k] = static_cast<u8>(ecc >> (8 * k));
    }
}

void BBMgrSorwickRBA::PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) {
    BadBlockMgr::PageDataGetRead(blk, page, data, window);
}

// ---- table read-back ----

int BBMgrSorwickRBA::BB_InitialHandleBBMark() {
    for (s32& r : m_table_read) r = -1;
    if (m_BadBlockInfo_p) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    return 1;
}

int BBMgrSorwickRBA::BB_TableQueryPage(int i, int& blk, int& page) {
    if (i != 0) return 0;
    blk = 0;
    u32 tablePage = 0;
    u32 at = 0;
    if (TablePage(tablePage, at)) page = static_cast<int>(tablePage);
    return 1;
}

bool BBMgrSorwickRBA::CodedSector(u32& sector, u32& spare) const {
    u32 tablePage = 0;
    if (!TablePage(tablePage, sector)) return false;
    spare = sector == 0 ? m_mainarea_sz_bytes : m_mainarea_sz_bytes + 32;
    return u64(spare) + 16 <= m_page_sz_bytes;
}

bool BBMgrSorwickRBA::TableCoded(const u8* page) const {
    u32 sector = 0;
    u32 s = 0;
    if (!CodedSector(sector, s)) return false;
    u32 ecc = 0;
    u8 crc = 0;
    SectorCode(page + sector, ecc, crc);
    if (page[s] != 0x00 || page[s + 1] != crc) return false;
    for (u32 k = 0; k < 4; ++k) {
        if (page[s + 4 + k] != static_cast<u8>(ecc >> (8 * k))) return false;
    }
    return true;
}

u32 BBMgrSorwickRBA::EntryBadBlock(const u8* entry) const {
    // Where PutWord puts bits 16..31 of the entry (the bad block).
    u8 lo, hi;
    if (m_data_swap_mode == 2) {
        lo = entry[2], hi = entry[3];
    } else if (m_data_swap_mode == 1) {
        lo = entry[0], hi = entry[1];
    } else {
        lo = entry[1], hi = entry[0];
    }
    return lo | (u32(hi) << 8);
}

int BBMgrSorwickRBA::BB_TableAnalyzeResult(int i, u16** data) {
    if (i != 0) return 0;
    const u16 active = ActiveDUTMaskGet();
    u32 tablePage = 0;
    u32 at = 0;
    TablePage(tablePage, at);
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!((active >> d) & 1) || !data || !data[d] || !m_table_page_p[d]) continue;
        u8* t = m_table_page_p[d];
        std::memset(t, 0xFF, m_page_sz_bytes);
        // The bus words high byte first, as the program pass sent the page:
        // the page's bytes in their order on either bus width.
        BBTable_Flexmemcpy(t, reinterpret_cast<u8*>(data[d]), m_page_size + m_spare_sz, 0);
        // A page without its code holds no table (a new chip's is erased):
        // the socket's table stays unread.
        if (!TableCoded(t)) continue;
        // The entries are read from a copy: on 512-byte pages their copies
        // from byte 176 on overlap the entries still to be read.
        u8 entries[4 * kReadBackEntries];
        std::memset(entries, 0xFF, sizeof entries);
        const u32 avail = m_page_sz_bytes > at ? m_page_sz_bytes - at : 0;
        std::memcpy(entries, t + at, avail < sizeof entries ? avail : sizeof entries);
        for (u32 e = 0; e < kReadBackEntries; ++e) {
            const u8* en = entries + 4 * e;
            const u32 b = EntryBadBlock(en);
            if (b == 0xFFFFu) continue;
            if (b < m_dev_blocks && m_BadBlockInfo_p) m_BadBlockInfo_p[b] |= static_cast<u8>(1u << d);
            if (kEntriesAt + 4 * e + 4 <= m_page_sz_bytes) std::memcpy(t + kEntriesAt + 4 * e, en, 4);
        }
        m_table_read[d] = 0;
    }
    return 1;
}

bool BBMgrSorwickRBA::BB_GetBadBlockInfo(u8* info) {
    if (!info || !m_BadBlockInfo_p) return false;
    const u16 active = ActiveDUTMaskGet();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (((active >> d) & 1) && m_table_read[d] == -1) return false;
    }
    std::memcpy(info, m_BadBlockInfo_p, m_dev_blocks);
    return true;
}

int BBMgrSorwickRBA::ErrorBitsAllowedPerSector(int blk) {
    const s64 b = blk;
    return (s64(m_no_err_start) <= b && b < s64(m_no_err_start) + s64(m_no_err_blocks)) ? 0 : -1;
}
