// StdNand: the one-time-programmable area of chips whose device definition
// describes one (NAND_OTP_Info). Its items are extra host sectors of the
// image, reached with the chip's entry commands instead of the normal array
// addressing:
//
//   entry       chip enable low, the entry command bytes (CLE)
//   access      0x80 (program) or 0x00 (the others), the address cycles of
//               each socket: column, then row = die block x pages + page
//   program     the item's sector-size bus words, then the program confirm
//               when the flags ask for it
//   read        the read confirm when the flags ask for it, then the words
//
// Nothing waits for ready or reads a status: the host's fixed delays
// separate the steps. Item bytes lie in the image window at the offset of
// their sector from the window's first sector.
#include <cstdio>

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "RegAccess.h"
#include "stdnand.h"

namespace {

enum class OtpOp { Program, Verify, Read, Blank };

constexpr u8 kFlagReadConfirm = 0x01;
constexpr u8 kFlagProgConfirm = 0x02;

// Start address (in bus words) and size of host sector j from the sector
// table or the sector groups; false when neither knows j.
bool SectorSpan(const DEVSECTORS* sectors, u32 numSectors, const DEVSECTORGROUPS* groups, u32 j, u64& start,
                u64& size) {
    if (sectors) {
        if (j >= numSectors || sectors[j].last_addr < sectors[j].first_addr) return false;
        start = sectors[j].first_addr;
        size = static_cast<u64>(sectors[j].last_addr) - sectors[j].first_addr + 1;
        return true;
    }
    if (!groups) return false;
    u64 first = 0;
    for (const DEVSECTORGROUP* g = groups; g->sector_bytes != 0 && g->sector_count != 0; ++g) {
        if (j - first < g->sector_count) {
            start = ((static_cast<u64>(g->start_hi) << 32) | g->start_lo) + (j - first) * g->sector_bytes;
            size = g->sector_bytes;
            return true;
        }
        first += g->sector_count;
    }
    return false;
}


// What the OTP operations read of the engine's set-up.
struct OtpContext {
    FlashProgAPI* host;
    const NAND_OTP_Info* otp;
    const DEVSECTORS* sectors;
    u32 numSectors;
    const DEVSECTORGROUPS* groups;
    u32 optionBits1;
    u32 pagesPerBlk;
    u32 aleStyle;
    u32 devBlocks;
    u8 dataWidth;
    u16 compMask;
    bool force;
};

const char* const kOtpFile = __FILE__;

void OtpRaise(const OtpContext& c, u32 code, u16 line, const char* text) { c.host->ExcErrorMsg(code, line, kOtpFile, text); }

// Where item i's sector lies in the window: the first image byte and the
// bus words of one die's data; false when the item is not taken.
bool ItemInWindow(const OtpContext& c, const NAND_OTP_Item& item, const ImagePageInfo& w, u32 dies, u8*& bytes,
                  u64& words) {
    if (!(w.beg_block <= item.sector && item.sector - w.beg_block < w.num_blocks)) return false;
    if (!c.host->SectorSelectGet(1, item.sector)) return false;
    u64 start = 0, first = 0, firstSize = 0;
    if (!SectorSpan(c.sectors, c.numSectors, c.groups, item.sector, start, words) ||
        !SectorSpan(c.sectors, c.numSectors, c.groups, w.beg_block, first, firstSize) || start < first) {
        OtpRaise(c, ERR_BLOCK_RANGE, static_cast<u16>(__LINE__), "OTP item sector outside the device");
        return false;
    }
    const u64 unit = c.dataWidth / 8;
    const u64 offset = (start - first) * unit;
    // Reads and verifies of several dies take the dies' data one after the other.
    const u64 need = words * unit * dies;
    const u64 room = (w.beg_data_p && w.end_data_p >= w.beg_data_p)
                         ? static_cast<u64>(w.end_data_p - w.beg_data_p) + 1
                         : 0;
    if (offset > room || need > room - offset) {
        OtpRaise(c, ERR_DATA_SIZE, static_cast<u16>(__LINE__), "OTP item data outside the image window");
        return false;
    }
    bytes = w.beg_data_p + offset;
    return true;
}

u32 OtpItems(StdNand& e, const OtpContext& c, OtpOp op, ImagePageInfo* window) {
    if (op == OtpOp::Blank) fc_printf("StdNand::BlankCheckOTP()\n");
    const u32 resetFail = op == OtpOp::Program ? ALG_PROGRAM_FAIL : ALG_READ_FAIL;
    u32 result = ALG_OK;
    const int items = c.otp ? c.otp->num_items : 0;
    NANDHardwareAPI& api = *e.Controller();
    const bool wide = c.dataWidth == 16;
    const u32 dies = e.NumDies();
    const u32 cycles = e.AddrCyclesForStyle();
    for (int i = 0; i < items && result == ALG_OK; ++i) {
        const NAND_OTP_Item& item = c.otp->items[i];
        u8* bytes = nullptr;
        u64 words = 0;
        if (op == OtpOp::Blank) {
            if (!c.host->SectorSelectGet(1, item.sector) && !c.force) continue;
            u64 start = 0;
            if (!SectorSpan(c.sectors, c.numSectors, c.groups, item.sector, start, words)) {
                OtpRaise(c, ERR_BLOCK_RANGE, static_cast<u16>(__LINE__), "OTP item sector outside the device");
                return ALG_BLANK_FAIL;
            }
        } else if (!ItemInWindow(c, item, *window, dies, bytes, words)) {
            continue;
        }
        if (item.block >= c.devBlocks) {
            OtpRaise(c, ERR_BLOCK_RANGE, static_cast<u16>(__LINE__), "OTP item block outside the device");
            return resetFail;
        }
        u32 dieBlk[4], dieIdx[4];
        e.BlockNumTranslate(item.block, nullptr, dieBlk, dieIdx);
        // Reads and verifies of a later die go on behind the earlier die's data.
        u8* cursor = bytes;
        for (u32 die = 0; die < dies && result == ALG_OK; ++die) {
            if (!e.CheckDieExist(die, dieIdx) || !e.SwitchToDie(die, dieIdx)) continue;
            if (op == OtpOp::Program) fc_printf("StdNand::ProgramOTP() sector #%d\n", i);
            if (op == OtpOp::Verify) fc_printf("StdNand_MT29FOTP::VerifyOTP() sector #%d\n", i);
            if (op == OtpOp::Read) fc_printf("StdNand::ReadOTP() sector #%d\n", i);
            e.ChipEnable(0);
            if (e.ResetDie()) return resetFail;
            if (op == OtpOp::Read && i == 0) c.host->DelayUs(50000);
            e.ChipEnable(0);
            const u32 entries = c.otp->entry_cmd_len <= 14 ? c.otp->entry_cmd_len : 14;
            for (u32 k = 0; k < entries; ++k) e.SendCmd(c.otp->entry_cmds[k]);

            e.SendCmd(op == OtpOp::Program ? PROGRAM_SETUP : READ_MAIN_ARRAY);
            if (c.optionBits1 & (1u << 16)) {
                e.ChipEnable(1);
                e.ChipEnable(0);
            }
            u8 addr[6][4] = {};
            for (int d = 0; d < 4; ++d) {
                const u32 row = dieBlk[d] * c.pagesPerBlk + (item.page & 0xFFFFu);
                u8 list[6] = {static_cast<u8>(item.column), static_cast<u8>(row), static_cast<u8>(row >> 8),
                              static_cast<u8>(row >> 16), 0, 0};
                if (c.aleStyle > 1) {
                    const u8 wide6[6] = {static_cast<u8>(item.column),      static_cast<u8>(item.column >> 8),
                                         static_cast<u8>(row),              static_cast<u8>(row >> 8),
                                         static_cast<u8>(row >> 16),        static_cast<u8>(row >> 24)};
                    for (int k = 0; k < 6; ++k) list[k] = wide6[k];
                }
                for (u32 k = 0; k < cycles && k < 6; ++k) addr[k][d] = list[k];
            }
            e.SendAddrCycles(addr, cycles);

            const u8* src = bytes;
            if (op == OtpOp::Program) {
                if (wide) {
                    for (u64 k = 0; k < words; ++k) {
                        const u16 v = static_cast<u16>((src[2 * k] << 8) | src[2 * k + 1]);
                        api.DataWriteBuff16(&v, 1);
                    }
                } else {
                    api.DataWriteBuff8(src, static_cast<u32>(words));
                }
                if (c.otp->otp_flags & kFlagProgConfirm) e.SendCmd(c.otp->prog_cmd);
            } else if (c.otp->otp_flags & kFlagReadConfirm) {
                e.SendCmd(c.otp->read_confirm_cmd);
            }
            e.ChipEnable(0);
            c.host->DelayMs(5);

            const u32 base = StdNand::DeviceAddrCompute(dieBlk[0], item.page) + item.column;
            if (op == OtpOp::Read) {
                u8* out = cursor;
                for (u64 k = 0; k < words; ++k) {
                    const u16 v = api.SingleRead();
                    if (wide) {
                        out[2 * k] = static_cast<u8>(v >> 8);
                        out[2 * k + 1] = static_cast<u8>(v);
                    } else {
                        out[k] = static_cast<u8>(v);
                    }
                }
            } else if (op == OtpOp::Verify || op == OtpOp::Blank) {
                const AlgorithmTypes::DEV_OP_E failOp = op == OtpOp::Verify ? AlgorithmTypes::DEV_OP_VERIFY : AlgorithmTypes::DEV_OP_BLANKCHECK;
                for (u64 k = 0; k < words && result == ALG_OK; ++k) {
                    const u16 expected = op == OtpOp::Blank ? 0xFFFF : StdNand::BusElement(cursor, static_cast<u32>(k), wide);
                    e.CompareSet(expected, c.compMask);
                    const u8 mask = static_cast<u8>(api.GangRead() & 0xF);
                    if (mask && !e.MisCompare(failOp, mask, base + static_cast<u32>(k), expected))
                        result = op == OtpOp::Verify ? ALG_VERIFY_FAIL : ALG_BLANK_FAIL;
                }
            }
            if (op == OtpOp::Read || op == OtpOp::Verify) cursor += words * (wide ? 2 : 1);
        }
    }
    if (op == OtpOp::Blank) fc_printf("StdNand::BlankCheck()  BlankCheck OTP pages finished\n");
    return result;
}

}  // namespace

#define STDNAND_OTP_CONTEXT                                                                                    \
    OtpContext {                                                                                               \
        Host(), m_otp_info_p, m_DevSectors_p, m_dev_parms_p->num_sectors, m_DevSectorGroups_p,                 \
            m_dev_parms_p->option_bits1, m_PagesPerBlk, m_AleStyle, m_DevBlocks, m_DataWidth, m_DataCompMask, \
            m_bForceOTPBlankCheck                                                                              \
    }

u32 StdNand::ProgramOTP(ImagePageInfo& window) { return OtpItems(*this, STDNAND_OTP_CONTEXT, OtpOp::Program, &window); }
u32 StdNand::VerifyOTP(ImagePageInfo& window) { return OtpItems(*this, STDNAND_OTP_CONTEXT, OtpOp::Verify, &window); }
u32 StdNand::ReadOTP(ImagePageInfo& window) { return OtpItems(*this, STDNAND_OTP_CONTEXT, OtpOp::Read, &window); }
u32 StdNand::BlankCheckOTP() { return OtpItems(*this, STDNAND_OTP_CONTEXT, OtpOp::Blank, nullptr); }
