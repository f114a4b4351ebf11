// BadBlockMgr: the base of every bad-block scheme, and the scheme registry.
//
// The engine owns one scheme per job and meets it only through the virtual
// operations below, declared in the engine's slot order (1 Initialize .. 42
// the destructor; a derived scheme's own virtual operations follow). The
// engine calls them in this order:
//   construction  GetAllBBSchemes, Construct, GetBadBlockMarkOffset,
//                 Initialize, NewImageDataNotify
//   power-up      mark scan (BB_* operations), GetBlocksToMarkBad,
//                 NewDevicesNotify, ReportBadBlock (ascending blocks),
//                 ReportBackBadBlock, PostBadBlockInfo, BadBlocksReadNotify
//   program       BlockNumTranslate, then NumWordsProgPerPageGet and
//                 PageDataGet per page, for logical blocks below
//                 NumBlocksProgGet()
//   read          NumWordsReadPerPageGet and PageDataGetRead, then
//                 NewImageDataNotify
//   power-down    CleanUpGetBlocksToMarkBad; destruction DeleteObj.
//
// Sockets are DUT indices d = 0..3; a mask has bit d for DUT d + 1; the
// host's socket number of DUT index d is 4 - d (SocketNumChange(d + 1)).
//
// Writing a scheme: derive from BadBlockMgr (or BBMgr_Skip), inherit or
// forward the fourteen constructor arguments (BBMGR_CTOR_PARAMS /
// BBMGR_CTOR_ARGS), add BBMGR_SCHEME_CONSTRUCT(Class) to the class, override
// what differs (raising with BBMGR_RAISE), and register the source with one
// BBMGR_REGISTER_SCHEME line. BBMgr_Qualcomm.h/.cpp is a complete example.
#pragma once

#include <cstddef>

#include "LM_Phapi.h"
#include "include/FlashAlg.h"
#include "include/ProgAPI.h"
#include "include/Types.h"

class BadBlockMgr {
public:
    // One entry of a socket's bad-block list.
    struct BadBlkTable {
        u32 bad_blk;
        u32 replace_blk;  // chosen by a replacing scheme; the base leaves 0
    };

    // What the engine hands to a scheme's Construct; the fields are the
    // scheme constructor's arguments 1 to 13, in this order.
    struct BB_SCHEME_PARAMS {
        u32 dev_blocks;
        u32 image_blocks;
        u32 pages_per_blk;
        u32 blk_bad_max;
        u32 mainarea_sz;  // bus words
        u32 spare_sz;     // bus words
        FlashProgAPI* flashapi_p;
        u8 data_width;    // 8 or 16
        u32 die_avail_start;
        u32 die_data_start;
        u32 die_avail_end;
        u32 die_data_end;
        u32 dev_avail_size;
    };

    // How PageDataGet answers: GANG = data[0] serves every socket (null: the
    // page is programmed nowhere); PER_DUT = data[d] for DUT index d (null:
    // that socket skips the page).
    enum DATA_MODE_E : u32 {
        DATA_MODE_GANG = 0,
        DATA_MODE_PER_DUT = 1,
    };

    enum BB_SUPPORT_QUERY_E : u32 {
        BBQ_SCHEME_NAME = 0,
        BBQ_UNIQUE_ID = 1,
        BBQ_FILE_NAME = 2,
        BBQ_SCHEME_CTR = 3,
    };

    enum ALIGNED_BUF_E : u32 { ALIGNED_BUF = 1 };

    // Mark styles answered by BB_QueryStyle.
    enum BBMARK_STYLE_E : int {
        BBMARK_DEFAULT = 0,    // the engine reads the factory marks itself
        BBMARK_PAGECHECK = 1,  // the scheme names pages and compare patterns
        BBMARK_TABLE = 2,      // the scheme reads its own table pages
    };

    // A scheme source's query function: true with *out set for the four
    // query kinds (the unique number is stored as a number in the pointer
    // slot), false with *out untouched for any other kind.
    typedef bool (*BBQueryFn)(BB_SUPPORT_QUERY_E q, void** out);
    typedef BadBlockMgr* (*BBSchemeCtr)(BB_SCHEME_PARAMS* p);

    static constexpr int BBQ_MAX_ENTRIES = 256;

    BadBlockMgr(u32 dev_blocks, u32 image_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 mainarea_sz,
                u32 spare_sz, FlashProgAPI* flashapi_p, u8 data_width, u32 die_avail_start, u32 die_data_start,
                u32 die_avail_end, u32 die_data_end, u32 dev_avail_size, u32 bb_mark_offset);
    BadBlockMgr(const BadBlockMgr&) = delete;
    BadBlockMgr& operator=(const BadBlockMgr&) = delete;

    // ---- virtual operations, slot order ----

    // 1. Reads the required good area and "Spare area", allocates the lists.
    virtual void Initialize();
    // 2. phys[d] = physical block of logical block blk on DUT index d.
    virtual void BlockNumTranslate(u32 blk, u32 phys[4]) = 0;
    // 3. Logical blocks that program, blank check and erase walk.
    virtual u32 NumBlocksProgGet() = 0;
    // 4. Logical blocks that read (and the stand-alone verify) walk.
    virtual u32 NumBlocksReadGet() = 0;
    // 5. Bus words programmed and verified in the page.
    virtual u32 NumWordsProgPerPageGet(u32 blk, u32 page);
    // 6. Bus words read in the page; the answer of operation 5.
    virtual u32 NumWordsReadPerPageGet(u32 blk, u32 page);
    // 7. The page's bytes (m_page_sz_bytes behind each non-null pointer);
    //    the base points into the host's image window, 1:1.
    virtual void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window);
    // 8. Where the read page goes; null skips it.
    virtual void PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window);
    // 9. Block blk is bad on the DUTs of dutMask. Nonzero: the engine raises.
    virtual int ReportBadBlock(u16 dutMask, u32 blk);
    // 10. The whole bad-block info array after the last report; 0.
    virtual int ReportBackBadBlock(u8* info);
    // 11. Freshly scanned chips follow: empties the lists.
    virtual void NewDevicesNotify();
    // 12. Fails the sockets the scheme cannot serve; nonzero only when the
    //     host answered that no socket is left.
    virtual int BadBlocksReadNotify();
    // 13. After Initialize and after every read that succeeded.
    virtual void NewImageDataNotify();
    // 14. Nonzero replaces the engine's mark position (low byte kept).
    virtual u32 GetBadBlockMarkOffset() { return m_bb_mark_offset; }
    // 15. One event-log line per socket with its bad blocks.
    virtual void PostBadBlockInfo();
    // 16. New bad blocks per DUT: 0 write markPage into them, 1 only add them
    //     to the info, 2 none (the base).
    virtual int GetBlocksToMarkBad(int* counts, u32** lists, u8* markPage, int* numPages);
    // 17. Power-down: release what operation 16 gave.
    virtual void CleanUpGetBlocksToMarkBad(int* counts, u32** lists);
    // 18. 1 = zero-fill the first two pages of every initial bad block.
    virtual int FillBadBlocksWithZeros();
    // 19. 1 = erase such blocks before the zero fill.
    virtual int EraseBadBlockBeforeFillWithZeros();
    // 20. true = marks are compared through GetSpecialBBmark's table.
    virtual bool HasSpecialBBmark() { return false; }
    // 21. The special mark table, or null; answerable at any time.
    virtual u16* GetSpecialBBmark() { return nullptr; }
    // 22. Blocks programmed and verified before the main pass.
    virtual u32 GetNumBlocksPreProg() { return 0; }
    // 23. Pre-programmed entry i: answers its logical block, fills phys.
    virtual u32 GetPreProgBlock(u32 i, u32 phys[4]) {
        (void)i;
        (void)phys;
        return 0xFFFFFFFFu;
    }
    // 24. Service: phys[d] = the (blk - startBlk)-th good block at or after
    //     startBlk; raises 40 for an active socket beyond the chip.
    virtual void BlockNumTranslate_Skip(u32 blk, u32 phys[4], u32 startBlk);
    // 25. Service: copy with the byte order of each bits-wide unit reversed
    //     (bits 0 = bus width, bytes 0 = one page, dst null = in place).
    virtual void BBMgr_SwapEndian(u8* src, u32 bytes, u8* dst, u8 bits);
    // 26. true = blank check filters sockets through PageDataGet(blk, 0).
    virtual bool BBMDisturbBlankCheck() { return false; }
    // 27. Service: a table page read as 16-bit bus words (u16 values, as
    //     BB_TableAnalyzeResult gets them) into bytes: bits 16 each word high
    //     byte first, bits 8 the low byte of each word (bits 0 = bus width,
    //     words 0 = one page). dst and src must not overlap.
    virtual void BBTable_Flexmemcpy(u8* dst, u8* src, u32 words, u8 bits);
    // 28. Mark style, asked only with "bad block detection" set.
    virtual int BB_QueryStyle() { return BBMARK_DEFAULT; }
    // 29. Start of every mark scan; result unused.
    virtual int BB_InitialHandleBBMark() { return 1; }
    // 30. Style 1: page and per-word compare data and mask of check j.
    virtual int BB_MarkQueryPage(int j, int blk, int& page, u16* cmpData, u16* cmpMask) {
        (void)j, (void)blk, (void)page, (void)cmpData, (void)cmpMask;
        return 0;
    }
    // 31. Style 1: low byte = DUTs where the block is bad, high byte = DUTs
    //     whose checking stops.
    virtual int BB_MarkAnalyzePageResult(int j, int blk, u16* result) {
        (void)j, (void)blk, (void)result;
        return 0xFF00;
    }
    // 32. Style 1: checks made for block blk.
    virtual int BB_MarkGetNumPages(int blk) {
        (void)blk;
        return 0;
    }
    // 33. Style 2: block and page of table page i.
    virtual int BB_TableQueryPage(int i, int& blk, int& page) {
        (void)i, (void)blk, (void)page;
        return 0;
    }
    // 34. Style 2: data[d] = table page i from DUT index d; 0 = stop.
    virtual int BB_TableAnalyzeResult(int i, u16** data) {
        (void)i, (void)data;
        return 0;
    }
    // 35. Style 2: number of table pages.
    virtual int BB_TableGetNumPages() { return 0; }
    // 36. Styles 1 and 2: true = info holds the scheme's bad-block info.
    virtual bool BB_GetBadBlockInfo(u8* info) {
        (void)info;
        return false;
    }
    // 37. No caller.
    virtual int GetPIValue(u32* value, u32 index);
    // 38. DUT mask on which block blk uses the chip's own ECC.
    virtual int QueryExpOnChipECCState(int blk) {
        (void)blk;
        return 0;
    }
    // 39. true = erase block by block through the translation.
    virtual bool NeedBBMStyleErase() { return false; }
    // 40. Bit errors allowed in one page of block blk; -1 = no limit of the
    //     scheme. Take it with AllowanceMin, never as a signed number.
    virtual int ErrorBitsAllowedPerSector(int blk) {
        (void)blk;
        return -1;
    }
    // 41. Bit errors allowed in the whole block; -1 = no block budget.
    virtual int TotallyErrorBitsAllowedInBlock(int blk) {
        (void)blk;
        return -1;
    }
    // 42.
    virtual ~BadBlockMgr();

    // The smaller of a scheme's allowance (operations 40, 41) and a limit,
    // compared unsigned so that -1 leaves the limit.
    static u32 AllowanceMin(int schemeAnswer, u32 limit) {
        const u32 a = static_cast<u32>(schemeAnswer);
        return a < limit ? a : limit;
    }

    // ---- services for schemes ----

    // Raises 41 when the job's user data (job parameter 18) does not fit.
    void UserDataSizeCheck(u32 maxBytes);
    // Posts a line longer than the event log takes in pieces of at most 85
    // characters, each but the last cut after a comma.
    void MgrLogMsg(const char* msg, int len);
    // A required option; absent raises 553 "Missing parameter: %s" with the
    // caller's line and file.
    void SFValueGetPrivate(const char* name, u32* value, u16 line, const char* file);
    // *table = a copy of DUT index dut's listed block numbers; answers their
    // count. The copy is valid until the next call.
    u32 GetBadBlockTable(u32 dut, u32** table);
    // DUT number 1..4 to the host's socket number 4..1.
    static u32 SocketNumChange(u32 dutNumber) { return 5 - dutNumber; }

    // ---- registry ----

    // Appends a query function; answers the new count, or -1 when full.
    static int AddBBScheme(BBQueryFn query);
    // Writes the registry to the debug channel; answers the count.
    static int GetAllBBSchemes();
    // The scheme chosen by the option optName (null: "Bad block handling
    // type"), built in the pool. Raises 553 when the option is absent, the
    // number unregistered or the entry broken.
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p, const char* optName);
    // *out = the first registered query function of number id.
    static bool GetBBSchemeCallBack(int id, BBQueryFn* out);
    static bool BBSchemeGetName(BBQueryFn q, const char** name);
    static bool BBSchemeContruct(BBQueryFn q, BB_SCHEME_PARAMS* p, BadBlockMgr** out);

    // One table entry, for listings (job runner, tests).
    struct BBSchemeInfo {
        u32 unique_id;
        const char* name;
        const char* file_name;
    };
    static int NumBBSchemes();
    // False for an index outside the table or an entry that does not answer.
    static bool BBSchemeAt(int index, BBSchemeInfo& info);

    // Pool placement of scheme objects. A constructor that raises gives its
    // slot back through the matching delete.
    static void* operator new(std::size_t size, ALIGNED_BUF_E tag);
    static void operator delete(void* p, ALIGNED_BUF_E tag);
    static void operator delete(void* p);
    // Runs the destructor chain, then gives the pool slot back.
    void DeleteObj();

    // Builds T in the pool from the record (arguments 1-13) and markOffset.
    template <class T>
    static BadBlockMgr* BuildInPool(BB_SCHEME_PARAMS* p, u32 markOffset = 0) {
        return new (ALIGNED_BUF)
            T(p->dev_blocks, p->image_blocks, p->pages_per_blk, p->blk_bad_max, p->mainarea_sz, p->spare_sz,
              p->flashapi_p, p->data_width, p->die_avail_start, p->die_data_start, p->die_avail_end,
              p->die_data_end, p->dev_avail_size, markOffset);
    }

    // The registration record's query, shared by every scheme source.
    static bool AnswerQuery(BB_SUPPORT_QUERY_E q, void** out, const char* name, const char* fileName, u32 id,
                            BBSchemeCtr ctr);

    // Option names schemes pass to the lookups.
    static const char* const m_spec_func_RBA_start;
    static const char* const m_spec_func_RBA_size;
    static const char* const m_spec_func_UBA_start;
    static const char* const m_spec_func_BB_type;
    static const char* const m_spec_func_spare_area_type;
    static const char* const m_spec_func_needed_good_blk_start;
    static const char* const m_spec_func_needed_good_blk_size;

protected:
    // The raise through this scheme's host (the module's own without one).
    // The host does not return; code after a raise only keeps state sound.
    void Raise(u32 code, u16 line, const char* file, const char* msg) const;
    // The skip count of BlockNumTranslate_Skip for one DUT index, in 64 bits.
    u64 SkipTranslate(u32 dut, u32 blk, u32 startBlk) const;
    // The skip layout on every DUT index: phys[d] = the (blk - startBlk)-th
    // good block at or after startBlk (a block below startBlk stays itself),
    // all ones past 32 bits. False when it lies beyond the chip on any DUT
    // index, active or not: the skip schemes then raise 40 from their own
    // source.
    bool SkipEveryDut(u32 blk, u32 phys[4], u32 startBlk) const;
    // min(image blocks, device blocks - bad-block limit): every logical block
    // has a good block on a socket within the limit; 0 when the limit leaves
    // no block.
    u32 SkipRoom() const;
    // DUT index d's listed bad blocks that its list really holds: the count
    // reported, cut to the entries Initialize allocated.
    u32 ListedCount(u32 d) const { return m_bad_blk_cnt[d] < m_bad_blk_alloc ? m_bad_blk_cnt[d] : m_bad_blk_alloc; }
    // DUT index d's replacement of block blk in a replacing scheme's list:
    // the replace_blk of the first listed entry whose bad_blk is blk;
    // unlisted when no entry names it.
    u32 ListedReplacement(u32 d, u32 blk, u32 unlisted) const;
    u32 ListedReplacement(u32 d, u32 blk) const { return ListedReplacement(d, blk, blk); }
    // Fails DUT index d: event-log line, then DeviceFailReport(6, 1 << d, 0,
    // 1). Answers false when the host has no socket left.
    bool FailSocket(u32 d, const char* msg);
    // Where image page (blk, page) lies in the host's window, as the base
    // PageDataGet finds it; null when the page lies outside the image, the
    // scheme's blocks, its block or the window.
    u8* ImageWindowPage(u32 blk, u32 page, const ImagePageInfo& window);
    // Where the page at image byte offset lies in the host's window; null
    // when the window does not hold the whole page.
    u8* WindowAt(u64 offset, const ImagePageInfo& window) const;

    u32 m_dev_blocks;
    u32 m_image_blocks;
    u32 m_die_avail_start;
    u32 m_die_data_start;
    u32 m_dev_avail_size;
    u32 m_die_avail_end;
    u32 m_die_data_end;
    u32 m_pages_per_blk;
    u32 m_page_size;
    u32 m_mainarea_sz;
    u32 m_spare_sz;
    u32 m_page_sz;
    u32 m_mainarea_sz_bytes;
    u32 m_spare_sz_bytes;
    u32 m_page_bytes;
    u32 m_page_sz_bytes;
    u32 m_dev_word_size;
    u32 m_dev_width;
    u32 m_spare_enabled;
    u32 m_blk_bad_max;
    u32 m_needed_good_blk_start;
    u32 m_needed_good_blk_size;
    bool m_initialized;
    FlashProgAPI* m_flashapi_p;
    BadBlkTable* m_bad_blk_table[MAX_SOCKET_NUM];
    u32* m_bad_blk_nums;
    u32 m_bad_blk_cnt[MAX_SOCKET_NUM];
    u32 m_bad_blk_found[MAX_SOCKET_NUM];
    u32 m_bb_mark_offset;
    u32 m_post_info_cnt;
    // Entries allocated per list (and in m_bad_blk_nums) by Initialize; every
    // list access is bounded by it, whatever m_blk_bad_max says later.
    u32 m_bad_blk_alloc;
};

// The fourteen constructor arguments, for schemes that add a constructor body
// and pass them on unchanged.
#define BBMGR_CTOR_PARAMS                                                                                   \
    u32 dev_blocks, u32 image_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 mainarea_sz, u32 spare_sz,   \
        FlashProgAPI *flashapi_p, u8 data_width, u32 die_avail_start, u32 die_data_start, u32 die_avail_end, \
        u32 die_data_end, u32 dev_avail_size, u32 bb_mark_offset
#define BBMGR_CTOR_ARGS                                                                                  \
    dev_blocks, image_blocks, pages_per_blk, blk_bad_max, mainarea_sz, spare_sz, flashapi_p, data_width, \
        die_avail_start, die_data_start, die_avail_end, die_data_end, dev_avail_size, bb_mark_offset

// The class static Construct of a scheme: the object in the pool, built with
// the record's 13 values and mark offset 0. A scheme that wants another mark
// offset writes its own: return BuildInPool<Class>(p, offset);
#define BBMGR_SCHEME_CONSTRUCT(Class) \
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BuildInPool<Class>(p); }

// A raise from a scheme member, naming the scheme's source and line.
#define BBMGR_RAISE(code, msg) Raise((code), static_cast<u16>(__LINE__), __FILE__, (msg))

// The registration record, query function and static initializer of one
// scheme source. sourceName is the source's name without extension; ctr the
// constructor entry (normally &Class::Construct).
#define BBMGR_REGISTER_SCHEME(uniqueId, displayName, sourceName, ctr)                                     \
    namespace {                                                                                          \
    const char* const _BBSchemeName = displayName;                                                       \
    const char* const _BBFileName = "..\\" sourceName ".cpp";                                            \
    const u32 _BBUniqueID = uniqueId;                                                                    \
    BadBlockMgr::BBSchemeCtr const _fpBBSchemeCtr = ctr;                                                 \
    bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {                                  \
        return BadBlockMgr::AnswerQuery(q, out, _BBSchemeName, _BBFileName, _BBUniqueID, _fpBBSchemeCtr); \
    }                                                                                                    \
    int _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme);                                              \
    }
