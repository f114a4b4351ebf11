// Skip QuenbyOne: the plain skip layout, with page 15 of logical block 0
// replaced per socket by a bad-block table page (8-bit bus; one byte per
// bus word):
//
//   main  0..3          CE FA AD BA   head magic, high byte first
//         4..7          n, u32 little-endian
//         8..8+4n-1     the listed bad blocks, ascending, u32 little-endian
//         8+4n..+3      AF DE FE CA   tail magic, high byte first
//         rest          0xFF
//   spare               0xFF, except the CRC of the whole main area, u32
//                       little-endian: at spare bytes 1..4 on a 2,048-byte
//                       main area (byte 0 is the factory mark), else at 0..3
//
// The CRC is the non-reflected polynomial 0x04C11DB7 primed with the first
// four bytes complemented and no zero bytes appended: it equals the
// CRC-32/BZIP2 of all bytes but the last four, XORed with those four read
// big-endian. Sockets with more than two bad blocks among blocks 0..3 are
// failed (the boot code needs two of the first four).
#include <cstdio>
#include <cstring>

#include "BadBlockMgr.h"
#include "kernel/ose.h"

class BBMgr_Skip_QuenbyOne : public BadBlockMgr {
public:
    BBMgr_Skip_QuenbyOne(BBMGR_CTOR_PARAMS)
        : BadBlockMgr(BBMGR_CTOR_ARGS),
          m_bb_hi_p{nullptr, nullptr, nullptr, nullptr},
          m_bb_lo_p{nullptr, nullptr, nullptr, nullptr},
          m_bb_list_p{nullptr, nullptr, nullptr, nullptr},
          m_magic_head(0),
          m_magic_tail(0),
          m_table_page_p{nullptr, nullptr, nullptr, nullptr},
          m_bb_count{0, 0, 0, 0} {
        m_bb_mark_offset = m_page_size == 2048 ? 0 : 5;
    }
    ~BBMgr_Skip_QuenbyOne() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Skip_QuenbyOne)

    void Initialize() override;
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // Base checks, then MapBlocks whatever they answered; the base's answer.
    int BadBlocksReadNotify() override;

    // Copies every socket's list into the table lists, failing the sockets
    // with too many early bad blocks or a list the page cannot hold.
    void MapBlocks();
    static void crc32_init();
    static u32 calc_crc(u8* buf, int len);

private:
    static constexpr u32 kTablePage = 15;
    static constexpr u32 kEarlyBlocks = 4;
    static constexpr u32 kEarlyBadMax = 2;

    // Entries a list can hold, and the bytes of one table page buffer.
    u32 ListEntries() const { return m_dev_blocks + 1; }
    u32 PageBufBytes() const;
    // Entries that fit between the magic words of the main area.
    u32 PageRoom() const { return m_page_size >= 12 ? (m_page_size - 12) / 4 : 0; }
    void* HostAlloc(u32 bytes, const char* what);
    void BuildTablePage(u32 d);

    u8* m_bb_hi_p[MAX_SOCKET_NUM];
    u8* m_bb_lo_p[MAX_SOCKET_NUM];
    u32* m_bb_list_p[MAX_SOCKET_NUM];
    u32 m_magic_head;
    u32 m_magic_tail;
    u8* m_table_page_p[MAX_SOCKET_NUM];
    u32 m_bb_count[MAX_SOCKET_NUM];

    static u32 crctab[256];
};

BBMGR_REGISTER_SCHEME(0x27, "Skip QuenbyOne", "BBMgr_Skip_QuenbyOne", &BBMgr_Skip_QuenbyOne::Construct)

u32 BBMgr_Skip_QuenbyOne::crctab[256];

namespace {

void PutBE32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v >> 24);
    p[1] = static_cast<u8>(v >> 16);
    p[2] = static_cast<u8>(v >> 8);
    p[3] = static_cast<u8>(v);
}

void PutLE32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v >> 16);
    p[3] = static_cast<u8>(v >> 24);
}

}  // namespace

BBMgr_Skip_QuenbyOne::~BBMgr_Skip_QuenbyOne() {
    dbgprintf("BBMgr_Skip_QuenbyOne: dtor\n");
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        m_bb_count[d] = 0;
        void* bufs[] = {m_table_page_p[d], m_bb_list_p[d], m_bb_hi_p[d], m_bb_lo_p[d]};
        for (void* b : bufs) {
            if (b && m_flashapi_p) m_flashapi_p->MemFree(b);
        }
        m_table_page_p[d] = nullptr;
        m_bb_list_p[d] = nullptr;
        m_bb_hi_p[d] = nullptr;
        m_bb_lo_p[d] = nullptr;
    }
}

// The engine moves m_page_sz_bytes of every page it is given; on a 16-bit
// bus that is more than the page's word count, so the buffer covers both.
u32 BBMgr_Skip_QuenbyOne::PageBufBytes() const {
    const u32 words = m_page_size + m_spare_sz;
    return words > m_page_sz_bytes ? words : m_page_sz_bytes;
}

void* BBMgr_Skip_QuenbyOne::HostAlloc(u32 bytes, const char* what) {
    void* p = m_flashapi_p ? m_flashapi_p->MemAlloc(bytes) : nullptr;
    if (!p) {
        char msg[100];
        std::snprintf(msg, sizeof msg, "No enough memory %s", what);
        BBMGR_RAISE(ERR_GENERAL, msg);
    }
    return p;
}

void BBMgr_Skip_QuenbyOne::Initialize() {
    m_magic_head = 0xCEFAADBAu;
    m_magic_tail = 0xAFDEFECAu;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        m_bb_count[d] = 0;
        if (!m_table_page_p[d]) m_table_page_p[d] = static_cast<u8*>(HostAlloc(PageBufBytes(), "m_table_page_p"));
        if (!m_bb_list_p[d]) m_bb_list_p[d] = static_cast<u32*>(HostAlloc(ListEntries() * 4, "m_bb_list_p"));
        if (!m_bb_hi_p[d]) m_bb_hi_p[d] = static_cast<u8*>(HostAlloc(ListEntries(), "m_bb_hi_p"));
        if (!m_bb_lo_p[d]) m_bb_lo_p[d] = static_cast<u8*>(HostAlloc(ListEntries(), "m_bb_lo_p"));
        if (!m_table_page_p[d] || !m_bb_list_p[d] || !m_bb_hi_p[d] || !m_bb_lo_p[d]) return;
        std::memset(m_table_page_p[d], 0xFF, PageBufBytes());
        std::memset(m_bb_list_p[d], 0xFF, ListEntries() * 4);
        std::memset(m_bb_hi_p[d], 0, ListEntries());
        std::memset(m_bb_lo_p[d], 0, ListEntries());
    }
    BadBlockMgr::Initialize();
}

void BBMgr_Skip_QuenbyOne::BlockNumTranslate(u32 blk, u32 phys[4]) {
    bool beyond = false;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const u64 p = SkipTranslate(d, blk, 0);
        phys[d] = p > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(p);
        if (p >= m_dev_blocks) beyond = true;
    }
    if (beyond) BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
}

u32 BBMgr_Skip_QuenbyOne::NumBlocksProgGet() { return SkipRoom(); }

void BBMgr_Skip_QuenbyOne::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    if (blk != 0 || page != kTablePage) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, window);
        return;
    }
    if (NumBlocksProgGet() == 0 || page >= m_pages_per_blk) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) BuildTablePage(d);
    mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_table_page_p[d];
}

void BBMgr_Skip_QuenbyOne::BuildTablePage(u32 d) {
    u8* page = m_table_page_p[d];
    if (!page) return;
    std::memset(page, 0xFF, PageBufBytes());
    if (m_page_size < 12) return;
    const u32 n = m_bb_count[d] < PageRoom() ? m_bb_count[d] : PageRoom();
    PutBE32(page, m_magic_head);
    PutLE32(page + 4, n);
    for (u32 j = 0; j < n; ++j) PutLE32(page + 8 + 4 * j, m_bb_list_p[d][j]);
    PutBE32(page + 8 + 4 * n, m_magic_tail);

    crc32_init();
    const u32 crc = calc_crc(page, static_cast<int>(m_page_size));
    const u32 at = m_bb_mark_offset == 0 ? m_page_size + 1 : (m_page_size & ~3u);
    if (u64(at) + 4 <= u64(m_page_size) + m_spare_sz) PutLE32(page + at, crc);
}

int BBMgr_Skip_QuenbyOne::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    MapBlocks();
    return result;
}

void BBMgr_Skip_QuenbyOne::MapBlocks() {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!m_bb_list_p[d] || !m_bb_hi_p[d] || !m_bb_lo_p[d]) continue;
        u32 cnt = ListedCount(d);
        if (cnt > ListEntries()) cnt = ListEntries();
        const BadBlkTable* list = m_bad_blk_table[d];
        char msg[100];

        u32 early = 0;
        u32 j = 0;
        u32 good = 0;
        for (u32 p = 0; good < m_dev_blocks && j < cnt; ++p) {
            if (list[j].bad_blk != p) {
                ++good;
                continue;
            }
            if (p < kEarlyBlocks && ++early > kEarlyBadMax) {
                std::snprintf(msg, sizeof msg, "Too many early bad blocks on Skt%u", SocketNumChange(d + 1));
                FailSocket(d, msg);
            }
            m_bb_lo_p[d][j] = static_cast<u8>(p);
            m_bb_hi_p[d][j] = static_cast<u8>(p >> 8);
            ++j;
        }
        for (u32 i = 0; i < cnt; ++i) m_bb_list_p[d][i] = u32(m_bb_hi_p[d][i]) << 8 | m_bb_lo_p[d][i];
        m_bb_count[d] = cnt;

        // Blocks left out of the table would be taken for good by the
        // software that reads it.
        if (cnt > PageRoom()) {
            std::snprintf(msg, sizeof msg, "Bad block table does not fit into one page on Skt%u",
                          SocketNumChange(d + 1));
            FailSocket(d, msg);
        }
    }
}

void BBMgr_Skip_QuenbyOne::crc32_init() {
    for (u32 i = 0; i < 256; ++i) {
        u32 c = i << 24;
        for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        crctab[i] = c;
    }
}

u32 BBMgr_Skip_QuenbyOne::calc_crc(u8* buf, int len) {
    if (!buf || len <= 0) return 0;
    u32 r = 0;
    for (int i = 0; i < 4; ++i) r = r << 8 | (i < len ? buf[i] : 0);
    r = ~r;
    for (int i = 4; i < len; ++i) r = ((r << 8) | buf[i]) ^ crctab[r >> 24];
    return ~r;
}
