#include "schemes/fs/BBMgr_GBBM2_ORV_RFS121.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "ecc/Hamming.h"
#include "kernel/ose.h"

BBMGR_REGISTER_SCHEME(0x4D, "Samsung GBBM2.2 For ORV File", "BBMgr_GBBM2_ORV_RFS121",
                      &BBMgr_GBBM2_ORV_RFS121::Construct)

namespace {

constexpr u32 kSector = XsrPcbPage::kSectorBytes;
constexpr u32 kChunk = XsrPcbPage::kChunkBytes;

}  // namespace

// Passes 0 as the first replaced block, so no listed block is exempt from replacement in this
// scheme.
BBMgr_GBBM2_ORV_RFS121::BBMgr_GBBM2_ORV_RFS121(BBMGR_CTOR_PARAMS)
    : BBMgr_GBBM2_ORV_RFS121(BBMGR_CTOR_ARGS, "BBMgr_GBBM2_ORV_RFS121::ctor\n", "BBMgr_GBBM2_ORV_RFS121: dtor\n", 0) {}

BBMgr_GBBM2_ORV_RFS121::BBMgr_GBBM2_ORV_RFS121(BBMGR_CTOR_PARAMS, const char* ctorLine, const char* dtorLine,
                                               u32 firstReplaced)
    : XsrScheme(BBMGR_CTOR_ARGS, kControlBlocks),
      m_first_blank_blk{},
      m_second_blank_blk{},
      m_first_LPCB_blk{},
      m_second_LPCB_blk{},
      m_first_UPCB_blk{},
      m_second_UPCB_blk{},
      m_pcb_page_bytes(0),
      m_ulockpch_page{},
      m_xsrparti_page{},
      m_lockpchd_page{},
      m_unlocked_map_page{},
      m_locked_map_page{},
      m_blank_page(nullptr),
      m_out_page{},
      m_part_id{},
      m_part_attr{},
      m_part_start{},
      m_part_length{},
      m_partition_num(0),
      m_part_table(nullptr),
      m_unlocked_start_str("Unlocked area: Start block"),
      m_dtor_line(dtorLine),
      m_first_replaced(firstReplaced) {
    dbgprintf("%s", ctorLine);
}

BBMgr_GBBM2_ORV_RFS121::~BBMgr_GBBM2_ORV_RFS121() {
    dbgprintf("%s", m_dtor_line);
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        // The same six slots are listed in PageBuffersGet. A page kind added there must be added
        // here as well, or its buffer leaks. Slots never allocated are null, and delete[] accepts
        // that, so a partly failed Initialize is cleaned up too.
        u8** slots[] = {&m_ulockpch_page[d], &m_xsrparti_page[d], &m_lockpchd_page[d], &m_unlocked_map_page[d],
                        &m_locked_map_page[d], &m_out_page[d]};
        for (u8** s : slots) {
            delete[] *s;
            *s = nullptr;
        }
    }
    delete[] m_blank_page;
    m_blank_page = nullptr;
    delete[] m_part_table;
    m_part_table = nullptr;
}

// ---- options and areas ----

void BBMgr_GBBM2_ORV_RFS121::InitializePartInfo() {
    static const char* const kFields[4] = {"ID", "Attribute", "Start", "Length"};
    // The arrays stand in the order of kFields, because f selects both the option name and the
    // destination.
    u32* const values[4] = {m_part_id, m_part_attr, m_part_start, m_part_length};
    u32 read = 0;
    bool missing = false;
    // No option gives the number of partitions: names are tried from "Partition 1 ID" upward until
    // one is absent or kMaxPartitions is reached.
    for (u32 n = 1; n <= kMaxPartitions && !missing; ++n) {
        for (u32 f = 0; f < 4; ++f) {
            char name[40];
            std::snprintf(name, sizeof name, "Partition %u %s", n, kFields[f]);
            // A missing option ends the list; the values read before it stay.
            if (!m_flashapi_p || !m_flashapi_p->SpecialFeatureGet(name, &values[f][n - 1])) {
                // The break leaves only the loop over the four fields; the flag is what ends the
                // loop over the partitions.
                missing = true;
                break;
            }
        }
        // Only a partition with all four options counts. If "Partition 3 Start" is absent, read
        // stays 2 even though the ID and attribute of the third were stored.
        if (!missing) read = n;
    }
    // The summary is posted when the list ended at an absent option. A job that fills all
    // kMaxPartitions entries posts none.
    if (missing && m_flashapi_p) {
        char line[160];
        std::snprintf(line, sizeof line, "Partition info number is %u \n", read);
        m_flashapi_p->EventLogPost(line);
        // With no partition read the arrays' zeros stand for the last one.
        const u32 last = read ? read - 1 : 0;
        std::snprintf(line, sizeof line,
                      "Last partition info = %u, ID = %4X, Attribute = %4X, Start = %4X, m_Length = %4X, \n", read,
                      m_part_id[last], m_part_attr[last], m_part_start[last], m_part_length[last]);
        m_flashapi_p->EventLogPost(line);
    }
    const u32 records = PartitionRecordCount(read);
    // The count is capped before it is narrowed to u8, so it also stays within the arrays and the
    // table of kMaxPartitions records.
    m_partition_num = static_cast<u8>(records > kMaxPartitions ? kMaxPartitions : records);
    dbgprintf("m_partition_num = %d\n", m_partition_num);
}

// A first partition at block 0 counts as its own record; one that starts
// later gets a record in front of it. The page holds 31 records at most.
u32 BBMgr_GBBM2_ORV_RFS121::PartitionRecordCount(u32 read) const {
    // Counts one record plus one for each partition whose start is not 0. Starts 0, 10, 20 give 1
    // + 2 = 3, starts 10, 20 also give 3, and an empty list still gives 1.
    u32 n = 1;
    for (u32 i = 0; i < read; ++i) n += m_part_start[i] != 0;
    return n;
}

void BBMgr_GBBM2_ORV_RFS121::ReadBadLimit() {
    u32 rba = 0;
    SFValueGetPrivate(m_spec_func_RBA_size, &rba, static_cast<u16>(__LINE__), __FILE__);
    // The six control blocks come first; a smaller RBA would leave a
    // negative bad-block limit.
    if (rba < kControlBlocks) {
        BBMGR_RAISE(ERR_GENERAL, "RBA area too small for the control blocks.");
        return;
    }
    // What the control blocks leave of the area is the number of bad blocks that can be replaced:
    // an RBA of 40 blocks allows 34, one of exactly 6 allows none.
    m_blk_bad_max = rba - kControlBlocks;
}

// Returns a buffer filled with 0xFF that the caller's slot then owns. m_pcb_page_bytes must be set
// first. The nothrow form turns a lack of memory into a null result and a raised error in place of
// an exception.
u8* BBMgr_GBBM2_ORV_RFS121::PageBufferNew() {
    u8* p = new (std::nothrow) u8[m_pcb_page_bytes];
    if (!p) {
        BBMGR_RAISE(ERR_GENERAL, "Allocation of PCB page buffers Failed.");
        return nullptr;
    }
    std::memset(p, 0xFF, m_pcb_page_bytes);
    return p;
}

void BBMgr_GBBM2_ORV_RFS121::PageBuffersGet() {
    // Main and spare words together, in bytes: 2,048 + 64 words of two bytes make 4,224.
    m_pcb_page_bytes = (m_page_size + m_spare_sz) * m_dev_word_size;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u8** slots[] = {&m_ulockpch_page[d], &m_xsrparti_page[d], &m_lockpchd_page[d], &m_unlocked_map_page[d],
                        &m_locked_map_page[d], &m_out_page[d]};
        for (u8** s : slots) {
            // A slot that already has a buffer keeps it and is only reset, so a repeated
            // Initialize does not leak. After a failure the remaining slots stay null, which
            // PCBBufferGenerate checks before it writes.
            if (!*s && !(*s = PageBufferNew())) return;
            std::memset(*s, 0xFF, m_pcb_page_bytes);
        }
    }
    if (!m_part_table) {
        m_part_table = new (std::nothrow) XsrPcbPage::PartitionRecord[kMaxPartitions];
        if (!m_part_table) {
            BBMGR_RAISE(ERR_GENERAL, "Allocation of PCB page buffers Failed.");
            return;
        }
        // Records past the partition count keep the value of erased flash, since PCBBufferGenerate
        // overwrites only the first m_partition_num of them.
        for (u32 r = 0; r < kMaxPartitions; ++r) m_part_table[r] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    }
    if (!m_blank_page && !(m_blank_page = PageBufferNew())) return;
    std::memset(m_blank_page, 0xFF, m_pcb_page_bytes);
}

void BBMgr_GBBM2_ORV_RFS121::Initialize() {
    InitializePartInfo();
    u32 unlocked = 0;
    SFValueGetPrivate(m_unlocked_start_str, &unlocked, static_cast<u16>(__LINE__), __FILE__);
    ReadBadLimit();
    BadBlockMgr::Initialize();
    PageBuffersGet();

    char line[100];
    SFValueGetPrivate(m_spec_func_RBA_start, &m_usRBAStartNo, static_cast<u16>(__LINE__), __FILE__);
    SFValueGetPrivate(m_spec_func_RBA_size, &m_usRBABlkAmount, static_cast<u16>(__LINE__), __FILE__);
    std::snprintf(line, sizeof line, "m_usRBAStartNo=%u, m_usRBABlkAmount=%u", m_usRBAStartNo, m_usRBABlkAmount);
    if (m_flashapi_p) m_flashapi_p->EventLogPost(line);
    SFValueGetPrivate(m_spec_func_UBA_start, &m_usUBAStartNo, static_cast<u16>(__LINE__), __FILE__);
    std::snprintf(line, sizeof line, "m_usUBAStartNo=%u", m_usUBAStartNo);
    if (m_flashapi_p) m_flashapi_p->EventLogPost(line);
    m_UnlockedAreaStartBlk = unlocked;
    std::snprintf(line, sizeof line, "m_UnlockedAreaStartBlk=%u", m_UnlockedAreaStartBlk);
    if (m_flashapi_p) m_flashapi_p->EventLogPost(line);

    if (const char* err = XsrPcbPage::AreaError(AreasOf())) {
        BBMGR_RAISE(ERR_GENERAL, err);
        return;
    }
    const u64 before = u64(m_usRBABlkAmount) + (m_usUBAStartNo < m_usRBAStartNo ? m_usUBAStartNo : 0);
    m_image_blk_num =
        m_usUBAStartNo < m_usRBAStartNo
            ? (m_image_blocks > before ? static_cast<u32>(m_image_blocks - before) : 0)
            : (m_image_blocks > m_usUBAStartNo ? m_image_blocks - m_usUBAStartNo : 0);

    // The control blocks' own logical numbers (N onwards; the RBA start's
    // only with the UBA at block 0), whatever the user's selection holds.
    if (m_flashapi_p) {
        for (u32 b = m_image_blk_num; b < m_image_blk_num + kControlBlocks && b < m_dev_blocks; ++b) {
            m_flashapi_p->SectorSelectSet(1, b, true);
            m_flashapi_p->SectorSelectSet(0, b, true);
        }
        m_flashapi_p->SectorSelectUpdate();
    }
}

// ---- translation and page sizes ----

u32 BBMgr_GBBM2_ORV_RFS121::ControlBlock(u32 k, u32 d) const {
    // The order is that of the logical control blocks behind the image: 2 is the first UPCB and 4
    // the first LPCB, as PageDataGet assumes. The table is indexed without a check, so k must be
    // below kControlBlocks.
    const u32* const blocks[kControlBlocks] = {m_first_blank_blk, m_second_blank_blk, m_first_UPCB_blk,
                                               m_second_UPCB_blk,  m_first_LPCB_blk,  m_second_LPCB_blk};
    return blocks[k][d];
}

bool BBMgr_GBBM2_ORV_RFS121::ImageChipBlock(u32 blk, u32& chip) {
    u64 p = u64(blk) + m_usUBAStartNo;
    if (m_usUBAStartNo <= m_usRBAStartNo && m_usRBAStartNo <= p) p += m_usRBABlkAmount;
    if (p >= m_dev_blocks) {
        BBMGR_RAISE(ERR_GENERAL, "effective block number exceeds device size");
        return false;
    }
    // Below the device's block count, so p fits a block number.
    chip = static_cast<u32>(p);
    return true;
}

// ---- the bad-block protocol ----

int BBMgr_GBBM2_ORV_RFS121::CalculateReplacementBlks() {
    const XsrPcbPage::Areas a = AreasOf();
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        BadBlkTable* list = m_bad_blk_table[d];
        const u32 cnt = ListedCount(d);
        // The list is ascending: the entries below the first replaced block
        // (the boot area of the variant) lead it and keep replace_blk 0.
        u32 skip = 0;
        while (list && skip < cnt && list[skip].bad_blk < m_first_replaced) list[skip++].replace_blk = 0;
        // Four blocks are taken at the lower end and two at the upper end; the assignments below
        // give them their roles in that order.
        u32 bottom[4] = {};
        u32 top[2] = {};
        // The list is passed from the first entry that needs a replacement, so the skipped ones
        // use up no reserve block. The count shrinks by the same amount to stay within the list.
        const bool fits = XsrPcbPage::AssignBlocks(list ? list + skip : nullptr, cnt - skip, a, 4, bottom, 2, top);
        m_first_blank_blk[d] = bottom[0];
        m_second_blank_blk[d] = bottom[1];
        m_first_UPCB_blk[d] = bottom[2];
        m_second_UPCB_blk[d] = bottom[3];
        m_first_LPCB_blk[d] = top[0];
        m_second_LPCB_blk[d] = top[1];
        if (!fits) {
            // An overflow is reported by this error alone: the return value is 0 here too, and the
            // sockets after this one are not assigned.
            BBMGR_RAISE(ERR_INCOMPATIBLE, "RBA table overflow");
            return 0;
        }
        dbgprintf(" m_first_UPCB_blk[%d] = %d m_first_LPCB_blk[%d] = %d\n", static_cast<int>(d),
                  static_cast<int>(m_first_UPCB_blk[d]), static_cast<int>(d), static_cast<int>(m_first_LPCB_blk[d]));
    }
    return 0;
}

// ---- control pages ----

void BBMgr_GBBM2_ORV_RFS121::GetECC(const u8* data512, u8* out) {
    // EccGen3 leaves its result in the member ecc_gen, which the next call overwrites, so the
    // bytes are copied out at once.
    EccGen3(data512, true);
    out[0] = ecc_gen[0];
    out[1] = ecc_gen[1];
    out[2] = ecc_gen[2];
    // rp0 and rp1 cover the even and the odd bytes: together every bit.
    const HammingParity h = HammingCompute(data512, kSector);
    // The XOR of the two lowest row parities is the parity of the whole sector. 512 bytes of 0xFF
    // have 4,096 set bits, an even number, and give 0xF0; clearing a single bit gives 0xA0.
    out[3] = ((h.rp ^ (h.rp >> 1)) & 1) ? 0xA0 : 0xF0;
}

// The page numbers come from the area bounds, not from the socket's chosen control blocks, so they
// are the same on all sockets. With the RBA at 1000, 1,024 device blocks and 32 pages per block,
// the unlocked header gets 32,000, the unlocked map 32,002 and the locked header 32,736.
void BBMgr_GBBM2_ORV_RFS121::SetSpareAreaValues(u8* page, u8* spare, u8 index) {
    switch (index) {
        case PAGE_ULOCKPCH:
            XsrPcbPage::WriteSmallSpare(spare, page, XsrPcbPage::FORM_A, m_usRBAStartNo * m_pages_per_blk);
            break;
        case PAGE_LOCKPCHD:
            XsrPcbPage::WriteSmallSpare(spare, page, XsrPcbPage::FORM_A, (m_dev_blocks - 1) * m_pages_per_blk);
            break;
        case PAGE_UNLOCKED_MAP:
            XsrPcbPage::WriteSmallSpare(spare, page, XsrPcbPage::FORM_A, m_usRBAStartNo * m_pages_per_blk + 2);
            break;
        case PAGE_XSRPARTI:
            XsrPcbPage::WriteSmallSpare(spare, page, XsrPcbPage::FORM_C, 0);
            break;
        // The locked map ends up here, as does any index that has no case of its own.
        default:
            XsrPcbPage::WriteSmallSpare(spare, page, XsrPcbPage::FORM_B, 0);
            break;
    }
}

void BBMgr_GBBM2_ORV_RFS121::SetSpareAreaValuesLargeDW(u8* page, u8* spare, u8 index) {
    if (index > PAGE_LOCKED_MAP) {
        dbgprintf("special_block = %d\n", index);
        BBMGR_RAISE(ERR_INCOMPATIBLE, "Not a special block.");
        return;
    }
    const u32 spareBytes = m_pcb_page_bytes - SpareOffset();
    // The writes below reach byte 15 of the spare, so a spare smaller than one chunk is left at
    // 0xFF.
    if (spareBytes < kChunk) return;
    XsrPcbPage::WriteLargeSpare(spare, spareBytes);
    // The code of the first sector goes to bytes 8..11 after the general fill, so that the fill
    // cannot replace it. PageDataGet later copies this chunk together with its sector.
    GetECC(page, spare + 8);
    std::memset(spare + 12, 0xFF, 4);
}

bool BBMgr_GBBM2_ORV_RFS121::SpareLayoutKnown() {
    // 512-word pages are accepted for the two bus widths that have a spare form, the larger pages
    // for any width. Other geometries raise an error and give false.
    if ((m_page_size == 512 && (m_data_width == 8 || m_data_width == 16)) || m_page_size == 1024 ||
        m_page_size == 2048) {
        return true;
    }
    if (m_page_size == 256) {
        BBMGR_RAISE(ERR_INCOMPATIBLE, "Under development.");
    } else {
        dbgprintf("m_page_size = %d\n", static_cast<int>(m_page_size));
        BBMGR_RAISE(ERR_INCOMPATIBLE, "Not defined spare area.");
    }
    return false;
}

void BBMgr_GBBM2_ORV_RFS121::SpareArea(u8* page, u8 index) {
    u8* spare = page + SpareOffset();
    const u32 spareBytes = m_pcb_page_bytes - SpareOffset();
    if (!SpareLayoutKnown()) return;
    if (m_page_size == 512 && m_data_width == 8) {
        if (spareBytes >= kChunk) SetSpareAreaValues(page, spare, index);
    } else if (m_page_size == 512) {
        // On a 16-bit bus the spare does not depend on the page kind, so index is not passed on.
        XsrPcbPage::WriteWordBusSpare(spare, spareBytes);
    } else {
        SetSpareAreaValuesLargeDW(page, spare, index);
    }
}

bool BBMgr_GBBM2_ORV_RFS121::WordsSwapped() const {
    // Without a host the job parameter cannot be read, and the pages then stay unswapped.
    return m_dev_word_size == 2 && m_flashapi_p && m_flashapi_p->JobParamGet(8) == 0;
}

void BBMgr_GBBM2_ORV_RFS121::FinishPage(u8* page, u8 index) {
    // The spare must be written before the swap: its code is computed from unswapped main data,
    // and the swap covers main and spare bytes together. PageDataGet copies the finished bytes and
    // does not swap again.
    SpareArea(page, index);
    if (WordsSwapped()) BBMgr_SwapEndian(page, m_pcb_page_bytes, nullptr, 16);
}

int BBMgr_GBBM2_ORV_RFS121::PCBBufferGenerate() {
    // Main bytes only, without the spare: 64 pages of 2,048 two-byte words make 262,144 bytes per
    // block.
    const u32 blockBytes = m_pages_per_blk * m_page_size * m_dev_word_size;
    for (u32 r = 0; r < m_partition_num && m_part_table; ++r) {
        u32 bytes = 0;
        SFValueGetPrivate("Partition Table Format start size", &bytes, static_cast<u16>(__LINE__), __FILE__);
        m_part_table[r].id = m_part_id[r];
        m_part_table[r].attribute = m_part_attr[r];
        // A nonzero option value means that start and length are given in bytes. A start of
        // 524,288 with blocks of 262,144 bytes becomes block 2, and a remainder is dropped.
        // Otherwise the values are taken as they are.
        m_part_table[r].start = bytes && blockBytes ? m_part_start[r] / blockBytes : m_part_start[r];
        m_part_table[r].length = bytes && blockBytes ? m_part_length[r] / blockBytes : m_part_length[r];
    }
    // Has to precede the headers, which store control block numbers that this call assigns.
    const int replaced = CalculateReplacementBlks();
    if (replaced != 0) return replaced;

    // Every page kind is at least one 512-byte sector; the page sizes the
    // scheme has no spare layout for end the scan before any is written.
    if (!SpareLayoutKnown()) return 0;
    int result = 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u8* const pages[] = {m_ulockpch_page[d], m_xsrparti_page[d], m_lockpchd_page[d], m_unlocked_map_page[d],
                             m_locked_map_page[d]};
        bool ready = m_pcb_page_bytes >= kSector;
        for (u8* p : pages) {
            if (!p) ready = false;
            // The buffers that exist are cleared even if another is missing, so no page of an
            // earlier scan stays behind when the socket is skipped.
            if (p) std::memset(p, 0xFF, m_pcb_page_bytes);
        }
        if (!ready) continue;
        const u32 cnt = ListedCount(d);
        // The map has one sector here, whatever the page size, and the count includes entries
        // below the first replaced block. A socket above the limit is failed and skipped; result
        // becomes 1 only when FailSocket finds no socket left.
        if (cnt > XsrPcbPage::kMapEntriesPerSector) {
            char line[100];
            std::snprintf(line, sizeof line, "Map table is too small for %u blocks on DUT%u \n", cnt, d + 1);
            if (!FailSocket(d, line)) result = 1;
            continue;
        }
        const BadBlkTable* list = m_bad_blk_table[d];
        XsrPcbPage::WriteHeader(m_ulockpch_page[d], XsrPcbPage::kUnlockedSignature, m_second_UPCB_blk[d]);
        XsrPcbPage::WritePartition(m_xsrparti_page[d], m_part_table, m_partition_num);
        XsrPcbPage::WriteHeader(m_lockpchd_page[d], XsrPcbPage::kLockedSignature, LockedPartner(d));
        XsrPcbPage::WriteMap(m_unlocked_map_page[d], 1, list, cnt, m_UnlockedAreaStartBlk, m_usRBAStartNo,
                             m_usRBAStartNo);
        // The lower bound is m_first_replaced, below which CalculateReplacementBlks gives no
        // replacement block.
        XsrPcbPage::WriteMap(m_locked_map_page[d], 1, list, cnt, m_first_replaced, m_UnlockedAreaStartBlk,
                             m_usRBAStartNo);
        // The position in pages is the index by which the spare form is chosen, so the two orders
        // must stay the same. The pages are complete at this point, as their codes require.
        for (u8 i = 0; i < 5; ++i) FinishPage(pages[i], i);
        BuildExtraPages(d);
    }
    return result;
}

// ---- pages ----

void BBMgr_GBBM2_ORV_RFS121::MapPageTail(u8* out, const u8* map) {
    const u32 mainBytes = SpareOffset();
    for (u32 j = 2; j < 4; ++j) {
        // Sectors that do not fit the main area are left out: with 1,024 main bytes sector 2 would
        // end at 1,536 and the loop stops, with 2,048 both fit.
        if (u64(j + 1) * kSector > mainBytes) break;
        std::memset(out + j * kSector, 0xFF, kSector);
        // Only the first four bytes of the map are repeated in these sectors and the rest stays
        // 0xFF, while the chunk is the one from the map's own page.
        std::memcpy(out + j * kSector, map, 4);
        XsrPcbPage::PutChunk(out, j, map, mainBytes, m_pcb_page_bytes);
    }
}

void BBMgr_GBBM2_ORV_RFS121::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                         ImagePageInfo& window) {
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    if (blk < m_image_blk_num) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, window);
        return;
    }
    const u32 k = blk - m_image_blk_num;
    mode = DATA_MODE_PER_DUT;
    // The blank page is the default for all sockets, so the early returns below deliver blank data
    // without further work.
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = m_blank_page;
    if (k == 0 || k == 1) {
        mode = DATA_MODE_GANG;
        return;
    }
    // The second UPCB and the second LPCB carry no data of their own in this function and keep the
    // blank default.
    if (k != 2 && k != 4) return;

    const bool upcb = k == 2;
    u8* const* header = upcb ? m_ulockpch_page : m_lockpchd_page;
    u8* const* map = upcb ? m_unlocked_map_page : m_locked_map_page;
    const u32 mainBytes = SpareOffset();

    if (m_page_size == 512 && m_data_width == 8) {
        // Pages 0 and 1 repeat the header, 2 and 3 hold the partition page on the LPCB and are
        // blank on the UPCB, and the map is repeated from page 4 to the end of the block.
        u8* const* pick = page < 2 ? header : page < 4 ? (upcb ? nullptr : m_xsrparti_page) : map;
        if (pick) {
            for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = pick[d];
        }
        return;
    }
    if (m_page_size == 512 && m_data_width == 16) {
        if (page >= 4) {
            mode = DATA_MODE_GANG;
            return;
        }
        u8* const* pick = page == 0 ? header : page == 1 ? (upcb ? nullptr : m_xsrparti_page) : map;
        if (!pick) return;
        // The 512 bytes twice, then the buffer's own spare.
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            // Both copies need 1,024 bytes in the buffer. If a buffer is missing, this socket and
            // those after it keep the blank page.
            if (!m_out_page[d] || !pick[d] || m_pcb_page_bytes < 2 * kSector) return;
            std::memcpy(m_out_page[d], pick[d], m_pcb_page_bytes);
            std::memcpy(m_out_page[d] + kSector, pick[d], kSector);
            data[d] = m_out_page[d];
        }
        return;
    }
    if (m_page_size == 512) {
        dbgprintf("m_page_size = %d\n", static_cast<int>(m_page_size));
        BBMGR_RAISE(ERR_INCOMPATIBLE, "Not defined spare area.");
        return;
    }
    if (m_page_size == 1024 || m_page_size == 2048) {
        if (page >= 2) return;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            u8* out = m_out_page[d];
            if (!out || !header[d] || !map[d]) return;
            std::memset(out, 0xFF, m_pcb_page_bytes);
            if (page == 0) {
                // The second half of page 0 is blank on the UPCB and holds the partition page on
                // the LPCB.
                const u8* second = upcb ? m_blank_page : m_xsrparti_page[d];
                const u8* srcs[4] = {header[d], header[d], second, second};
                for (u32 j = 0; j < 4; ++j) {
                    XsrPcbPage::PutSector(out, j, srcs[j], mainBytes);
                    // The chunk comes from the same buffer as its sector, so the code it carries
                    // already fits and need not be computed again.
                    XsrPcbPage::PutChunk(out, j, srcs[j], mainBytes, m_pcb_page_bytes);
                }
            } else {
                for (u32 j = 0; j < 2; ++j) {
                    XsrPcbPage::PutSector(out, j, map[d], mainBytes);
                    XsrPcbPage::PutChunk(out, j, map[d], mainBytes, m_pcb_page_bytes);
                }
                // The loop above fills sectors 0 and 1 with the full map; this call adds sectors 2
                // and 3 where the page has room for them.
                MapPageTail(out, map[d]);
            }
            data[d] = out;
        }
        return;
    }
    if (m_page_size == 256) {
        BBMGR_RAISE(ERR_INCOMPATIBLE, "Under development.");
        return;
    }
    dbgprintf("m_page_size = %d\n", static_cast<int>(m_page_size));
    BBMGR_RAISE(ERR_INCOMPATIBLE, "Not defined spare area.");
}
