// StdNand: the program operation with the duties of its first call after
// power-up, the blocks programmed before all others, the step-by-step path
// through the controller ports, the program status checks, the free-page
// analysis and the on-chip ECC state; and the helpers the program, verify
// and read loops share.
//
// A page's program status is not awaited after its confirm command: the
// chips program while the engine fetches the next page's data, and the
// status is read just before the next page's command (or by the closing
// check of the pass). The page whose status is pending is remembered, so
// that a failure is reported at the page that failed.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "RegAccess.h"
#include "stdnand.h"

namespace {

// The page whose program status has not been read yet. One engine exists
// per module; every pass starts by clearing it.
struct PendingPage {
    bool valid = false;
    u32 blk = 0;
    u32 page = 0;
};
PendingPage s_Pending;

// Set while ProgramBlock_Std runs: its pages go through the ports (also the
// pre-programmed blocks on an accelerated controller), so their status is
// read there; the state machine never saw them and would answer "passed".
bool s_PortPages = false;

class PortPagesScope {
public:
    PortPagesScope() : m_was(s_PortPages) { s_PortPages = true; }
    ~PortPagesScope() { s_PortPages = m_was; }
    PortPagesScope(const PortPagesScope&) = delete;
    PortPagesScope& operator=(const PortPagesScope&) = delete;

private:
    bool m_was;
};

}  // namespace

// ---------------------------------------------------------------- shared helpers

bool StdNand::StepByStepPath() const {
    return (m_dev_parms_p->option_bits3 & 0x4) || !m_nand_api_p->SpeedUpInstalled();
}

u32 StdNand::WindowEnd(const ImagePageInfo& info, u32 bound) {
    const u64 end = static_cast<u64>(info.beg_block) + info.num_blocks;
    return end < bound ? static_cast<u32>(end) : bound;
}

u32 StdNand::OffChipDuts(const u32 phys[4]) const {
    const u32 dies = m_die_info_p ? NumDies() : 0;
    u32 off = 0;
    for (int d = 0; d < 4; ++d) {
        bool onChip = phys[d] < m_DevBlocks;
        if (onChip && dies) {
            onChip = false;
            for (u32 k = 0; k < dies && !onChip; ++k)
                onChip = m_die_info_p[k].first_block <= phys[d] && phys[d] <= m_die_info_p[k].last_block;
        }
        if (!onChip) off |= 1u << d;
    }
    return off;
}

bool StdNand::ScreenPhysBlocks(u32 blk, const u32 phys[4], u32 dieBlk[4], DEV_OP_E op) {
    const u32 active = LM_Phapi::ActiveDUTMaskGet() & 0xF;
    const u32 off = OffChipDuts(phys);
    u32 outside = 0;
    for (int d = 0; d < 4; ++d) {
        if (!((off >> d) & 1)) continue;
        // Never addressed: the socket is failed or takes no part.
        dieBlk[d] = 0;
        if (!((active >> d) & 1)) continue;
        outside |= 1u << d;
        EventLogf("Skt%d: logical block %u maps to block 0x%X outside the chip\n", 4 - d,
                  static_cast<unsigned>(blk), static_cast<unsigned>(phys[d]));
    }
    if (!outside) return true;
    return MisCompare(op, static_cast<u8>(outside), DeviceAddrCompute(blk, 0), 0);
}

u32 StdNand::PageWordsChecked(u32 words) const {
    if (words > m_PageWords) {
        Raise(ERR_ASSERT, __LINE__, __FILE__, "assert failed: words<=m_PageWords");
        return m_PageWords;
    }
    return words;
}

bool StdNand::ReadSetup(u32 blk, u32 dieBlk[4], u32 page, bool maskIrq) {
    const u32 ob1 = m_dev_parms_p->option_bits1;
    if (ob1 & 0x11) {
        {
            std::optional<IntLock> irqOff;
            if (maskIrq && (m_dev_parms_p->option_bits3 & 0x40000000u)) irqOff.emplace();
            if (BlkAddSet(READ_MAIN_ARRAY, false, blk, dieBlk, page, m_read_timeout, false)) return false;
            SendCmd(READ_CONFIRM);
        }
        if (BusyWait(static_cast<int>(m_read_timeout), DEV_OP_READ, DeviceAddrCompute(blk, page), true)) return false;
        SendCmd(READ_MAIN_ARRAY);
        if (ob1 & 0x10) SendCmd(READ_CONFIRM);
        BusyLoop(10);
        return true;
    }
    return !BlkAddSet(READ_MAIN_ARRAY, true, blk, dieBlk, page, m_read_timeout, false);
}

void StdNand::EventLogf(const char* fmt, ...) const {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    LM_Phapi::Post2EvtLog(text);
}

u8 StdNand::QueryExpOnChipECCState(int blk) {
    u8 v = static_cast<u8>(m_bb_mgr_p->QueryExpOnChipECCState(blk));
    if (m_bHardwareECC) v |= 0x0F;
    return v;
}

// ---------------------------------------------------------------- program entry

u32 StdNand::Program(ImagePageInfo& info) {
    SwitchToDie(0, nullptr);
    const bool first = (m_FirstCallFlags & 1) != 0;
    if (first && m_MarkBadResult == 0) WriteNewBadBlocks();
    if (ResetDevice()) return ALG_PROGRAM_FAIL;
    ChipEnable(0);
    if (first) {
        const u32 r = ProgramFirstCallDuties();
        if (r != ALG_OK) return r;
    }
    u32 result;
    if (StepByStepPath()) {
        result = Program_Std(info);
    } else if (IsSupported(ALG_SUPPORT_ZEPHRA, nullptr) && info.data_source == IMAGE_SOURCE_MASS_STORAGE) {
        result = PV_Zephra(info, DEV_OP_PROGRAM);
    } else {
        result = Program_SM(info);
    }
    if (result == ALG_OK && m_otp_info_p) result = ProgramOTP(info);
    if (result == ALG_OK && ResetDevice()) result = ALG_PROGRAM_FAIL;
    m_FirstCallFlags = static_cast<u8>(m_FirstCallFlags & ~1u);
    return result;
}

u32 StdNand::ProgramFirstCallDuties() {
    u32 v = 0;
    Host()->SpecialFeatureGet("Fill bad block with zero", &v);
    if (m_bb_mgr_p->FillBadBlocksWithZeros() == 1) v = 1;
    if (v == 1) FillBadBlock();
    Host()->SpecialFeatureGet("Bad block handling type", &v);
    if (v == 88) MarkBadBlock();
    return PreProgVeriBlocks();
}

// ---------------------------------------------------------------- pre-programmed blocks

namespace {

// Image byte address of host sector j from the sector table or, in the
// newest record generation, the sector groups; false when neither knows j.
bool SectorFirstAddress(const DEVSECTORS* sectors, u32 numSectors, const DEVSECTORGROUPS* groups, u32 j,
                        u64& addr) {
    if (sectors) {
        if (j >= numSectors) return false;
        addr = sectors[j].first_addr;
        return true;
    }
    if (!groups) return false;
    u32 first = 0;
    for (const DEVSECTORGROUP* g = groups; g->sector_bytes != 0 || g->sector_count != 0; ++g) {
        if (j - first < g->sector_count) {
            const u64 start = (static_cast<u64>(g->start_hi) << 32) | g->start_lo;
            addr = start + static_cast<u64>(j - first) * g->sector_bytes;
            return true;
        }
        first += g->sector_count;
    }
    addr = 0;
    return true;
}

}  // namespace

u32 StdNand::PreProgVeriBlocks() {
    const int n = static_cast<int>(m_bb_mgr_p->GetNumBlocksPreProg());
    if (n <= 0) return ALG_OK;
    fc_printf("STDNAND::PreProgVeriBlocks()\n");
    SwitchToDie(0, nullptr);
    const u32 size = m_PageBytes * m_PagesPerBlk;
    HostBuffer buffer(Host(), size);
    ImagePageInfo window{};
    if (!OneBlockWindow(buffer, size, window)) {
        Raise(ERR_GENERAL, __LINE__, __FILE__, "No Enough Memory!");
        return ALG_PROGRAM_FAIL;
    }

    s_Pending = PendingPage{};
    u32 result = ALG_OK;
    for (int i = 0; i < n && result == ALG_OK; ++i) {
        u32 phys[4] = {~0u, ~0u, ~0u, ~0u};
        u32 j = m_bb_mgr_p->GetPreProgBlock(static_cast<u32>(i), phys);
        if (j < m_ImageBlocks) {
            if (!Host()->SectorSelectGet(1, j)) continue;
            u64 addr = 0;
            if (!SectorFirstAddress(m_DevSectors_p, m_dev_parms_p->num_sectors, m_DevSectorGroups_p, j, addr)) {
                Raise(ERR_BLOCK_RANGE, __LINE__, __FILE__, nullptr);
                return ALG_PROGRAM_FAIL;
            }
            u64 offset = addr * (m_DataWidth / 8);
            if (m_DataWidth % 8 != 0) {
                fc_printf("STDNAND::PreProgVeriBlocks() (m_DataWidth %% 0x08) != 0x00, maybe cause problem\n");
                offset = addr / 8 * m_DataWidth;
            }
            void* dst = buffer.get();
            if (Host()->ImageBufGet(offset, &dst, size) < size) {
                Raise(ERR_INCOMPATIBLE, __LINE__, __FILE__, "ImageBufGet Failed");
                return ALG_PROGRAM_FAIL;
            }
            Host()->SectorSelectSet(1, j, false);
            if (m_PreProgFlags_p && static_cast<u32>(i) < m_PreProgFlagsSize) m_PreProgFlags_p[i] = 1;
        } else {
            std::memset(buffer.get(), 0xFF, size);
            j = m_DevBlocks - 1;
        }
        if (Host()->SysEvtChk()) {
            result = ALG_ABORTED;
            break;
        }
        window.beg_block = j;
        window.beg_offset_lo = size * j;
        u32 dieBlk[4], dieIdx[4];
        BlockNumTranslate(0xFFFFFFFFu, phys, dieBlk, dieIdx);
        if (!ScreenPhysBlocks(j, phys, dieBlk, DEV_OP_PROGRAM)) {
            result = ALG_PROGRAM_FAIL;
            break;
        }
        SetChipECC(QueryExpOnChipECCState(static_cast<int>(j)));
        const u32 dies = NumDies();
        for (u32 die = 0; die < dies; ++die) {
            if (!CheckDieExist(die, dieIdx) || !SwitchToDie(die, dieIdx)) continue;
            // The block's last page is checked before the compare reads it:
            // the read commands would discard its status.
            if (ProgramBlock_Std(window, j, dieBlk) != ALG_OK || ProgStatusCheck() != ALG_OK) {
                result = ALG_PROGRAM_FAIL;
                break;
            }
            if (VerifyBlock_Std(window, j, dieBlk) != ALG_OK) {
                result = ALG_VERIFY_FAIL;
                break;
            }
        }
    }
    if (result != ALG_OK) return result;
    const u32 r = ProgStatusCheck();
    if (r != ALG_OK) return r;
    SwitchToDie(0, nullptr);
    if (ResetDevice()) return ALG_PROGRAM_FAIL;
    ChipEnable(0);
    return ALG_OK;
}

void StdNand::PreProgVeriBlocksFlagRestore() {
    const int n = static_cast<int>(m_bb_mgr_p->GetNumBlocksPreProg());
    for (int i = 0; i < n; ++i) {
        u32 phys[4] = {~0u, ~0u, ~0u, ~0u};
        const u32 j = m_bb_mgr_p->GetPreProgBlock(static_cast<u32>(i), phys);
        if (j < m_ImageBlocks && m_PreProgFlags_p && static_cast<u32>(i) < m_PreProgFlagsSize &&
            m_PreProgFlags_p[i]) {
            Host()->SectorSelectSet(1, j, true);
            m_PreProgFlags_p[i] = 0;
        }
    }
}

// ---------------------------------------------------------------- step-by-step path

u32 StdNand::Program_Std(ImagePageInfo& info) {
    fc_printf("StdNand::Program() blk %d to %d\n", static_cast<int>(info.beg_block),
              static_cast<int>(info.beg_block + info.num_blocks - 1));
    const u32 end = WindowEnd(info, m_bb_mgr_p->NumBlocksProgGet());
    u32 result = ResetDevice() ? ALG_PROGRAM_FAIL : ALG_OK;
    ChipEnable(0);
    m_bImageMarksChecked = false;
    s_Pending = PendingPage{};
    if (result == ALG_OK) {
        result = BlockPass(info, end, DEV_OP_PROGRAM, ALG_PROGRAM_FAIL, &StdNand::ProgramBlock_Std, SmSwitch::None);
    }
    if (result == ALG_OK) result = ProgStatusCheck();
    if (ResetDevice()) result = ALG_PROGRAM_FAIL;
    if (result == ALG_OK) m_bImageMarksChecked = true;
    return result;
}

u32 StdNand::ProgramBlock_Std(ImagePageInfo& info, u32 blk, u32 dieBlk[4]) {
    const PortPagesScope ports;
    CheckBlockFreePages(info, blk);
    const u32 ob1 = m_dev_parms_p->option_bits1;
    const bool checkMarks = m_bCheckBBMarkInDataFile && !m_bImageMarksChecked;
    u32 result = ALG_OK;
    for (u32 p = 0; p < m_PagesPerBlk && result == ALG_OK; ++p) {
        if (SkipPageAsFree(blk, p)) continue;
        u32 words;
        DATA_MODE_E mode;
        u8* data[4];
        const u32 m = PageSetUp(blk, p, info, words, mode, data);
        if (m == 0) continue;
        if (checkMarks) CheckImageMarksOfPage(words, data, mode, blk, p);

        // The pending page's status is read while every socket still takes
        // part, so that a socket left out of this page is checked too.
        result = s_Pending.valid ? GetProgResult(s_Pending.blk, dieBlk, s_Pending.page)
                                 : GetProgResult(blk, dieBlk, p);
        s_Pending.valid = false;
        if (result != ALG_OK) break;

        DutsStateGuard restore(*this);
        if (m != 0xF) SetDutsState(m);
        if (BlkAddSet(PROGRAM_SETUP, false, blk, dieBlk, p, m_dev_parms_p->prog_poll_count, false)) {
            return ALG_FAILED;
        }
        if (mode == BadBlockMgr::DATA_MODE_GANG) {
            PageProgramGang(data[0], words);
        } else if (mode == BadBlockMgr::DATA_MODE_PER_DUT) {
            PageProgramSet(data, words);
        }
        SendCmd(PROGRAM_CONFIRM);
        BusyLoop(10);
        s_Pending = PendingPage{true, blk, p};
        if (ob1 & 0x1000) {
            result = GetProgResult(blk, dieBlk, p);
            s_Pending.valid = false;
        }
        if (m != 0xF) SetDutsState(0xFF);
    }
    return result;
}

void StdNand::PageProgramGang(u8* data, u32 words) {
    NANDHardwareAPI& api = *m_nand_api_p;
    if (m_DataWidth == 16) {
        std::vector<u16> w(words);
        for (u32 k = 0; k < words; ++k) w[k] = BusElement(data, k, true);
        api.DataWriteBuff16(w.data(), words);
        return;
    }
    // Nothing may stretch the bus cycles of one page on chips that mind.
    std::optional<IntLock> irqOff;
    if (m_dev_parms_p->option_bits1 & 0x10) irqOff.emplace();
    api.DataWriteBuff8(data, words);
}

void StdNand::PageProgramSet(u8* data[4], u32 words) {
    NANDHardwareAPI& api = *m_nand_api_p;
    const bool wide = m_DataWidth == 16;
    RegHandle dutReg[4];
    for (int d = 0; d < 4; ++d) dutReg[d] = RegResolve(api.m_DutAddrReg[d]);
    const RegHandle enable = RegResolve(api.m_DutAddrEnableReg);
    for (u32 k = 0; k < words; ++k) {
        for (int d = 0; d < 4; ++d) RegWrite16(dutReg[d], data[d] ? BusElement(data[d], k, wide) : 0);
        const u16 saved = RegRead16(enable);
        RegWrite16(enable, 0xFFFF);
        api.GangWrite(0);
        RegWrite16(enable, saved);
        for (int d = 0; d < 4; ++d) RegWrite16(dutReg[d], 0);
    }
}

// ---------------------------------------------------------------- status checks

namespace {

// Polls the gang port until no active socket mismatches the status
// compare; answers the last mismatch flags (0: every socket passed).
u16 PollStatus(NANDHardwareAPI& api, int polls, bool repeatCmd) {
    u16 r = 0;
    for (int i = 0; i < polls; ++i) {
        r = api.GangRead();
        if (r == 0) return 0;
        if (repeatCmd) api.CommandWrite(READ_STATUS);
        StdNand::BusyLoop(10);
    }
    return r;
}

}  // namespace

u32 StdNand::GetProgResult(u32 blk, u32 dieBlk[4], u32 page) {
    (void)dieBlk;
    const u16 value = StatusPassValue();
    const u16 mask = StatusCompareMask();
    u16 r;
    if (StepByStepPath() || s_PortPages) {
        CompareSet(value, mask);
        if (m_uSdelayBusyPoll) BusyLoop(m_uSdelayBusyPoll * 10);
        SendCmd(READ_STATUS);
        const int polls = static_cast<int>(m_dev_parms_p->prog_poll_count);
        if (polls <= 0) return ALG_OK;
        r = PollStatus(*m_nand_api_p, polls, (m_dev_parms_p->option_bits3 & 0x2) != 0);
    } else {
        // The machine also sets a timed-out socket's bit 4-7; the host
        // takes sockets as bits 0-3 only.
        r = static_cast<u16>(m_nand_api_p->SM_ProgData_GetResult() & 0xF);
    }
    if (r == 0) return ALG_OK;
    fc_printf("Program fail, log_blk %d, page %d\n", static_cast<int>(blk), static_cast<int>(page));
    return MisCompare(DEV_OP_PROGRAM, static_cast<u8>(r & 0xFF), DeviceAddrCompute(blk, page), value)
               ? ALG_OK
               : ALG_PROGRAM_FAIL;
}

u32 StdNand::ProgStatusCheck() {
    const u16 value = StatusPassValue();
    const u16 mask = StatusCompareMask();
    SendCmd(READ_STATUS);
    CompareSet(value, mask);
    // The closing check blames the last page programmed when this path
    // programmed one; the accelerated paths leave no page pending.
    const u32 address = s_Pending.valid ? DeviceAddrCompute(s_Pending.blk, s_Pending.page) : 0;
    s_Pending.valid = false;
    const int polls = static_cast<int>(m_dev_parms_p->prog_poll_count);
    if (polls <= 0) return ALG_OK;
    const u16 r = PollStatus(*m_nand_api_p, polls, (m_dev_parms_p->option_bits3 & 0x2) != 0);
    if (r == 0) return ALG_OK;
    return MisCompare(DEV_OP_PROGRAM, static_cast<u8>(r & 0xFF), address, value) ? ALG_OK : ALG_PROGRAM_FAIL;
}

// ---------------------------------------------------------------- free pages

namespace {

// Image pages of a block are free-page bits blk * pages + page; the two
// arrays cover the image blocks Initialize sized them for.
bool FreePageIndex(u32 blk, u32 page, u32 pagesPerBlk, u32 blocks, u32& bit) {
    if (blk >= blocks || page >= pagesPerBlk) return false;
    bit = blk * pagesPerBlk + page;
    return bit / 8 < blocks * pagesPerBlk / 8;
}

}  // namespace

u32 StdNand::CheckBlockFreePages(ImagePageInfo& info, u32 blk) {
    if (!m_bSkipFreePages && !m_bSkipLastFreeSpace) return 1;
    if (!m_pPageFreeStatus || !m_pBlockLastFreeSpaceBgnPage || blk >= m_ImageBlocks) return 1;
    // Every pass analyses its blocks again: a later job's image may hold
    // data where an earlier one had none.
    for (u32 p = 0; p < m_PagesPerBlk; ++p) {
        u32 bit;
        if (FreePageIndex(blk, p, m_PagesPerBlk, m_ImageBlocks, bit)) {
            m_pPageFreeStatus[bit / 8] = static_cast<u8>(m_pPageFreeStatus[bit / 8] & ~(1u << (bit % 8)));
        }
    }
    m_pBlockLastFreeSpaceBgnPage[blk] = 0xFFFF;
    for (u32 p = 0; p < m_PagesPerBlk; ++p) {
        const u32 words = PageWordsChecked(m_bb_mgr_p->NumWordsProgPerPageGet(blk, p));
        DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
        u8* data[4] = {nullptr, nullptr, nullptr, nullptr};
        m_bb_mgr_p->PageDataGet(blk, p, mode, data, info);
        // Per-socket pages are never free.
        if (mode == BadBlockMgr::DATA_MODE_GANG && data[0]) {
            CheckPageFree(data[0], blk, p, static_cast<u16>(words));
        }
    }
    if (m_bSkipLastFreeSpace) {
        for (u32 p = m_PagesPerBlk; p-- > 0;) {
            u32 bit;
            if (!FreePageIndex(blk, p, m_PagesPerBlk, m_ImageBlocks, bit)) break;
            if (!((m_pPageFreeStatus[bit / 8] >> (bit % 8)) & 1)) break;
            m_pBlockLastFreeSpaceBgnPage[blk] = static_cast<u16>(p);
        }
    }
    return 1;
}

bool StdNand::SkipPageAsFree(u32 blk, u32 page) {
    if (!m_bSkipFreePages && !m_bSkipLastFreeSpace) return false;
    if (!m_pPageFreeStatus || !m_pBlockLastFreeSpaceBgnPage) return false;
    u32 bit;
    if (!FreePageIndex(blk, page, m_PagesPerBlk, m_ImageBlocks, bit)) return false;
    if (m_bSkipFreePages) return (m_pPageFreeStatus[bit / 8] >> (bit % 8)) & 1;
    return page >= m_pBlockLastFreeSpaceBgnPage[blk];
}

u32 StdNand::CheckPageFree(u8* data, u32 blk, u32 page, u16 words) {
    if (!m_bSkipFreePages && !m_bSkipLastFreeSpace) return 1;
    if (!m_pPageFreeStatus || !data) return 1;
    u32 bit;
    if (!FreePageIndex(blk, page, m_PagesPerBlk, m_ImageBlocks, bit)) return 1;
    u32 bytes = static_cast<u32>(words) * m_DataWidth / 8;
    if (bytes > m_PageBytes) bytes = m_PageBytes;
    for (u32 i = 0; i < bytes; ++i) {
        if (data[i] != 0xFF) return 1;
    }
    m_pPageFreeStatus[bit / 8] = static_cast<u8>(m_pPageFreeStatus[bit / 8] | (1u << (bit % 8)));
    return 1;
}
