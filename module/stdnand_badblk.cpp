// Writes into bad blocks at the start of the first program pass (the
// scheme's new marks, the zero fill of initial bad blocks, the marks of
// scheme 88), the one-socket page program they share, and the questions on
// the bad-block info that every block loop asks.
//
// Mark page of scheme 88, one page of main plus spare bytes:
//   bytes 0 .. 2047        0xFF (main area)
//   spare bytes 5, 21, 37, 53 (byte 5 of each 16-byte quarter)   0x00
//   every other spare byte 0xFF
// The zero page of the fill is 0x00 throughout, main and spare.
#include <cstring>

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "kernel/ose.h"
#include "stdnand.h"

namespace {

constexpr u8 kDutBits = 0x0F;
// Scheme 88's page: a large-page chip's 2,048 main words (bytes on x8).
constexpr u32 kScheme88MainBytes = 2048;
constexpr u32 kScheme88MarkBytes[] = {5, 21, 37, 53};

void SpinDelay(u32 count) {
    for (volatile u32 i = count; i > 0; i = i - 1) {
    }
}

// Calls fn(blk, dieBlk) for every block the power-up scan found bad on some
// socket, die by die.
template <class Fn>
void ForEachInitialBadBlock(StdNand& engine, Fn fn) {
    const u8* info = engine.PrimaryBadBlockInfo();
    if (!info) return;
    for (u32 d = 0; d < engine.NumDies(); ++d) {
        engine.SwitchToDie(d, nullptr);
        u32 first = 0;
        u32 last = 0;
        if (!engine.DieBlockRange(d, first, last)) continue;
        for (u32 blk = first; blk <= last; ++blk) {
            if (!info[blk]) continue;
            u32 dieBlk[4];
            engine.BlockNumTranslate(blk, nullptr, dieBlk, nullptr);
            fn(blk, dieBlk);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// One-socket page

u32 StdNand::PageProgramDut(int dut, u32 blk, u32 dieBlk[4], int page, u8* data, u32 words) {
    // Another DUT index would take every socket out and write nowhere.
    if (dut < 0 || dut >= MAX_SOCKET_NUM || !data || page < 0 || static_cast<u32>(page) >= m_PagesPerBlk) return 2;
    if (words > m_PageWords) words = m_PageWords;
    u32 result = 0;
    ChipEnable(1);
    {
        SoloDutScope solo(*this, dut);
        ChipEnable(1);
        ChipEnable(0);
        const u32 page32 = static_cast<u32>(page);
        if (BlkAddSet(PROGRAM_SETUP, false, blk, dieBlk, page32, m_dev_parms_p->prog_poll_count, false)) {
            result = 2;
        } else if (Host()->SysEvtChk() != 0) {
            result = 1;
        } else {
            PageProgramGang(data, words);
            SendCmd(PROGRAM_CONFIRM);
            SpinDelay(10);
            // These pages go into blocks that are bad already: whether they
            // took is of no consequence, so nothing is failed.
            BusyWait(static_cast<int>(m_dev_parms_p->prog_poll_count), DEV_OP_PROGRAM, DeviceAddrCompute(blk, page32),
                     false);
        }
    }
    ChipEnable(1);
    ChipEnable(0);
    return result;
}

// ---------------------------------------------------------------------------
// The scheme's new bad blocks

void StdNand::WriteNewBadBlocks() {
    dbgprintf("StdNand::WriteNewBadBlocks(): Marking New Bad Blocks:");
    if (ResetDevice()) {
        Raise(ERR_GENERAL, __LINE__, __FILE__, "Unknown error calling ResetDie");
        return;
    }
    const u32 pages = m_MarkPageCount <= 0 ? 0
                      : static_cast<u32>(m_MarkPageCount) > m_PagesPerBlk ? m_PagesPerBlk
                                                                          : static_cast<u32>(m_MarkPageCount);
    if (pages != 0 && m_PageBuf_p && m_MarkBadCount && m_MarkBadList) {
        const u32 polls = m_dev_parms_p->prog_poll_count;
        for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
            if (!(ActiveDUTMaskGet() & (1u << d))) continue;
            const u32* list = m_MarkBadList[d];
            const int count = m_MarkBadCount[d];
            for (int i = 0; list && i < count; ++i) {
                const u32 blk = list[i];
                if (blk >= m_DevBlocks) {
                    dbgprintf("DUT%d-%u lies beyond the chip, not marked, ", d, blk);
                    continue;
                }
                if (m_pScanSnapshot && (m_pScanSnapshot[blk] & (1u << d))) continue;
                dbgprintf("DUT%d-%u, ", d, blk);
                u32 dieBlk[4];
                u32 dieIdx[4];
                BlockNumTranslate(blk, nullptr, dieBlk, dieIdx);
                for (u32 k = 0; k < NumDies(); ++k) {
                    if (!CheckDieExist(k, dieIdx) || !SwitchToDie(k, dieIdx)) continue;
                    for (u32 p = 0; p < pages; ++p) {
                        ChipEnable(1);
                        {
                            SoloDutScope solo(*this, d);
                            ChipEnable(0);
                            if (!BlkAddSet(PROGRAM_SETUP, false, blk, dieBlk, p, polls, false)) {
                                PageProgramGang(m_PageBuf_p, m_PageWords);
                                SendCmd(PROGRAM_CONFIRM);
                                SpinDelay(10);
                                // A socket that does not finish its mark fails.
                                BusyWait(static_cast<int>(polls), DEV_OP_PROGRAM, DeviceAddrCompute(blk, p), true);
                            }
                            ChipEnable(1);
                        }
                        ChipEnable(0);
                    }
                }
            }
        }
    }
    dbgprintf("\n");
    if (ResetDevice()) Raise(ERR_GENERAL, __LINE__, __FILE__, "Unknown error calling ResetDie");
}

void StdNand::AddNewBadBlocksToTable(u8* info) {
    if (!info || !m_MarkBadCount || !m_MarkBadList) return;
    const u16 active = ActiveDUTMaskGet() & kDutBits;
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!(active & (1u << d))) continue;
        const u32* list = m_MarkBadList[d];
        for (int i = 0; list && i < m_MarkBadCount[d]; ++i) {
            if (list[i] >= m_DevBlocks) {
                dbgprintf("StdNand: new bad block %u of DUT%d lies beyond the chip; ignored\n", list[i], d + 1);
                continue;
            }
            info[list[i]] |= static_cast<u8>(1u << d);
        }
    }
}

// ---------------------------------------------------------------------------
// Zero fill and the marks of scheme 88

void StdNand::FillBadBlock() {
    HostBuffer zero(Host(), m_PageBytes);
    if (!zero.get()) {
        Raise(ERR_GENERAL, __LINE__, __FILE__, "No enough memory allocated\n");
        return;
    }
    std::memset(zero.get(), 0, m_PageBytes);
    const u32 pages = m_PagesPerBlk < 2 ? m_PagesPerBlk : 2;
    ForEachInitialBadBlock(*this, [&](u32 blk, u32 dieBlk[4]) {
        if (m_bb_mgr_p->EraseBadBlockBeforeFillWithZeros() == 1) {
            // The erase runs on every active socket; the ready wait that
            // opens the next command awaits its end.
            if (!BlkAddSet(ERASE_SETUP, false, blk, dieBlk, 0, m_read_timeout, true)) {
                SendCmd(ERASE_CONFIRM);
                SpinDelay(100);
            }
        }
        for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
            if (!IsBlockBad(static_cast<u32>(k), blk)) continue;
            for (u32 p = 0; p < pages; ++p) {
                PageProgramDut(k, blk, dieBlk, static_cast<int>(p), zero.get(), m_PageWords);
                ChipEnable(1);
                ChipEnable(0);
            }
        }
    });
}

void StdNand::MarkBadBlock() {
    if (m_MainWords != kScheme88MainBytes) {
        Raise(ERR_INCOMPATIBLE, __LINE__, __FILE__, "MarkBadBlock() can only run with large page device!");
        return;
    }
    HostBuffer mark(Host(), m_PageBytes);
    if (!mark.get()) {
        Raise(ERR_GENERAL, __LINE__, __FILE__, "No enough memory allocated\n");
        return;
    }
    std::memset(mark.get(), 0xFF, m_PageBytes);
    for (u32 off : kScheme88MarkBytes)
        if (kScheme88MainBytes + off < m_PageBytes) mark.get()[kScheme88MainBytes + off] = 0x00;

    ForEachInitialBadBlock(*this, [&](u32 blk, u32 dieBlk[4]) {
        for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
            if (!IsBlockBad(static_cast<u32>(k), blk)) continue;
            for (u32 p = 0; p < m_PagesPerBlk; ++p)
                PageProgramDut(k, blk, dieBlk, static_cast<int>(p), mark.get(), m_PageWords);
            ChipEnable(0);
        }
    });
    ResetDevice();
    ChipEnable(0);
}

// ---------------------------------------------------------------------------
// Questions on the bad-block info

bool StdNand::IsBlockBad(u32 dut, u32 blk) {
    if (blk >= m_DevBlocks) {
        Raise(ERR_ASSERT, __LINE__, __FILE__, "assert failed: nBlockNum<m_DevBlocks");
        return false;
    }
    if (dut >= static_cast<u32>(MAX_SOCKET_NUM) || !m_PrimaryBadBlockInfo_p) return false;
    return (m_PrimaryBadBlockInfo_p[blk] >> dut) & 1u;
}

u8 StdNand::CheckDutlife(DATA_MODE_E mode, u8* data[4]) {
    if (mode == BadBlockMgr::DATA_MODE_GANG) return data[0] ? 0xFF : 0;
    if (mode != BadBlockMgr::DATA_MODE_PER_DUT) return 0;
    u8 nullBits = 0;
    for (int d = 0; d < MAX_SOCKET_NUM; ++d)
        if (!data[d]) nullBits |= static_cast<u8>(1u << d);
    if (nullBits == 0) return 0xFF;
    if (nullBits == kDutBits) return 0;
    const u8 active = static_cast<u8>(ActiveDUTMaskGet() & kDutBits);
    const u8 m = static_cast<u8>(active & ~nullBits);
    return m == active ? 0xFF : m;
}
