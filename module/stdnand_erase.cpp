// Erase (in device order, or block by block through the scheme's
// translation) and the step-by-step blank check.
//
// A block that is bad on a socket is never erased there while a scheme is
// selected: the socket is set aside (host state 4) for that block and comes
// back for the next. Scheme 0 ("None") erases bad blocks like any other.
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "RegAccess.h"
#include "kernel/ose.h"
#include "stdnand.h"

namespace {

constexpr u8 kDutBits = 0x0F;

u32 SocketOfDut(int dut) {
    return StdNand::GetSocketEnumFromWord(static_cast<u16>(BadBlockMgr::SocketNumChange(static_cast<u32>(dut) + 1)));
}

// The sockets set aside for one block; they come back when the block is
// done, also when a raise unwinds through it.
class SetAside {
public:
    explicit SetAside(FlashProgAPI* host) : m_host(host), m_taken() {}
    ~SetAside() {
        try {
            Restore();
        } catch (...) {
            // The first raise is the one the host reports.
        }
    }
    SetAside(const SetAside&) = delete;
    SetAside& operator=(const SetAside&) = delete;

    // Takes DUT index d out when the host has it active.
    void Take(int d) {
        if (m_taken[d] || m_host->SocketStateGet(SocketOfDut(d)) != 1) return;
        m_host->SocketStateSet(4, SocketOfDut(d));
        m_taken[d] = true;
    }
    bool Any() const { return m_taken[0] || m_taken[1] || m_taken[2] || m_taken[3]; }
    void Restore() {
        for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (!m_taken[d]) continue;
            m_taken[d] = false;
            m_host->SocketStateSet(1, SocketOfDut(d));
        }
    }

private:
    FlashProgAPI* m_host;
    bool m_taken[MAX_SOCKET_NUM];
};

}  // namespace

// Before Initialize there is no scheme to ask and no controller to drive.
#define STDNAND_REQUIRE_SETUP(failResult)                                         \
    do {                                                                          \
        if (!m_bb_mgr_p || !m_nand_api_p) {                                       \
            Raise(ERR_GENERAL, __LINE__, __FILE__, "Initialization failed");      \
            return failResult;                                                    \
        }                                                                         \
    } while (0)

// ---------------------------------------------------------------------------
// Erase

u32 StdNand::EraseBlock(u32 blk, u32 dieBlk[4], u32 phys[4]) {
    (void)phys;
    ChipEnable(1);
    ChipEnable(0);
    if (BlkAddSet(ERASE_SETUP, false, blk, dieBlk, 0, m_read_timeout, true)) return ALG_ERASE_FAIL;
    SendCmd(ERASE_CONFIRM);
    BusyLoop(10);
    SendCmd(READ_STATUS);
    const u16 expected = StatusPassValue();
    CompareSet(expected, StatusCompareMask());
    u16 flags = 0;
    const u32 polls = m_dev_parms_p->erase_poll_count;
    for (u32 n = 0; n < polls; ++n) {
        flags = static_cast<u16>(m_nand_api_p->GangRead() & kDutBits);
        if (!flags) break;
        BusyLoop(100);
    }
    if (flags) {
        dbgprintf("StdNand::EraseBlock(): Erase fail on logblock = #%u, die blocks num: DUT1=#%u, DUT2=#%u, DUT3=#%u, "
                  "DUT4=#%u\n",
                  blk, dieBlk[0], dieBlk[1], dieBlk[2], dieBlk[3]);
        if (!MisCompare(DEV_OP_ERASE, static_cast<u8>(flags), blk << 12, expected)) return ALG_ERASE_FAIL;
    }
    if (!(m_dev_parms_p->option_bits2 & 0x8u) && ResetDie()) return ALG_ERASE_FAIL;
    return ALG_OK;
}

u32 StdNand::EraseFullDevice() {
    dbgprintf("StdNand::EraseFullDevice()\n");
    STDNAND_REQUIRE_SETUP(ALG_ERASE_FAIL);
    FlashProgAPI* host = Host();
    const u32 end = m_bb_mgr_p->NumBlocksProgGet();
    ChipEnable(1);
    u32 result = ALG_OK;
    for (u32 d = 0; d < NumDies() && result == ALG_OK; ++d) {
        SwitchToDie(d, nullptr);
        u32 first = 0;
        u32 last = 0;
        if (!DieBlockRange(d, first, last)) continue;
        for (u32 blk = first; blk <= last && result == ALG_OK; ++blk) {
            // Blocks beyond the image are erased whatever the selection says.
            if (blk < end && !host->SectorSelectGet(0, static_cast<u32>(blk + m_HostBlockOffset))) continue;
            if (host->SysEvtChk() != 0) {
                result = ALG_ABORTED;
                break;
            }
            SetAside aside(host);
            if (m_BBMSchemeId != 0)
                for (int k = 0; k < MAX_SOCKET_NUM; ++k)
                    if (IsBlockBad(static_cast<u32>(k), blk)) aside.Take(k);
            u32 dieBlk[4];
            u32 phys[4] = {blk, blk, blk, blk};
            BlockNumTranslate(blk, nullptr, dieBlk, nullptr);
            // The sockets set aside still need this job when the others
            // have all failed.
            if (EraseBlock(blk, dieBlk, phys) != ALG_OK && !aside.Any()) result = ALG_ERASE_FAIL;
        }
    }
    if ((m_dev_parms_p->option_bits2 & 0x8u) && ResetDevice()) result = ALG_ERASE_FAIL;
    SwitchToDie(0, nullptr);
    return result;
}

u32 StdNand::EraseUsingBBM() {
    dbgprintf("StdNand::EraseUsingBBM()\n");
    STDNAND_REQUIRE_SETUP(ALG_ERASE_FAIL);
    FlashProgAPI* host = Host();
    const u32 count = m_bb_mgr_p->NumBlocksProgGet();
    ChipEnable(0);
    u32 result = ALG_OK;
    for (u32 i = 0; i < count && result == ALG_OK; ++i) {
        if (!host->SectorSelectGet(0, static_cast<u32>(i + m_HostBlockOffset))) continue;
        if (host->SysEvtChk() != 0) {
            result = ALG_ABORTED;
            break;
        }
        u32 phys[4] = {i, i, i, i};
        u32 dieBlk[4];
        u32 dieIdx[4];
        BlockNumTranslate(i, phys, dieBlk, dieIdx);
        if (!ScreenPhysBlocks(i, phys, dieBlk, DEV_OP_ERASE)) {
            result = ALG_ERASE_FAIL;
            break;
        }
        // A translation that lands on a socket's bad block must not erase
        // it there either.
        SetAside aside(host);
        if (m_BBMSchemeId != 0)
            for (int k = 0; k < MAX_SOCKET_NUM; ++k)
                if (phys[k] < m_DevBlocks && IsBlockBad(static_cast<u32>(k), phys[k])) aside.Take(k);
        for (u32 k = 0; k < NumDies() && result == ALG_OK; ++k) {
            if (!CheckDieExist(k, dieIdx) || !SwitchToDie(k, dieIdx)) continue;
            if (EraseBlock(i, dieBlk, phys) != ALG_OK && !aside.Any()) result = ALG_ERASE_FAIL;
        }
    }
    if ((m_dev_parms_p->option_bits2 & 0x8u) && ResetDevice()) result = ALG_ERASE_FAIL;
    return result;
}

// ---------------------------------------------------------------------------
// Blank check

u32 StdNand::BlankCheck() {
    STDNAND_REQUIRE_SETUP(ALG_BLANK_FAIL);
    DutsStateGuard restore(*this);
    SwitchToDie(0, nullptr);
    u32 result;
    if (StepByStepPath())
        result = BlankCheck_Std();
    else
        result = BlankCheck_SM();
    if (result == ALG_OK && m_otp_info_p) result = BlankCheckOTP();
    if (result == ALG_OK && ResetDevice()) result = ALG_BLANK_FAIL;
    return result;
}

u32 StdNand::BlankCheck_Std() {
    dbgprintf("StdNand::BlankCheck_Std()\n");
    STDNAND_REQUIRE_SETUP(ALG_BLANK_FAIL);
    FlashProgAPI* host = Host();
    const bool filtered = m_bb_mgr_p->BBMDisturbBlankCheck();
    HostBuffer windowBuf(host, filtered ? BlankCheckWindowBytes() : 0);
    ImagePageInfo window{};
    if (filtered && !BlankCheckWindow(windowBuf, window, __LINE__, __FILE__)) return ALG_BLANK_FAIL;

    const u32 count = m_bb_mgr_p->NumBlocksProgGet();
    SwitchToDie(0, nullptr);
    ChipEnable(0);
    u32 result = ALG_OK;
    const u64 blockBytes = static_cast<u64>(m_PagesPerBlk) * m_PageBytes;
    for (u32 i = 0; i < count && result == ALG_OK; ++i) {
        if (!host->SectorSelectGet(1, static_cast<u32>(i + m_HostBlockOffset))) continue;
        if (host->SysEvtChk() != 0) {
            result = ALG_ABORTED;
            break;
        }
        u32 f = 0xF;
        if (filtered) {
            f = BlankCheckSockets(i, window, blockBytes);
            if (f == 0) continue;
        }
        u32 phys[4] = {i, i, i, i};
        u32 dieBlk[4];
        u32 dieIdx[4];
        BlockNumTranslate(i, phys, dieBlk, dieIdx);
        if (!ScreenPhysBlocks(i, phys, dieBlk, DEV_OP_BLANKCHECK)) result = ALG_BLANK_FAIL;
        for (u32 k = 0; k < NumDies() && result == ALG_OK; ++k) {
            if (!CheckDieExist(k, dieIdx) || !SwitchToDie(k, dieIdx)) continue;
            for (u32 p = 0; p < m_PagesPerBlk && result == ALG_OK; ++p) {
                if (PageReadForCompare(i, dieBlk, p, 0)) {
                    result = ALG_BLANK_FAIL;
                    break;
                }
                CompareSet(0xFFFF, m_DataCompMask);
                const u32 page = DeviceAddrCompute(i, p);
                for (u32 w = 0; w < m_PageWords; ++w) {
                    const u8 mask = static_cast<u8>(m_nand_api_p->GangRead() & kDutBits);
                    // A failed socket leaves the compare, so it is reported
                    // once, at its first word that is not erased.
                    if (mask && !MisCompare(DEV_OP_BLANKCHECK, mask, page + w, 0xFFFF)) {
                        result = ALG_BLANK_FAIL;
                        break;
                    }
                }
            }
        }
        if (filtered && f != 0xF) SetDutsState(0xFF);
    }
    if (ResetDevice()) result = ALG_READ_FAIL;
    return result;
}
