// BBMgr_MTK6516: the skip layout of the MediaTek 6516 Android writer, with
// one more logical block, the mark block, written into the last block of
// every chip (bad or not).
//
// Mark block, P pages per block:
//
//   pages 0, 1, P-4, P-2   MARK page: bytes 0..40 "RE-MARK BAD BLOCK
//                          MECHANISM IS ENABLED!!" and 00; 00 at main area +
//                          2 * mark position (spare byte 48 by default); FF
//                          everywhere else. On a 16-bit bus bytes 0..41 are
//                          swapped in pairs.
//   page P-1               the socket's listed bad blocks, u32 big-endian
//                          from byte 0, then 00 to the end of the page (the
//                          image's page until the first power-up)
//   other pages            FF
//
// Erase goes through the scheme's translation, so the mark block is erased
// where it is written.
#include <cstdio>
#include <cstring>

#include "kernel/ose.h"
#include "schemes/skip/BBMgr_Skip.h"
#include "schemes/shared/HostBuffer.h"

class BBMgr_MTK6516 : public BBMgr_Skip {
public:
    using BBMgr_Skip::BlockNumTranslate;

    BBMgr_MTK6516(BBMGR_CTOR_PARAMS);
    ~BBMgr_MTK6516() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_MTK6516)

    // Base Initialize, "BB: mark position", the pages, and the mark block
    // put into the selection. Raises 553 for a mark position beyond the page,
    // a page too small for the mark text, or memory that is short.
    void Initialize() override;
    // min(image, device - limit) + 1: the image and the mark block.
    u32 NumBlocksProgGet() override;
    // Reads and verifies include the mark block.
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // The mark block's pages of the table above; any other block the image
    // (40 outside the image or the window).
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The base checks, then every socket whose last image block would land
    // on the mark block is failed as well. Nonzero when no socket is left.
    int BadBlocksReadNotify() override;
    bool NeedBBMStyleErase() override { return true; }

    // 43. The mark block: the chip's last block on every socket; any other
    // block: the skip translation from startBlk (40 beyond the chip).
    void BlockNumTranslate(u32 blk, u32 phys[4], u32 startBlk) override;
    // 44. Exchanges the bytes of each pair (i, i + 1) with i < len; buf must
    // hold the pair's second byte too.
    virtual void SwapBuff(u8* buf, u32 len);

    static const char MARK[41];

protected:
    u16 m_mark_blk;
    u8 m_bSetBBTable;
    u32 m_markpos;
    u8* m_table_page_p[MAX_SOCKET_NUM];

private:
    static constexpr u32 kDefaultMarkPos = 24;

    bool IsMarkBlock(u32 blk) { return blk + 1 == NumBlocksProgGet(); }
    void BuildBadListPage(u32 d);

    // Pages that are the same on every socket.
    u8* m_mark_page_p;
    u8* m_erased_page_p;
};

BBMGR_REGISTER_SCHEME(0xEE, "MTK Android Nand Writer 6516", "BBMgr_MTK_Android_NAND_6516", &BBMgr_MTK6516::Construct)

const char BBMgr_MTK6516::MARK[41] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";

BBMgr_MTK6516::BBMgr_MTK6516(BBMGR_CTOR_PARAMS)
    : BBMgr_Skip(BBMGR_CTOR_ARGS),
      m_mark_blk(0),
      m_bSetBBTable(0),
      m_markpos(kDefaultMarkPos),
      m_table_page_p{nullptr, nullptr, nullptr, nullptr},
      m_mark_page_p(nullptr),
      m_erased_page_p(nullptr) {}

BBMgr_MTK6516::~BBMgr_MTK6516() {
    HostBuffersRelease(m_flashapi_p, m_table_page_p);
    HostBufferRelease(m_flashapi_p, m_mark_page_p);
    HostBufferRelease(m_flashapi_p, m_erased_page_p);
    dbgprintf("BBMgr_MTK6516: dtor\n");
}

void BBMgr_MTK6516::Initialize() {
    BadBlockMgr::Initialize();
    u32 value = 0;
    if (m_flashapi_p && m_flashapi_p->SpecialFeatureGet("BB: mark position", &value) && value != 0x0FFFFFFFu) {
        m_markpos = value;
    }
    // The mark text and its swapped pair, and the zero mark byte, must lie
    // inside the page.
    if (m_page_sz_bytes < sizeof MARK + 1) {
        BBMGR_RAISE(ERR_GENERAL, "Page too small for the MTK6516 mark page.");
        return;
    }
    if (u64(m_mainarea_sz_bytes) + 2 * u64(m_markpos) >= m_page_sz_bytes) {
        BBMGR_RAISE(ERR_GENERAL, "Invalid setting for \"BB: mark position\"");
        return;
    }
    if (!HostBuffersGet(m_flashapi_p, m_table_page_p, m_page_sz_bytes, 0x00) ||
        !HostBufferGet(m_flashapi_p, m_mark_page_p, m_page_sz_bytes, 0xFF) ||
        !HostBufferGet(m_flashapi_p, m_erased_page_p, m_page_sz_bytes, 0xFF)) {
        BBMGR_RAISE(ERR_GENERAL, "Allocation of MTK6516 pages Failed.");
        return;
    }
    // The mark page never changes within a job: built once here.
    std::memset(m_mark_page_p, 0xFF, m_page_sz_bytes);
    std::memcpy(m_mark_page_p, MARK, sizeof MARK);
    m_mark_page_p[m_mainarea_sz_bytes + 2 * m_markpos] = 0x00;
    if (m_dev_word_size == 2) SwapBuff(m_mark_page_p, sizeof MARK);

    const u32 n = NumBlocksProgGet();
    m_mark_blk = static_cast<u16>(n - 1);
    m_flashapi_p->SectorSelectSet(1, n - 1, true);
    m_flashapi_p->SectorSelectUpdate();
    dbgprintf("BBMgr_MTK6516::Initialize\n");
}

u32 BBMgr_MTK6516::NumBlocksProgGet() { return BBMgr_Skip::NumBlocksProgGet() + 1; }

void BBMgr_MTK6516::BlockNumTranslate(u32 blk, u32 phys[4], u32 startBlk) {
    if (IsMarkBlock(blk)) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = m_dev_blocks - 1;
        return;
    }
    BBMgr_Skip::BlockNumTranslate(blk, phys, startBlk);
}

void BBMgr_MTK6516::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    const u32 last = m_pages_per_blk - 1;
    // Until the first power-up there is no list: the last page is the image's.
    if (!IsMarkBlock(blk) || (page == last && !m_bSetBBTable) || !m_erased_page_p) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, window);
        return;
    }
    // The mark block's own pages need no image behind them, so the block may
    // lie beyond the image and the window.
    if (page >= m_pages_per_blk) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    if (page == last) {
        mode = DATA_MODE_PER_DUT;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            BuildBadListPage(d);
            data[d] = m_table_page_p[d];
        }
        return;
    }
    const bool marked = page == 0 || page == 1 || page + 4 == m_pages_per_blk || page + 2 == m_pages_per_blk;
    mode = DATA_MODE_GANG;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = marked ? m_mark_page_p : m_erased_page_p;
}

void BBMgr_MTK6516::BuildBadListPage(u32 d) {
    u8* p = m_table_page_p[d];
    std::memset(p, 0x00, m_page_sz_bytes);
    const u32 listed = ListedCount(d);
    const u32 n = listed < m_page_sz_bytes / 4 ? listed : m_page_sz_bytes / 4;
    for (u32 j = 0; j < n; ++j) {
        const u32 b = m_bad_blk_table[d][j].bad_blk;
        for (u32 i = 0; i < 4; ++i) p[4 * j + i] = static_cast<u8>(b >> (24 - 8 * i));
    }
}

int BBMgr_MTK6516::BadBlocksReadNotify() {
    m_bSetBBTable = 0;
    int answer = BadBlockMgr::BadBlocksReadNotify();
    dbgprintf("MARK = %s\n", MARK);

    // A socket with as many bad blocks as the limit, none of them in the
    // last block, has its last image block in the last block: image and mark
    // block would be programmed into the same block.
    const u32 n = NumBlocksProgGet();
    if (n >= 2 && answer == 0) {
        const u16 active = ActiveDUTMaskGet();
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (!((active >> d) & 1u) || SkipTranslate(d, n - 2, 0) + 1 < m_dev_blocks) continue;
            char msg[100];
            std::snprintf(msg, sizeof msg, "Mark block would overwrite the image on Skt%u", SocketNumChange(d + 1));
            if (!FailSocket(d, msg)) answer = 1;
        }
    }
    m_bSetBBTable = 1;
    dbgprintf("m_bSetBBTable = %d\n", m_bSetBBTable);
    return answer;
}

void BBMgr_MTK6516::SwapBuff(u8* buf, u32 len) {
    for (u32 i = 0; i < len; i += 2) {
        const u8 t = buf[i];
        buf[i] = buf[i + 1];
        buf[i + 1] = t;
    }
}
