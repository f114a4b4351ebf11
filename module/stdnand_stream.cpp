// StdNand: program and verify straight from the programmer's mass storage.
// The controller's loader copies the image in 512-byte sectors from the
// host's stream into its page RAM, and the page state machine programs or
// compares each page from there:
//
//   page RAM     0x4800 bytes used as a ring; the processor sees ring offset
//                o at 0xFA824000 + o, the machine takes a page from the ring
//                position it is given
//   pre-load     16 sectors (0x2000 bytes) at the stream's position, in the
//                half the loader names (ring 0 or 0x2000), ready when a pass
//                seeks; the loader goes on behind them with address wrap
//   accounting   fill  bytes the ring has received or is receiving
//                need  bytes needed before going on: the page in work and
//                      the next one
//                start ring position of the next page (a running count)
//                total sectors this pass asked the loader for
//
// Every page of the window passes through the ring in stream order, whether
// it is programmed or not (blocks the user did not select, pages no socket
// takes, pages served per socket through the ports): the next page's place
// depends on it. On the first pass over a stream position the blocks behind
// the last block worked on are drawn through as well ("Calc CRC").
#include <cstdio>
#include <memory>

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "RegAccess.h"
#include "stdnand.h"

namespace {

constexpr u32 kSectorBytes = 512;

// The one-page window of a page served per socket, released however the
// scheme's call ends.
class PseudoWindow {
public:
    PseudoWindow(StdNand& engine, FlashProgAPI* host, int blk, int page) : m_engine(engine), m_host(host) {
        m_window = ImagePageInfo{};
        m_engine.CreatePseudoImagePageInfo(m_window, blk, page);
    }
    ~PseudoWindow() {
        if (m_window.beg_data_p) m_host->MemFree(m_window.beg_data_p);
    }
    PseudoWindow(const PseudoWindow&) = delete;
    PseudoWindow& operator=(const PseudoWindow&) = delete;
    ImagePageInfo& Window() { return m_window; }
    void Check() { m_engine.DestroyPseudoImagePageInfo(m_window); }

private:
    StdNand& m_engine;
    FlashProgAPI* m_host;
    ImagePageInfo m_window;
};

}  // namespace

void StdNand::CreatePseudoImagePageInfo(ImagePageInfo& info, int blk, int page) {
    info = ImagePageInfo{};
    u8* buf = static_cast<u8*>(Host()->MemAlloc(m_PageBytes));
    if (!buf) {
        Raise(ERR_ASSERT, __LINE__, __FILE__, "assert failed: impi.beg_data_p != NULL");
        return;
    }
    for (u32 i = 0; i < m_PageBytes; ++i) buf[i] = 0xDE;
    const u64 offset = (static_cast<u64>(static_cast<u32>(blk)) * m_PagesPerBlk + static_cast<u32>(page)) * m_PageBytes;
    info.beg_data_p = buf;
    info.end_data_p = buf + m_PageBytes - 1;
    info.beg_offset_lo = static_cast<u32>(offset);
    info.beg_offset_hi = static_cast<u32>(offset >> 32);
    info.ms_position = offset;
    info.beg_block = static_cast<u32>(blk);
    info.num_blocks = 1;
    info.host_byte_a = 0;
    info.host_byte_b = 1;
    info.host_half_a = 1;
    info.host_half_b = 1;
    info.host_byte_c = 0;
    info.data_source = IMAGE_SOURCE_ENGINE_PAGE;
    fc_printf("blk_idx = #%d page_idx = #%d i = 0x%X\n", blk, page, static_cast<unsigned>(info.beg_offset_lo));
}

void StdNand::DestroyPseudoImagePageInfo(ImagePageInfo& info) {
    u8* buf = info.beg_data_p;
    if (!buf) return;
    auto fillRun = [&](u32 from, int step) {
        u32 n = 0;
        for (u32 i = from; n < m_PageBytes && buf[i] == 0xDE; i = static_cast<u32>(static_cast<int>(i) + step)) {
            ++n;
            if (step < 0 && i == 0) break;
        }
        return n;
    };
    const bool untouched = fillRun(0, 1) >= 8 || fillRun(m_PageBytes - 1, -1) >= 8;
    Host()->MemFree(buf);
    info.beg_data_p = nullptr;
    info.end_data_p = nullptr;
    if (untouched) Raise(ERR_INCOMPATIBLE, __LINE__, __FILE__, "Zephra not compatible with this BBM\n");
}

u32 StdNand::Zephra_Seek(u64 position, int& fill, int& need, int& sectors, u32& start) {
    (void)sectors;
    NANDHardwareAPI& api = *m_nand_api_p;
    api.SD_MassStorageWaitDone();
    u64 channel = 0, current = 0, reserved = 0;
    Host()->StreamCtl(1, &channel, &current, &reserved);
    if (channel != 1) {
        Raise(ERR_INCOMPATIBLE, __LINE__, __FILE__, nullptr);
        return 0;
    }
    if (current != position) {
        fc_printf("StdNand::PV_Zephra: runnning Seek\n");
        u64 ch = 1, pos = position, res = 0;
        if (!Host()->StreamCtl(3, &ch, &pos, &res)) {
            Raise(ERR_STREAM_SEEK, __LINE__, __FILE__, nullptr);
            return 0;
        }
    }
    fill = 0x2000;
    need = 0;
    start = 0;
    if (api.Zephra_MassStorageGetCurrentBRAMBuffer() == 1) {
        fill += 0x2000;
        need += 0x2000;
        start += 0x2000;
    }
    api.SD_MassStorageWaitDone();
    api.Zephra_MassStorageSetAddrWrapMode(1);
    api.Zephra_MassStorageSetBRAMAddr(static_cast<u32>(fill));
    return 1;
}

namespace {

// The stream accounting of one pass and the loads that keep the page RAM
// ahead of the pages in work.
struct StreamState {
    NANDHardwareAPI& api;
    FlashProgAPI* host;
    int fill = 0;
    int need = 0;
    int sectors = 0;
    u32 start = 0;
    int total = 0;

    void TopUp(const char* text) {
        if (fill >= need) return;
        const int n = (need - fill + static_cast<int>(kSectorBytes) - 1) / static_cast<int>(kSectorBytes);
        if (n <= 0) {
            host->ExcErrorMsg(ERR_ASSERT, static_cast<u16>(__LINE__), __FILE__, text);
            return;
        }
        api.SD_MassStorageWaitDone();
        api.SD_MassStorageLoad(n);
        fill += static_cast<int>(kSectorBytes) * n;
        total += n;
    }
};

}  // namespace

u32 StdNand::PV_Zephra(ImagePageInfo& info, DEV_OP_E op) {
    const char* name = nullptr;
    u32 failCode = 0;
    switch (op) {
    case DEV_OP_PROGRAM: name = "Program"; failCode = ALG_PROGRAM_FAIL; break;
    case DEV_OP_VERIFY: name = "Verify "; failCode = ALG_VERIFY_FAIL; break;
    case DEV_OP_BLANKCHECK: name = "Blank  "; failCode = ALG_VERIFY_FAIL; break;
    default: Raise(ERR_ASSERT, __LINE__, __FILE__, nullptr); return ALG_FAILED;
    }
    NANDHardwareAPI& api = *m_nand_api_p;
    FlashProgAPI* host = Host();
    const u32 end = WindowEnd(info, PassBlockBound(nullptr));
    fc_printf("StdNand::PV_Zephra runs blk %d to %d\n", static_cast<int>(info.beg_block), static_cast<int>(end) - 1);

    const u64 position = info.ms_position != ~static_cast<u64>(0)
                             ? info.ms_position
                             : ((static_cast<u64>(info.beg_offset_hi) << 32) | info.beg_offset_lo);
    const bool first = position != m_StreamLastPos;
    StreamState st{api, host};
    Zephra_Seek(position, st.fill, st.need, st.sectors, st.start);
    u32 result = ALG_OK;

    // A reset that fails gives the operation's own failure.
    if (ResetDevice()) result = failCode;
    ChipEnable(0);
    if (result == ALG_OK && host->SysEvtChk()) result = ALG_ABORTED;
    if (info.beg_block < end) {
        fc_printf("StdNand::%s_Zephra() blk %d to %d\n", name, static_cast<int>(info.beg_block),
                  static_cast<int>(end) - 1);
        api.SM_Clear();
    }

    const bool wide = m_DataWidth == 16;
    const u16 statusOk = StatusPassValue();
    // Pages drawn through the ring without an operation land here, never
    // in the host's window.
    HostBuffer drain(host, m_PageBytes);
    if (!drain.get()) {
        Raise(ERR_GENERAL, __LINE__, __FILE__, "No Enough Memory!");
        return failCode;
    }
    // A pass that a raise ends leaves the pins to the ports again.
    auto resetMasks = [](NANDHardwareAPI* a) { a->SM_ResetSwitchMask(); };
    std::unique_ptr<NANDHardwareAPI, decltype(resetMasks)> masks(&api, resetMasks);
    // Page p of a block through the ring without an operation, with the
    // loads a page in work would get.
    const u32 origin = st.start;
    auto drawPage = [&](u32 p, bool counts) {
        if (p == 0) {
            st.need += static_cast<int>(m_PageBytes);
            st.TopUp("assert failed: nNumPages_MS>0");
        }
        if (p < m_PagesPerBlk - 1) {
            st.need += static_cast<int>(m_PageBytes);
            st.TopUp("assert failed: nNumPages_MS>0");
        }
        api.Zephra_CopyBRAMBuffer(drain.get(), m_PageBytes, st.start, counts);
        st.start += m_PageBytes;
        if (p == m_PagesPerBlk - 1 && st.fill != st.need)
            Raise(ERR_ASSERT, __LINE__, __FILE__, "assert failed: nFillLevel_MassStorage == nRequiredFillLevel_MS");
    };

    bool lostAll = false;
    // The outcome of the page the machine ran last: false when no socket is
    // left and the pass must end.
    auto outcome = [&](u32 blk, u32 page, u16 expected, const char* line) {
        u8 r = api.SM_VerData_GetResult();
        if (r == 0) return true;
        u32 m = r;
        // Without a page allowance nothing is counted and every difference fails.
        if (op == DEV_OP_VERIFY && m_ErrBitsPerPageWork) m = ProcessVerifyBitFail(blk, page, r, nullptr);
        if (m == 0) return true;
        fc_printf(line, static_cast<int>(blk), static_cast<int>(page));
        if (MisCompare(op, SmSockets(m), DeviceAddrCompute(blk, page), expected)) return true;
        // A first pass goes on to the end of the window, and still fails.
        lostAll = true;
        return first;
    };

    u32 blk = info.beg_block;
    for (; blk < end && result == ALG_OK; ++blk) {
        if (!host->SectorSelectGet(1, static_cast<u32>(blk + m_HostBlockOffset))) {
            // Not the user's: its pages pass the ring untouched.
            for (u32 p = 0; p < m_PagesPerBlk; ++p) drawPage(p, first);
            continue;
        }
        if (host->SysEvtChk()) {
            result = ALG_ABORTED;
            break;
        }
        const int iblk = static_cast<int>(blk);
        if (op == DEV_OP_VERIFY) BlockAllowanceSet(iblk);
        const u32 cut = (op == DEV_OP_VERIFY && m_bb_mgr_p->QueryExpOnChipECCState(iblk)) ? m_SpareWords : 0;
        // Free pages are left out as the port path leaves them out.
        if (op == DEV_OP_PROGRAM) CheckBlockFreePages(info, blk);
        u32 phys[4], dieBlk[4], dieIdx[4];
        BlockNumTranslate(blk, phys, dieBlk, dieIdx);
        SetChipECC(QueryExpOnChipECCState(iblk));
        if (!ScreenPhysBlocks(blk, phys, dieBlk, op)) {
            result = failCode;
            break;
        }
        const u32 dies = NumDies();
        for (u32 die = 0; die < dies && result == ALG_OK; ++die) {
            if (!CheckDieExist(die, dieIdx) || !SwitchToDie(die, dieIdx)) continue;
            api.SM_SetSwitchMask(2, 0);
            RegWrite16(m_CompareMaskAddr, m_DataCompMask);
            st.need += static_cast<int>(m_PageBytes);
            st.TopUp("assert failed: nNumPages_MS > 0");
            bool second = false;
            bool pending = false;
            u32 pendingPage = 0;
            u16 pendingLast = 0;
            for (u32 p = 0; p < m_PagesPerBlk && result == ALG_OK; ++p) {
                if (p < m_PagesPerBlk - 1) {
                    st.need += static_cast<int>(m_PageBytes);
                    st.TopUp("assert failed: nNumPages_MS > 0");
                }
                const u32 words = m_bb_mgr_p->NumWordsProgPerPageGet(blk, p);
                if (words != m_PageWords) {
                    Raise(ERR_GENERAL, __LINE__, __FILE__, "Zephra des not support  partial page yet\n");
                    return failCode;
                }
                DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
                u8* data[4] = {nullptr, nullptr, nullptr, nullptr};
                m_bb_mgr_p->PageDataGet(blk, p, mode, data, info);
                const u32 n = words - cut;
                u16 last = 0;
                if (mode == BadBlockMgr::DATA_MODE_GANG) {
                    // The page's own place in the window, as an offset from its start.
                    const u64 imageOffset = (static_cast<u64>(info.beg_offset_hi) << 32) | info.beg_offset_lo;
                    const u64 at = (static_cast<u64>(blk) * m_PagesPerBlk + p) * m_PageBytes;
                    const u64 room = (info.beg_data_p && info.end_data_p >= info.beg_data_p)
                                         ? static_cast<u64>(info.end_data_p - info.beg_data_p) + 1
                                         : 0;
                    const bool inWindow = at >= imageOffset && at - imageOffset < room;
                    if (data[0] && (!inWindow || data[0] != info.beg_data_p + (at - imageOffset))) {
                        fc_printf("This special BBM might can't run with Zephra\n");
                        Raise(ERR_GENERAL, __LINE__, __FILE__, "buf_p != data_pp[0]");
                        return failCode;
                    }
                    // The value named in a fail report, as the port compare names it.
                    const u32 lastBytes = wide ? 2 * n : n;
                    if (data[0] && n && at - imageOffset + lastBytes <= room) last = BusElement(data[0], n - 1, wide);
                } else if (mode == BadBlockMgr::DATA_MODE_PER_DUT) {
                    PseudoWindow window(*this, host, iblk, static_cast<int>(p));
                    DATA_MODE_E checkMode = BadBlockMgr::DATA_MODE_GANG;
                    u8* scratch[4] = {nullptr, nullptr, nullptr, nullptr};
                    m_bb_mgr_p->PageDataGet(blk, p, checkMode, scratch, window.Window());
                    window.Check();
                } else {
                    Raise(ERR_GENERAL, __LINE__, __FILE__, nullptr);
                    return failCode;
                }
                const bool free = op == DEV_OP_PROGRAM && SkipPageAsFree(blk, p);
                const u32 m = free ? 0 : CheckDutlife(mode, data) & 0xF;

                u32 addr[5] = {0, 0, 0, 0, 0};
                GenerateDevAddr(dieBlk, p, addr);
                api.SM_SetNandAddr(addr, second);
                // The page started before, while every socket still takes part.
                if (pending && !outcome(blk, pendingPage, pendingLast, "Prog/Verify fail @ blk %d, page %d\n"))
                    result = failCode;
                pending = false;
                if (result == ALG_OK && m != 0) {
                    DutsStateGuard aside(*this);
                    if (m != 0xF) SetDutsState(m);
                    if (mode == BadBlockMgr::DATA_MODE_GANG) {
                        api.Zephra_StartOp(op, n, st.start, true, first, second);
                        pending = true;
                        pendingPage = p;
                        pendingLast = op == DEV_OP_PROGRAM ? statusOk : last;
                        // Sockets set aside come back only once the machine is done.
                        if (m != 0xF) {
                            if (!outcome(blk, p, pendingLast, "Prog/Verify fail @ blk %d, page %d\n"))
                                result = failCode;
                            pending = false;
                        }
                        second = !second;
                    } else {
                        api.SM_ResetSwitchMask();
                        const u32 at = DeviceAddrCompute(blk, p);
                        if (op == DEV_OP_PROGRAM) {
                            if (PortPageProgramStart(blk, dieBlk, p, data, words)) {
                                BusyWait(static_cast<int>(m_dev_parms_p->prog_poll_count), DEV_OP_PROGRAM, at, true);
                                // The page's own status: ready alone does not say it took.
                                const u8 fails = PageStatusFails();
                                if (fails && !MisCompare(DEV_OP_PROGRAM, fails, at, statusOk)) {
                                    lostAll = true;
                                    if (!first) result = failCode;
                                }
                            }
                        } else if (!ReadSetup(blk, dieBlk, p, false)) {
                            result = ALG_FAILED;
                        } else {
                            result = PageVerifySet(blk, p, data, n);
                        }
                        api.SM_SetSwitchMask(2, 0);
                        RegWrite16(m_CompareMaskAddr, m_DataCompMask);
                    }
                    if (m != 0xF) SetDutsState(0xFF);
                }
                st.start += m_PageBytes;
            }
            if (pending && result == ALG_OK &&
                !outcome(blk, pendingPage, pendingLast, "Final Prog/Verify fail @ blk %d, page %d\n"))
                result = failCode;
            api.SM_ResetSwitchMask();
        }
        if (result != ALG_OK) break;
    }

    // Pages of the window that passed the ring so far: a block left in the
    // middle goes on at its next page. The host's block count is bounded by
    // the chip: a window running past its end would draw pages without end
    // (and overrun the counts).
    const u64 passed = (st.start - origin) / m_PageBytes;
    const u64 windowEnd = WindowEnd(info, m_DevBlocks > info.beg_block ? m_DevBlocks : info.beg_block);
    const u64 windowPages = (windowEnd - info.beg_block) * m_PagesPerBlk;
    if (first && passed < windowPages) {
        fc_printf("StdNand::%s_Zephra() blk %d to %d - Calc CRC\n", name,
                  static_cast<int>(info.beg_block + passed / m_PagesPerBlk), static_cast<int>(windowEnd) - 1);
        for (u64 i = passed; i < windowPages; ++i) drawPage(static_cast<u32>(i % m_PagesPerBlk), true);
    }

    api.SD_MassStorageWaitDone();
    api.Zephra_MassStorageSetAddrWrapMode(0);
    api.SD_MassStorageSetNumPages(16);
    masks.reset();
    m_StreamLastPos = position;
    if (st.total > 0) {
        u64 ch = 1, pos = position + static_cast<u64>(kSectorBytes) * static_cast<u64>(st.total), res = 0;
        host->StreamCtl(2, &ch, &pos, &res);
    }
    if (result == ALG_OK && lostAll) result = failCode;
    if (result == ALG_OK) result = ProgStatusCheck();
    if (ResetDevice()) result = failCode;
    return result;
}
