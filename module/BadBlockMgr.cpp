#include "BadBlockMgr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kernel/ose.h"

// The host looks its options up by these texts, so a changed character makes an option missing.
const char* const BadBlockMgr::m_spec_func_RBA_start = "RBA area: Start block";
const char* const BadBlockMgr::m_spec_func_RBA_size = "RBA area: Number of blocks";
const char* const BadBlockMgr::m_spec_func_UBA_start = "UBA area: Start block";
const char* const BadBlockMgr::m_spec_func_BB_type = "Bad block handling type";
const char* const BadBlockMgr::m_spec_func_spare_area_type = "Spare area";
const char* const BadBlockMgr::m_spec_func_needed_good_blk_start = "Required good block area: Start block";
const char* const BadBlockMgr::m_spec_func_needed_good_blk_size = "Required good block area: Number of blocks";

namespace {

// The registry. Plain zero-initialized data, so that it is ready before the
// first scheme source's static initializer runs, whatever the link order.
BadBlockMgr::BBQueryFn BBQ_Ptrs[BadBlockMgr::BBQ_MAX_ENTRIES];
// Slots 0 to iNumBBQEntries - 1 are in use. Entries are only appended, so an index stays valid
// once it is given out.
int iNumBBQEntries;

// The largest piece the host's event log takes in one line.
constexpr u32 kLogPiece = 85;

// The number travels in the pointer value itself, as AnswerQuery packs it, so v is converted and
// must not be dereferenced. The result counts only when ok is true; a null query gives ok = false.
u32 QueryNumber(BadBlockMgr::BBQueryFn q, bool& ok) {
    void* v = nullptr;
    ok = q && q(BadBlockMgr::BBQ_UNIQUE_ID, &v);
    return static_cast<u32>(reinterpret_cast<std::uintptr_t>(v));
}

// The debug channel takes at most a kilobyte per write: a longer text goes in
// pieces that end at line boundaries, so that no line is cut or lost.
void DebugWrite(const std::string& text) {
    constexpr std::size_t kMost = 1000;
    std::size_t pos = 0;
    while (text.size() - pos > kMost) {
        // The search starts at the last character the piece may hold, so a piece with its line
        // break is at most 1000 characters long.
        std::size_t cut = text.rfind('\n', pos + kMost - 1);
        // A line break before pos belongs to text already written and counts as none found; the
        // piece is then cut at full length. Otherwise the cut goes behind the line break, and pos
        // advances in every round.
        cut = cut == std::string::npos || cut < pos ? pos + kMost : cut + 1;
        dbgprintf("%s", text.substr(pos, cut - pos).c_str());
        pos = cut;
    }
    if (pos < text.size()) dbgprintf("%s", text.c_str() + pos);
}

// "Missing parameter: %s", cut to the 100-byte message buffer of the host.
std::string MissingParameter(const char* name) {
    std::string msg = std::string("Missing parameter: ") + (name ? name : "");
    if (msg.size() > 99) msg.resize(99);
    return msg;
}

}  // namespace

// Only stores the geometry; the lists stay null until Initialize. Main and spare sizes come in
// device words and the byte sizes are derived from the width: an x16 chip with 1024 + 32 words has
// a page of 1056 words and 2112 bytes.
BadBlockMgr::BadBlockMgr(u32 dev_blocks, u32 image_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 mainarea_sz,
                         u32 spare_sz, FlashProgAPI* flashapi_p, u8 data_width, u32 die_avail_start,
                         u32 die_data_start, u32 die_avail_end, u32 die_data_end, u32 dev_avail_size,
                         u32 bb_mark_offset)
    : m_dev_blocks(dev_blocks),
      m_image_blocks(image_blocks),
      m_die_avail_start(die_avail_start),
      m_die_data_start(die_data_start),
      m_dev_avail_size(dev_avail_size),
      m_die_avail_end(die_avail_end),
      m_die_data_end(die_data_end),
      m_pages_per_blk(pages_per_blk),
      m_page_size(mainarea_sz),
      m_mainarea_sz(mainarea_sz),
      m_spare_sz(spare_sz),
      m_page_sz(mainarea_sz + spare_sz),
      m_mainarea_sz_bytes(mainarea_sz * data_width / 8),
      m_spare_sz_bytes(spare_sz * data_width / 8),
      m_page_bytes((data_width / 8u) * (mainarea_sz + spare_sz)),
      m_page_sz_bytes((data_width / 8u) * (mainarea_sz + spare_sz)),
      m_dev_word_size(static_cast<u32>(data_width) >> 3),
      m_dev_width(data_width),
      m_spare_enabled(0),
      m_blk_bad_max(blk_bad_max),
      m_needed_good_blk_start(0),
      m_needed_good_blk_size(0),
      m_initialized(false),
      m_flashapi_p(flashapi_p),
      m_bad_blk_table{nullptr, nullptr, nullptr, nullptr},
      m_bad_blk_nums(nullptr),
      m_bad_blk_cnt{0, 0, 0, 0},
      m_bad_blk_found{0, 0, 0, 0},
      m_bb_mark_offset(bb_mark_offset),
      m_post_info_cnt(0),
      m_bad_blk_alloc(0) {}

BadBlockMgr::~BadBlockMgr() {
    dbgprintf("BadBlockMgr: dtor\n");
    for (auto& list : m_bad_blk_table) {
        delete[] list;
        list = nullptr;
    }
    delete[] m_bad_blk_nums;
    m_bad_blk_nums = nullptr;
    // Cleared only if it still points here, so that a manager initialized later keeps its
    // registration.
    if (LM_Phapi::m_BBMgr_p == this) LM_Phapi::m_BBMgr_p = nullptr;
}

// Reports through the host API if there is one, otherwise through the global function. The callers
// reset values or return after raising, so they do not depend on the raise leaving by an
// exception.
void BadBlockMgr::Raise(u32 code, u16 line, const char* file, const char* msg) const {
    if (m_flashapi_p) {
        m_flashapi_p->ExcErrorMsg(code, line, file, msg);
    } else {
        ::ExcErrorMsg(code, line, file, msg);
    }
}

u32 BadBlockMgr::ListedReplacement(u32 d, u32 blk, u32 unlisted) const {
    const BadBlkTable* list = m_bad_blk_table[d];
    const u32 cnt = ListedCount(d);
    for (u32 i = 0; list && i < cnt; ++i) {
        if (list[i].bad_blk == blk) return list[i].replace_blk;
    }
    return unlisted;
}

// ---- 1: Initialize ----

void BadBlockMgr::Initialize() {
    if (m_flashapi_p) {
        m_flashapi_p->SpecialFeatureGet(m_spec_func_needed_good_blk_start, &m_needed_good_blk_start);
        m_flashapi_p->SpecialFeatureGet(m_spec_func_needed_good_blk_size, &m_needed_good_blk_size);
    }
    // Summed wide: a start and size that wrap around must not pass as small.
    if (u64(m_needed_good_blk_start) + m_needed_good_blk_size > m_dev_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "NeededGoodBlock area exceeds device size.");
        // An area of size zero matches no block in BadBlocksReadNotify, so the check there is
        // switched off.
        m_needed_good_blk_start = 0;
        m_needed_good_blk_size = 0;
    }
    // Set whatever the spare area option says: the option below only chooses the text for the log,
    // while NumWordsProgPerPageGet counts the spare words from now on.
    m_spare_enabled = 1;

    u32 spare = 0;
    if (m_flashapi_p && m_flashapi_p->SpecialFeatureGet(m_spec_func_spare_area_type, &spare)) {
        static const char* const kSpareTexts[] = {"unused", "enabled", "ecc", "ecc linux", "update ecc field",
                                                  "ecc imx31"};
        const char* text = spare < sizeof kSpareTexts / sizeof kSpareTexts[0] ? kSpareTexts[spare] : "unkonw option";
        const std::string line = std::string("Spare Area settings = ") + text;
        m_flashapi_p->EventLogPost(line.c_str());
        dbgprintf("Please note spare area will normally programmed even set as DISABLED unless BBM has other "
                  "handling\n");
    }
    dbgprintf("BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");

    // A socket cannot have more bad blocks than the chip has blocks, so the
    // lists never need more than that (and m_blk_bad_max + 1 cannot wrap).
    const u32 limit = m_blk_bad_max < m_dev_blocks ? m_blk_bad_max : m_dev_blocks;
    // The extra entry holds the first block over the limit. A limit of 20 on a 1024-block chip
    // gives 21 entries.
    const u32 entries = limit + 1;
    // Old lists are released first, so Initialize may run again. The pointers are nulled and the
    // size set to 0 before allocating: if an allocation throws, the destructor does not free
    // anything twice.
    for (auto& list : m_bad_blk_table) {
        delete[] list;
        list = nullptr;
    }
    delete[] m_bad_blk_nums;
    m_bad_blk_nums = nullptr;
    m_bad_blk_alloc = 0;
    for (auto& list : m_bad_blk_table) list = new BadBlkTable[entries]();
    m_bad_blk_nums = new u32[entries]();
    // Set only after all lists exist, because ReportBadBlock and GetBadBlockTable take it as the
    // bound of every list.
    m_bad_blk_alloc = entries;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        m_bad_blk_cnt[d] = 0;
        m_bad_blk_found[d] = 0;
    }

    m_post_info_cnt = 0;
    m_initialized = true;
    if (!LM_Phapi::IsInitialized()) LM_Phapi::Initialize();
    // The manager initialized last becomes the global one; the destructor withdraws it.
    LM_Phapi::m_BBMgr_p = this;
}

// ---- 5, 6: words per page ----

u32 BadBlockMgr::NumWordsProgPerPageGet(u32 blk, u32 page) {
    (void)blk;
    (void)page;
    // Counted in device words, not bytes. Block and page do not matter here: all pages have the
    // same size.
    return m_page_size + (m_spare_enabled ? m_spare_sz : 0);
}

u32 BadBlockMgr::NumWordsReadPerPageGet(u32 blk, u32 page) { return NumWordsProgPerPageGet(blk, page); }

// ---- 7, 8: page data from the image window ----

void BadBlockMgr::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    mode = DATA_MODE_GANG;
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = nullptr;
    u8* p = ImageWindowPage(blk, page, window);
    if (!p) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = p;
}

u8* BadBlockMgr::ImageWindowPage(u32 blk, u32 page, const ImagePageInfo& window) {
    const u64 offset = (u64(blk) * m_pages_per_blk + page) * m_page_sz_bytes;
    const u64 imageBytes = u64(m_image_blocks) * m_pages_per_blk * m_page_sz_bytes;
    if (offset >= imageBytes || (blk >= NumBlocksProgGet() && blk >= NumBlocksReadGet()) || page >= m_pages_per_blk)
        return nullptr;
    return WindowAt(offset, window);
}

u8* BadBlockMgr::WindowAt(u64 offset, const ImagePageInfo& window) const {
    // The window's offset is taken modulo 2^32 as the host gives it; a page
    // before the window wraps to a huge distance and fails the same test as
    // a page beyond it.
    const u32 rel = static_cast<u32>(offset) - window.beg_offset_lo;
    const u64 windowBytes = window.beg_data_p && window.end_data_p >= window.beg_data_p
                                ? u64(window.end_data_p - window.beg_data_p) + 1
                                : 0;
    if (u64(rel) + m_page_sz_bytes > windowBytes) return nullptr;
    return window.beg_data_p + rel;
}

void BadBlockMgr::PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) {
    DATA_MODE_E mode;
    u8* pages[4] = {nullptr, nullptr, nullptr, nullptr};
    // The qualified call takes this class's version even where a derived scheme overrides
    // PageDataGet. After a range error data is null.
    BadBlockMgr::PageDataGet(blk, page, mode, pages, window);
    data = pages[0];
}

// ---- 9-13: the hand-over of bad blocks ----

int BadBlockMgr::ReportBadBlock(u16 dutMask, u32 blk) {
    if (!m_initialized) {
        BBMGR_RAISE(ERR_ASSERT, "not intialized");
        return 0;
    }
    // Bit d of the mask stands for list d: 0x5 enters the block in lists 0 and 2. Entries are not
    // checked for duplicates, so a block should be reported once per socket; SkipTranslate counts
    // every entry.
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!((dutMask >> d) & 1)) continue;
        // One entry beyond the limit is kept so that "too many" shows.
        if (m_bad_blk_cnt[d] <= m_blk_bad_max && m_bad_blk_cnt[d] < m_bad_blk_alloc) {
            m_bad_blk_table[d][m_bad_blk_cnt[d]].bad_blk = blk;
            m_bad_blk_table[d][m_bad_blk_cnt[d]].replace_blk = 0;
            ++m_bad_blk_cnt[d];
        }
        // Counted even if the list had no room. A found count above the listed count is how
        // BadBlocksReadNotify learns that blocks were lost.
        ++m_bad_blk_found[d];
    }
    return 0;
}

int BadBlockMgr::ReportBackBadBlock(u8* info) {
    (void)info;
    return 0;
}

void BadBlockMgr::NewDevicesNotify() {
    if (!m_initialized) {
        BBMGR_RAISE(ERR_ASSERT, "not intialized");
        return;
    }
    // Empties the lists for the next chips but keeps the allocation, so no new Initialize is
    // needed between devices.
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        for (u32 i = 0; i < m_bad_blk_alloc; ++i) m_bad_blk_table[d][i] = BadBlkTable{0, 0};
        m_bad_blk_cnt[d] = 0;
        m_bad_blk_found[d] = 0;
    }
}

// Returns true if the job may go on as far as this socket is concerned: the host's answer to the
// failure report, or simply true without a host. A false answer becomes result 1 in
// BadBlocksReadNotify.
bool BadBlockMgr::FailSocket(u32 d, const char* msg) {
    if (m_flashapi_p) {
        m_flashapi_p->EventLogPost(msg);
        return m_flashapi_p->DeviceFailReport(AlgorithmTypes::DEV_OP_READ, static_cast<u8>(1u << d), 0, 1) != 0;
    }
    dbgprintf("%s\n", msg);
    return true;
}

int BadBlockMgr::BadBlocksReadNotify() {
    int result = 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const u32 s = SocketNumChange(d + 1);
        char msg[100];
        bool fail = false;
        // A list that lost blocks (its allocation is smaller than the limit
        // a scheme set later) fails the socket as "too many" as well: its
        // translation would land on blocks it does not know are bad.
        if (m_bad_blk_cnt[d] > m_blk_bad_max || m_bad_blk_found[d] > m_bad_blk_cnt[d]) {
            std::snprintf(msg, sizeof msg, "To many bad blocks on Skt%u, need:%u blocks", s, m_bad_blk_cnt[d] + 1);
            const u32 keep = m_blk_bad_max < m_bad_blk_alloc ? m_blk_bad_max : m_bad_blk_alloc;
            // Done after the message, which needs the old count. With a limit of 20 and 21 listed
            // blocks the text says 22 needed, then the list is cut to 20. The found count stays
            // 21, so PostBadBlockInfo still shows the difference and a repeated call fails the
            // socket again.
            if (m_bad_blk_cnt[d] > keep) m_bad_blk_cnt[d] = keep;
            fail = true;
        } else {
            // Stops at the first offending block, so a socket gets one message at most.
            for (u32 i = 0; i < m_bad_blk_cnt[d] && !fail; ++i) {
                const u32 b = m_bad_blk_table[d][i].bad_blk;
                if (b == 0) {
                    std::snprintf(msg, sizeof msg, "Block 0 is bad on Skt%u", s);
                    fail = true;
                } else if (b >= m_needed_good_blk_start && u64(b) < u64(m_needed_good_blk_start) + m_needed_good_blk_size) {
                    std::snprintf(msg, sizeof msg, "Bad block in Required good block area on Skt%u", s);
                    fail = true;
                }
            }
        }
        // The loop continues after a failure so that every socket is judged and reported in the
        // same call.
        if (fail && !FailSocket(d, msg)) result = 1;
    }
    return result;
}

void BadBlockMgr::NewImageDataNotify() {}

// ---- 15: the summary lines ----

void BadBlockMgr::PostBadBlockInfo() {
    ++m_post_info_cnt;
    u32 most = 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) most = m_bad_blk_cnt[d] > most ? m_bad_blk_cnt[d] : most;
    // Sized by the longest list and shared by all sockets, so all lines take the same way to the
    // log. Three blocks give 84 characters, which fit one log line; four give 92 and go through
    // MgrLogMsg.
    const u32 len = 8 * most + 60;
    std::vector<char> buf(len);
    const u16 active = ActiveDUTMaskGet();

    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        // The printed socket numbers run against the index: list 0 is Skt4 and list 3 is Skt1.
        std::string line = "Skt" + std::to_string(4 - d) + " bad blocks= ";
        char part[48];
        if (!((active >> d) & 1)) {
            line += "<disabled> ";
        } else {
            std::snprintf(part, sizeof part, "<%2u>", m_bad_blk_found[d]);
            line += part;
            if (m_bad_blk_found[d] > m_bad_blk_cnt[d]) {
                std::snprintf(part, sizeof part, " found(only %2u listed)", m_bad_blk_cnt[d]);
                line += part;
            }
            for (u32 i = 0; i < m_bad_blk_cnt[d] && i < m_bad_blk_alloc; ++i) {
                const int n = std::snprintf(part, sizeof part, " %u,", m_bad_blk_table[d][i].bad_blk);
                // Room for six characters is what a block number below
                // 10,000 needs; a longer entry must fit as a whole too.
                const std::size_t need = n > 6 ? static_cast<std::size_t>(n) : 6;
                // Reaching len counts as too long because the terminating zero needs a place. The
                // return also drops the lines of the remaining sockets.
                if (line.size() + need >= len) {
                    BBMGR_RAISE(ERR_ASSERT, "assert failed: strlen(msg)+6 < buf_len");
                    return;
                }
                line += part;
            }
        }
        // The buffer is reused for each socket. Clearing it removes the tail of a longer previous
        // line and keeps the last byte zero, where MgrLogMsg stops reading.
        std::memset(buf.data(), 0, len);
        std::memcpy(buf.data(), line.c_str(), line.size() < len ? line.size() : len - 1);
        if (len <= kLogPiece) {
            if (m_flashapi_p) m_flashapi_p->EventLogPost(buf.data());
        } else {
            MgrLogMsg(buf.data(), static_cast<int>(len));
        }
    }
}

// ---- 16-19, 37: defaults kept out of line ----

int BadBlockMgr::GetBlocksToMarkBad(int* counts, u32** lists, u8* markPage, int* numPages) {
    (void)counts, (void)lists, (void)markPage, (void)numPages;
    return 2;
}

// Nothing to free: the default GetBlocksToMarkBad hands out no lists.
void BadBlockMgr::CleanUpGetBlocksToMarkBad(int* counts, u32** lists) { (void)counts, (void)lists; }

int BadBlockMgr::FillBadBlocksWithZeros() { return 0; }

int BadBlockMgr::EraseBadBlockBeforeFillWithZeros() { return 0; }

int BadBlockMgr::GetPIValue(u32* value, u32 index) {
    (void)value, (void)index;
    return 0;
}

// ---- 24, 25, 27: services ----

u64 BadBlockMgr::SkipTranslate(u32 dut, u32 blk, u32 startBlk) const {
    // Moves blk up by one for each bad block from startBlk to the result. Blocks crossed by a move
    // may be bad too, so the count repeats on the new stretch until it finds none. With blocks 3
    // and 6 bad and a start of 0, block 5 moves to 6, then to 7. The list need not be sorted. A
    // blk below startBlk comes back unchanged.
    const u32 cnt = ListedCount(dut);
    const BadBlkTable* list = m_bad_blk_table[dut];
    u64 p = blk;
    u64 lo = startBlk;
    for (;;) {
        u32 k = 0;
        for (u32 i = 0; i < cnt; ++i) {
            const u64 b = list[i].bad_blk;
            if (lo <= b && b <= p) ++k;
        }
        if (k == 0) break;
        // Must be set before p moves: the next round then looks only at the newly crossed blocks,
        // and no entry is counted twice.
        lo = p + 1;
        p += k;
    }
    return p;
}

bool BadBlockMgr::SkipEveryDut(u32 blk, u32 phys[4], u32 startBlk) const {
    bool within = true;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const u64 p = SkipTranslate(d, blk, startBlk);
        phys[d] = p > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(p);
        within = within && p < m_dev_blocks;
    }
    return within;
}

u32 BadBlockMgr::SkipRoom() const {
    const u32 room = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    return m_image_blocks < room ? m_image_blocks : room;
}

void BadBlockMgr::BlockNumTranslate_Skip(u32 blk, u32 phys[4], u32 startBlk) {
    u16 active = 0;
    bool activeKnown = false;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const u64 p = SkipTranslate(d, blk, startBlk);
        // The result is clamped to 32 bits for the caller, while the range test below uses the
        // full value.
        phys[d] = p > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(p);
        if (p >= m_dev_blocks) {
            // The active mask is fetched only when a socket runs off the chip, and once per call.
            // An inactive socket may keep a number beyond the device without an error; an active
            // one raises and leaves the later entries of phys unset.
            if (!activeKnown) {
                active = ActiveDUTMaskGet();
                activeKnown = true;
            }
            if ((active >> d) & 1) {
                BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
                return;
            }
        }
    }
}

void BadBlockMgr::BBMgr_SwapEndian(u8* src, u32 bytes, u8* dst, u8 bits) {
    // A null source has nothing to read, whatever the destination.
    if (!src) {
        BBMGR_RAISE(ERR_GENERAL, "wrong parameters 1\n");
        return;
    }
    // A null destination means in place, zero bits the device's width and zero bytes a whole page.
    if (!dst) dst = src;
    if (bits == 0) bits = static_cast<u8>(m_dev_word_size * 8);
    if (bytes == 0) bytes = m_page_sz_bytes;

    u32 unit;
    switch (bits) {
    case 8: unit = 1; break;
    case 16: unit = 2; break;
    case 32: unit = 4; break;
    default:
        BBMGR_RAISE(ERR_GENERAL, "wrong parameters 2\n");
        return;
    }
    // Only whole units can be reversed. For 16 bits 12 34 becomes 34 12; for 32 bits 01 02 03 04
    // becomes 04 03 02 01.
    if (bytes % unit != 0) {
        BBMGR_RAISE(ERR_GENERAL, "wrong parameters A\n");
        return;
    }
    if (unit == 1) {
        if (dst != src) std::memmove(dst, src, bytes);
        return;
    }
    // In place each unit is read whole before it is written; overlapping
    // but different buffers go through a copy of the source.
    std::vector<u8> copy;
    const u8* from = src;
    // True when the two ranges share at least one byte; without the copy, early writes would
    // change source bytes that are still to be read.
    if (dst != src && dst < src + bytes && src < dst + bytes) {
        copy.assign(src, src + bytes);
        from = copy.data();
    }
    for (u32 i = 0; i < bytes; i += unit) {
        u8 t[4];
        for (u32 j = 0; j < unit; ++j) t[j] = from[i + j];
        for (u32 j = 0; j < unit; ++j) dst[i + j] = t[unit - 1 - j];
    }
}

void BadBlockMgr::BBTable_Flexmemcpy(u8* dst, u8* src, u32 words, u8 bits) {
    // Zero for bits or words means the device's width and a whole page with spare. The source
    // always holds two bytes per word; the destination needs two per word for 16 bits and one for
    // 8 bits.
    if (bits == 0) bits = static_cast<u8>(m_dev_word_size * 8);
    if (words == 0) words = m_page_size + m_spare_sz;
    if (!dst || !src || (bits != 8 && bits != 16)) {
        BBMGR_RAISE(ERR_GENERAL, "BBTable_Flexmemcpy Error\n");
        return;
    }
    // The page arrives as 16-bit words; the original target held them high
    // byte first, so that is the byte order given back here on any host. An
    // x8 chip's byte is the low half of its word.
    std::vector<u16> w(words);
    // Copying into a word vector also serves a source that is not aligned for 16-bit access.
    std::memcpy(w.data(), src, u64(words) * 2);
    for (u32 i = 0; i < words; ++i) {
        // The word 0x1234 is written as 12 34 for 16 bits and as 34 for 8 bits.
        if (bits == 16) {
            dst[2 * u64(i)] = static_cast<u8>(w[i] >> 8);
            dst[2 * u64(i) + 1] = static_cast<u8>(w[i]);
        } else {
            dst[i] = static_cast<u8>(w[i]);
        }
    }
}

// ---- non-virtual services ----

void BadBlockMgr::MgrLogMsg(const char* msg, int len) {
    // len is only an upper bound: the text ends at the first zero byte, so a zero-padded buffer
    // may be passed with its full size.
    if (!msg || len <= 0) return;
    u32 n = 0;
    while (n < static_cast<u32>(len) && msg[n] != '\0') ++n;
    auto post = [this](const char* text, u32 count) {
        const std::string piece(text, count);
        if (m_flashapi_p) {
            m_flashapi_p->EventLogPost(piece.c_str());
        } else {
            dbgprintf("%s\n", piece.c_str());
        }
    };
    if (n <= kLogPiece) {
        post(msg, n);
        return;
    }
    u32 pos = 0;
    while (pos < n) {
        if (n - pos <= kLogPiece) {
            post(msg + pos, n - pos);
            return;
        }
        u32 cut = 0;  // one past the last character of the piece
        // Searches backwards from the last character the piece may hold, so a list of block
        // numbers is split after a comma and not inside a number. A comma found gives a cut above
        // pos, which leaves 0 free to mean none.
        for (u32 i = pos + kLogPiece - 1; i > pos; --i) {
            if (msg[i] == ',') {
                cut = i + 1;
                break;
            }
        }
        // Without a comma to cut after, the piece is as long as allowed.
        if (cut == 0) cut = pos + kLogPiece;
        post(msg + pos, cut - pos);
        pos = cut;
    }
}

void BadBlockMgr::UserDataSizeCheck(u32 maxBytes) {
    const char* text = m_flashapi_p ? m_flashapi_p->JobParamStrGet(18) : nullptr;
    // Missing or non-numeric text gives 0, which passes every test on size.
    const u32 size = text ? static_cast<u32>(std::strtoul(text, nullptr, 10)) : 0;
    // Unsigned differences: each end must not lie below its start, or the span wraps to a huge
    // value.
    const u32 dataSpan = m_die_data_end - m_die_data_start;
    const u32 availSpan = m_die_avail_end - m_die_avail_start;

    const char* title = nullptr;
    u32 provided = 0;
    u32 most = 0;
    // Without a device-wide size only the scheme's own maximum counts. Otherwise the first test
    // that fails decides the message: with 1000 bytes available and 1200 provided, the die spans
    // are not looked at.
    if (m_dev_avail_size == 0) {
        if (size > maxBytes) {
            title = "User data image size exceeds maximum available size";
            provided = size;
            most = maxBytes;
        }
    } else if (size > m_dev_avail_size) {
        title = "Whole user data image size exceeds whole maximum available size on the devic";
        provided = size;
        most = m_dev_avail_size;
    } else if (dataSpan > availSpan) {
        title = "User data image size for the Die exceeds maximum available size on the Die";
        provided = dataSpan;
        most = availSpan;
    } else if (availSpan > maxBytes) {
        title = "User data image size exceeds maximum available size on the Die for the requirement of the "
                "BadBlockScheme";
        provided = availSpan;
        most = maxBytes;
    }
    if (!title) return;
    char msg[200];
    std::snprintf(msg, sizeof msg, "%s (%u bytes provided, %u bytes max)", title, provided, most);
    BBMGR_RAISE(ERR_DATA_SIZE, msg);
}

// Line and file are passed in so that the error names the place that asked for the option.
void BadBlockMgr::SFValueGetPrivate(const char* name, u32* value, u16 line, const char* file) {
    if (m_flashapi_p && m_flashapi_p->SpecialFeatureGet(name, value)) return;
    Raise(ERR_GENERAL, line, file, MissingParameter(name).c_str());
}

u32 BadBlockMgr::GetBadBlockTable(u32 dut, u32** table) {
    if (!table) {
        BBMGR_RAISE(ERR_ASSERT, "assert failed: pBBTable != NULL");
        return 0;
    }
    if (dut >= MAX_SOCKET_NUM) {
        BBMGR_RAISE(ERR_ASSERT, "assert failed: nDUT < MAX_SOCKET_NUM");
        return 0;
    }
    // All sockets share this one array, which the manager owns. The next call overwrites it, and
    // Initialize or the destructor frees it, so a caller that needs two sockets' lists must copy
    // the first.
    for (u32 i = 0; i < m_bad_blk_alloc; ++i) m_bad_blk_nums[i] = 0;
    const u32 cnt = ListedCount(dut);
    for (u32 i = 0; i < cnt; ++i) m_bad_blk_nums[i] = m_bad_blk_table[dut][i].bad_blk;
    *table = m_bad_blk_nums;
    return cnt;
}

// ---- registry ----

bool BadBlockMgr::AnswerQuery(BB_SUPPORT_QUERY_E q, void** out, const char* name, const char* fileName, u32 id,
                              BBSchemeCtr ctr) {
    // Every kind of answer goes through one void pointer: texts as their address, the id as the
    // pointer value, the constructor as a converted function pointer. QueryNumber and
    // BBSchemeContruct convert them back. An unknown question returns false and leaves out
    // unchanged.
    if (!out) return false;
    switch (q) {
    case BBQ_SCHEME_NAME: *out = const_cast<char*>(name); return true;
    case BBQ_UNIQUE_ID: *out = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)); return true;
    case BBQ_FILE_NAME: *out = const_cast<char*>(fileName); return true;
    case BBQ_SCHEME_CTR: *out = reinterpret_cast<void*>(ctr); return true;
    }
    return false;
}

// Returns the new number of entries, so 1 for the first, or -1 when the registry is full. A null
// query is stored as it is, which is why the readers test each entry.
int BadBlockMgr::AddBBScheme(BBQueryFn query) {
    if (iNumBBQEntries >= BBQ_MAX_ENTRIES) {
        dbgprintf("BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #%d\n", iNumBBQEntries);
        return -1;
    }
    BBQ_Ptrs[iNumBBQEntries++] = query;
    return iNumBBQEntries;
}

int BadBlockMgr::GetAllBBSchemes() {
    constexpr std::size_t kFlush = 1024;
    std::string text = "Registered Bad Blocking schemes are:\n";
    for (int i = 0; i < iNumBBQEntries; ++i) {
        BBQueryFn q = BBQ_Ptrs[i];
        if (!q) {
            ::ExcErrorMsg(ERR_ASSERT, static_cast<u16>(__LINE__), __FILE__, "assert failed: fpQuery!=NULL");
            continue;
        }
        void* name = nullptr;
        void* id = nullptr;
        void* file = nullptr;
        void* ctr = nullptr;
        const bool ok = q(BBQ_SCHEME_NAME, &name) && q(BBQ_UNIQUE_ID, &id) && q(BBQ_FILE_NAME, &file) &&
                        q(BBQ_SCHEME_CTR, &ctr);
        if (ok) {
            char line[256];
            std::snprintf(line, sizeof line, "    %-30s\tID=0x%2X  FileName=%-20s\n",
                          name ? static_cast<const char*>(name) : "(null)",
                          static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(id)),
                          file ? static_cast<const char*>(file) : "(null)");
            text += line;
        } else {
            text += "Error querying BadBlocking Scheme\n";
        }
        // Flushed only between entries, so a piece handed to DebugWrite does not end in the middle
        // of one.
        if (text.size() >= kFlush) {
            DebugWrite(text);
            text.clear();
        }
    }
    if (!text.empty()) DebugWrite(text);
    // Includes entries whose query failed.
    return iNumBBQEntries;
}

BadBlockMgr* BadBlockMgr::Construct(BB_SCHEME_PARAMS* p, const char* optName) {
    FlashProgAPI* api = p ? p->flashapi_p : nullptr;
    // No manager exists yet, so errors go out through the API in the parameters, or the global
    // function if that is null. Each failed step below raises and returns null.
    auto raise = [api](u16 line, const char* msg) {
        if (api) {
            api->ExcErrorMsg(ERR_GENERAL, line, __FILE__, msg);
        } else {
            ::ExcErrorMsg(ERR_GENERAL, line, __FILE__, msg);
        }
    };
    char name[100];
    std::snprintf(name, sizeof name, "%s", optName ? optName : m_spec_func_BB_type);

    u32 value = 0;
    if (!api || !api->SpecialFeatureGet(name, &value)) {
        raise(static_cast<u16>(__LINE__), MissingParameter(name).c_str());
        return nullptr;
    }

    BBQueryFn q = nullptr;
    // Ends at the first match: of two schemes with the same id, the one registered first is used.
    for (int i = 0; i < iNumBBQEntries && !q; ++i) {
        bool ok = false;
        const u32 id = QueryNumber(BBQ_Ptrs[i], ok);
        if (ok && id == value) q = BBQ_Ptrs[i];
    }
    if (!q) {
        const std::string what = std::string("Unsupported ") + name;
        char msg[160];
        std::snprintf(msg, sizeof msg, "%s ID=0x%2X", what.c_str(), value);
        raise(static_cast<u16>(__LINE__), msg);
        return nullptr;
    }

    const char* display = nullptr;
    if (!BBSchemeGetName(q, &display)) {
        raise(static_cast<u16>(__LINE__), "Error querying BadBlocking Scheme");
        return nullptr;
    }
    const std::string line = std::string("Bad blocking scheme = ") + display;
    api->EventLogPost(line.c_str());

    BadBlockMgr* scheme = nullptr;
    // The second test is needed because BBSchemeContruct reports success as soon as the
    // constructor function was called, even if that gave null.
    if (!BBSchemeContruct(q, p, &scheme) || !scheme) {
        raise(static_cast<u16>(__LINE__), "Error constructing BadBlocking Scheme");
        return nullptr;
    }
    return scheme;
}

bool BadBlockMgr::GetBBSchemeCallBack(int id, BBQueryFn* out) {
    if (!out) return false;
    *out = nullptr;
    for (int i = 0; i < iNumBBQEntries; ++i) {
        bool ok = false;
        const u32 n = QueryNumber(BBQ_Ptrs[i], ok);
        // The id is compared as unsigned, so -1 would match only 0xFFFFFFFF.
        if (ok && n == static_cast<u32>(id)) {
            *out = BBQ_Ptrs[i];
            return true;
        }
    }
    return false;
}

bool BadBlockMgr::BBSchemeGetName(BBQueryFn q, const char** name) {
    if (!name) return false;
    *name = nullptr;
    if (!q) return false;
    void* v = nullptr;
    const bool ok = q(BBQ_SCHEME_NAME, &v);
    *name = static_cast<const char*>(v);
    // True guarantees a non-null name, which Construct relies on when it appends the name to its
    // log line.
    return ok && *name != nullptr;
}

bool BadBlockMgr::BBSchemeContruct(BBQueryFn q, BB_SCHEME_PARAMS* p, BadBlockMgr** out) {
    if (!q || !out) return false;
    void* v = nullptr;
    if (!q(BBQ_SCHEME_CTR, &v) || !v) return false;
    BBSchemeCtr ctr = reinterpret_cast<BBSchemeCtr>(v);
    *out = ctr(p);
    return true;
}

int BadBlockMgr::NumBBSchemes() { return iNumBBQEntries; }

bool BadBlockMgr::BBSchemeAt(int index, BBSchemeInfo& info) {
    if (index < 0 || index >= iNumBBQEntries || !BBQ_Ptrs[index]) return false;
    BBQueryFn q = BBQ_Ptrs[index];
    void* name = nullptr;
    void* id = nullptr;
    void* file = nullptr;
    // All three answers are collected before info is touched, so it stays unchanged when the
    // method returns false.
    if (!q(BBQ_SCHEME_NAME, &name) || !q(BBQ_UNIQUE_ID, &id) || !q(BBQ_FILE_NAME, &file)) return false;
    info.unique_id = static_cast<u32>(reinterpret_cast<std::uintptr_t>(id));
    info.name = static_cast<const char*>(name);
    info.file_name = static_cast<const char*>(file);
    return true;
}

// ---- pool placement ----

void* BadBlockMgr::operator new(std::size_t size, ALIGNED_BUF_E tag) {
    (void)tag;
    void* p = LM_Phapi::AlignedBufGet(static_cast<u32>(size));
    // Only possible before the host hand-shake, when the pool's raise went to
    // the debug channel; a failing allocation function must not answer null.
    if (!p) throw std::bad_alloc();
    return p;
}

// The language calls this form only when a constructor throws inside a tagged new; it gives the
// pool memory back.
void BadBlockMgr::operator delete(void* p, ALIGNED_BUF_E tag) {
    (void)tag;
    if (p) LM_Phapi::AlignedBufFree(p);
}

// Serves plain delete expressions, whose memory must return to the pool rather than to the global
// heap.
void BadBlockMgr::operator delete(void* p) {
    if (p) LM_Phapi::AlignedBufFree(p);
}

void BadBlockMgr::DeleteObj() {
    // The address is kept before the destructor ends the object's life. The object must come from
    // the pool, and no pointer to it may be used after this call.
    void* self = this;
    this->~BadBlockMgr();
    LM_Phapi::AlignedBufFree(self);
}
