// BBMgr_Skip_BBT: block 0 of every chip holds a per-socket translation
// table; the image goes onto the good blocks after it, and the image's last
// program block (N - 1) is replaced by the table.
//
// Translation table of a socket, E = device blocks - bad-block limit,
// u16 entries, high byte first:
//
//   entry 0        00 00
//   entry 1 + j    physical block of logical block j on the socket (low 16
//                  bits), j = 0 .. E - 1: 0 for the table block, the skip
//                  position of j + 1 otherwise, FF FF where that position
//                  lies beyond the chip
//
// Table block pages (block 0), K = main-area bytes / 2 entries per page:
//
//   page p         entries p*K .. p*K + K - 1 from byte 0 of the main area;
//                  every byte after entry E, and the spare area, FF
//   (one page for this chip: 1,005 entries in bytes 0..2009)
#include "kernel/ose.h"
#include "schemes/skip/BBMgr_Skip.h"
#include "schemes/shared/HostBuffer.h"

class BBMgr_Skip_BBT : public BBMgr_Skip {
public:
    using BBMgr_Skip::BlockNumTranslate;

    BBMgr_Skip_BBT(BBMGR_CTOR_PARAMS);
    ~BBMgr_Skip_BBT() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Skip_BBT)

    // Base Initialize, "Special partition end block" (blocks from it to the
    // chip's end leave the selection, the table block joins it), then the
    // tables and pages. Raises 553 when the table does not fit into one
    // block or memory is short.
    void Initialize() override;
    // The table block: each socket's own table page; any other block the
    // image (40 outside the image or the window).
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The base checks, then the four tables; answers the base's answer.
    int BadBlocksReadNotify() override;
    // 43. The table block (N - 1): block 0 on every socket; any other block:
    // the skip position of blk + 1 from startBlk (40 beyond the chip).
    void BlockNumTranslate(u32 blk, u32 phys[4], u32 startBlk) override;

    // Fills the four tables from the lists; always true.
    bool mapblock();

protected:
    u16 m_part_end_blk;
    u16* m_bbt_p[MAX_SOCKET_NUM];
    u32 m_bbt_entries;

private:
    bool IsTableBlock(u32 blk) { return blk + 1 == NumBlocksProgGet(); }
    void BuildTablePage(u32 d, u32 page);

    // The table pages being programmed, one per socket.
    u8* m_page_p[MAX_SOCKET_NUM];
};

BBMGR_REGISTER_SCHEME(0xF7, "Skip BBT", "BBMgr_Skip_BBT", &BBMgr_Skip_BBT::Construct)

BBMgr_Skip_BBT::BBMgr_Skip_BBT(BBMGR_CTOR_PARAMS)
    : BBMgr_Skip(BBMGR_CTOR_ARGS),
      m_part_end_blk(static_cast<u16>(m_dev_blocks)),
      m_bbt_p{nullptr, nullptr, nullptr, nullptr},
      m_bbt_entries(0),
      m_page_p{nullptr, nullptr, nullptr, nullptr} {}

BBMgr_Skip_BBT::~BBMgr_Skip_BBT() {
    HostBuffersRelease(m_flashapi_p, m_bbt_p);
    HostBuffersRelease(m_flashapi_p, m_page_p);
}

void BBMgr_Skip_BBT::Initialize() {
    BadBlockMgr::Initialize();
    m_bbt_entries = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;

    u32 value = 0;
    if (m_flashapi_p && m_flashapi_p->SpecialFeatureGet("Special partition end block", &value)) {
        m_part_end_blk = static_cast<u16>(value);
    }
    // The whole table must fit into the pages of block 0: pages beyond the
    // block are never asked for, and the entries on them would be lost.
    const u32 perPage = m_mainarea_sz_bytes / 2;
    if (perPage == 0 || (u64(m_bbt_entries) + perPage) / perPage > m_pages_per_blk) {
        BBMGR_RAISE(ERR_GENERAL, "BBT does not fit into one block.");
        return;
    }
    if (m_flashapi_p) {
        for (u32 b = m_part_end_blk; b < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(1, b, false);
        const u32 n = NumBlocksProgGet();
        if (n > 0) m_flashapi_p->SectorSelectSet(1, n - 1, true);
        m_flashapi_p->SectorSelectUpdate();
    }

    if (!HostBuffersGet(m_flashapi_p, m_bbt_p, 2 * m_bbt_entries + 2, 0xFF) ||
        !HostBuffersGet(m_flashapi_p, m_page_p, m_page_sz_bytes, 0xFF)) {
        BBMGR_RAISE(ERR_GENERAL, "Allocation of BBT Failed.");
        return;
    }
    // Defined tables before the first power-up as well.
    mapblock();
}

void BBMgr_Skip_BBT::BlockNumTranslate(u32 blk, u32 phys[4], u32 startBlk) {
    if (IsTableBlock(blk)) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = 0;
        return;
    }
    BBMgr_Skip::BlockNumTranslate(blk + 1, phys, startBlk);
}

bool BBMgr_Skip_BBT::mapblock() {
    const u32 n = NumBlocksProgGet();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u16* t = m_bbt_p[d];
        if (!t) continue;
        t[0] = 0;
        // Entries beyond the image (j >= N) are written too. On a socket
        // with as many bad blocks as the limit the last of them has no block
        // on the chip; it is marked unmapped rather than ending the power-up
        // of every socket.
        for (u32 j = 0; j < m_bbt_entries; ++j) {
            u64 p = 0;
            if (j + 1 != n) p = SkipTranslate(d, j + 1, 0);
            t[1 + j] = p < m_dev_blocks ? static_cast<u16>(p) : 0xFFFFu;
        }
    }
    return true;
}

int BBMgr_Skip_BBT::BadBlocksReadNotify() {
    const int answer = BadBlockMgr::BadBlocksReadNotify();
    if (!mapblock()) dbgprintf("BBMgr_Skip_BBT::mapblock() failed!\n");
    return answer;
}

void BBMgr_Skip_BBT::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    if (!IsTableBlock(blk) || !m_page_p[MAX_SOCKET_NUM - 1] || !m_bbt_p[MAX_SOCKET_NUM - 1]) return;
    mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        BuildTablePage(d, page);
        data[d] = m_page_p[d];
    }
}

void BBMgr_Skip_BBT::BuildTablePage(u32 d, u32 page) {
    u8* p = m_page_p[d];
    for (u32 i = 0; i < m_page_sz_bytes; ++i) p[i] = 0xFF;
    const u32 perPage = m_mainarea_sz_bytes / 2;
    const u64 first = u64(page) * perPage;
    for (u32 i = 0; i < perPage && first + i <= m_bbt_entries; ++i) {
        const u16 e = m_bbt_p[d][first + i];
        p[2 * i] = static_cast<u8>(e >> 8);
        p[2 * i + 1] = static_cast<u8>(e);
    }
}
