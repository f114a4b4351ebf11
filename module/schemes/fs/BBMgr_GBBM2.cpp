// Samsung GBBM 2: three control blocks per socket in the RBA (first and
// second UPCB from the RBA start up, the LPCB at the top), after the image
// blocks in the logical numbering.
//
//   512-word pages    first UPCB  0, 1 ULOCKPCH   2, 3 blank   4.. unlocked map
//                     second UPCB blank
//                     LPCB        0, 1 LOCKPCHD   2, 3 image   4.. locked map
//   1,024-word pages  (2,048 bytes on a 16-bit bus; sectors S0..S3, spare
//                     chunks C0..C3)
//                     first UPCB  0: S = U U B B, C = U U B B
//                                 1: S = Mu Mu E E, C = Mu x 4   2..: blank
//                     LPCB        0: the image page with S0 = S1 = L and
//                                    C0 = C1 from L
//                                 1: S = Ml Ml E E, C = Ml x 4   2..: blank
//   (U, L headers; Mu, Ml maps; B blank; E a blank sector opened by the
//   map's FE FC 01 00.) The map holds one sector: 127 entries.
#include "schemes/fs/BBMgr_GBBM2.h"

#include <cstdio>
#include <cstring>

#include "kernel/ose.h"
#include "schemes/shared/HostBuffer.h"

// Builds the GBBM 2 control pages for up to four sockets and serves them behind the image blocks.
// Initialize reads the area options, sizes the page buffers and works out how many logical blocks
// belong to the image. After the bad-block scan, PCBBufferGenerate picks the control blocks and
// fills a header and a map page per socket for the unlocked and the locked area. BlockNumTranslate
// and PageDataGet then split on m_image_blk_num: lower numbers go through the bad-block table and
// the base's image pages, the rest to the control blocks and prepared buffers. Scan results must
// therefore be in place before control blocks are translated or requested.
const char* const BBMgr_GBBM2::m_OS_startblk_str = "OS: Start block";
const char* const BBMgr_GBBM2::m_OS_numblks_str = "OS: Number of blocks";

BBMGR_REGISTER_SCHEME(0x21, "Samsung GBBM2", "BBMgr_GBBM2", &BBMgr_GBBM2::Construct)

namespace {

constexpr u32 kGbbm2Controls = 3;
constexpr u32 kGbbm2MapLimit = XsrPcbPage::kMapEntriesPerSector;

}  // namespace

BBMgr_GBBM2::BBMgr_GBBM2(BBMGR_CTOR_PARAMS) : BBMgr_GBBM2(BBMGR_CTOR_ARGS, "BBMgr_GBBM2: dtor\n", kGbbm2Controls) {}

BBMgr_GBBM2::BBMgr_GBBM2(BBMGR_CTOR_PARAMS, const char* dtorLine, u32 controlBlocks)
    : XsrScheme(BBMGR_CTOR_ARGS, controlBlocks),
      m_first_LPCB_blk{},
      m_first_UPCB_blk{},
      m_second_UPCB_blk{},
      m_pcb_page_bytes(0),
      m_ulockpch_page{},
      m_lockpchd_page{},
      m_unlocked_map_page{},
      m_locked_map_page{},
      m_blank_page(nullptr),
      m_out_page{},
      m_unlocked_start_str("Unlocked area: Start block"),
      m_dtor_line(dtorLine),
      m_special_pages(controlBlocks > kGbbm2Controls ? 7 : 5) {}

BBMgr_GBBM2::~BBMgr_GBBM2() {
    dbgprintf("%s", m_dtor_line);
    HostBuffersRelease(m_flashapi_p, m_ulockpch_page);
    HostBuffersRelease(m_flashapi_p, m_lockpchd_page);
    HostBuffersRelease(m_flashapi_p, m_unlocked_map_page);
    HostBuffersRelease(m_flashapi_p, m_locked_map_page);
    HostBuffersRelease(m_flashapi_p, m_out_page);
    HostBufferRelease(m_flashapi_p, m_blank_page);
}

// ---- Initialize ----

void BBMgr_GBBM2::ReadLimitOptions() {
    SFValueGetPrivate(m_unlocked_start_str, &m_UnlockedAreaStartBlk, static_cast<u16>(__LINE__), __FILE__);
    SFValueGetPrivate(m_spec_func_RBA_size, &m_usRBABlkAmount, static_cast<u16>(__LINE__), __FILE__);
    // An RBA without room for the control blocks allows no bad block (the
    // control-block choice then refuses it), rather than a limit that wraps.
    m_blk_bad_max = m_usRBABlkAmount > ControlCount() ? m_usRBABlkAmount - ControlCount() : 0;
}

void BBMgr_GBBM2::ReadAreaOptions() {
    SFValueGetPrivate(m_spec_func_RBA_start, &m_usRBAStartNo, static_cast<u16>(__LINE__), __FILE__);
    SFValueGetPrivate(m_spec_func_RBA_size, &m_usRBABlkAmount, static_cast<u16>(__LINE__), __FILE__);
    char line[100];
    std::snprintf(line, sizeof line, "m_usRBAStartNo=%u, m_usRBABlkAmount=%u", m_usRBAStartNo, m_usRBABlkAmount);
    m_flashapi_p->EventLogPost(line);
    SFValueGetPrivate(m_spec_func_UBA_start, &m_usUBAStartNo, static_cast<u16>(__LINE__), __FILE__);
    std::snprintf(line, sizeof line, "m_usUBAStartNo=%u", m_usUBAStartNo);
    m_flashapi_p->EventLogPost(line);
}

void BBMgr_GBBM2::CheckAreas() {
    if (const char* error = XsrPcbPage::AreaError(AreasOf())) {
        BBMGR_RAISE(ERR_GENERAL, error);
        return;
    }
    // A short image would give a negative number of image blocks.
    if (u64(m_usRBABlkAmount) + m_usUBAStartNo > m_image_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "Image blks do not reach the RBA area");
        return;
    }
    // With 1,024 image blocks, an RBA of 20 and a UBA start of 4, this gives 1,000: logical blocks
    // 0 to 999 are the image and 1,000 is the first control block. The check above adds in 64
    // bits, so neither the sum nor this subtraction can wrap.
    m_image_blk_num = m_image_blocks - m_usRBABlkAmount - m_usUBAStartNo;
}

void BBMgr_GBBM2::SelectControlBlocks() {
    // The control blocks' own logical numbers, N onwards, whatever the
    // user's selection (or a short file's) holds: without them the chip has
    // no control pages. With an RBA too small for the control blocks
    // (refused at the scan) the last of them would lie past the device's
    // selection list.
    for (u32 b = m_image_blk_num; b < m_image_blk_num + ControlCount() && b < m_dev_blocks; ++b) {
        m_flashapi_p->SectorSelectSet(1, b, true);
        m_flashapi_p->SectorSelectSet(0, b, true);
    }
    m_flashapi_p->SectorSelectUpdate();
}

// The chain stops at the first failed request and leaves the later buffers unallocated;
// PagesCleared tests the four header and map pages for null before writing them. The blank page is
// a single buffer shared by the sockets.
void BBMgr_GBBM2::PageBuffersGet() {
    const bool ok = HostBuffersGet(m_flashapi_p, m_ulockpch_page, m_pcb_page_bytes, 0xFF) &&
                    HostBuffersGet(m_flashapi_p, m_lockpchd_page, m_pcb_page_bytes, 0xFF) &&
                    HostBuffersGet(m_flashapi_p, m_unlocked_map_page, m_pcb_page_bytes, 0xFF) &&
                    HostBuffersGet(m_flashapi_p, m_locked_map_page, m_pcb_page_bytes, 0xFF) &&
                    HostBuffersGet(m_flashapi_p, m_out_page, m_pcb_page_bytes, 0xFF) &&
                    HostBufferGet(m_flashapi_p, m_blank_page, m_pcb_page_bytes, 0xFF);
    if (!ok) BBMGR_RAISE(ERR_GENERAL, "Allocation of PCB page buffers failed.");
}

void BBMgr_GBBM2::Initialize() {
    if (!m_flashapi_p) {
        BBMGR_RAISE(ERR_GENERAL, "No host for the GBBM scheme.");
        return;
    }
    ReadLimitOptions();
    BadBlockMgr::Initialize();
    // Page and spare sizes count device words, so 1,024 + 32 words on a 16-bit bus make 2,112
    // bytes. The buffers requested next have this size, and the page builders clear and copy by
    // it.
    m_pcb_page_bytes = (m_page_size + m_spare_sz) * m_dev_word_size;
    PageBuffersGet();
    ReadAreaOptions();
    u32 unused = 0;
    SFValueGetPrivate(m_OS_startblk_str, &unused, static_cast<u16>(__LINE__), __FILE__);
    SFValueGetPrivate(m_OS_numblks_str, &unused, static_cast<u16>(__LINE__), __FILE__);
    char line[100];
    std::snprintf(line, sizeof line, "m_UnlockedAreaStartBlk=%u", m_UnlockedAreaStartBlk);
    m_flashapi_p->EventLogPost(line);
    // Runs after the common options and before CheckAreas, so an area field changed here is still
    // checked.
    SchemeOptionsRead();
    // Has to come before the control blocks are selected, because it sets m_image_blk_num, the
    // border between image and control blocks.
    CheckAreas();
    SelectControlBlocks();
}

// ---- control blocks ----

u32 BBMgr_GBBM2::ControlBlock(u32 k, u32 d) const {
    // The order of k is the logical order behind the image: first UPCB, second UPCB, LPCB. The
    // default takes any other k, so callers compare k with ControlCount() first.
    switch (k) {
        case 0: return m_first_UPCB_blk[d];
        case 1: return m_second_UPCB_blk[d];
        default: return m_first_LPCB_blk[d];
    }
}

// ---- the bad-block scan ----

int BBMgr_GBBM2::AssignControlBlocks(u32 bottoms, u32 tops) {
    int result = 0;
    const XsrPcbPage::Areas areas = AreasOf();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const u32 cnt = ListedCount(d);
        if (cnt > m_blk_bad_max) {
            char line[100];
            std::snprintf(line, sizeof line, "Reserved block array too small, need:%u blocks on DUT%u \n", cnt, d + 1);
            if (!FailDut(d, line)) result = 1;
            continue;
        }
        u32 bottom[4] = {};
        u32 top[2] = {};
        const bool ok = XsrPcbPage::AssignBlocks(m_bad_blk_table[d], cnt, areas, bottoms, bottom, tops, top);
        StoreControlBlocks(d, bottom, top);
        if (!ok) {
            BBMGR_RAISE(ERR_INCOMPATIBLE, "RBA table overflow");
            return result;
        }
    }
    return result;
}

void BBMgr_GBBM2::StoreControlBlocks(u32 d, const u32* bottom, const u32* top) {
    m_first_UPCB_blk[d] = bottom[0];
    m_second_UPCB_blk[d] = bottom[1];
    m_first_LPCB_blk[d] = top[0];
}

// Two from the bottom and one from the top match the three entries that StoreControlBlocks reads;
// change the two together.
int BBMgr_GBBM2::CalculateReplacementBlks() { return AssignControlBlocks(2, 1); }

// True for a 16-bit device when job parameter 8 is 0. Header, map and spare bytes are composed in
// logical order first, and SwapPage turns the finished page to match the image's byte order.
bool BBMgr_GBBM2::Swapped() const { return m_dev_word_size == 2 && m_flashapi_p && m_flashapi_p->JobParamGet(8) == 0; }

void BBMgr_GBBM2::SwapPage(u8* page) {
    if (Swapped()) BBMgr_SwapEndian(page, m_pcb_page_bytes, nullptr, 16);
}

// The index names the page: 0 the unlocked header, 2 the locked header, 3 the unlocked map, 4 and
// above the locked map. The last argument is a page number within the device. With 64 pages per
// block and an RBA start of 1,004, index 0 gets 64,256 and index 3 gets 64,258; on a 1,024-block
// device index 2 gets 65,472.
void BBMgr_GBBM2::SetSpareAreaValues(u8* page, u8* spare, u8 index) {
    const u32 rbaPage = m_usRBAStartNo * m_pages_per_blk;
    switch (index) {
        case 0: XsrPcbPage::WriteSmallSpare(spare, page, XsrPcbPage::FORM_A, rbaPage); break;
        case 1: XsrPcbPage::WriteSmallSpare(spare, page, XsrPcbPage::FORM_C, 0); break;
        case 2:
            XsrPcbPage::WriteSmallSpare(spare, page, XsrPcbPage::FORM_A, (m_dev_blocks - 1) * m_pages_per_blk);
            break;
        case 3: XsrPcbPage::WriteSmallSpare(spare, page, XsrPcbPage::FORM_A, rbaPage + 2); break;
        default: XsrPcbPage::WriteSmallSpare(spare, page, XsrPcbPage::FORM_B, 0); break;
    }
}

void BBMgr_GBBM2::SetSpareAreaValuesLargeDW(u8* page, u8* spare, u8 index) {
    (void)page;
    // Here the index is only checked against the limit; the spare bytes written are the same for
    // each accepted page.
    if (index >= m_special_pages) {
        dbgprintf("special_block = %d\n", index);
        BBMGR_RAISE(ERR_INCOMPATIBLE, "Not a special block.");
        return;
    }
    XsrPcbPage::WriteLargeSpare(spare, m_spare_sz * m_dev_word_size);
}

// Sizes are in words. A false result has already raised its error, so callers just stop.
bool BBMgr_GBBM2::PageSizeSupported() {
    if (m_page_size == 512 || m_page_size == 1024 || m_page_size == 2048) return true;
    if (m_page_size == 256) {
        BBMGR_RAISE(ERR_INCOMPATIBLE, "Under development.");
    } else {
        dbgprintf("m_page_size = %d\n", m_page_size);
        BBMGR_RAISE(ERR_INCOMPATIBLE, "Not defined spare area.");
    }
    return false;
}

void BBMgr_GBBM2::SpareBySize(u8* page, u8 index) {
    const u32 spareBytes = m_spare_sz * m_dev_word_size;
    if (m_page_size == 512) {
        if (m_data_width == 8) {
            // A spare area smaller than one chunk stays 0xFF, as writing the chunk would run past
            // the page buffer.
            if (spareBytes >= XsrPcbPage::kChunkBytes) SetSpareAreaValues(page, SpareOf(page), index);
        } else {
            WordBusSmallSpare(page, index);
        }
    } else if (PageSizeSupported()) {
        SetSpareAreaValuesLargeDW(page, SpareOf(page), index);
    }
}

// Wipes what an earlier scan left, so a shorter bad-block list can't keep old map entries behind
// its own.
bool BBMgr_GBBM2::PagesCleared(u8* const* pages, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        if (!pages[i]) return false;
        std::memset(pages[i], 0xFF, m_pcb_page_bytes);
    }
    return true;
}

// False means the socket's pages stay blank and the caller moves on to the next socket. The result
// changes only when FailDut returns false, so one failed socket does not stop the others.
bool BBMgr_GBBM2::MapFits(u32 d, u32 cnt, u32 limit, int& result) {
    if (cnt <= limit) return true;
    char line[100];
    std::snprintf(line, sizeof line, "Map table is too small for %u blocks on DUT%u \n", cnt, d + 1);
    if (!FailDut(d, line)) result = 1;
    return false;
}

int BBMgr_GBBM2::PCBBufferGenerate() {
    int result = CalculateReplacementBlks();
    if (result != 0) return result;
    // Before any page is written: the pages below 512 words have no room
    // for a map sector. GBBM 2 has no control pages of 2,048 words either:
    // refused here, before the program pass lays the image blocks onto
    // every chip and stops at the first control page.
    if (!PageSizeSupported()) return result;
    if (m_page_size == 2048 && !LargePagesServed()) {
        BBMGR_RAISE(ERR_INCOMPATIBLE, "Under development.");
        return result;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u8* pages[4] = {m_ulockpch_page[d], m_lockpchd_page[d], m_unlocked_map_page[d], m_locked_map_page[d]};
        const u8 index[4] = {0, 2, 3, 4};
        if (!PagesCleared(pages, sizeof pages / sizeof pages[0])) return result;
        const u32 cnt = ListedCount(d);
        if (!MapFits(d, cnt, kGbbm2MapLimit, result)) continue;
        XsrPcbPage::WriteHeader(pages[0], XsrPcbPage::kUnlockedSignature, m_second_UPCB_blk[d]);
        XsrPcbPage::WriteHeader(pages[1], XsrPcbPage::kLockedSignature, m_first_LPCB_blk[d]);
        XsrPcbPage::WriteMap(pages[2], 1, m_bad_blk_table[d], cnt, m_UnlockedAreaStartBlk, m_usRBAStartNo,
                             m_usRBAStartNo);
        XsrPcbPage::WriteMap(pages[3], 1, m_bad_blk_table[d], cnt, 0, m_UnlockedAreaStartBlk, m_usRBAStartNo);
        for (u32 i = 0; i < 4; ++i) SpareBySize(pages[i], index[i]);
        for (u8* p : pages) SwapPage(p);
    }
    return result;
}

// ---- pages ----

bool BBMgr_GBBM2::PageInRange(u32 blk, u32 page) {
    // A page index equal to the block's page count lies past the block.
    if (blk > NumBlocksProgGet() || page >= m_pages_per_blk ||
        (blk >= m_image_blk_num && blk - m_image_blk_num >= ControlCount())) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return false;
    }
    return true;
}

// The sockets share this one buffer, so a caller that writes into it changes the blank page for
// all of them.
void BBMgr_GBBM2::GangBlank(DATA_MODE_E& mode, u8* data[4]) {
    mode = DATA_MODE_GANG;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_blank_page;
}

// Hands out the buffers themselves, not copies. Pages composed in m_out_page last only until the
// next request composes another.
void BBMgr_GBBM2::PerDut(DATA_MODE_E& mode, u8* data[4], u8* const* pages) {
    mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = pages[d];
}

void BBMgr_GBBM2::PutEmptyMapSector(u8* out, u32 j, const u8* map) {
    const u32 main = MainBytes();
    // A sector that would end past the main area is dropped: with 512-byte sectors and 2,048 main
    // bytes, index 3 ends exactly at the limit and index 4 would not fit.
    if (u64(j + 1) * XsrPcbPage::kSectorBytes > main) return;
    std::memset(out + j * XsrPcbPage::kSectorBytes, 0xFF, XsrPcbPage::kSectorBytes);
    std::memcpy(out + j * XsrPcbPage::kSectorBytes, map, 4);
}

void BBMgr_GBBM2::PutMapPage(u8* out, const u8* map) {
    const u32 main = MainBytes();
    // The output buffer is reused between requests, so it is blanked before the two map copies,
    // the two empty sectors and the four spare chunks go in.
    std::memset(out, 0xFF, m_pcb_page_bytes);
    XsrPcbPage::PutSector(out, 0, map, main);
    XsrPcbPage::PutSector(out, 1, map, main);
    PutEmptyMapSector(out, 2, map);
    PutEmptyMapSector(out, 3, map);
    for (u32 j = 0; j < 4; ++j) XsrPcbPage::PutChunk(out, j, map, main, m_pcb_page_bytes);
}

void BBMgr_GBBM2::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    if (!PageInRange(blk, page)) return;
    if (blk < m_image_blk_num) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, window);
        return;
    }
    const u32 k = blk - m_image_blk_num;
    if (m_page_size == 512) {
        // The second UPCB is blank on every page. Pages 2 and 3 are blank in the first UPCB too,
        // but in the LPCB they come from the image, which the base finds under the same logical
        // block number.
        if (k == 1 || page == 2 || page == 3) {
            if (k == 2) {
                BadBlockMgr::PageDataGet(blk, page, mode, data, window);
            } else {
                GangBlank(mode, data);
            }
            return;
        }
        if (k == 0) {
            PerDut(mode, data, page < 2 ? m_ulockpch_page : m_unlocked_map_page);
        } else {
            // Pages 0 and 1 repeat the header; page 4 and the ones after it repeat the map up to
            // the end of the block.
            PerDut(mode, data, page < 2 ? m_lockpchd_page : m_locked_map_page);
        }
        return;
    }
    if (m_page_size == 1024) {
        if (k == 1 || page >= 2) {
            GangBlank(mode, data);
            return;
        }
        const u32 main = MainBytes();
        u8* image = nullptr;
        if (k == 2 && page == 0) {
            // The image page is fetched into local variables, so the caller's mode and data stay
            // untouched if the base delivers no page. Only the window is passed straight through.
            u8* img[4] = {nullptr, nullptr, nullptr, nullptr};
            DATA_MODE_E m;
            BadBlockMgr::PageDataGet(blk, page, m, img, window);
            image = img[0];
            if (!image) return;
        }
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            u8* out = m_out_page[d];
            u8* head = k == 0 ? m_ulockpch_page[d] : m_lockpchd_page[d];
            u8* map = k == 0 ? m_unlocked_map_page[d] : m_locked_map_page[d];
            if (page == 0) {
                if (image) {
                    std::memcpy(out, image, m_pcb_page_bytes);
                } else {
                    std::memset(out, 0xFF, m_pcb_page_bytes);
                }
                // Only the first two sectors and chunks are replaced: the LPCB keeps the image in
                // the other two, the first UPCB keeps them blank. The header buffers were already
                // swapped in PCBBufferGenerate, so the composed page must not be swapped again.
                for (u32 j = 0; j < 2; ++j) {
                    XsrPcbPage::PutSector(out, j, head, main);
                    XsrPcbPage::PutChunk(out, j, head, main, m_pcb_page_bytes);
                }
            } else {
                PutMapPage(out, map);
            }
        }
        PerDut(mode, data, m_out_page);
        return;
    }
    if (m_page_size == 2048 || m_page_size == 256) {
        BBMGR_RAISE(ERR_INCOMPATIBLE, "Under development.");
        return;
    }
    dbgprintf("m_page_size = %d\n", m_page_size);
    BBMGR_RAISE(ERR_INCOMPATIBLE, "Not defined spare area.");
}
