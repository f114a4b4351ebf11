// StdNand: program, verify and blank check through the controller's page
// state machine. The machine sends a page's program or read-and-compare
// sequence to every active socket by itself, from an address set and a page
// buffer in block RAM:
//
//   address set 0   block RAM 2, words 0-4     page buffer 0   block RAM 1
//   address set 1   block RAM 2, words 8-12    page buffer 1   block RAM 3
//   address word c  byte d = the byte DUT d+1 takes in address cycle c
//                   (styles 0-1: 0, row 0-7, row 8-15, row 16-23, 0;
//                    styles 2-7: 0, 0, row 0-7, row 8-15, row 16-23)
//
// Pages alternate between set and buffer 0 and 1, so that page p is written
// while the machine still works on page p - 1; the result of p - 1 is
// fetched just before p starts. The machine latches the active sockets when
// a page starts: sockets are set aside or put back only while it is idle,
// so a page that goes to some sockets only is awaited before they return.
// Pages the scheme hands out per socket go through the ports with the
// switch masks reset.
#include <cstdio>
#include <memory>

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "RegAccess.h"
#include "stdnand.h"

namespace {

// The host's verify pass of a program job.
constexpr u32 kOpProgramVerifyPass = 10;

// A pass that a raise ends leaves the pins to the ports again, as a pass
// that ends does.
struct MasksReset {
    void operator()(NANDHardwareAPI* api) const { api->SM_ResetSwitchMask(); }
};
using SwitchMasks = std::unique_ptr<NANDHardwareAPI, MasksReset>;

// A page that has been started and whose result is still to be fetched.
struct Started {
    bool valid = false;
    u32 page = 0;
    u16 last = 0;          // the page's last compared element, for the fail report
    bool compare = false;  // a compare started by the program pass
};

}  // namespace

void StdNand::GenerateDevAddr(u32 dieBlk[4], u32 page, u32 addr[5]) {
    if (m_AleStyle > 7) return;
    for (int c = 0; c < 5; ++c) addr[c] = 0;
    const u32 first = m_AleStyle <= 1 ? 1u : 2u;
    for (int d = 0; d < 4; ++d) {
        const u32 row = page + dieBlk[d] * m_PagesPerBlk;
        for (u32 k = 0; k < 3; ++k) addr[first + k] |= ((row >> (8 * k)) & 0xFFu) << (8 * d);
    }
}

namespace {

// A compare's outcome r (bits 0-3 differed, 4-7 timed out) after the
// bit-error allowance: false when no socket is left. Without a page
// allowance nothing is counted and every difference fails.
bool SmCompareVerdict(StdNand& engine, u32 blk, u32 page, u8 r, u16 expected, u32 allowance) {
    if (r == 0) return true;
    const u16 m = allowance ? engine.ProcessVerifyBitFail(blk, page, r, nullptr) : r;
    if (m == 0) return true;
    fc_printf("Verify fail, blk %d, page %d\n", static_cast<int>(blk), static_cast<int>(page));
    return engine.MisCompare(AlgorithmTypes::DEV_OP_VERIFY, StdNand::SmSockets(m), StdNand::DeviceAddrCompute(blk, page),
                             expected);
}

// The outcome of a compare the machine ran: false when no socket is left.
bool SmCompareOutcome(StdNand& engine, NANDHardwareAPI& api, u32 blk, u32 page, u16 expected, u32 allowance) {
    return SmCompareVerdict(engine, blk, page, api.SM_VerData_GetResult(), expected, allowance);
}

// The outcome of the page program the machine ran last: 0, or the sockets
// failed through the engine (reported at that page). With the interleaved
// read-back ("Verify After Programming") a socket whose page took but reads
// back wrong is judged as the verify judges it, with the block's bit-error
// allowances, and fails as a verify failure. False: no socket left.
struct ReadBack {
    u16 last;  // the page's last element, for the fail report
    u32 allowance;
};

bool SmProgramOutcome(StdNand& engine, NANDHardwareAPI& api, u32 blk, u32 page, u16 expected,
                      const ReadBack* readBack = nullptr) {
    const u8 r = readBack ? api.SM_ProgVerData_GetResult() : api.SM_ProgData_GetResult();
    if (r == 0) return true;
    // With the read-back, the failed programs are the DUTs in both nibbles.
    const u8 failed = readBack ? (r == 0xFF ? 0xF : static_cast<u8>((r >> 4) & 0xF)) : StdNand::SmSockets(r);
    if (failed) {
        fc_printf("Program fail, log_blk %d, page %d\n", static_cast<int>(blk), static_cast<int>(page));
        if (!engine.MisCompare(AlgorithmTypes::DEV_OP_PROGRAM, failed, StdNand::DeviceAddrCompute(blk, page), expected))
            return false;
    }
    if (!readBack) return true;
    return SmCompareVerdict(engine, blk, page, static_cast<u8>(r & 0xF & ~failed), readBack->last,
                            readBack->allowance);
}

}  // namespace

// ---------------------------------------------------------------- program

u32 StdNand::Program_SM(ImagePageInfo& info) {
    const u32 end = WindowEnd(info, m_bb_mgr_p->NumBlocksProgGet());
    fc_printf("StdNand::Program_SM() blk %d to %d\n", static_cast<int>(info.beg_block), static_cast<int>(end) - 1);
    if (info.beg_block >= end) return ALG_OK;
    NANDHardwareAPI& api = *m_nand_api_p;
    // A reset that failed left no socket to program.
    u32 result = ResetDevice() ? ALG_PROGRAM_FAIL : ALG_OK;
    ChipEnable(0);
    if (result == ALG_OK && Host()->SysEvtChk()) result = ALG_ABORTED;
    api.GangRead();
    api.SM_Clear();
    api.SM_SetInterleavedVerify(m_bVerifyAfterProgramming);
    RegWrite16(m_CompareMaskAddr, m_DataCompMask);
    m_bImageMarksChecked = false;
    SwitchMasks masks(&api);
    if (result == ALG_OK) {
        result = BlockPass(info, end, DEV_OP_PROGRAM, ALG_PROGRAM_FAIL, &StdNand::ProgramBlock_SM, SmSwitch::Reset);
    }
    masks.reset();
    if (result == ALG_OK) result = ProgStatusCheck();
    if (ResetDevice()) result = ALG_PROGRAM_FAIL;
    if (result == ALG_OK) m_bImageMarksChecked = true;
    return result;
}

u32 StdNand::ProgramBlock_SM(ImagePageInfo& info, u32 blk, u32 dieBlk[4]) {
    NANDHardwareAPI& api = *m_nand_api_p;
    CheckBlockFreePages(info, blk);
    api.SM_SetSwitchMask(2, 1);
    const u32 ob1 = m_dev_parms_p->option_bits1;
    const bool checkMarks = m_bCheckBBMarkInDataFile && !m_bImageMarksChecked;
    const u16 statusOk = StatusPassValue();
    // "Verify After Programming": the machine reads each page back; the
    // verify pass of the job is left out, so the block's allowances apply
    // here as that pass would apply them, and the free pages, which that
    // pass compares too, are compared instead of programmed.
    const bool readBack = m_bVerifyAfterProgramming;
    if (readBack) BlockAllowanceSet(static_cast<int>(blk));
    const u32 cut = readBack && QueryExpOnChipECCState(static_cast<int>(blk)) ? m_SpareWords : 0;
    const bool wide = m_DataWidth == 16;
    bool second = false;
    Started started;
    u32 result = ALG_OK;
    auto outcome = [&](const Started& s) {
        if (s.compare) return SmCompareOutcome(*this, api, blk, s.page, s.last, m_ErrBitsPerPageWork);
        const ReadBack check{s.last, m_ErrBitsPerPageWork};
        return SmProgramOutcome(*this, api, blk, s.page, statusOk, readBack ? &check : nullptr);
    };
    for (u32 p = 0; p < m_PagesPerBlk && result == ALG_OK; ++p) {
        const bool free = SkipPageAsFree(blk, p);
        if (free && !readBack) continue;
        u32 words;
        DATA_MODE_E mode;
        u8* data[4];
        const u32 m = PageSetUp(blk, p, info, words, mode, data);
        if (m == 0) continue;
        if (checkMarks && !free) CheckImageMarksOfPage(words, data, mode, blk, p);

        SmPageLoad(dieBlk, p, second, mode, data, words);

        // The page started before, while every socket still takes part.
        if (started.valid && !outcome(started)) result = ALG_PROGRAM_FAIL;
        started.valid = false;
        if (result != ALG_OK) break;

        DutsStateGuard aside(*this);
        if (m != 0xF) SetDutsState(m);
        if (mode == BadBlockMgr::DATA_MODE_GANG) {
            // Free pages are gang pages (per-socket pages never are).
            const u32 n = free ? (words > cut ? words - cut : 0) : words;
            if (free)
                api.SM_DataCompareBuff8(n, second, true);
            else
                api.SM_DataWriteBuff8(words, second);
            started = Started{true, p, n ? BusElement(data[0], n - 1, wide) : static_cast<u16>(0), free};
            // Sockets set aside come back only once the machine is done.
            if (m != 0xF || (ob1 & 0x1000)) {
                if (!outcome(started)) result = ALG_PROGRAM_FAIL;
                started.valid = false;
            }
        } else if (mode == BadBlockMgr::DATA_MODE_PER_DUT) {
            api.SM_ResetSwitchMask();
            if (PortPageProgramStart(blk, dieBlk, p, data, words)) {
                const u32 at = DeviceAddrCompute(blk, p);
                if (BusyWait(static_cast<int>(m_dev_parms_p->prog_poll_count), DEV_OP_PROGRAM, at, true)) {
                    result = ALG_PROGRAM_FAIL;
                } else {
                    // The page's own status: ready alone does not say it took.
                    const u8 fails = PageStatusFails();
                    if (fails) {
                        fc_printf("Program fail, log_blk %d, page %d\n", static_cast<int>(blk), static_cast<int>(p));
                        if (!MisCompare(DEV_OP_PROGRAM, fails, at, statusOk)) result = ALG_PROGRAM_FAIL;
                    }
                }
                // The machine reads back only what it programmed itself: a
                // page of the ports is compared as the verify pass would.
                if (result == ALG_OK && readBack) {
                    if (!ReadSetup(blk, dieBlk, p, false))
                        result = ALG_FAILED;
                    else
                        result = PageVerifySet(blk, p, data, words > cut ? words - cut : 0);
                }
            }
            api.SM_SetSwitchMask(2, 1);
        }
        second = !second;
        if (m != 0xF) SetDutsState(0xFF);
    }
    if (result == ALG_OK && started.valid && !outcome(started)) result = ALG_PROGRAM_FAIL;
    api.SM_ResetSwitchMask();
    return result;
}

// ---------------------------------------------------------------- verify

u32 StdNand::Verify_SM(ImagePageInfo& info) {
    NANDHardwareAPI& api = *m_nand_api_p;
    const u32 pages = StridePages();
    u32 cur = 0;
    const u32 bound = PassBlockBound(&cur);
    const u32 end = WindowEnd(info, bound);
    fc_printf("StdNand::Verify_SM() blk %d to %d\n", static_cast<int>(info.beg_block), static_cast<int>(end) - 1);
    if (pages < m_PagesPerBlk)
        fc_printf("StdNand::Verify_SM() - Verifying %d device pages per device block\n", static_cast<int>(pages));
    if (info.beg_block >= end) return ALG_OK;
    if (m_bVerifyAfterProgramming && cur == kOpProgramVerifyPass) {
        fc_printf("%s - Skip separate Verify\n", "Verify After Programming");
        return ALG_OK;
    }
    // A failed opening reset fails the verify, not a program.
    const bool resetFailed = ResetDevice();
    if (Host()->SysEvtChk()) return ALG_ABORTED;
    api.GangRead();
    ChipEnable(0);
    api.SM_Clear();
    api.SM_SetSwitchMask(2, 1);
    SwitchMasks masks(&api);
    RegWrite16(m_CompareMaskAddr, m_DataCompMask);
    u32 result =
        BlockPass(info, end, DEV_OP_VERIFY, ALG_VERIFY_FAIL, &StdNand::VerifyBlock_SM, SmSwitch::ResetAndSet);
    masks.reset();
    if (ResetDevice() || resetFailed) result = ALG_VERIFY_FAIL;
    return result;
}

u32 StdNand::VerifyBlock_SM(ImagePageInfo& info, u32 blk, u32 dieBlk[4]) {
    NANDHardwareAPI& api = *m_nand_api_p;
    const int iblk = static_cast<int>(blk);
    BlockAllowanceSet(iblk);
    const u32 pages = StridePages();
    // The chips write their own ECC into the spare area; it is not compared.
    const u32 cut = QueryExpOnChipECCState(iblk) ? m_SpareWords : 0;
    const bool wide = m_DataWidth == 16;
    bool second = false;
    Started started;
    u32 result = ALG_OK;
    for (u32 p = 0; p < pages && result == ALG_OK; ++p) {
        u32 words;
        DATA_MODE_E mode;
        u8* data[4];
        const u32 m = PageSetUp(blk, p, info, words, mode, data);
        if (m == 0) continue;
        const u32 n = words > cut ? words - cut : 0;

        SmPageLoad(dieBlk, p, second, mode, data, words);

        if (started.valid && !SmCompareOutcome(*this, api, blk, started.page, started.last, m_ErrBitsPerPageWork)) result = ALG_VERIFY_FAIL;
        started.valid = false;
        if (result != ALG_OK) break;

        DutsStateGuard aside(*this);
        if (m != 0xF) SetDutsState(m);
        if (mode == BadBlockMgr::DATA_MODE_GANG) {
            api.SM_DataCompareBuff8(n, second, true);
            started = Started{true, p, n ? BusElement(data[0], n - 1, wide) : static_cast<u16>(0)};
            if (m != 0xF) {
                if (!SmCompareOutcome(*this, api, blk, p, started.last, m_ErrBitsPerPageWork)) result = ALG_VERIFY_FAIL;
                started.valid = false;
            }
        } else if (mode == BadBlockMgr::DATA_MODE_PER_DUT) {
            api.SM_ResetSwitchMask();
            if (!ReadSetup(blk, dieBlk, p, false)) {
                result = ALG_FAILED;
            } else {
                result = PageVerifySet(blk, p, data, n);
            }
            api.SM_SetSwitchMask(2, 1);
        }
        second = !second;
        if (m != 0xF) SetDutsState(0xFF);
    }
    if (result == ALG_OK && started.valid && !SmCompareOutcome(*this, api, blk, started.page, started.last, m_ErrBitsPerPageWork))
        result = ALG_VERIFY_FAIL;
    return result;
}

// ---------------------------------------------------------------- blank check

u32 StdNand::BlankCheck_SM() {
    fc_printf("StdNand::BlankCheck_SM()\n");
    NANDHardwareAPI& api = *m_nand_api_p;
    FlashProgAPI* host = Host();
    const u32 count = m_bb_mgr_p->NumBlocksProgGet();
    const bool filtered = m_bb_mgr_p->BBMDisturbBlankCheck();
    HostBuffer windowBuf(host, filtered ? BlankCheckWindowBytes() : 0);
    ImagePageInfo window{};
    if (filtered && !BlankCheckWindow(windowBuf, window, __LINE__, __FILE__)) return ALG_BLANK_FAIL;
    const u32 pages = StridePages();
    if (pages < m_PagesPerBlk)
        fc_printf("StdNand::BlankCheck_SM() - Checking %d device pages per device block\n", static_cast<int>(pages));
    if (ResetDevice()) return ALG_BLANK_FAIL;
    if (host->SysEvtChk()) return ALG_ABORTED;

    auto prepare = [&] {
        api.GangRead();
        ChipEnable(0);
        api.SM_Clear();
        api.SM_SetSwitchMask(2, 1);
        RegWrite16(m_CompareMaskAddr, m_DataCompMask);
    };
    prepare();
    {
        HostBuffer erased(host, m_PageBytes + 10);
        if (!erased.get()) {
            api.SM_ResetSwitchMask();
            Raise(ERR_GENERAL, __LINE__, __FILE__, "No Enough Memory!");
            return ALG_BLANK_FAIL;
        }
        for (u32 i = 0; i < m_PageBytes + 10; ++i) erased.get()[i] = 0xFF;
        api.CopyData2BRAM(erased.get(), false, m_PageBytes);
    }
    SwitchMasks masks(&api);
    prepare();

    const u64 blockBytes = static_cast<u64>(m_PagesPerBlk) * m_PageBytes;
    u32 result = ALG_OK;
    for (u32 blk = 0; blk < count && result == ALG_OK; ++blk) {
        if (!host->SectorSelectGet(1, static_cast<u32>(blk + m_HostBlockOffset))) continue;
        if (host->SysEvtChk()) {
            result = ALG_ABORTED;
            break;
        }
        DutsStateGuard aside(*this);
        u32 f = 0xF;
        if (filtered) {
            f = BlankCheckSockets(blk, window, blockBytes);
            if (f == 0) continue;
        }
        u32 phys[4] = {blk, blk, blk, blk};
        u32 dieBlk[4], dieIdx[4];
        BlockNumTranslate(blk, phys, dieBlk, dieIdx);
        if (!ScreenPhysBlocks(blk, phys, dieBlk, DEV_OP_BLANKCHECK)) result = ALG_BLANK_FAIL;
        const u32 dies = NumDies();
        for (u32 die = 0; die < dies && result == ALG_OK; ++die) {
            if (!CheckDieExist(die, dieIdx) || !SwitchToDie(die, dieIdx)) continue;
            for (u32 p = 0; p < pages && result == ALG_OK; ++p) {
                u32 addr[5] = {0, 0, 0, 0, 0};
                GenerateDevAddr(dieBlk, p, addr);
                api.SM_SetNandAddr(addr, false);
                api.SM_DataCompareBuff8(m_MainWords + m_SpareWords, false, true);
                const u8 r = api.SM_VerData_GetResult();
                if (r == 0) continue;
                fc_printf("BlankCheck fail, blk %d, page %d\n", static_cast<int>(blk), static_cast<int>(p));
                if (!MisCompare(DEV_OP_BLANKCHECK, StdNand::SmSockets(r), DeviceAddrCompute(blk, p), 0xFFFF))
                    result = ALG_BLANK_FAIL;
            }
        }
        if (f != 0xF) SetDutsState(0xFF);
    }
    masks.reset();
    if (ResetDevice()) result = ALG_BLANK_FAIL;
    return result;
}
