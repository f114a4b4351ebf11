// BBMgr_QMP_spBBM: the QMP partition layout for chips whose bad blocks are
// marked in the main area of some pages of the block. The engine's page
// check asks, per block, for m_bbm_pages pages from m_bbm_page on and
// compares m_bbm_bytes bytes from main-area bus word m_bbm_location with
// erased data; a socket on which any of them differs gets the block's bit in
// m_BBTable (bit d = DUT index d), which the engine takes as its bad-block
// info. Nothing is written on the chip.
#include <cstdio>
#include <new>

#include "kernel/ose.h"
#include "schemes/mpf/BBMgr_QualcommMPF.h"

class BBMgr_QMP_spBBM : public BBMgr_QualcommMPF {
public:
    BBMgr_QMP_spBBM(BBMGR_CTOR_PARAMS);
    ~BBMgr_QMP_spBBM() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_QMP_spBBM)

    void Initialize() override;
    int BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_InitialHandleBBMark() override;
    int BB_MarkQueryPage(int j, int blk, int& page, u16* cmpData, u16* cmpMask) override;
    // The DUTs whose mark bytes were not erased; never stops the scan.
    int BB_MarkAnalyzePageResult(int j, int blk, u16* result) override;
    int BB_MarkGetNumPages(int blk) override {
        (void)blk;
        return m_bbm_pages;
    }
    bool BB_GetBadBlockInfo(u8* info) override;

private:
    // Main-area bus word of mark byte k: one per byte on an 8-bit bus, one
    // per two bytes on a 16-bit bus.
    u32 MarkWord(u32 k) const { return m_bbm_location + (m_dev_word_size == 2 ? k / 2 : k); }
    // Steps through the mark bytes a word at a time.
    u32 MarkStep() const { return m_dev_word_size == 2 ? 2 : 1; }
    bool WidthSupported();

    u8* m_BBTable;
    u16 m_bbm_page;
    u16 m_bbm_pages;
    u16 m_bbm_location;
    u16 m_bbm_bytes;
};

BBMGR_REGISTER_SCHEME(0xDB, "QMP with Special BB Mark", "BBMgr_QMPwithSpecialBBM", &BBMgr_QMP_spBBM::Construct)

BBMgr_QMP_spBBM::BBMgr_QMP_spBBM(BBMGR_CTOR_PARAMS)
    : BBMgr_QualcommMPF(BBMGR_CTOR_ARGS),
      m_BBTable(nullptr),
      m_bbm_page(0),
      m_bbm_pages(2),
      m_bbm_location(0),
      m_bbm_bytes(static_cast<u16>(m_dev_word_size)) {
    dbgprintf("BBMgr_QMP_spBBM construct\n");
}

BBMgr_QMP_spBBM::~BBMgr_QMP_spBBM() {
    dbgprintf("BBMgr_QMP_spBBM Destruct()\n");
    delete[] m_BBTable;
    m_BBTable = nullptr;
}

void BBMgr_QMP_spBBM::Initialize() {
    dbgprintf("BBMgr_QMP_spBBM Initialize()\n");
    BBMgr_QualcommMPF::Initialize();
    if (!m_BBTable) {
        m_BBTable = new (std::nothrow) u8[m_dev_blocks ? m_dev_blocks : 1]();
        if (!m_BBTable) {
            BBMGR_RAISE(ERR_GENERAL, "Not Enough Available Memory., NULL == m_BBTable\n");
            return;
        }
    }

    // A value outside its bound keeps the default; each bound depends on the
    // value taken just before it.
    m_bbm_page = 0;
    m_bbm_pages = 2;
    m_bbm_location = 0;
    m_bbm_bytes = static_cast<u16>(m_dev_word_size);
    auto take = [this](const char* name, u32 bound, bool inclusive, u16& member) {
        u32 v = 0;
        if (m_flashapi_p && m_flashapi_p->SpecialFeatureGet(name, &v) && (inclusive ? v <= bound : v < bound)) {
            member = static_cast<u16>(v);
        }
    };
    take("BBM location Page within Block", m_pages_per_blk, false, m_bbm_page);
    const u32 pagesLeft = m_pages_per_blk > m_bbm_page ? m_pages_per_blk - m_bbm_page : 0;
    take("BBM location Pages", pagesLeft, true, m_bbm_pages);
    // The default of two pages must not reach past the block's last page.
    if (m_bbm_pages > pagesLeft) m_bbm_pages = static_cast<u16>(pagesLeft);
    take("BBM location in Main Area", m_mainarea_sz, false, m_bbm_location);
    const u32 bytesLeft = (m_mainarea_sz > m_bbm_location ? m_mainarea_sz - m_bbm_location : 0) * m_dev_word_size;
    take("BBM bytes in Main Area", bytesLeft, true, m_bbm_bytes);
    if (m_bbm_bytes > bytesLeft) m_bbm_bytes = static_cast<u16>(bytesLeft);

    if (!m_flashapi_p) return;
    char line[120];
    m_flashapi_p->EventLogPost("If use the BBM specified BBM detection, then:\n");
    std::snprintf(line, sizeof line,
                  "BB location in Main Area: #%d(byte or word, depends on device, 0 based), takes #%d bytes\n",
                  static_cast<int>(m_bbm_location), static_cast<int>(m_bbm_bytes));
    m_flashapi_p->EventLogPost(line);
    std::snprintf(line, sizeof line, "In page #%d to #%d, (0 based) of each block\n", static_cast<int>(m_bbm_page),
                  static_cast<int>(m_bbm_page) + static_cast<int>(m_bbm_pages) - 1);
    m_flashapi_p->EventLogPost(line);
    m_flashapi_p->EventLogPost("----------------------------------------------\n");
}

bool BBMgr_QMP_spBBM::WidthSupported() {
    if (m_dev_word_size == 1 || m_dev_word_size == 2) return true;
    BBMGR_RAISE(ERR_GENERAL, "DEVICE WIDTH not supported!\n");
    return false;
}

int BBMgr_QMP_spBBM::BB_InitialHandleBBMark() {
    if (m_BBTable) {
        for (u32 b = 0; b < m_dev_blocks; ++b) m_BBTable[b] = 0;
    }
    return 1;
}

int BBMgr_QMP_spBBM::BB_MarkQueryPage(int j, int blk, int& page, u16* cmpData, u16* cmpMask) {
    (void)blk;
    page = static_cast<int>(m_bbm_page) + j;
    for (u32 w = 0; w < m_mainarea_sz; ++w) {
        cmpData[w] = 0xFFFF;
        cmpMask[w] = 0xFFFF;
    }
    if (!WidthSupported()) return 1;
    for (u32 k = 0; k < m_bbm_bytes; k += MarkStep()) {
        const u32 w = MarkWord(k);
        if (w >= m_mainarea_sz) break;
        // On a 16-bit bus an odd last byte is the low byte of its word.
        const bool lowOnly = m_dev_word_size == 1 || k + 1 == m_bbm_bytes;
        cmpMask[w] = lowOnly ? 0xFF00 : 0x0000;
    }
    return 1;
}

int BBMgr_QMP_spBBM::BB_MarkAnalyzePageResult(int j, int blk, u16* result) {
    (void)j;
    if (!WidthSupported()) return 0;
    u16 seen = 0;
    for (u32 k = 0; k < m_bbm_bytes; k += MarkStep()) {
        const u32 w = MarkWord(k);
        if (w >= m_mainarea_sz) break;
        seen = static_cast<u16>(seen | result[w]);
    }
    const u8 duts = static_cast<u8>(seen & 0x0F);
    if (m_BBTable && blk >= 0 && static_cast<u32>(blk) < m_dev_blocks) {
        m_BBTable[blk] = static_cast<u8>(m_BBTable[blk] | duts);
    }
    return duts;
}

bool BBMgr_QMP_spBBM::BB_GetBadBlockInfo(u8* info) {
    if (!m_BBTable || !info) return false;
    for (u32 b = 0; b < m_dev_blocks; ++b) info[b] = m_BBTable[b];
    return true;
}
