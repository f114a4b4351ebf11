// BBMgr_ReadBack: reads a chosen range of chip blocks 1:1 into the image,
// in place or moved down to the image's start, for master-load and read
// jobs. Pages of listed bad blocks can be left out of the image, and the
// bad-block marks can be checked through a one-code mark table whose place
// and code the job gives. In a program job it programs exactly the pages a
// read job stores. It fails no socket after the scan.
#include <cstdio>
#include <string>

#include "kernel/ose.h"
#include "BadBlockMgr.h"

class BBMgr_ReadBack : public BadBlockMgr {
public:
    BBMgr_ReadBack(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {}
    ~BBMgr_ReadBack() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_ReadBack)

    void Initialize() override;
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    // The read range's length when moving, else the image on the chip.
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // Gang mode with the page PageDataGetRead gives (null included).
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The image page of blk, or null outside the read range or, unless bad
    // blocks are read, on a block listed bad on any socket. Raises 40 for a
    // page outside the image or the window.
    void PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) override;
    // Reads every chip as it is: no socket is failed for its bad blocks.
    int BadBlocksReadNotify() override { return 0; }
    bool HasSpecialBBmark() override { return !m_default_mark; }
    u16* GetSpecialBBmark() override { return m_special_mark_p; }

private:
    void Post(const char* text) const {
        if (m_flashapi_p) m_flashapi_p->EventLogPost(text);
    }
    void ReleaseMarkTable();
    // The chip block that image block blk reads.
    u64 ChipBlock(u32 blk) const { return u64(blk) + (m_move_read ? m_read_from : 0); }
    // true = DUT index d lists chip block b as bad.
    bool Listed(u32 d, u64 b) const;

    bool m_read_bad = false;
    bool m_move_read = false;
    u32 m_read_from = 0;
    u32 m_read_total = 0;
    bool m_default_mark = true;
    u16* m_special_mark_p = nullptr;
};

BBMGR_REGISTER_SCHEME(0x8C, "BBM_ReadBack", "BBMgr_ReadBack", &BBMgr_ReadBack::Construct)

BBMgr_ReadBack::~BBMgr_ReadBack() {
    dbgprintf("BBMgr_ReadBack: dtor\n");
    ReleaseMarkTable();
}

void BBMgr_ReadBack::ReleaseMarkTable() {
    if (m_special_mark_p && m_flashapi_p) m_flashapi_p->MemFree(m_special_mark_p);
    m_special_mark_p = nullptr;
}

void BBMgr_ReadBack::Initialize() {
    const std::string bang(58, '!');
    Post("BBMgr_ReadBack::Initialize()\n");
    Post(("\n" + bang + "\n").c_str());
    Post("This BBM can only be used for 'Load Master' or 'Read Job'\n");
    Post("If you machine get dead while read or verify, Please ask Velmora Algo Engineer\n");
    Post("wether the algo had handled the NULL return of data_p of PageDataGet() and PageDataGetRead() properly\n");
    Post("\nAnd, it's prefered to close the 'partial download' feature\n");
    Post((bang + "\n\n").c_str());

    BadBlockMgr::Initialize();

    const u32 chip = m_dev_blocks;
    const u32 image = m_image_blocks;
    const u32 both = chip < image ? chip : image;
    // A table of an earlier Initialize on this object goes first.
    ReleaseMarkTable();
    m_read_bad = false;
    m_move_read = false;
    m_read_from = 0;
    m_read_total = both;
    m_default_mark = true;

    u32 v = 0;
    if (m_flashapi_p && m_flashapi_p->SpecialFeatureGet("BBM RB: Read Bad Blocks", &v)) m_read_bad = v != 0;
    if (m_flashapi_p && m_flashapi_p->SpecialFeatureGet("BBM RB: Move Read Blocks", &v)) m_move_read = v != 0;
    if (m_flashapi_p && m_flashapi_p->SpecialFeatureGet("BBM RB: Read Chip Blocks From", &v)) {
        m_read_from = v < (m_move_read ? chip : m_read_total) ? v : 0;
    }
    // Out-of-range values are corrected, as the closing line warns; sums in
    // 64 bits so that a huge count cannot wrap into the range.
    const u64 from = m_read_from;
    if (m_flashapi_p && m_flashapi_p->SpecialFeatureGet("BBM RB: Total Read Blocks", &v)) {
        if (m_move_read) {
            m_read_total = v != 0 && v <= image && from + v <= chip ? v : chip - m_read_from;
        } else {
            m_read_total = v != 0 && from + v <= m_read_total ? v : m_read_total - m_read_from;
        }
    }
    if (m_move_read) {
        // Moved, the range stays inside the chip and the image.
        if (m_read_total > chip - m_read_from) m_read_total = chip - m_read_from;
        if (m_read_total > image) m_read_total = image;
    }

    u32 style = 0;
    if (m_flashapi_p && m_flashapi_p->SpecialFeatureGet("BBM RB: BB Mark Style", &style) && style != 0) {
        u32 at = 0;
        if (!m_flashapi_p->SpecialFeatureGet("BBM RB: BB Mark Location", &at)) {
            BBMGR_RAISE(ERR_GENERAL, "'BBM RB: BB Mark Location' missed");
            return;
        }
        if (at >= m_spare_sz) {
            BBMGR_RAISE(ERR_GENERAL, "'BBM RB: BB Mark Location' has bad value");
            return;
        }
        // One code per spare word: 0 (read and skip) before the mark's
        // word, the style at it, 15 (end) after; m_spare_sz + 10 entries.
        const u64 entries = u64(m_spare_sz) + 10;
        u16* table = nullptr;
        if (2 * entries <= 0xFFFFFFFFu) table = static_cast<u16*>(m_flashapi_p->MemAlloc(static_cast<u32>(2 * entries)));
        if (!table) {
            BBMGR_RAISE(ERR_GENERAL, "No enough memory for the bad block mark table");
            return;
        }
        for (u64 i = 0; i < entries; ++i) table[i] = i < at ? 0 : (i == at ? static_cast<u16>(style) : 15);
        m_special_mark_p = table;
        m_default_mark = false;
        char line[96];
        std::snprintf(line, sizeof line, "BB mark located at #%uth of spare area, style is 0x%X\n", at, style);
        Post(line);
    }

    Post("\nAccording the default settings and/or the special feature settings, \n");
    Post("This BBM will work as below information: \n");
    if (m_read_bad) {
        Post("As enabled to read the bad block, Please pay attention to the below settings:\n");
        Post("___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware ECC';\n");
        Post("___2nd, Verify may have errors because of the error-bits;\n\n");
    }
    const u32 f = m_read_from;
    const u32 t = m_read_total;
    char line[160];
    std::snprintf(line, sizeof line,
                  "Only blocks #%uth ~ #%uth of the chip will be read and other location of the image file is "
                  "meaningless\n",
                  f, f + t - 1);
    Post(line);
    if (m_move_read) {
        std::snprintf(line, sizeof line,
                      "#%uth ~ #%uth blocks of the chip will located from 0th ~ #%uth blocks of the image file.\n", f,
                      f + t - 1, t - 1);
    } else {
        std::snprintf(line, sizeof line,
                      "#%uth ~ #%uth blocks of the chip will located at the same location of the image file.\n", f,
                      f + t - 1);
    }
    Post(line);
    Post("\nPlease Note that this BBM may automatically adjust some parameters if you settings had been over "
         "range!\n");
}

u32 BBMgr_ReadBack::NumBlocksProgGet() {
    if (m_move_read) return m_read_total;
    return m_image_blocks < m_dev_blocks ? m_image_blocks : m_dev_blocks;
}

bool BBMgr_ReadBack::Listed(u32 d, u64 b) const {
    const u32 cnt = ListedCount(d);
    for (u32 i = 0; i < cnt; ++i) {
        if (m_bad_blk_table[d][i].bad_blk == b) return true;
    }
    return false;
}

// No skipping: the chip block is read where the image wants it, and the
// page data decides what is stored. The bad-block lists hold chip blocks, so
// a moved range is looked up by its chip block, not its image block.
void BBMgr_ReadBack::BlockNumTranslate(u32 blk, u32 phys[4]) {
    const u64 b = ChipBlock(blk);
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = b > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(b);
    if (m_read_bad) return;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (Listed(d, b)) dbgprintf("BlockNumTranslate Bad block at dut #%u, block #%u\n", d, static_cast<u32>(b));
    }
}

void BBMgr_ReadBack::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    mode = DATA_MODE_GANG;
    u8* p = nullptr;
    PageDataGetRead(blk, page, p, window);
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = p;
}

void BBMgr_ReadBack::PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) {
    // The image page as the base finds it: a page outside the image or the
    // window raises 40 there.
    u8* p = nullptr;
    BadBlockMgr::PageDataGetRead(blk, page, p, window);
    data = nullptr;

    const u32 f = m_read_from;
    const u32 t = m_read_total;
    if (!m_move_read && (blk < f || u64(blk) >= u64(f) + t)) {
        if (page == 0) dbgprintf("PageDataGetRead Block #%u over range A\n", blk);
        return;
    }
    if (m_move_read && blk >= t) {
        if (page == 0) dbgprintf("PageDataGetRead Block #%u over range B\n", blk);
        return;
    }
    if (!m_read_bad) {
        const u64 b = ChipBlock(blk);
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (!Listed(d, b)) continue;
            if (page == 0) dbgprintf("PageDataGetRead Bad block at dut #%u, block #%u\n", d, static_cast<u32>(b));
            return;
        }
    }
    data = p;
}
