// StdNand: the page compares with their bit-error allowances, the verify
// entry with its choice of path, the step-by-step verify and the read.
//
// The chips' data is compared in the controller: the expected element goes
// to the compare register and one gang read answers which sockets differed.
// Bit errors are counted only for the sockets that differed, only while
// their count is still within the page's allowance.
#include <cstring>
#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "RegAccess.h"
#include "stdnand.h"

namespace {

// Each round clears the lowest set bit, so the loop runs once per set bit: 0x000B goes to 0x000A,
// 0x0008, 0 and answers 3.
u32 PopCount16(u32 x) {
    x &= 0xFFFF;
    u32 n = 0;
    while (x) {
        x &= x - 1;
        ++n;
    }
    return n;
}

}  // namespace

// ---------------------------------------------------------------- page compares

u16 StdNand::ProcessVerifyBitFail(u32 blk, u32 page, u16 mask, int* counts) {
    // Two sources of counts. With counts given, mask plays no part and DUTs with a zero count are
    // left out; without them, the counts come from the controller's register and mask says which
    // DUTs differed. The answer has a bit set for each DUT still failing. Example: mask 0x3,
    // register 0x52, a page allowance of 4 and ample block budget: DUT 0 has 2 errors and is
    // cleared, DUT 1 has 5 and stays, so 0x2 is returned.
    u16 result = 0;
    u32 f[4] = {0, 0, 0, 0};
    u32 examined = 0;
    if (counts) {
        for (int d = 0; d < 4; ++d) {
            if (counts[d] > 0) {
                examined |= 1u << d;
                f[d] = static_cast<u32>(counts[d]);
            }
        }
    } else {
        const u32 c = RegRead32(m_nand_api_p->m_SM_BITERR_REG);
        // With no bit errors reported there is nothing to weigh against an allowance, so the
        // mismatch stands as it came in.
        if (c == 0) return mask;
        // Starting from mask keeps the timeout bits 4 to 7 in the answer; the loop below changes
        // bits 0 to 3 only.
        result = mask;
        for (int d = 0; d < 4; ++d) {
            // A DUT that timed out (bit d + 4) never gets an allowance.
            if (((mask >> d) & 1) && !((mask >> (d + 4)) & 1)) {
                examined |= 1u << d;
                // The register packs one 4-bit count per DUT, DUT 0 lowest, so a count read here
                // is at most 15.
                f[d] = (c >> (4 * d)) & 0xF;
            }
        }
    }
    for (int d = 0; d < 4; ++d) {
        if (!((examined >> d) & 1)) continue;
        // Sockets are numbered against the DUT bits: DUT 0 is Skt4 and DUT 3 is Skt1.
        const int skt = 4 - d;
        // Both limits are inclusive: a page may use up exactly what is left of the block's budget
        // and still pass.
        if (f[d] <= m_ErrBitsPerPageWork && f[d] <= m_ErrBitsLeftInBlock[d]) {
            result = static_cast<u16>(result & ~(1u << d));
            fc_printf("Verify blk %d page %d - pass Skt%d (%d bit-errors)", static_cast<int>(blk),
                      static_cast<int>(page), skt, static_cast<int>(f[d]));
        } else {
            result = static_cast<u16>(result | (1u << d));
            EventLogf("Verify blk %d page %d - fail Skt%d (%d bit-errors)", static_cast<int>(blk),
                      static_cast<int>(page), skt, static_cast<int>(f[d]));
        }
        // The budget is charged whether the page passed or failed. It is unsigned, so a larger
        // charge must set it to 0: 3 left minus 5 would wrap to a huge allowance.
        if (m_ErrBitsLeftInBlock[d] >= f[d]) {
            m_ErrBitsLeftInBlock[d] -= f[d];
        } else {
            EventLogf("Verify blk %d page %d - fail Skt%d (%d bit-errors, only %d bit-errors left allowed in this "
                      "block)",
                      static_cast<int>(blk), static_cast<int>(page), skt, static_cast<int>(f[d]),
                      static_cast<int>(m_ErrBitsLeftInBlock[d]));
            m_ErrBitsLeftInBlock[d] = 0;
        }
    }
    return result;
}

// Compares one page when all sockets expect the same data. n counts bus elements, not bytes, so a
// 16-bit chip needs 2 * n bytes in buf. Of the two compare forms, the one taking an allowance also
// fills out with a count and a position per DUT.
u32 StdNand::PageVerifyGang(u32 blk, u32 page, u8* buf, u32 n) {
    NANDHardwareAPI& api = *m_nand_api_p;
    RegWrite16(m_CompareMaskAddr, m_DataCompMask);
    const bool wide = m_DataWidth == 16;
    std::vector<u16> words;
    if (wide) {
        words.resize(n);
        for (u32 k = 0; k < n; ++k) words[k] = BusElement(buf, k, true);
    }
    u32 out[4] = {0, 0, 0, 0};
    u16 r;
    if (m_ErrBitsPerPageWork) {
        const int allowed = static_cast<int>(m_ErrBitsPerPageWork);
        r = wide ? api.DataCompareBuff16(words.data(), n, allowed, out) : api.DataCompareBuff8(buf, n, allowed, out);
        int counts[4];
        // Each out word holds the error count in its top 8 bits and a position in the low 24:
        // 0x03000210 is 3 errors, position 528.
        for (int d = 0; d < 4; ++d) counts[d] = static_cast<int>(out[d] >> 24);
        ProcessVerifyBitFail(blk, page, 0, counts);
    } else {
        r = wide ? api.DataCompareBuff16(words.data(), n) : api.DataCompareBuff8(buf, n);
    }
    if ((r & 0xFFFF) == 0) return ALG_OK;
    const u16 expected = RegRead16(api.m_CompareAddr);
    // MisCompare has the last word: a nonzero answer lets the verify go on as if the page had
    // passed. It receives the low 8 bits of r, so flags above the four DUT bits reach it too.
    const u32 result = MisCompare(DEV_OP_VERIFY, static_cast<u8>(r & 0xFF), DeviceAddrCompute(blk, page), expected)
                           ? ALG_OK
                           : ALG_VERIFY_FAIL;
    if (m_ErrBitsPerPageWork) {
        for (int d = 0; d < 4; ++d) {
            if (!((r >> d) & 1)) continue;
            EventLogf("Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page=#%d\n", d,
                      static_cast<int>(out[d] >> 24), static_cast<int>(out[d] & 0xFFFFFF), static_cast<int>(blk),
                      static_cast<int>(page));
        }
    }
    return result;
}

// Compares one page when each socket has its own data. For every element it loads four expected
// values, takes one gang read for the flags, and reads back single DUTs only where a flag is set.
u32 StdNand::PageVerifySet(u32 blk, u32 page, u8* bufs[4], u32 n) {
    NANDHardwareAPI& api = *m_nand_api_p;
    RegWrite16(m_CompareMaskAddr, m_DataCompMask);
    const bool wide = m_DataWidth == 16;
    const u32 bits = wide ? 0xFFFF : 0xFF;
    RegHandle expect[4];
    RegHandle got[4];
    for (int d = 0; d < 4; ++d) {
        // The registers are resolved once, ahead of the element loop, because each element goes
        // through them several times.
        expect[d] = RegResolve(api.m_DutAddrReg[d]);
        got[d] = RegResolve(api.m_DutDataReg[d]);
    }
    const RegHandle mode = RegResolve(api.m_NandModeReg);
    const RegHandle gang = RegResolve(api.m_GangSktBase);
    int counts[4] = {0, 0, 0, 0};
    for (u32 k = 0; k < n; ++k) {
        u16 e[4];
        for (int d = 0; d < 4; ++d) {
            // A DUT without data was taken out for this page by the caller.
            e[d] = bufs[d] ? BusElement(bufs[d], k, wide) : 0;
            RegWrite16(expect[d], e[d]);
        }
        // Mode bit 0x8 is set just for the gang read and the saved mode is put back at once, so
        // the per-DUT reads below run in the mode found here.
        const u16 saved = RegRead16(mode);
        RegWrite16(mode, static_cast<u16>(saved | 0x8));
        const u16 flags = RegRead16(gang);
        RegWrite16(mode, saved);
        // Cleared before any of the exits below, so no path leaves an element in the compare
        // registers. The count further down uses the copy in e for that reason.
        for (int d = 0; d < 4; ++d) RegWrite16(expect[d], 0);
        if ((flags & 0xF) == 0) continue;

        for (int d = 0; d < 4; ++d) {
            if (!((flags >> d) & 1) || !bufs[d]) continue;
            // Once a DUT is over the page allowance its exact total no longer matters. With an
            // allowance of 4, a count that goes from 3 to 5 stays at 5 and that DUT is not read
            // again for this page.
            if (static_cast<u32>(counts[d]) > m_ErrBitsPerPageWork) continue;
            // The differing bits are the XOR of expected and read data: 0xF0 against 0xF1 adds 1.
            // The width mask drops the upper byte on an 8-bit bus.
            counts[d] += static_cast<int>(PopCount16((e[d] ^ RegRead16(got[d])) & bits));
        }
        const u16 r = ProcessVerifyBitFail(blk, page, 0, counts);
        if (r == 0) continue;
        if (m_ErrBitsPerPageWork) {
            for (int d = 0; d < 4; ++d) {
                if (!((r >> d) & 1)) continue;
                EventLogf("Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page =#%d\n",
                          d, counts[d], static_cast<int>(k), static_cast<int>(blk), static_cast<int>(page));
            }
        }
        // The address passed on is the page's address plus the element index. A zero answer ends
        // the page here; otherwise the compare goes on with the next element.
        if (!MisCompare(DEV_OP_VERIFY, static_cast<u8>(r & 0xFF), DeviceAddrCompute(blk, page) + k, 0)) {
            return ALG_VERIFY_FAIL;
        }
    }
    return ALG_OK;
}

// Fills out with the word each DUT currently presents. The register addresses are looked up on
// first use, ids 13 to 16 for DUTs 0 to 3, with 0 meaning not looked up yet.
void StdNand::GetDutsValue(u16 out[4]) {
    for (int d = 0; d < 4; ++d) {
        if (!m_DutDataReg[d]) m_DutDataReg[d] = Host()->HwRegAddrGet(13 + d);
    }
    for (int d = 0; d < 4; ++d) out[d] = RegRead16(m_DutDataReg[d]);
}

// ---------------------------------------------------------------- verify

u32 StdNand::Verify(ImagePageInfo& info) {
    SwitchToDie(0, nullptr);
    u32 result;
    // The order matters: the step-by-step path is chosen even where the other two conditions would
    // also hold.
    if (StepByStepPath()) {
        result = Verify_Std(info);
    } else if (IsSupported(ALG_SUPPORT_ZEPHRA, nullptr) && info.data_source == IMAGE_SOURCE_MASS_STORAGE) {
        result = PV_Zephra(info, DEV_OP_VERIFY);
    } else {
        result = Verify_SM(info);
    }
    // A failed pass keeps its own result code; the OTP verify and this reset are reached only
    // after a pass that succeeded.
    if (result == ALG_OK) {
        if (m_otp_info_p) result = VerifyOTP(info);
        if (result == ALG_OK && ResetDevice()) result = ALG_VERIFY_FAIL;
    }
    // Bit 1 is cleared whatever the result was.
    m_FirstCallFlags = static_cast<u8>(m_FirstCallFlags & ~2u);
    return result;
}

u32 StdNand::Verify_Std(ImagePageInfo& info) {
    fc_printf("StdNand::Verify() blk %d to %d\n", static_cast<int>(info.beg_block),
              static_cast<int>(info.beg_block + info.num_blocks - 1));
    const u32 end = WindowEnd(info, PassBlockBound(nullptr));
    ChipEnable(0);
    u32 result = BlockPass(info, end, DEV_OP_VERIFY, ALG_VERIFY_FAIL, &StdNand::VerifyBlock_Std, SmSwitch::None);
    // The reset runs after failed passes too, and its failure replaces whatever code the pass
    // gave.
    if (ResetDevice()) result = ALG_VERIFY_FAIL;
    return result;
}

u32 StdNand::VerifyBlock_Std(ImagePageInfo& info, u32 blk, u32 dieBlk[4]) {
    const int iblk = static_cast<int>(blk);
    // Both page compares take their limit from this member, so it must be set for the block before
    // the first page.
    m_ErrBitsPerPageWork = BadBlockMgr::AllowanceMin(m_bb_mgr_p->ErrorBitsAllowedPerSector(iblk), m_ErrBitsPerPage);
    // Unsigned: the scheme's "no budget" answer is -1.
    if (static_cast<u32>(m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(iblk)) < 0x0FFFFFFFu) {
        fc_printf("TotallyErrorBitsAllowedInBlock needs to run with FPGA.\n");
        Raise(ERR_INCOMPATIBLE, __LINE__, __FILE__, "TotallyErrorBitsAllowedInBlock not supported on Ostrel");
        return ALG_VERIFY_FAIL;
    }
    // The chips write their own ECC into the spare area; it is not compared.
    const u32 cut = QueryExpOnChipECCState(iblk) ? m_SpareWords : 0;
    u32 result = ALG_OK;
    for (u32 p = 0; p < m_PagesPerBlk && result == ALG_OK; ++p) {
        u32 words;
        DATA_MODE_E mode;
        u8* data[4];
        const u32 m = PageSetUp(blk, p, info, words, mode, data);
        // PageSetUp answers the mask of DUTs taking part; with none, the page is skipped without
        // addressing the chips.
        if (m == 0) continue;
        DutsStateGuard aside(*this);
        if (m != 0xF) SetDutsState(m);
        if (!ReadSetup(blk, dieBlk, p, true)) {
            result = ALG_FAILED;
            break;
        }
        // Guards the unsigned subtraction: 1056 words less 32 leaves 1024, but a page shorter than
        // the cut gives 0 instead of wrapping.
        const u32 n = words > cut ? words - cut : 0;
        if (mode == BadBlockMgr::DATA_MODE_GANG) {
            result = PageVerifyGang(blk, p, data[0], n);
        } else if (mode == BadBlockMgr::DATA_MODE_PER_DUT) {
            result = PageVerifySet(blk, p, data, n);
        }
        // A page with all four DUTs sets no state of its own, so it depends on the previous page
        // having switched everything back on.
        if (m != 0xF) SetDutsState(0xFF);
    }
    if (result == ALG_OK && (m_dev_parms_p->option_bits2 & 0x10)) {
        if (ResetDie()) return ALG_VERIFY_FAIL;
        // The die reset ends with chip enable high; the pass's next block on
        // this die (a one-die chip selects no die again) is read with it low.
        ChipEnable(0);
    }
    return result;
}

// ---------------------------------------------------------------- read

namespace {

// "Skt%d: ..." with the blocks as a list of runs ("5, 900-1023").
std::string OffChipLine(int socket, const std::vector<u32>& blocks) {
    std::string line = "Skt" + std::to_string(socket) + ": logical blocks not on the chip, read as erased (0xFF):";
    for (std::size_t i = 0; i < blocks.size();) {
        // j runs to the end of the run of consecutive numbers starting at i, so the blocks must be
        // in ascending order. {5, 900, 901, 902} gives "5, 900-902".
        std::size_t j = i;
        while (j + 1 < blocks.size() && blocks[j + 1] == blocks[j] + 1) ++j;
        line += (i ? ", " : " ") + std::to_string(blocks[i]);
        if (j > i) line += "-" + std::to_string(blocks[j]);
        i = j + 1;
    }
    return line;
}

}  // namespace

// A block the scheme's layout leaves without a physical block on a socket
// (the read range walks every block, selected or not) is never addressed
// there; read from that socket it is erased. Read fails no socket for it:
// the chip holds what the job programmed. The blocks are named per socket
// in the event log at the end.
u32 StdNand::Read(ImagePageInfo& info) {
    const u32 end = WindowEnd(info, m_bb_mgr_p->NumBlocksReadGet());
    fc_printf("StdNand::Read()  blk %d to %d\n", static_cast<int>(info.beg_block),
              static_cast<int>(info.beg_block + info.num_blocks - 1));
    m_bReadRan = true;
    SwitchToDie(0, nullptr);
    ChipEnable(0);
    NANDHardwareAPI& api = *m_nand_api_p;
    const bool wide = m_DataWidth == 16;
    u16 readDut = 1;
    LM_Phapi::ActiveReadDUTGet(&readDut);
    // DUT numbers count from 1 here while masks count from bit 0: DUT 3 gives 0x4.
    const u32 readBit = 1u << ((readDut - 1) & 3);
    std::vector<u32> offChip[4];
    u32 result = ALG_OK;
    for (u32 blk = info.beg_block; blk < end && result == ALG_OK; ++blk) {
        // An abort is noticed between blocks, not within one. It still goes through the log lines
        // and the device reset at the end.
        if (Host()->SysEvtChk()) {
            result = ALG_ABORTED;
            break;
        }
        u32 phys[4], dieBlk[4], dieIdx[4];
        BlockNumTranslate(blk, phys, dieBlk, dieIdx);
        const u32 active = LM_Phapi::ActiveDUTMaskGet() & 0xF;
        // Inactive sockets are masked out, so they are neither logged nor counted as missing a
        // block.
        const u32 off = OffChipDuts(phys) & active;
        for (int d = 0; d < 4; ++d) {
            if (!((off >> d) & 1)) continue;
            offChip[d].push_back(blk);
            dieBlk[d] = 0;
            dieIdx[d] = ~0u;  // on no die: each die's switch leaves it out
        }
        // Nothing to address when the socket read has no block here.
        const bool erased = (off & readBit) || off == active;
        DutsStateGuard aside(*this);
        // The remaining sockets are still read: active 0xF with off 0x2 leaves 0xD.
        if (off && !erased) SetDutsState(active & ~off);
        // An erased block needs no die, so one round fills its pages.
        const u32 dies = erased ? 1 : NumDies();
        for (u32 die = 0; die < dies && result == ALG_OK; ++die) {
            if (!erased && (!CheckDieExist(die, dieIdx) || !SwitchToDie(die, dieIdx))) continue;
            for (u32 p = 0; p < m_PagesPerBlk; ++p) {
                const u32 words = PageWordsChecked(m_bb_mgr_p->NumWordsReadPerPageGet(blk, p));
                u8* out = nullptr;
                m_bb_mgr_p->PageDataGetRead(blk, p, out, info);
                // No buffer means no data is wanted for this page, and the chip is not addressed
                // for it.
                if (!out) continue;
                if (erased) {
                    std::memset(out, 0xFF, static_cast<std::size_t>(words) * (wide ? 2 : 1));
                    continue;
                }
                Host()->ReadPhaseNotify(1);
                if (!ReadSetup(blk, dieBlk, p, false)) {
                    result = ALG_READ_FAIL;
                    // Leaves the page loop only; the die and block loops then stop on their own
                    // test of result.
                    break;
                }
                Host()->ReadPhaseNotify(2);
                if (wide) {
                    for (u32 w = 0; w < words; ++w) {
                        const u16 v = api.SingleRead();
                        // The high byte goes first in the buffer: 0x1234 is stored as 0x12, 0x34.
                        out[2 * w] = static_cast<u8>(v >> 8);
                        out[2 * w + 1] = static_cast<u8>(v);
                    }
                } else {
                    for (u32 w = 0; w < words; ++w) out[w] = static_cast<u8>(api.SingleRead());
                }
            }
        }
    }
    // Runs after a failed or aborted read too, naming the blocks met up to that point.
    for (int d = 0; d < 4; ++d) {
        if (offChip[d].empty()) continue;
        const std::string line = OffChipLine(4 - d, offChip[d]);
        m_bb_mgr_p->MgrLogMsg(line.c_str(), static_cast<int>(line.size()));
    }
    if (result == ALG_OK && m_otp_info_p) result = ReadOTP(info);
    Host()->ReadPhaseNotify(1);
    if (ResetDevice()) result = ALG_READ_FAIL;
    Host()->ReadPhaseNotify(2);
    // Sent only when the pages, the OTP area if there is one, and the final reset have all
    // succeeded.
    if (result == ALG_OK) m_bb_mgr_p->NewImageDataNotify();
    return result;
}
