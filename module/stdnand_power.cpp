// StdNand's lowest layer: which sockets take part, command and address
// cycles, ready waits with per-socket time-outs, reset, and the power
// sequences that open and close a job.
//
// Address cycles of BlkAddSet, one byte per socket per cycle, low byte of
// each value (row = die block x pages per block + page):
//   styles 0, 1:  col | row | row>>8 | row>>16              (3 or 4 cycles)
//   styles 2..7:  col | col | row | row>>8 | row>>16        (4 or 5 cycles)
// rowOnly leaves the column cycles out.

#include <cstring>

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "kernel/ose.h"
#include "stdnand.h"

namespace {

// The fixed short busy loops between polls and around power changes.
void SpinDelay(int count) {
    // The volatile counter keeps the compiler from dropping the empty loop. The delay therefore
    // depends on processor speed, and a count of zero or less returns at once.
    for (volatile int n = count; n > 0; n = n - 1) {
    }
}

// Loop indices and mask bits count DUTs from 0, while the host's socket calls take a socket enum.
// The index goes in one-based (DUT index 0 as 1), is renumbered by SocketNumChange and then mapped
// to the enum, so a raw index must not be handed to SocketStateSet.
u32 SocketOfDut(int dut) {
    return StdNand::GetSocketEnumFromWord(static_cast<u16>(BadBlockMgr::SocketNumChange(static_cast<u32>(dut) + 1)));
}

}  // namespace

// ---------------------------------------------------------------------------
// Bus-cycle helpers

void StdNand::ChipEnable(u32 level) {
    // Chip enable is active low: 0 selects the chips, any other level deselects them. It drives
    // whichever pin m_pinCE names at the moment, so a die has to be deselected before SwitchToDie
    // replaces that pin.
    if (!CtlReady()) return;
    m_nand_api_p->PinSet(static_cast<PIN_NAME_E>(m_pinCE), level ? PIN_LEVEL_HIGH : PIN_LEVEL_LOW);
}

void StdNand::SendCmd(u8 cmd) {
    if (!CtlReady()) return;
    m_nand_api_p->CommandWrite(cmd);
}

// The first index is the cycle, the second the socket: one cycle can carry four different bytes,
// because bad-block replacement may put the same host block at another row in each socket.
void StdNand::SendAddrCycles(const u8 bytes[][4], u32 cycles) {
    if (!CtlReady()) return;
    // Bit 8 keeps each cycle's register sequence (per-socket bytes, enable,
    // ALE strobe) in one piece.
    const bool masked = (m_dev_parms_p->option_bits1 & (1u << 8)) != 0;
    for (u32 c = 0; c < cycles; ++c) {
        const u16 b[4] = {bytes[c][0], bytes[c][1], bytes[c][2], bytes[c][3]};
        // The lock is taken anew for each cycle, so it is released between cycles rather than held
        // for the whole address.
        if (masked) {
            IntLock lock;
            m_nand_api_p->AddrWriteSet(b);
        } else {
            m_nand_api_p->AddrWriteSet(b);
        }
    }
}

// Both registers keep their values until the next call. BusyWait loads its own pair, so a data or
// ID compare has to set its expected value again after any ready wait.
void StdNand::CompareSet(u16 value, u16 mask) {
    RegWrite16(m_CompareAddr, value);
    RegWrite16(m_CompareMaskAddr, mask);
}

// Bits 8 to 11 hold the number of dies less one: 0 gives 1 die, 3 gives 4. The result lies between
// 1 and 16, so loops over the dies run at least once.
u32 StdNand::NumDies() const { return ((m_dev_parms_p->option_bits3 >> 8) & 0xFu) + 1u; }

// Styles 1 and 2 both take four cycles but split them differently: one column and three row cycles
// against two and two. An unknown style gives 0, which BlkAddSet and InitAPIParams turn into a
// raise.
u32 StdNand::AddrCyclesForStyle() const {
    switch (m_AleStyle) {
        case 0: return 3;
        case 1:
        case 2:
        case 4: return 4;
        case 3:
        case 5:
        case 6:
        case 7: return 5;
        default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Socket selection

bool StdNand::SetDutsState(u32 dutMask) {
    if (m_dev_parms_p->option_bits2 & (1u << 5)) {
        if (!CtlReady()) return false;
        m_nand_api_p->GangWrite(0xFF);
    }
    // Only sockets switched off here, and so noted in m_DisabledDutMask, are switched on again;
    // one that dropped out for another reason stays out even when its bit is set. With all four
    // active, a mask of 0x3 turns off DUTs 2 and 3 and notes 0x0C, and a later call with 0xFF
    // brings back just those two. The result is false when no socket is left active.
    const u32 active = LM_Phapi::ActiveDUTMaskGet() & 0xFFu;
    int count = 0;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        if (active & (1u << i)) ++count;
    FlashProgAPI* host = Host();
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const u32 bit = 1u << i;
        const u32 s = SocketOfDut(i);
        if (!(dutMask & bit) && (active & bit)) {
            host->SocketStateSet(4, s);
            m_DisabledDutMask |= bit;
            --count;
            if (m_bLegacyNandMode) {
                ChipEnable(1);
                ChipEnable(0);
            }
        } else if ((dutMask & bit) && !(active & bit) && (m_DisabledDutMask & bit)) {
            host->SocketStateSet(1, s);
            m_DisabledDutMask &= ~bit;
            ++count;
            if (m_bLegacyNandMode) ChipEnable(0);
        }
    }
    return count > 0;
}

// Works beside SetDutsState without touching m_DisabledDutMask, so only EnableDutsExcept with the
// same flags undoes it. The flags note the sockets that were in state 1, which keeps sockets
// already out from being revived.
void StdNand::DisableAllDutsExcept(int dut, bool flags[4]) {
    FlashProgAPI* host = Host();
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        flags[i] = false;
        const u32 s = SocketOfDut(i);
        if (i != dut && host->SocketStateGet(s) == 1) {
            host->SocketStateSet(4, s);
            flags[i] = true;
        }
    }
}

void StdNand::EnableDutsExcept(int dut, bool flags[4]) {
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        if (i != dut && flags[i]) Host()->SocketStateSet(1, SocketOfDut(i));
}

StdNand::DutsStateGuard::~DutsStateGuard() {
    // With nothing switched off there is nothing to undo, and the bus is left alone. The catch
    // below matters because a destructor is noexcept by default: an exception leaving it would end
    // the program.
    if (m_engine.m_DisabledDutMask == 0) return;
    try {
        m_engine.SetDutsState(0xFF);
    } catch (...) {
        // Already unwinding from a raise or leaving normally: the first error
        // is the one the host reports.
    }
}

// Keeps a single DUT active for the life of the object; the flags stay in the object so that the
// destructor restores exactly the sockets this scope turned off.
StdNand::SoloDutScope::SoloDutScope(StdNand& engine, int dut) : m_engine(engine), m_dut(dut), m_flags() {
    m_engine.DisableAllDutsExcept(dut, m_flags);
}

StdNand::SoloDutScope::~SoloDutScope() {
    try {
        m_engine.EnableDutsExcept(m_dut, m_flags);
    } catch (...) {
        // See DutsStateGuard.
    }
}

// ---------------------------------------------------------------------------
// Dies and block translation

bool StdNand::SwitchToDie(u32 die, u32 dieIdx[4]) {
    const u32 dies = NumDies();
    // A single-die device returns before any pin or socket is touched, so callers that need the
    // chips selected must still lower chip enable themselves.
    if (dies <= 1) return true;
    if (die >= dies || !m_die_info_p) {
        Raise(ERR_ARG_RANGE, __LINE__, __FILE__, "die outside the device");
        return false;
    }
    // The old die is deselected while m_pinCE still names its pin; after the change below this pin
    // could no longer be reached through ChipEnable.
    ChipEnable(1);
    // A null dieIdx selects the die in all sockets. Otherwise only sockets whose block lies on
    // this die take part: die 1 with indices {1, 0, 1, 1} gives the mask 0x0D and leaves out DUT
    // 1.
    u32 mask = 0xFF;
    if (dieIdx) {
        mask = 0;
        for (int i = 0; i < MAX_SOCKET_NUM; ++i)
            if (dieIdx[i] == die) mask |= 1u << i;
    }
    if (!SetDutsState(mask)) return false;
    m_pinCE = m_die_info_p[die].pin_ce;
    ChipEnable(0);
    // The ID compares read the expected device code from the device parameters, so it has to
    // follow the selected die.
    m_dev_parms_p->device_id = static_cast<u16>(m_die_info_p[die].device_id);
    return true;
}

// Replacement blocks can put the sockets on different dies. Callers ask here first, since
// SwitchToDie for a die that no socket uses would switch all of them off.
bool StdNand::CheckDieExist(u32 die, u32 dieIdx[4]) {
    if (NumDies() <= 1 || !dieIdx) return true;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        if (dieIdx[i] == die) return true;
    return false;
}

u32 StdNand::BlockNumTranslate(u32 blk, u32 phys[4], u32 dieBlk[4], u32 dieIdx[4]) {
    // phys is both input and output. Inside either block bound the bad-block manager supplies each
    // socket's physical block; beyond both, the caller's values are kept, so they must be filled
    // in beforehand. With a null phys there is no replacement and all sockets use blk itself.
    const bool inRange =
        m_bb_mgr_p && (blk < m_bb_mgr_p->NumBlocksProgGet() || blk < m_bb_mgr_p->NumBlocksReadGet());
    u32 t[4];
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        t[i] = (phys && !inRange) ? phys[i] : blk;
        dieBlk[i] = t[i];
        if (phys) phys[i] = t[i];
        if (dieIdx) dieIdx[i] = 0;
    }
    if (phys && inRange) m_bb_mgr_p->BlockNumTranslate(blk, t);

    const bool subtract = (m_dev_parms_p->option_bits3 & (1u << 12)) != 0;
    const u32 dies = m_die_info_p ? NumDies() : 0;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (phys) phys[i] = t[i];
        for (u32 d = 0; d < dies; ++d) {
            const NandDieInfo& di = m_die_info_p[d];
            if (di.first_block <= t[i] && t[i] <= di.last_block) {
                if (dieIdx) dieIdx[i] = d;
                // For a die covering blocks 4096 to 8191, physical block 5000 becomes 904 when bit
                // 12 is set and stays 5000 otherwise. A block that no die covers keeps its number
                // and die index 0.
                dieBlk[i] = subtract ? t[i] - di.first_block : t[i];
                break;
            }
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Addressing and ready waits

bool StdNand::BlkAddSet(u8 cmd, bool confirm, u32 blk, u32 dieBlk[4], u32 page, u32 polls, bool rowOnly) {
    // The result is true on failure, the opposite of SwitchToDie. This address only serves the
    // report of a time-out; the row sent to the chips comes from dieBlk.
    const u32 failAddr = DeviceAddrCompute(blk, page);
    if (BusyWait(static_cast<int>(polls), DEV_OP_READ, failAddr, true)) return true;

    // The reset has to come before the command, because it would cancel a command already begun.
    if ((m_bResetBeforeProgram && cmd == PROGRAM_SETUP) ||
        (m_bResetBeforeRead && (cmd == READ_MAIN_ARRAY || cmd == READ_CONFIRM))) {
        ChipEnable(1);
        ChipEnable(0);
        SendCmd(RESET_CHIP);
        if (BusyWait(static_cast<int>(m_reset_timeout), DEV_OP_READ, 0, true)) return true;
    }

    const u32 cycles = AddrCyclesForStyle();
    if (cycles == 0) {
        // Sending nothing would leave the chips on the last address while the
        // caller goes on as if this one were set.
        Raise(ERR_INCOMPATIBLE, __LINE__, __FILE__, "m_AleStyle invalid");
        return true;
    }
    const bool shortForm = m_AleStyle <= 1;
    const u32 columns = shortForm ? 1 : 2;
    const u32 skip = rowOnly ? columns : 0;
    u8 bytes[6][4] = {};
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        // With 64 pages per block, block 100 and page 5 give row 6405, or 0x1905. Style 3 then
        // sends 00 00 05 19 00, and with rowOnly just 05 19 00; style 0 sends 00 05 19. The column
        // is always 0 here.
        const u32 row = (dieBlk ? dieBlk[i] : blk) * m_PagesPerBlk + (page & 0xFFFFu);
        u8 list[6] = {0, 0, 0, 0, 0, 0};
        list[columns + 0] = static_cast<u8>(row);
        list[columns + 1] = static_cast<u8>(row >> 8);
        list[columns + 2] = static_cast<u8>(row >> 16);
        if (!shortForm) list[columns + 3] = static_cast<u8>(row >> 24);
        for (u32 c = 0; c + skip < cycles; ++c) bytes[c][i] = list[c + skip];
    }

    SendCmd(cmd);
    if (m_dev_parms_p->option_bits1 & (1u << 16)) {
        ChipEnable(1);
        ChipEnable(0);
    }
    SendAddrCycles(bytes, cycles - skip);

    if (!confirm) return false;
    // The wait leaves the chips answering with their status. Repeating the read command afterwards
    // turns their output back to page data.
    if (BusyWait(static_cast<int>(polls), DEV_OP_READ, failAddr, true)) return true;
    SendCmd(cmd);
    return false;
}

bool StdNand::BlkAddSet(u8 cmd, bool confirm, u32 blk, u32 page, u32 polls, bool rowOnly) {
    // Filled with blk because BlockNumTranslate keeps these values for a block outside both
    // bounds.
    u32 phys[4] = {blk, blk, blk, blk};
    u32 dieBlk[4];
    BlockNumTranslate(blk, phys, dieBlk, nullptr);
    return BlkAddSet(cmd, confirm, blk, dieBlk, page, polls, rowOnly);
}

bool StdNand::BusyWait(int polls, DEV_OP_E op, u32 address, bool report) {
    if (!CtlReady()) return true;
    // The mask's set bits are left out of the compare. For a ready bit of 0x40 this compares
    // 0x0040 under 0xFFBF, and GangRead answers with the sockets that are still busy.
    CompareSet(m_ReadyBitMask, static_cast<u16>(~m_ReadyBitMask));
    SendCmd(READ_STATUS);
    // Without polls the status command is still sent but nothing is waited for, so false does not
    // prove that the chips are ready.
    if (polls <= 0) return false;
    const bool resend = (m_dev_parms_p->option_bits3 & 0x2u) != 0;
    u16 busy = 0;
    for (int i = 0; i < polls; ++i) {
        busy = m_nand_api_p->GangRead() & 0x0Fu;
        if (busy == 0) return false;
        if (resend) SendCmd(READ_STATUS);
        SpinDelay(10);
    }
    // Without report, a time-out also returns false. With it, MisCompare takes the busy sockets
    // and decides: when it lets the job go on with the others, the wait counts as passed.
    if (!report) return false;
    return !MisCompare(op, static_cast<u8>(busy), address, 0);
}

// ---------------------------------------------------------------------------
// Reset

bool StdNand::ResetDie() {
    // Resets only the die that m_pinCE selects. Chip enable is high again after a completed run,
    // so a caller that goes on with this die must lower it first.
    ChipEnable(1);
    ChipEnable(0);
    SendCmd(RESET_CHIP);
    if (BusyWait(static_cast<int>(m_reset_timeout), DEV_OP_READ, 0, true)) return true;
    // Page 0 of block 0 in the small-page form (no 0x30) leaves the chips in
    // read mode.
    u32 zero[4] = {0, 0, 0, 0};
    const bool failed = BlkAddSet(READ_MAIN_ARRAY, true, 0, zero, 0, m_read_timeout, false);
    ChipEnable(1);
    return failed;
}

bool StdNand::ResetDevice() {
    bool failed = false;
    const u32 dies = NumDies();
    // Stops at the first die that fails, yet still returns to die 0 with chip enable high, the
    // state callers start from.
    for (u32 d = 0; d < dies && !failed; ++d) {
        SwitchToDie(d, nullptr);
        failed = ResetDie();
    }
    SwitchToDie(0, nullptr);
    ChipEnable(1);
    return failed;
}

void StdNand::ControllerSetUp() {
    if (m_nand_api_p->SpeedUpInstalled()) {
        NAND_API_PARMS p;
        InitAPIParams(&p);
        m_nand_api_p->SetFPGADefaults();
        m_nand_api_p->SM_InitNandParameters(&p);
    }
    m_nand_api_p->InitPins(static_cast<PIN_NAME_E>(m_pinCE), static_cast<PIN_NAME_E>(m_pinWE),
                           static_cast<PIN_NAME_E>(m_pinOE), static_cast<PIN_NAME_E>(m_pinALE),
                           static_cast<PIN_NAME_E>(m_pinCLE));
}

void StdNand::InitAPIParams(NAND_API_PARMS* p) {
    *p = NAND_API_PARMS{};
    p->page_words = m_MainWords + m_SpareWords;
    p->addr_cycles = AddrCyclesForStyle();
    p->data_width = m_DataWidth;
    p->wait_states = m_WaitStates;
    p->two_byte_read = (m_dev_parms_p->option_bits1 & 0x11u) ? 1 : 0;
    p->busy_poll_us = m_uSdelayBusyPoll;
    if (p->addr_cycles == 0) Raise(ERR_INCOMPATIBLE, __LINE__, __FILE__, "m_AleStyle invalid");
}

// ---------------------------------------------------------------------------
// Power sequence

void StdNand::PowerUp() {
    dbgprintf("StdNand::PowerUp\n");
    DutsStateGuard restore(*this);
    SetUpPrePowerUp();
    FlashProgAPI* host = Host();
    const DEVPARMS& dp = *m_dev_parms_p;
    // Bit 31 picks whether supply C or supply A comes up first; supply B follows both in either
    // case.
    if (dp.option_bits3 & (1u << 31)) {
        host->SupplyCSet(dp.supply_c, false);
        host->SupplyASet(dp.supply_a, false);
    } else {
        host->SupplyASet(dp.supply_a, false);
        host->SupplyCSet(dp.supply_c, false);
    }
    host->SupplyBSet(dp.supply_b, true);
    SetUpPostPowerUp();
    m_StreamLastPos = ~0ull;
}

void StdNand::SetUpPrePowerUp() {
    dbgprintf("StdNand::SetUpPrePowerUp\n");
    // The two bad-block tables are cleared below, so they must exist before this point.
    if (!m_bBBMgrReady || !CtlReady() || !m_PrimaryBadBlockInfo_p || !m_SecondaryBadBlockInfo_p) {
        Raise(ERR_GENERAL, __LINE__, __FILE__, "Initialization failed");
        return;
    }
    // A bit left from an earlier job would let SetDutsState switch on a socket that this job never
    // switched off.
    m_DisabledDutMask = 0;
    m_FirstCallFlags = 0xFF;
    m_ChipECCState = 0xF0;
    for (u32& left : m_ErrBitsLeftInBlock) left = 0xFFFFFFFFu;
    std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);

    ControllerSetUp();
    FlashProgAPI* host = Host();
    if (host->PinAssignedChk(m_pinSE)) host->PinLevelSet(m_pinSE, 0, 0, 0);
    // Write protect is held low while the supplies rise, so that stray bus levels cannot program
    // or erase; SetUpPostPowerUp lifts it once they are up.
    host->PinLevelSet(PIN_WP, 0, 0, 0);
    if (m_dev_parms_p->dev_type != 531) host->PinLevelSet(179, 0, 0, 0);
    ChipEnable(1);
}

void StdNand::SetUpPostPowerUp() {
    dbgprintf("StdNand::SetUpPostPowerUp\n");
    SpinDelay(10000);
    SwitchToDie(0, nullptr);
    FlashProgAPI* host = Host();
    host->PinLevelSet(PIN_WP, 1, 0, 0);
    if (m_dev_parms_p->dev_type != 531) host->PinLevelSet(179, 0, 0, 0);
    ChipEnable(1);
    host->SocketPowerEnable(true);
    delay(10);

    // NAND chips expect a reset before other commands after power-up, so this precedes the ID
    // reads.
    if (ResetDevice()) {
        Raise(ERR_GENERAL, __LINE__, __FILE__, "Unknown error calling ResetDie");
        return;
    }
    // Failing sockets are already reported; power-up goes on with the rest.
    if (!m_bNoSafetyIDCheck) IDCheckLoop(256);

    HandOverBadBlocks();

    // The ID loop and the bad-block work have used the chips since the first reset; this one puts
    // them back in read mode on die 0.
    if (ResetDevice()) {
        Raise(ERR_GENERAL, __LINE__, __FILE__, "Unknown error calling ResetDie");
        return;
    }
    PreProgVeriBlocksFlagRestore();
}

void StdNand::PowerDown() {
    dbgprintf("StdNand::PowerDown()\n");
    DutsStateGuard restore(*this);
    FlashProgAPI* host = Host();
    SwitchToDie(0, nullptr);
    // The result is not used: the supplies must go down whether or not the chips answer.
    ResetDevice();

    // This has to run while the chips still have power and before the bad-block tables are cleared
    // below. A pending host event skips it.
    if (m_bCheckBBMarkInDataFile && host->SysEvtChk() == 0) PowerDownConsistencyCheck();

    if (m_PrimaryBadBlockInfo_p) std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    if (m_SecondaryBadBlockInfo_p) std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
    delete[] m_pScanSnapshot;
    // Clearing the pointer makes a second PowerDown harmless here, as delete[] accepts null.
    m_pScanSnapshot = nullptr;
    if (m_PageBuf_p) std::memset(m_PageBuf_p, 0xFF, m_PageBytes);
    if (m_bb_mgr_p) m_bb_mgr_p->CleanUpGetBlocksToMarkBad(m_MarkBadCount, m_MarkBadList);

    // Chips are deselected and write protected before the supplies fall, so that levels on the
    // dying bus are not taken as commands.
    ChipEnable(1);
    host->PinLevelSet(PIN_WP, 0, 0, 0);
    SpinDelay(1000);
    host->SocketPowerEnable(false);
    host->SupplyASet(0, false);
    host->SupplyBSet(0, false);
    host->SupplyCSet(0, true);
    if (m_nand_api_p && m_nand_api_p->SpeedUpInstalled()) m_nand_api_p->Zephra_Reset();
}
