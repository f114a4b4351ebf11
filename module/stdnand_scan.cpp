// The bad-block mark scan, the hand-over of its result to the scheme at
// power-up, the re-scan at power-down, the special mark-table reader and the
// check of the marks carried in the image data.
//
// Bad-block info: one byte per device block, bit d set = the block is bad on
// DUT index d. Only bits 0-3 are ever set: the controller's flag bits 4-15
// and a scheme's stray high bits are dropped before they reach the array.
//
// Special mark table (a scheme's, or the built-in one of 16-bit small-page
// chips): one u16 code per spare-area bus word from the first spare word on,
// ended by 15. Odd codes AND their word's verdict into the result, even
// codes OR it; 1/2 compare the whole word, 3/4 the low byte, 5/6 the high
// byte; any other code skips its word.
#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "RegAccess.h"
#include "kernel/ose.h"
#include "stdnand.h"

u16 StdNand::default_BBmark_16bitsmallpage[33] = {2, 0, 0, 0, 0, 0, 15};

namespace {

constexpr u8 kDutBits = 0x0F;
constexpr u16 kTableEnd = 15;

void SpinDelay(u32 count) {
    for (volatile u32 i = count; i > 0; i = i - 1) {
    }
}

// Bits 4-6 of option_bits3 as bits 0-2: bit 0 the last page, bit 1 the
// second-to-last, bit 2 page 0.
u32 MarkPageBits(const DEVPARMS* parms) { return parms ? (parms->option_bits3 >> 4) & 7u : 0; }

// The mark-page count is a property of the chip, worked out once for the
// module's life.
int s_BBMarkPageCount = -1;

bool LargePage(const DEVPARMS* parms) { return (parms->option_bits1 & 0x11u) != 0; }

u16 CodeCompareMask(u16 code) {
    if (code == 3 || code == 4) return 0xFF00;  // low byte compared
    if (code == 5 || code == 6) return 0x00FF;  // high byte compared
    return 0x0000;
}

// Restores the compare mask and closes the scan bracket on every way out of
// BadBlockMemUpdate, a raise included.
class ScanBracket {
public:
    ScanBracket(FlashProgAPI* host, u32 maskAddr, u16 mask) : m_host(host), m_maskAddr(maskAddr), m_mask(mask) {
        m_host->ScanDoneSet(false);
    }
    ~ScanBracket() {
        try {
            RegWrite16(m_maskAddr, m_mask);
            m_host->ScanDoneSet(true);
        } catch (...) {
            // A second raise while the first unwinds would end the program;
            // the first one already ends the operation.
        }
    }
    ScanBracket(const ScanBracket&) = delete;
    ScanBracket& operator=(const ScanBracket&) = delete;

private:
    FlashProgAPI* m_host;
    u32 m_maskAddr;
    u16 m_mask;
};

// The verdict of a mark table over one page's spare bytes as the image holds
// them: true = no mark. reached = index of the code where the walk stopped.
bool TableSaysUnmarked(const u8* spare, u32 spareWords, u32 wordBytes, const u16* table, u32& reached) {
    bool orSeen = false;
    bool decided = false;
    bool unmarked = false;
    u32 i = 0;
    for (; i < spareWords; ++i) {
        const u16 code = table[i];
        if (code == kTableEnd) break;
        const u8* w = spare + i * wordBytes;
        const u8 first = w[0];
        const u8 low = wordBytes == 2 ? w[1] : w[0];
        const bool whole = wordBytes == 2 ? (w[0] == 0xFF && w[1] == 0xFF) : w[0] == 0xFF;
        switch (code) {
        case 1:
            decided = unmarked = whole;
            break;
        case 3:
            decided = unmarked = low == 0xFF;
            break;
        case 5:
            decided = unmarked = first == 0xFF;
            break;
        case 2:
            orSeen = true;
            decided = !whole;
            break;
        case 4:
            orSeen = true;
            decided = low != 0xFF;
            break;
        case 6:
            orSeen = true;
            decided = first != 0xFF;
            break;
        default:
            break;
        }
        if (decided) break;
    }
    reached = i;
    if (!decided && orSeen) unmarked = true;
    return unmarked;
}

}  // namespace

// ---------------------------------------------------------------------------
// Mark pages

int StdNand::GetBBMarkPages(int blk) {
    (void)blk;
    if (s_BBMarkPageCount < 0) {
        const u32 bits = MarkPageBits(m_dev_parms_p);
        s_BBMarkPageCount = bits ? static_cast<int>((bits & 1u) + ((bits >> 1) & 1u) + ((bits >> 2) & 1u)) : 2;
    }
    return s_BBMarkPageCount;
}

int StdNand::GetRealBBMarkPage(int blk, int j) {
    const u32 bits = MarkPageBits(m_dev_parms_p);
    if (!bits) return j;
    const int last = m_PagesPerBlk > 0 ? static_cast<int>(m_PagesPerBlk) - 1 : 0;
    if ((bits & 4u) && j == 0) return 0;
    if ((bits & 1u) && j == GetBBMarkPages(blk) - 1) return last;
    if (bits & 2u) return last > 0 ? last - 1 : 0;
    return j;
}

bool StdNand::DieBlockRange(u32 die, u32& first, u32& last) const {
    if (m_DevBlocks == 0) return false;
    if (!m_die_info_p) {
        first = 0;
        last = m_DevBlocks - 1;
        return die == 0;
    }
    first = m_die_info_p[die].first_block;
    last = m_die_info_p[die].last_block;
    if (last >= m_DevBlocks) last = m_DevBlocks - 1;
    return first <= last;
}

// ---------------------------------------------------------------------------
// Page reads and the ID re-check of the scan

bool StdNand::PageReadForCompare(u32 blk, u32 dieBlk[4], u32 page, int style) {
    if (LargePage(m_dev_parms_p)) {
        if (BlkAddSet(READ_MAIN_ARRAY, false, blk, dieBlk, page, m_read_timeout, false)) {
            if (style == 2)
                dbgprintf("BBMARK_TABLE BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, checkpageindex, "
                          "m_read_timeout) != 0\n");
            else if (style == 1)
                dbgprintf("BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, checkpageindex, m_read_timeout) "
                          "!= 0\n");
            return true;
        }
        SendCmd(READ_CONFIRM);
        if (BusyWait(static_cast<int>(m_read_timeout), DEV_OP_READ, DeviceAddrCompute(blk, page), true)) {
            if (style != 0) dbgprintf("BusyWait(m_read_timeout, READ, addr) != 0\n");
            return true;
        }
        SendCmd(READ_MAIN_ARRAY);
        SpinDelay(10);
        return false;
    }
    if (BlkAddSet(READ_MAIN_ARRAY, true, blk, dieBlk, page, m_read_timeout, false)) {
        if (style == 2)
            dbgprintf("BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpage, m_read_timeout) != 0\n");
        else if (style == 1)
            dbgprintf("BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpageindex, m_read_timeout) != 0\n");
        return true;
    }
    return false;
}

bool StdNand::ScanIdRecheck(u32 blk, u32* hits) {
    if (m_bNoSafetyIDCheck) return false;
    // A block right after one that showed a mark is not re-checked on chips
    // that ask so (the mark read leaves them in a state the ID read upsets).
    if (hits && (m_dev_parms_p->option_bits3 & 0x2u) && *hits != 0) {
        *hits = 0;
        return false;
    }
    u16 expected = 0;
    const u8 mask = static_cast<u8>(IDReadSequence(&expected) & kDutBits);
    if (!mask) return false;
    char line[160];
    int n = std::snprintf(line, sizeof line, "StdNand::BadBlockMemUpdate(): ID read failed at blk=%d on socket(s): ",
                          static_cast<int>(blk));
    for (int d = MAX_SOCKET_NUM - 1; d >= 0 && n > 0 && n < static_cast<int>(sizeof line); --d) {
        if (mask & (1u << d))
            n += std::snprintf(line + n, sizeof line - n, "%d, ", static_cast<int>(BadBlockMgr::SocketNumChange(d + 1)));
    }
    Host()->EventLogPost(line);
    return !MisCompare(DEV_OP_IDCHECK, mask, 0, expected);
}

// ---------------------------------------------------------------------------
// The scheme's styles

void StdNand::ScanTablePages() {
    const u32 bytes = m_PageWords * 2;
    HostBuffer b0(Host(), bytes), b1(Host(), bytes), b2(Host(), bytes), b3(Host(), bytes);
    if (!b0.get() || !b1.get() || !b2.get() || !b3.get()) {
        Raise(ERR_GENERAL, __LINE__, __FILE__, "No enough memory allocated\n");
        return;
    }
    // Word w of DUT index d's page lives at bytes 2w, 2w+1 of its buffer; the
    // scheme reads the buffers as u16 arrays, so they are handed over as such.
    u16* pages[4] = {reinterpret_cast<u16*>(b0.get()), reinterpret_cast<u16*>(b1.get()),
                     reinterpret_cast<u16*>(b2.get()), reinterpret_cast<u16*>(b3.get())};
    const u64 maxPages = static_cast<u64>(m_PagesPerBlk) * m_DevBlocks;
    for (u32 i = 0; i < maxPages; ++i) {
        const int numPages = m_bb_mgr_p->BB_TableGetNumPages();
        if (numPages <= 0 || i >= static_cast<u32>(numPages)) break;
        int blk = 0;
        int page = 0;
        m_bb_mgr_p->BB_TableQueryPage(static_cast<int>(i), blk, page);
        if (blk < 0 || static_cast<u32>(blk) >= m_DevBlocks || page < 0 || static_cast<u32>(page) >= m_PagesPerBlk) {
            dbgprintf("BBMARK_TABLE: table page %u at blk %d, page %d lies outside the chip; skipped\n", i, blk, page);
            continue;
        }
        u32 dieBlk[4];
        u32 dieIdx[4];
        BlockNumTranslate(static_cast<u32>(blk), nullptr, dieBlk, dieIdx);
        SwitchToDie(dieIdx[0], nullptr);
        if (ScanIdRecheck(static_cast<u32>(blk), nullptr)) break;
        SwitchToDie(dieIdx[0], nullptr);
        if (PageReadForCompare(static_cast<u32>(blk), dieBlk, static_cast<u32>(page), 2)) break;
        for (u32 w = 0; w < m_PageWords; ++w) {
            m_nand_api_p->SetDataPins(0xFFFF, true);
            m_nand_api_p->GangRead();
            for (int d = 0; d < MAX_SOCKET_NUM; ++d) pages[d][w] = m_nand_api_p->DutDataGet(d);
        }
        if (m_bb_mgr_p->BB_TableAnalyzeResult(static_cast<int>(i), pages) == 0) break;
    }
}

void StdNand::ScanPageCheck() {
    const u32 bytes = m_PageWords * 2;
    HostBuffer dataBuf(Host(), bytes);
    if (!dataBuf.get()) {
        Raise(ERR_GENERAL, __LINE__, __FILE__, "NO enough memory for pcompdata\n");
        return;
    }
    HostBuffer maskBuf(Host(), bytes);
    if (!maskBuf.get()) {
        Raise(ERR_GENERAL, __LINE__, __FILE__, "NO enough memory for pcompmask\n");
        return;
    }
    HostBuffer resultBuf(Host(), bytes);
    if (!resultBuf.get()) {
        Raise(ERR_GENERAL, __LINE__, __FILE__, "NO enough memory for pcompresult\n");
        return;
    }
    u16* cmpData = reinterpret_cast<u16*>(dataBuf.get());
    u16* cmpMask = reinterpret_cast<u16*>(maskBuf.get());
    u16* result = reinterpret_cast<u16*>(resultBuf.get());
    const bool pulseCE = (m_dev_parms_p->option_bits1 & (1u << 17)) != 0;
    u32 hits = 0;
    bool stop = false;
    for (u32 d = 0; d < NumDies() && !stop; ++d) {
        SwitchToDie(d, nullptr);
        u32 first = 0;
        u32 last = 0;
        if (!DieBlockRange(d, first, last)) continue;
        for (u32 b = first; b <= last && !stop; ++b) {
            if (pulseCE) {
                ChipEnable(1);
                ChipEnable(0);
            }
            if (ScanIdRecheck(b, &hits)) {
                stop = true;
                break;
            }
            u32 dieBlk[4];
            BlockNumTranslate(b, nullptr, dieBlk, nullptr);
            for (int j = 0; j < static_cast<int>(m_PagesPerBlk) && j < m_bb_mgr_p->BB_MarkGetNumPages(static_cast<int>(b));
                 ++j) {
                int page = 0;
                m_bb_mgr_p->BB_MarkQueryPage(j, static_cast<int>(b), page, cmpData, cmpMask);
                if (page < 0 || static_cast<u32>(page) >= m_PagesPerBlk) {
                    dbgprintf("BBMARK_PAGECHECK: check %d of blk %u names page %d; skipped\n", j, b, page);
                    continue;
                }
                if (PageReadForCompare(b, dieBlk, static_cast<u32>(page), 1)) break;
                for (u32 w = 0; w < m_PageWords; ++w) {
                    CompareSet(cmpData[w], cmpMask[w]);
                    m_nand_api_p->SetDataPins(0xFFFF, true);
                    result[w] = static_cast<u16>(m_nand_api_p->GangRead() & kDutBits);
                }
                const int r = m_bb_mgr_p->BB_MarkAnalyzePageResult(j, static_cast<int>(b), result);
                if (r & 0xFF) ++hits;
                if ((static_cast<u32>(r) >> 8) & ActiveDUTMaskGet() & kDutBits) {
                    stop = true;
                    break;
                }
            }
        }
    }
    RegWrite16(m_CompareMaskAddr, m_DataCompMask);
}

// ---------------------------------------------------------------------------
// The engine's own mark scan

int StdNand::ScanMarks(u8* info, u32 jp8) {
    const DEVPARMS* dp = m_dev_parms_p;
    const bool large = LargePage(dp);
    const bool wide = m_DataWidth == 16;
    int result = 0;
    u32 hits = 0;
    u16 markMask = m_BBMarkCompMask;
    if (wide && m_bUse8BitBadBlockMarking) markMask = (jp8 & 0xFFu) ? 0xFF00 : 0x00FF;
    const u32 cycles = AddrCyclesForStyle();

    // One zero page serves the whole scan.
    HostBuffer zeroPage(Host(), m_bFill00InitialBB ? m_PageBytes : 0);
    if (m_bFill00InitialBB) {
        if (!zeroPage.get()) {
            Raise(ERR_GENERAL, __LINE__, __FILE__, "No enough memory allocated\n");
            return 2;
        }
        std::memset(zeroPage.get(), 0, m_PageBytes);
    }

    ChipEnable(0);
    for (u32 d = 0; d < NumDies(); ++d) {
        SwitchToDie(d, nullptr);
        u32 first = 0;
        u32 last = 0;
        const bool any = DieBlockRange(d, first, last);
        for (u32 b = first; any && b <= last; ++b) {
            if (ScanIdRecheck(b, &hits)) return 2;
            u32 dieBlk[4];
            BlockNumTranslate(b, nullptr, dieBlk, nullptr);

            // The table is asked before the question whether to use it, so
            // every scheme answers it at any time.
            u16* table = m_bb_mgr_p->GetSpecialBBmark();
            const bool special = m_bb_mgr_p->HasSpecialBBmark();
            if (special && !table) dbgprintf("StdNand::BadBlockMemUpdate(): special mark without a table; default mark read\n");
            if (!special || !table) table = (wide && m_MainWords < 1024) ? default_BBmark_16bitsmallpage : nullptr;
            // A table describes the spare area from its first word on.
            u32 column = table ? 0 : m_BadBlkmarkOffset;
            if (large) column += m_MainWords;

            u8 bits = 0;
            const int markPages = GetBBMarkPages(static_cast<int>(b));
            for (int j = 0; j < markPages; ++j) {
                const u32 page = static_cast<u32>(GetRealBBMarkPage(static_cast<int>(b), j));
                const u32 failAddr = DeviceAddrCompute(dieBlk[0], page) + column;
                if (dp->option_bits2 & (1u << 6)) {
                    ChipEnable(1);
                    ChipEnable(0);
                    SendCmd(RESET_CHIP);
                    if (BusyWait(static_cast<int>(m_reset_timeout), DEV_OP_READ, 0, true)) return 2;
                }
                u8 addr[6][4];
                for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
                    const u32 row = dieBlk[i] * m_PagesPerBlk + page;
                    u32 c = 0;
                    addr[c++][i] = static_cast<u8>(column);
                    if (m_AleStyle > 1) addr[c++][i] = static_cast<u8>(column >> 8);
                    addr[c++][i] = static_cast<u8>(row);
                    addr[c++][i] = static_cast<u8>(row >> 8);
                    addr[c++][i] = static_cast<u8>(row >> 16);
                    if (m_AleStyle > 1) addr[c++][i] = static_cast<u8>(row >> 24);
                }
                SendCmd(large ? READ_MAIN_ARRAY : READ_SPARE_AREA);
                if (dp->option_bits1 & (1u << 16)) {
                    ChipEnable(1);
                    ChipEnable(0);
                }
                SendAddrCycles(addr, cycles);
                if (large) SendCmd(READ_CONFIRM);
                if (BusyWait(static_cast<int>(m_read_timeout), DEV_OP_READ, failAddr, true)) {
                    result = 1;
                    break;
                }
                SpinDelay(10);
                if (large) {
                    SendCmd(READ_MAIN_ARRAY);
                    if (dp->option_bits1 & 0x10u) SendCmd(READ_CONFIRM);
                } else {
                    SendCmd(READ_SPARE_AREA);
                }
                CompareSet(0xFFFF, markMask);
                m_nand_api_p->SetDataPins(0xFFFF, true);
                const u8 c = static_cast<u8>((table ? SpecialBBmarkCompare(table) : m_nand_api_p->GangRead()) & kDutBits);
                RegWrite16(m_CompareMaskAddr, m_DataCompMask);
                bits |= c;
                for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
                    if (!(c & (1u << k))) continue;
                    u16 v = m_nand_api_p->DutDataGet(k);
                    if (!wide) v &= 0xFF;
                    if (v)
                        dbgprintf("StdNand::BadBlockMemUpdate(): read 0x%X on blk %u, page %u on DUT%d\n", v, b, page,
                                  k + 1);
                }
                if (c) ++hits;
            }

            if (m_bFill00InitialBB && bits) {
                for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
                    if (!(bits & (1u << k))) continue;
                    for (int j = 0; j < markPages; ++j)
                        PageProgramDut(k, b, dieBlk, GetRealBBMarkPage(static_cast<int>(b), j), zeroPage.get(),
                                       m_PageWords);
                }
            }
            info[b] = bits;
        }
        SetDutsState(0xFF);
    }
    return result;
}

bool StdNand::BadBlockMemUpdate(u8* info) {
    if (!info || !m_bb_mgr_p || !m_nand_api_p) return true;
    FlashProgAPI* host = Host();
    const u32 jp8 = host->JobParamGet(8);
    ScanBracket bracket(host, m_CompareMaskAddr, m_DataCompMask);
    SpinDelay(5000);
    if (ResetDevice()) return true;

    SetChipECC(0);
    m_bb_mgr_p->BB_InitialHandleBBMark();

    bool engineScan = true;
    if (m_BadBlockDetection != 0) {
        ChipEnable(0);
        if (m_BBMarkStyle == BadBlockMgr::BBMARK_TABLE)
            ScanTablePages();
        else if (m_BBMarkStyle == BadBlockMgr::BBMARK_PAGECHECK)
            ScanPageCheck();
        if (m_BBMarkStyle != BadBlockMgr::BBMARK_DEFAULT) {
            const u8 active = static_cast<u8>(ActiveDUTMaskGet() & kDutBits);
            if (!active) {
                dbgprintf("No active sockets left!\n");
                return true;
            }
            if (m_bb_mgr_p->BB_GetBadBlockInfo(info)) {
                dbgprintf("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n");
                for (u32 b = 0; b < m_DevBlocks; ++b) info[b] &= kDutBits;
                engineScan = false;
            } else if (m_BadBlockDetection >= 2) {
                host->EventLogPost("Use BBMARK_DEFAULT BB mark style As error met\n");
                if (ResetDevice()) return true;
            } else {
                host->EventLogPost("BB mark style As error met\n");
                MisCompare(DEV_OP_BBMARK, active, 0, 0);
                return true;
            }
        }
    }

    bool failed = false;
    if (engineScan) {
        const int r = ScanMarks(info, jp8);
        if (r == 2) return true;
        failed = r != 0;
    }
    if (ResetDevice()) failed = true;
    return failed;
}

// ---------------------------------------------------------------------------
// Special mark table

u16 StdNand::SpecialBBmarkCompare(u16* table) {
    if (!table) return 0;
    FlashProgAPI* host = Host();
    const u16 saved = RegRead16(m_CompareMaskAddr);
    bool inverted = false;
    u32 flagType = 0;
    if (host->SpecialFeatureGet("Bad Block Flag Type", &flagType) && flagType != 0) {
        u32 flag = 0;
        if (!host->SpecialFeatureGet("Special BB flag", &flag)) {
            Raise(ERR_INCOMPATIBLE, __LINE__, __FILE__, "Cannot find Special BB mark");
            return 0;
        }
        RegWrite16(m_CompareAddr, static_cast<u16>(flag));
        inverted = true;
    }
    // In inverted mode a socket shows the flag by matching it, so the
    // complement of the mismatch flags would name the sockets that are not
    // in the operation as well; they are left out on every word.
    u8 hostActive = kDutBits;
    if (inverted) {
        hostActive = 0;
        for (int d = 0; d < MAX_SOCKET_NUM; ++d)
            if (host->SocketStateGet(GetSocketEnumFromWord(static_cast<u16>(BadBlockMgr::SocketNumChange(d + 1)))) == 1)
                hostActive |= static_cast<u8>(1u << d);
    }

    u16 mask = 0;
    bool first = true;
    // One code per spare word: a table without its end never reads beyond
    // the spare area.
    for (u32 i = 0; i < m_SpareWords; ++i) {
        const u16 code = table[i];
        if (code == kTableEnd) break;
        if (code < 1 || code > 6) {
            m_nand_api_p->GangRead();
            continue;
        }
        RegWrite16(m_CompareMaskAddr, CodeCompareMask(code));
        const u16 read = m_nand_api_p->GangRead();
        const u16 m = inverted ? static_cast<u16>(~read & hostActive) : static_cast<u16>(read & kDutBits);
        if (first) {
            mask = m;
            first = false;
        } else if (code & 1u) {
            mask &= m;
        } else {
            mask |= m;
        }
        if ((code & 1u) && mask == 0) break;
    }
    RegWrite16(m_CompareMaskAddr, saved);
    return static_cast<u16>(mask & kDutBits);
}

// ---------------------------------------------------------------------------
// Marks in the image data

void StdNand::CheckImageBadBlkmark(u32 words, u8* data[4], DATA_MODE_E mode, u32 blk, u32 page, u16* table) {
    if (m_bImageMarksChecked || words <= m_MainWords || !data) return;
    if (m_DataWidth != 8 && m_DataWidth != 16) return;
    const u32 wordBytes = m_DataWidth / 8u;
    // Only the words handed over are examined, and never beyond one page.
    const u32 pageWords = words < m_PageWords ? words : m_PageWords;
    if (pageWords <= m_MainWords) return;
    const u32 spareWords = pageWords - m_MainWords;
    const u32 spareBytes = spareWords * wordBytes;
    const int buffers = mode == BadBlockMgr::DATA_MODE_PER_DUT ? MAX_SOCKET_NUM : 1;
    if (mode != BadBlockMgr::DATA_MODE_PER_DUT && mode != BadBlockMgr::DATA_MODE_GANG) return;

    u32 jp8 = 0;
    if (!table && m_DataWidth == 16) jp8 = Host()->JobParamGet(8);

    char text[200];
    for (int d = 0; d < buffers; ++d) {
        if (!data[d]) continue;
        const u8* spare = data[d] + m_MainWords * wordBytes;
        if (table) {
            u32 reached = 0;
            if (TableSaysUnmarked(spare, spareWords, wordBytes, table, reached)) continue;
            if (mode == BadBlockMgr::DATA_MODE_GANG)
                std::snprintf(text, sizeof text,
                              "Datafile has invalid bad block mark: blk=%u, page=%u BBmark != NULL i =  %u\n", blk, page,
                              reached);
            else
                std::snprintf(text, sizeof text,
                              "Datafile has invalid bad block mark: blk=%u, page=%u skt=%u BBmark != NULL i =  %u\n",
                              blk, page, BadBlockMgr::SocketNumChange(static_cast<u32>(d) + 1), reached);
            Host()->EventLogPost(text);
            Raise(ERR_GENERAL, __LINE__, __FILE__, text);
            return;
        }

        bool marked = false;
        u32 adjusted = 0;
        if (m_DataWidth == 8) {
            marked = m_BadBlkmarkOffset < spareBytes && spare[m_BadBlkmarkOffset] != 0xFF;
        } else if (m_bUse8BitBadBlockMarking) {
            adjusted = 2 * m_BadBlkmarkOffset + (jp8 ? 1u : 0u);
            marked = adjusted < spareBytes && spare[adjusted] != 0xFF;
        } else if (2 * m_BadBlkmarkOffset + 1 < spareBytes) {
            const u8* w = spare + 2 * m_BadBlkmarkOffset;
            // Every bit not masked out must be set, so the byte order of the
            // word does not matter for the test.
            const u16 need = static_cast<u16>(~m_BBMarkCompMask);
            const u16 word = static_cast<u16>((w[0] << 8) | w[1]);
            const u16 swapped = static_cast<u16>((w[1] << 8) | w[0]);
            const u16 value = jp8 ? word : swapped;
            marked = (value & need) != need;
        }
        if (!marked) continue;
        std::snprintf(text, sizeof text, "Datafile has invalid bad block mark: blk=%u, page=%u\n", blk, page);
        Host()->EventLogPost(text);
        std::snprintf(text, sizeof text,
                      "m_DataWidth = %d, m_bUse8BitBadBlockMarking = %d, adjustedBBMarkOffset = %u, "
                      "m_BadBlkmarkOffset = %u\n",
                      static_cast<int>(m_DataWidth), m_bUse8BitBadBlockMarking ? 1 : 0, adjusted, m_BadBlkmarkOffset);
        Host()->EventLogPost(text);
        Raise(ERR_GENERAL, __LINE__, __FILE__, text);
        return;
    }
}

// ---------------------------------------------------------------------------
// Hand-over at power-up and the check at power-down

void StdNand::HandOverBadBlocks() {
    if (!m_bb_mgr_p || !m_PrimaryBadBlockInfo_p) {
        Raise(ERR_GENERAL, __LINE__, __FILE__, "Initialization failed");
        return;
    }
    u8* info = m_PrimaryBadBlockInfo_p;
    if (BadBlockMemUpdate(info)) {
        Raise(ERR_GENERAL, __LINE__, __FILE__, "Unknown error calling BadBlockMemUpdate");
        return;
    }
    m_MarkBadResult = static_cast<u32>(
        m_bb_mgr_p->GetBlocksToMarkBad(m_MarkBadCount, m_MarkBadList, m_PageBuf_p, &m_MarkPageCount));
    if (m_MarkBadResult != 2) {
        if (m_pScanSnapshot) {
            Raise(ERR_GENERAL, __LINE__, __FILE__, "Memory Leak Detected");
            return;
        }
        m_pScanSnapshot = new u8[m_DevBlocks];
        std::memcpy(m_pScanSnapshot, info, m_DevBlocks);
        AddNewBadBlocksToTable(info);
    }
    m_bb_mgr_p->NewDevicesNotify();
    for (u32 b = 0; b < m_DevBlocks; ++b) {
        if (!info[b]) continue;
        if (m_bb_mgr_p->ReportBadBlock(info[b], b) != 0) {
            Raise(ERR_GENERAL, __LINE__, __FILE__, "Unknown error calling ReportBadBlock");
            return;
        }
    }
    m_bb_mgr_p->ReportBackBadBlock(info);
    m_bb_mgr_p->PostBadBlockInfo();
    if (m_bb_mgr_p->BadBlocksReadNotify() != 0)
        Raise(ERR_GENERAL, __LINE__, __FILE__, "unexpected number or position of bad blocks see eventlog");
}

// PowerDown runs it only while "Check BB Marker In DataFile" is on and no
// abort is pending, so that the abort poll is asked once.
void StdNand::PowerDownConsistencyCheck() {
    m_bReadRan = false;
    if (!m_bb_mgr_p || !m_PrimaryBadBlockInfo_p || !m_SecondaryBadBlockInfo_p) return;
    u8* before = m_PrimaryBadBlockInfo_p;
    u8* now = m_SecondaryBadBlockInfo_p;
    if (BadBlockMemUpdate(now)) return;
    // The power-up info holds the scheme's new bad blocks whether or not
    // their marks reached the chips (a job that never programmed, a read,
    // marks the scheme only listed): they are known changes, not faults.
    if (m_MarkBadResult != 2) AddNewBadBlocksToTable(now);

    const u8 active = static_cast<u8>(ActiveDUTMaskGet() & kDutBits);
    u8 changed = 0;
    char line[96];
    for (u32 b = 0; b < m_DevBlocks; ++b) {
        const u8 d = static_cast<u8>((before[b] ^ now[b]) & active);
        if (!d) continue;
        std::snprintf(line, sizeof line, "Inconsistent Bad Block Info: Block %u was 0x%X, now it's 0x%X\n", b,
                      before[b], now[b]);
        Host()->EventLogPost(line);
        changed |= d;
    }
    if (changed) MisCompare(DEV_OP_READ, changed, 0, 0);
}
