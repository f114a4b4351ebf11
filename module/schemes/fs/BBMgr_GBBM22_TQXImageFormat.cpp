// GBBM v2.2 for the TQX image format: the control pages per socket and
// geometry (U, U2 headers; L header; Mu, Ml maps with sectors 0..3; X the
// "XSRPARTI" page; O the OKRU page; B blank; C+E(S) a chunk of C carrying
// the complemented EccGen3 of sector S at its bytes 8..10):
//
//   512 words, 8-bit   first UPCB  0, 1 U    2, 3 B    4.. Mu
//                      first LPCB  0, 1 L    2, 3 X    4.. Ml
//   512 words, 16-bit  first UPCB  0 U'  1 B   2, 3 Mu'  4.. B
//                      first LPCB  0 L'  1 X'  2, 3 Ml'  4.. B
//                      (X' = X with main bytes 512..1023 a copy of 0..511)
//   1,024 words        first UPCB  0: U U B B,  C = U+E(U) x 2, B x 2
//                                  1: Mu0 Mu0 Mu1 Mu1 with their codes
//                      first LPCB  0: L L X X,  C = L+E(L) x 2, X+E(X) x 2
//                                  1: Ml0 Ml0 Ml1 Ml1 with their codes
//   2,048 words        first UPCB  0: U U O O,  C = U+E(U) x 2, U+E(O) x 2
//                                  1: as above  2: Mu2 Mu2 Mu3 Mu3 beyond
//                                  254 entries, else B
//                      second UPCB 0: U2 U2 O O, C = U+E(U2) x 2, U+E(O) x 2
//                                  1, 2: as the first UPCB
//                      first LPCB  0, 1 as above, 2: Ml2 Ml2 Ml3 Ml3 or B
//   every other page and control block: B
//
// Work space: kind k of DUT d at (4k + d) page buffers from its start, k =
// 0 U, 1 X, 2 Mu, 3 Ml, 4 L, 5 O, 6 U2.
#include "schemes/fs/BBMgr_GBBM22_TQXImageFormat.h"

#include <cstdio>
#include <cstring>

#include "kernel/ose.h"
#include "schemes/shared/HostBuffer.h"

BBMGR_REGISTER_SCHEME(0x5F, "GBBM v2.2 for TQX Image Format", "BBMgr_GBBM22_TQXImageFormat",
                      &BBMgr_GBBM22_TQXImageFormat::Construct)

namespace {

// Six has to agree with the 4 + 2 split in CalculateReplacementBlks and with the case numbers of
// ControlBlock, because the base derives the programmable block count from it.
constexpr u32 kV22Controls = 6;
constexpr u32 kWorkSpaceKinds = 7;
// Two sectors' worth of entries, 254 at 127 per sector. It serves both as the socket limit in
// PCBBufferGenerate and as the threshold for page 2 in PageDataGet, so a change affects both.
constexpr u32 kV22MapLimit = 2 * XsrPcbPage::kMapEntriesPerSector;

}  // namespace

BBMgr_GBBM22_TQXImageFormat::BBMgr_GBBM22_TQXImageFormat(BBMGR_CTOR_PARAMS)
    : BBMgr_GBBM22_TQXImageFormat(BBMGR_CTOR_ARGS, "BBMgr_GBBM22_TQXImageFormat::ctor\n",
                                  "BBMgr_GBBM22_TQXImageFormat: dtor\n") {}

// The ILVO variant enters here too, so both schemes share the six control blocks and differ in
// their debug lines. The destructor line is handed on to the base, while the constructor line is
// printed here.
BBMgr_GBBM22_TQXImageFormat::BBMgr_GBBM22_TQXImageFormat(BBMGR_CTOR_PARAMS, const char* ctorLine,
                                                         const char* dtorLine)
    : BBMgr_GBBM2(BBMGR_CTOR_ARGS, dtorLine, kV22Controls),
      m_first_blank_blk{},
      m_second_blank_blk{},
      m_second_LPCB_blk{},
      m_okru_id(0),
      m_okru_size(0),
      m_xsrparti_page{},
      m_ulockpch2_page{},
      m_okru_page{},
      m_part_id{},
      m_part_attr{},
      m_part_start{},
      m_part_length{},
      m_partition_num(0),
      m_part_table(nullptr) {
    // The 0xFF fill remains as the text when an option is absent, and behind the terminator when a
    // text is short, so the OKRU page then shows erased bytes there.
    std::memset(m_okru_inf1, 0xFF, sizeof m_okru_inf1);
    std::memset(m_okru_inf2, 0xFF, sizeof m_okru_inf2);
    dbgprintf("%s", ctorLine);
}

// This body runs before the base destructor, so the base finds null in the four page arrays it
// declares itself. m_out_page and m_blank_page come from host buffers, not the work space, and are
// left as they are for the base.
BBMgr_GBBM22_TQXImageFormat::~BBMgr_GBBM22_TQXImageFormat() {
    // The page buffers are the host's work space: not ours to free.
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        m_ulockpch_page[d] = m_xsrparti_page[d] = m_lockpchd_page[d] = nullptr;
        m_unlocked_map_page[d] = m_locked_map_page[d] = m_okru_page[d] = m_ulockpch2_page[d] = nullptr;
    }
    // The table was obtained with HostBufferGet, so it goes back through the host and not through
    // delete.
    HostBufferRelease(m_flashapi_p, m_part_table);
}

// ---- Initialize ----

void BBMgr_GBBM22_TQXImageFormat::InitializePartInfo() {
    SFValueGetPrivate("NumOfPartEntry", &m_partition_num, static_cast<u16>(__LINE__), __FILE__);
    if (m_partition_num > XsrPcbPage::kMaxPartitionRecords) {
        const u32 n = m_partition_num;
        // Clearing the count before raising keeps later loops over m_partition_num inside the
        // 31-entry arrays: a job asking for 32 partitions is treated as having none. The local
        // copy n is there for the message.
        m_partition_num = 0;
        char line[100];
        std::snprintf(line, sizeof line, "NumOfPartEntry %u exceeds the 31 partition records", n);
        BBMGR_RAISE(ERR_GENERAL, line);
        return;
    }
    static const char* const kFields[4] = {"ID", "Attribute", "Start", "Length"};
    for (u32 r = 0; r < m_partition_num; ++r) {
        // The targets stand in the order of kFields, since f indexes both arrays. Option names
        // count from 1, so r = 0 with f = 2 reads "Partition 1 Start" into m_part_start[0].
        u32* const into[4] = {&m_part_id[r], &m_part_attr[r], &m_part_start[r], &m_part_length[r]};
        for (u32 f = 0; f < 4; ++f) {
            char name[48];
            std::snprintf(name, sizeof name, "Partition %u %s", r + 1, kFields[f]);
            SFValueGetPrivate(name, into[f], static_cast<u16>(__LINE__), __FILE__);
        }
    }
}

// Cuts the host's work space into one page buffer per kind and socket. m_pcb_page_bytes must be
// set beforehand. When the space is too small the page pointers stay null, which PagesCleared
// reports later in PCBBufferGenerate.
void BBMgr_GBBM22_TQXImageFormat::WorkSpacePagesGet() {
    void* base = nullptr;
    const u32 size = m_flashapi_p->WorkSpaceGet(&base);
    // The product is formed in 64 bits so that it cannot wrap and pass the test. With four sockets
    // and pages of 2,048 + 64 words of two bytes, 28 buffers of 4,224 bytes need 118,272 bytes.
    if (!base || u64(size) < u64(kWorkSpaceKinds) * MAX_SOCKET_NUM * m_pcb_page_bytes) {
        BBMGR_RAISE(ERR_WORKSPACE_SIZE, "Work space too small for the PCB pages.");
        return;
    }
    u8* const ws = static_cast<u8*>(base);
    // This order fixes the place in the work space only. It differs from the order of the pages
    // array in PCBBufferGenerate, which follows the spare index, and the two meet only through the
    // member pointers.
    u8** const kinds[kWorkSpaceKinds] = {m_ulockpch_page,    m_xsrparti_page, m_unlocked_map_page, m_locked_map_page,
                                         m_lockpchd_page,    m_okru_page,     m_ulockpch2_page};
    for (u32 k = 0; k < kWorkSpaceKinds; ++k) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            // With four sockets, kind 2 of socket 1 lies at buffer 4 * 2 + 1 = 9.
            kinds[k][d] = ws + u64(MAX_SOCKET_NUM * k + d) * m_pcb_page_bytes;
            std::memset(kinds[k][d], 0xFF, m_pcb_page_bytes);
        }
    }
}

// Copies at most kOkruTextBytes into text, which the caller has already filled with 0xFF. An
// absent option leaves that fill untouched.
void BBMgr_GBBM22_TQXImageFormat::ReadOkruText(const char* name, u8* text) {
    char* value = nullptr;
    if (!m_flashapi_p->SpecialFeatureStrGet(name, &value) || !value) return;
    // The stored text and its terminator, never the bytes past them.
    const std::size_t n = strnlen(value, XsrPcbPage::kOkruTextBytes);
    // A text of three characters copies four bytes, its terminator included. One that fills the
    // field is copied without a terminator, because n + 1 would run past the array.
    std::memcpy(text, value, n < XsrPcbPage::kOkruTextBytes ? n + 1 : n);
}

// Calls BadBlockMgr::Initialize directly and skips the one of BBMgr_GBBM2, so the option reads and
// area checks of that class are called here one by one. The limit options come before the base's
// initialization and the page size in bytes before the first buffer is requested.
void BBMgr_GBBM22_TQXImageFormat::Initialize() {
    if (!m_flashapi_p) {
        BBMGR_RAISE(ERR_GENERAL, "No host for the GBBM scheme.");
        return;
    }
    InitializePartInfo();
    ReadLimitOptions();
    BadBlockMgr::Initialize();
    m_pcb_page_bytes = (m_page_size + m_spare_sz) * m_dev_word_size;
    WorkSpacePagesGet();
    // The output pages, the blank page and the partition table come from the host, apart from the
    // work space. All start as 0xFF, so table records that are not filled later read as erased
    // flash.
    if (!HostBuffersGet(m_flashapi_p, m_out_page, m_pcb_page_bytes, 0xFF) ||
        !HostBufferGet(m_flashapi_p, m_blank_page, m_pcb_page_bytes, 0xFF) ||
        !HostBufferGet(m_flashapi_p, m_part_table,
                       XsrPcbPage::kMaxPartitionRecords * static_cast<u32>(sizeof(XsrPcbPage::PartitionRecord)), 0xFF)) {
        BBMGR_RAISE(ERR_GENERAL, "Allocation of PCB page buffers failed.");
        return;
    }
    ReadAreaOptions();
    char line[100];
    std::snprintf(line, sizeof line, "m_UnlockedAreaStartBlk=%u", m_UnlockedAreaStartBlk);
    m_flashapi_p->EventLogPost(line);
    SFValueGetPrivate("OKRUID", &m_okru_id, static_cast<u16>(__LINE__), __FILE__);
    SFValueGetPrivate("OKRUSize", &m_okru_size, static_cast<u16>(__LINE__), __FILE__);
    ReadOkruText("OKRUInf1", m_okru_inf1);
    ReadOkruText("OKRUInf2", m_okru_inf2);
    // CheckAreas needs the area options read above and yields the image block count, on which the
    // numbering of the control blocks rests.
    CheckAreas();
    SelectControlBlocks();
}

// ---- control blocks and pages ----

u32 BBMgr_GBBM22_TQXImageFormat::ControlBlock(u32 k, u32 d) const {
    // The cases are the logical order behind the image blocks, and PageDataGet tests the same
    // numbers: 2 and 3 for the UPCBs, 4 for the first LPCB. The default answers for 5 and for
    // whatever lies beyond, so the caller has to keep k in range.
    switch (k) {
        case 0: return m_first_blank_blk[d];
        case 1: return m_second_blank_blk[d];
        case 2: return m_first_UPCB_blk[d];
        case 3: return m_second_UPCB_blk[d];
        case 4: return m_first_LPCB_blk[d];
        default: return m_second_LPCB_blk[d];
    }
}

int BBMgr_GBBM22_TQXImageFormat::CalculateReplacementBlks() { return AssignControlBlocks(4, 2); }

// bottom runs upward from the RBA start and top downward from the device's end, listed blocks
// being passed over. With the RBA at 1000 and block 1001 listed, bottom is 1000, 1002, 1003, 1004,
// which puts the first UPCB at 1003.
void BBMgr_GBBM22_TQXImageFormat::StoreControlBlocks(u32 d, const u32* bottom, const u32* top) {
    m_first_blank_blk[d] = bottom[0];
    m_second_blank_blk[d] = bottom[1];
    m_first_UPCB_blk[d] = bottom[2];
    m_second_UPCB_blk[d] = bottom[3];
    m_first_LPCB_blk[d] = top[0];
    m_second_LPCB_blk[d] = top[1];
    dbgprintf(" m_first_UPCB_blk[%d] = %d m_first_LPCB_blk[%d] = %d\n", d, m_first_UPCB_blk[d], d, m_first_LPCB_blk[d]);
}

// On a 16-bit bus the spare has the same form for each page kind, so the index plays no part. The
// length is given in bytes, hence the factor of the word size.
void BBMgr_GBBM22_TQXImageFormat::WordBusSmallSpare(u8* page, u32 index) {
    (void)index;
    XsrPcbPage::WriteWordBusSpare(SpareOf(page), m_spare_sz * m_dev_word_size);
}

// Builds the seven pages of each socket from its current bad-block list. It can run repeatedly, as
// the ILVO variant does at the start of a pass, because the pages are cleared and written anew.
int BBMgr_GBBM22_TQXImageFormat::PCBBufferGenerate() {
    // A null table means that Initialize did not get its buffers, so there is nothing to build
    // into.
    if (!m_part_table) return 0;
    for (u32 r = 0; r < m_partition_num && r < XsrPcbPage::kMaxPartitionRecords; ++r)
        m_part_table[r] = XsrPcbPage::PartitionRecord{m_part_id[r], m_part_attr[r], m_part_start[r], m_part_length[r]};
    // The control blocks have to be chosen before the headers are written, since a header stores
    // the number of its partner block.
    int result = CalculateReplacementBlks();
    if (result != 0) return result;
    if (!PageSizeSupported()) return result;

    // A 512-word page shows one map sector, whatever the bus width.
    const u32 limit = m_page_size == 512 ? XsrPcbPage::kMapEntriesPerSector : kV22MapLimit;
    // The map gets as many 512-byte sectors as the main area holds, at most four: one for 512
    // bytes, two for 1,024, and four for 4,096 although eight would fit.
    const u32 sectors = MainBytes() / XsrPcbPage::kSectorBytes < 4 ? MainBytes() / XsrPcbPage::kSectorBytes : 4;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        // The position in this array is the index SpareBySize receives below, so the order must
        // stay that of the spare area indices.
        u8* const pages[kWorkSpaceKinds] = {m_ulockpch_page[d],     m_xsrparti_page[d], m_lockpchd_page[d],
                                            m_unlocked_map_page[d], m_locked_map_page[d], m_ulockpch2_page[d],
                                            m_okru_page[d]};
        if (!PagesCleared(pages, sizeof pages / sizeof pages[0])) return result;
        const u32 cnt = ListedCount(d);
        // A socket that lists too many blocks is failed and its pages stay 0xFF, while the loop
        // goes on with the others. result turns to 1 once no socket is left.
        if (!MapFits(d, cnt, limit, result)) continue;
        const BadBlkTable* list = m_bad_blk_table[d];
        // The first UPCB names the second one, and pages[5], the header of the second, names the
        // first. The LPCB header likewise carries the number of the second LPCB.
        XsrPcbPage::WriteHeader(pages[0], XsrPcbPage::kUnlockedSignature, m_second_UPCB_blk[d]);
        XsrPcbPage::WritePartition(pages[1], m_part_table, m_partition_num);
        XsrPcbPage::WriteHeader(pages[2], XsrPcbPage::kLockedSignature, m_second_LPCB_blk[d]);
        // The two maps are given adjoining bounds: the unlocked one from m_UnlockedAreaStartBlk to
        // the RBA start, the locked one from block 0 to m_UnlockedAreaStartBlk.
        XsrPcbPage::WriteMap(pages[3], sectors, list, cnt, m_UnlockedAreaStartBlk, m_usRBAStartNo, m_usRBAStartNo);
        XsrPcbPage::WriteMap(pages[4], sectors, list, cnt, 0, m_UnlockedAreaStartBlk, m_usRBAStartNo);
        XsrPcbPage::WriteHeader(pages[5], XsrPcbPage::kUnlockedSignature, m_first_UPCB_blk[d]);
        XsrPcbPage::WriteOkru(pages[6], m_okru_id, m_okru_size, m_okru_inf1, m_okru_inf2);
        // The spares follow the main data because they hold codes computed from it, and the byte
        // swap comes last so that the codes see unswapped data and the spare is swapped along with
        // it.
        for (u8 i = 0; i < kWorkSpaceKinds; ++i) SpareBySize(pages[i], i);
        for (u8* p : pages) SwapPage(p);
    }
    return result;
}

void BBMgr_GBBM22_TQXImageFormat::Doubled(u8* const* pages) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        std::memcpy(m_out_page[d], pages[d], m_pcb_page_bytes);
        // The copy above already brought the spare along, so only the second sector is replaced.
        // It needs 1,024 main bytes; a shorter page keeps the plain copy.
        if (MainBytes() >= 2 * XsrPcbPage::kSectorBytes)
            std::memcpy(m_out_page[d] + XsrPcbPage::kSectorBytes, pages[d], XsrPcbPage::kSectorBytes);
    }
}

// Assembles one output page per socket from the Layout. Whatever the Layout leaves null stays 0xFF
// from the fill at the top.
void BBMgr_GBBM22_TQXImageFormat::Compose(const Layout& l) {
    const u32 main = MainBytes();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u8* out = m_out_page[d];
        std::memset(out, 0xFF, m_pcb_page_bytes);
        for (u32 j = 0; j < 4; ++j) {
            // The sum is widened to 64 bits before the comparison, so a source sector that would
            // reach past the page buffer is skipped and stays blank.
            if (l.sector[j] && u64(l.offset[j]) + XsrPcbPage::kSectorBytes <= m_pcb_page_bytes)
                XsrPcbPage::PutSector(out, j, l.sector[j][d] + l.offset[j], main);
            if (l.chunk[j]) XsrPcbPage::PutChunk(out, j, l.chunk[j][d], main, m_pcb_page_bytes);
        }
        // The codes go in after the sectors and chunks, because they replace bytes 8..10 of a
        // chunk that must already be in place.
        for (u32 j = 0; j < 4; ++j) {
            if (l.coded[j]) XsrPcbPage::PutSectorCode(out, j, main, m_pcb_page_bytes);
        }
    }
}

void BBMgr_GBBM22_TQXImageFormat::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                              ImagePageInfo& window) {
    if (!PageInRange(blk, page)) return;
    if (blk < m_image_blk_num) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, window);
        return;
    }
    const u32 k = blk - m_image_blk_num;
    if (blk == 511) dbgprintf("block_num = 511, blk_num = %d\n", k);
    // Control blocks 0, 1 and 5 match none of the tests below and come out blank. Block 3 has
    // contents on 2,048-word pages only.
    const bool firstUpcb = k == 2, lpcb = k == 4;

    if (m_page_size == 512) {
        u8* const* pick = nullptr;
        if (m_data_width == 8) {
            if (firstUpcb) pick = page < 2 ? m_ulockpch_page : page < 4 ? nullptr : m_unlocked_map_page;
            if (lpcb) pick = page < 2 ? m_lockpchd_page : page < 4 ? m_xsrparti_page : m_locked_map_page;
            if (!pick) {
                GangBlank(mode, data);
                return;
            }
            PerDut(mode, data, pick);
            return;
        }
        if (firstUpcb) pick = page == 0 ? m_ulockpch_page : page == 2 || page == 3 ? m_unlocked_map_page : nullptr;
        if (lpcb) pick = page == 0 ? m_lockpchd_page : page == 1 ? m_xsrparti_page
                                                     : page == 2 || page == 3 ? m_locked_map_page : nullptr;
        if (!pick) {
            GangBlank(mode, data);
            return;
        }
        // The page buffer holds its structure once, in the first 512 bytes, while a word-bus page
        // has 1,024 main bytes, so the sector is repeated.
        Doubled(pick);
        PerDut(mode, data, m_out_page);
        return;
    }
    if (m_page_size == 1024 || m_page_size == 2048) {
        const bool large = m_page_size == 2048;
        const bool secondUpcb = k == 3 && large;
        if (!(firstUpcb || secondUpcb || lpcb) || page > 2 || (page == 2 && !large)) {
            GangBlank(mode, data);
            return;
        }
        u8* const* U = m_ulockpch_page;
        Layout l{};
        if (page == 0 && lpcb) {
            l = Layout{{m_lockpchd_page, m_lockpchd_page, m_xsrparti_page, m_xsrparti_page},
                       {0, 0, 0, 0},
                       {m_lockpchd_page, m_lockpchd_page, m_xsrparti_page, m_xsrparti_page},
                       {true, true, true, true}};
        } else if (page == 0) {
            // The second UPCB shows its own header in the sectors but takes its chunks from the
            // first header's page. Marking them as coded replaces the code, so that it belongs to
            // the sector actually shown.
            u8* const* head = secondUpcb ? m_ulockpch2_page : U;
            u8* const* other = large ? m_okru_page : nullptr;
            l = Layout{{head, head, other, other}, {0, 0, 0, 0}, {U, U, other ? U : nullptr, other ? U : nullptr},
                       {true, true, large, large}};
        } else {
            u8* const* map = lpcb ? m_locked_map_page : m_unlocked_map_page;
            // Page 1 starts at byte 0 of the map and shows sectors 0, 0, 1, 1. Page 2 starts at 2
            // * 512 = 1,024 and shows sectors 2, 2, 3, 3.
            const u32 at = (page - 1) * 2 * XsrPcbPage::kSectorBytes;
            l = Layout{{map, map, map, map},
                       {at, at, at + XsrPcbPage::kSectorBytes, at + XsrPcbPage::kSectorBytes},
                       {map, map, map, map},
                       {true, true, true, true}};
            // Page 2 is blank for all sockets unless one lists more than 254 blocks. Compose works
            // on all sockets at once, so those at or below the limit are set back to 0xFF
            // afterwards.
            if (page == 2) {
                bool any = false;
                for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) any = any || ListedCount(d) > kV22MapLimit;
                if (!any) {
                    GangBlank(mode, data);
                    return;
                }
                Compose(l);
                for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
                    if (ListedCount(d) <= kV22MapLimit) std::memset(m_out_page[d], 0xFF, m_pcb_page_bytes);
                }
                PerDut(mode, data, m_out_page);
                return;
            }
        }
        Compose(l);
        PerDut(mode, data, m_out_page);
        return;
    }
    if (m_page_size == 256) {
        BBMGR_RAISE(ERR_INCOMPATIBLE, "Under development.");
        return;
    }
    dbgprintf("m_page_size = %d\n", m_page_size);
    BBMGR_RAISE(ERR_INCOMPATIBLE, "Not defined spare area.");
}
