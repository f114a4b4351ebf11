// StdNand: the pieces the program, verify, blank-check and streaming paths
// share: the walk over a window's blocks, the page data a scheme hands out
// for a page with the sockets that take it, the image's bad-block marks of a
// page, a page's program status read through the ports, the loads of the
// page state machine and the one-block windows the engine makes itself.
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "stdnand.h"

namespace {

// The host's stand-alone verify: it works up to the read bound.
constexpr u32 kOpStandaloneVerify = 13;

}  // namespace

void StdNand::BusyLoop(u32 steps) {
    for (volatile u32 n = steps; n > 0; n = n - 1) {
    }
}

u32 StdNand::StridePages() const { return m_PagesPerBlk / (m_VerifyStride ? m_VerifyStride : 1); }

u32 StdNand::PassBlockBound(u32* curOp) {
    const u32* op = Host()->CurOperationGet();
    const u32 cur = op ? op[0] : 0;
    if (curOp) *curOp = cur;
    return cur == kOpStandaloneVerify ? m_bb_mgr_p->NumBlocksReadGet() : m_bb_mgr_p->NumBlocksProgGet();
}

u32 StdNand::BlockPass(ImagePageInfo& info, u32 end, DEV_OP_E op, u32 failCode, BlockFn block, SmSwitch sw) {
    NANDHardwareAPI& api = *m_nand_api_p;
    u32 result = ALG_OK;
    for (u32 blk = info.beg_block; blk < end && result == ALG_OK; ++blk) {
        if (!Host()->SectorSelectGet(1, static_cast<u32>(blk + m_HostBlockOffset))) continue;
        if (Host()->SysEvtChk()) {
            result = ALG_ABORTED;
            break;
        }
        u32 phys[4], dieBlk[4], dieIdx[4];
        BlockNumTranslate(blk, phys, dieBlk, dieIdx);
        if (sw != SmSwitch::None) api.SM_ResetSwitchMask();
        if (!ScreenPhysBlocks(blk, phys, dieBlk, op)) {
            result = failCode;
            break;
        }
        SetChipECC(QueryExpOnChipECCState(static_cast<int>(blk)));
        if (sw == SmSwitch::ResetAndSet) api.SM_SetSwitchMask(2, 1);
        const u32 dies = NumDies();
        for (u32 die = 0; die < dies; ++die) {
            if (!CheckDieExist(die, dieIdx) || !SwitchToDie(die, dieIdx)) continue;
            if ((this->*block)(info, blk, dieBlk) != ALG_OK) {
                result = failCode;
                break;
            }
        }
    }
    return result;
}

u32 StdNand::PageSockets(u32 blk, u32 page, ImagePageInfo& info, DATA_MODE_E& mode, u8* data[4]) {
    mode = BadBlockMgr::DATA_MODE_GANG;
    for (int d = 0; d < 4; ++d) data[d] = nullptr;
    m_bb_mgr_p->PageDataGet(blk, page, mode, data, info);
    return CheckDutlife(mode, data) & 0xF;
}

u32 StdNand::PageSetUp(u32 blk, u32 page, ImagePageInfo& info, u32& words, DATA_MODE_E& mode, u8* data[4]) {
    words = PageWordsChecked(m_bb_mgr_p->NumWordsProgPerPageGet(blk, page));
    return PageSockets(blk, page, info, mode, data);
}

void StdNand::CheckImageMarksOfPage(u32 words, u8* data[4], DATA_MODE_E mode, u32 blk, u32 page) {
    const int marks = GetBBMarkPages(static_cast<int>(blk));
    for (int k = 0; k < marks; ++k) {
        if (static_cast<u32>(GetRealBBMarkPage(static_cast<int>(blk), k)) != page) continue;
        u16* table = nullptr;
        if (m_bb_mgr_p->HasSpecialBBmark()) {
            table = m_bb_mgr_p->GetSpecialBBmark();
        } else if (m_DataWidth == 16 && words < 1024) {
            table = default_BBmark_16bitsmallpage;
        }
        CheckImageBadBlkmark(words, data, mode, blk, page, table);
        return;
    }
}

bool StdNand::PortPageProgramStart(u32 blk, u32 dieBlk[4], u32 page, u8* data[4], u32 words) {
    if (BlkAddSet(PROGRAM_SETUP, false, blk, dieBlk, page, m_dev_parms_p->prog_poll_count, false)) return false;
    PageProgramSet(data, words);
    SendCmd(PROGRAM_CONFIRM);
    BusyLoop(10);
    return true;
}

u8 StdNand::PageStatusFails() {
    CompareSet(StatusPassValue(), StatusCompareMask());
    SendCmd(READ_STATUS);
    u16 r = 0;
    for (u32 i = 0; i < m_dev_parms_p->prog_poll_count; ++i) {
        r = m_nand_api_p->GangRead();
        if (r == 0) break;
        BusyLoop(10);
    }
    return static_cast<u8>(r & 0xF);
}

void StdNand::SmPageLoad(u32 dieBlk[4], u32 page, bool second, DATA_MODE_E mode, u8* data[4], u32 words) {
    NANDHardwareAPI& api = *m_nand_api_p;
    u32 addr[5] = {0, 0, 0, 0, 0};
    GenerateDevAddr(dieBlk, page, addr);
    api.SM_SetNandAddr(addr, second);
    if (mode == BadBlockMgr::DATA_MODE_GANG) api.CopyData2BRAM(data[0], second, words * m_DataWidth / 8);
}

void StdNand::BlockAllowanceSet(int blk) {
    m_ErrBitsPerPageWork = BadBlockMgr::AllowanceMin(m_bb_mgr_p->ErrorBitsAllowedPerSector(blk), m_ErrBitsPerPage);
    const u32 budget = static_cast<u32>(m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(blk));
    for (u32& left : m_ErrBitsLeftInBlock) left = budget;
}

bool StdNand::OneBlockWindow(const HostBuffer& buf, u32 bytes, ImagePageInfo& window) {
    if (!buf.get()) return false;
    window.beg_data_p = buf.get();
    // The last byte of the buffer: nothing behind it belongs to the window.
    window.end_data_p = buf.get() + bytes - 1;
    window.num_blocks = 1;
    window.ms_position = ~static_cast<u64>(0);
    return true;
}

bool StdNand::BlankCheckWindow(const HostBuffer& buf, ImagePageInfo& window, u16 line, const char* file) {
    // The scheme only says which sockets get data for a block; two pages of
    // room is all it may use, and the window says so.
    if (OneBlockWindow(buf, BlankCheckWindowBytes(), window)) return true;
    Raise(ERR_GENERAL, line, file, "No Enough Memory!");
    return false;
}

u32 StdNand::BlankCheckSockets(u32 blk, ImagePageInfo& window, u64 blockBytes) {
    const u64 offset = blockBytes * blk;
    window.beg_block = blk;
    window.beg_offset_lo = static_cast<u32>(offset);
    window.beg_offset_hi = static_cast<u32>(offset >> 32);
    DATA_MODE_E mode;
    u8* data[4];
    const u32 f = PageSockets(blk, 0, window, mode, data);
    if (f == 0) return 0;
    if (f != 0xF && !SetDutsState(f)) {
        SetDutsState(0xFF);
        return 0;
    }
    return f;
}
