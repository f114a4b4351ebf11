/*
 * Gives algorithm code its access to the host and the controller board: socket selection, bus
 * modes, oscillator, wait states, event log, raises, buffer pool and failure records.
 * LMRegisterAPI stores the host interface and starts Initialize, which caches the register
 * addresses, detects the board type and then runs the registered callbacks. The register services
 * call EnsureInit first, so an early call triggers the same set-up, and then read or modify the
 * hardware through the cached addresses. Raises and log lines go to the registered host, or to the
 * debug channel while there is none. The pool, the clock and the allocation records keep their own
 * static state and work without initialization.
 */
#include "LM_Phapi.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RegAccess.h"
#include "kernel/ose.h"

FlashProgAPI* LM_Phapi::m_flashapi_p = nullptr;
bool LM_Phapi::m_initialized = false;
BadBlockMgr* LM_Phapi::m_BBMgr_p = nullptr;
const char* LM_Phapi::SFDebugMsg = "Debug Messages in Eventlog";

namespace {

// Host register numbers of the controller board.
enum : u32 {
    HOST_REG_SKT_MODE = 5,
    HOST_REG_SKT_CTRL = 6,
    HOST_REG_OSC_CTRL = 8,
    HOST_REG_FPGA_VER = 12,
    HOST_REG_OSC_FREQ = 21,
    HOST_REG_NAND_MODE = 26,
};

// Socket control register (host register 6).
constexpr u16 SKT_CTRL_DUT_MASK = 0xF000;  // bit 12 + i: DUT i+1 active
constexpr u16 SKT_CTRL_READ_DUT = 0x0300;  // read DUT minus 1
constexpr u16 SKT_CTRL_BYTE_SWAP = 0x0800;
// Socket mode register (host register 5).
constexpr u16 SKT_MODE_SINGLE = 0x0200;
constexpr u16 SKT_MODE_GNG_WS = 0x0080;
constexpr u16 SKT_MODE_OSC_ON = 0x1000;
// NAND mode register (host register 26).
constexpr u16 NAND_MODE_LEGACY = 0x0010;
constexpr u16 NAND_MODE_SHIFT_16 = 0x0002;
constexpr u16 NAND_MODE_SHIFT_32 = 0x0400;
// Oscillator registers (host registers 8 and 21).
constexpr u32 OSC_CTRL_OFF = 0x80000000u;
constexpr u32 OSC_FREQ_FIELD = 0x00FF0000u;
// Scope-pin register: register 6's address with its low half replaced.
constexpr u32 SCOPE_PIN_OFFSET = 0x000C;
constexpr u16 SCOPE_PIN_BIT = 0x0080;

// The processor's memory controller, inside the internal memory map whose
// base is the top half of the IMMR. The controller FPGA's chip select is
// recognised by its base address; its wait states sit in the option register.
constexpr u32 IMMR_BASE_MASK = 0xFFFF0000u;
constexpr u32 MEMC_BR_OFFSET = 0x100;
constexpr u32 MEMC_OR_OFFSET = 0x104;
constexpr u32 MEMC_CS_STRIDE = 8;
constexpr u32 MEMC_BASE_MASK = 0xFFF00000u;
constexpr u32 FPGA_CS_BASE = 0xFA400000u;
constexpr u32 MEMC_OR_WS_SHIFT = 4;
constexpr u32 MEMC_OR_WS_FIELD = 0x000000F0u;
// A type 1 board's set-up may leave this bit on in the controller's option
// register; setting the wait states takes it out.
constexpr u32 MEMC_OR_PATCH_BIT = 0x00008000u;
constexpr u32 MEMC_WS_MAX = 15;

constexpr u32 BOARD_UNKNOWN = 0;
constexpr u32 BOARD_TYPE1 = 1;  // FPGA on chip select 3
constexpr u32 BOARD_TYPE2 = 2;  // FPGA on chip select 0

constexpr u32 EVTLOG_PIECE = 85;
constexpr std::size_t FC_PRINTF_BYTES = 1000;
constexpr std::size_t MALLOC_FILE_CHARS = 100;
constexpr u32 MALLOC_MAX_RECORDS = 0xFFFF;  // the count is 16-bit
// 2^32 / 1000 is 4294967.296; the fraction is dropped, so ClockMS falls behind by about 0.3 ms per
// counter wrap.
constexpr u32 CLOCK_MS_WRAP = 4294967;      // 2^32 microseconds in milliseconds

// The host-services object: board type and wait states, controller register
// addresses, the event-log flag and the last failure of each DUT.
struct LM_PhapiState {
    // Wait states found by Initialize, which SetFPGAAccessWS(-1) restores; the 8 stands only until
    // a board is recognised.
    u32 saved_ws = 8;
    u32 board_type = BOARD_UNKNOWN;
    u32 skt_ctrl_reg = 0;
    u32 skt_mode_reg = 0;
    u32 osc_ctrl_reg = 0;
    u32 osc_freq_reg = 0;
    u32 nand_mode_reg = 0;
    u32 fpga_ver_reg = 0;
    u32 scope_pin_reg = 0;
    u32 single_skt_port = 0;
    u32 gang_skt_port = 0;
    u32 compare_reg = 0;
    u32 compare_mask_reg = 0;
    bool debug_to_evtlog = false;
    LM_Phapi::SocketFailStatus socket_fail[MAX_SOCKET_NUM] = {
        {AlgorithmTypes::DEV_OP_NONE, 0},
        {AlgorithmTypes::DEV_OP_NONE, 0},
        {AlgorithmTypes::DEV_OP_NONE, 0},
        {AlgorithmTypes::DEV_OP_NONE, 0},
    };
};

LM_PhapiState theLM_Phapi;

// Initialize runs services that initialize lazily themselves; while it runs
// they must not start it again.
bool s_initializing = false;

// Filled from index 0 by InitCallbackSet. The array and its count are constant-initialized, so
// static initializers of other sources can register before this source's own have run.
void (*InitializeCallBacks[LM_MAX_INIT_CALLBACKS])() = {};
u32 nNumInitCB = 0;

// The pool: pPsElements[0] is the first boundary, pPsElements[n] the end of
// the n-th live allocation.
alignas(LM_POOL_ALIGN) u8 PsHeapBuff[LM_POOL_BYTES];
// One entry more than the allocation limit, because n live blocks have n + 1 boundaries.
u8* pPsElements[LM_POOL_MAX_ELEMENTS + 1] = {};
u32 nPsElements = 0;

struct MallocRecord {
    void* p;
    int line;
    char file[MALLOC_FILE_CHARS + 1];
};
// Built on first use: static initializers of other sources may record
// allocations before this source's own have run.
std::vector<std::unique_ptr<MallocRecord>>& MallocInfo() {
    static std::vector<std::unique_ptr<MallocRecord>> records;
    return records;
}

char s_fc_printf_buf[FC_PRINTF_BYTES];

// Rounds the offset within the pool up, not the address; this yields aligned addresses because
// PsHeapBuff itself is aligned. With an alignment of 16, offset 17 would become 32 and offset 32
// would stay.
u8* PoolRound(u8* p) {
    const std::size_t off = static_cast<std::size_t>(p - PsHeapBuff);
    const std::size_t rounded = (off + LM_POOL_ALIGN - 1) / LM_POOL_ALIGN * LM_POOL_ALIGN;
    return PsHeapBuff + rounded;
}

// Needs a registered host to have any effect: without one Initialize returns at once,
// m_initialized stays false and the cached register addresses stay 0. The s_initializing test lets
// Initialize call services that come back here without recursing.
void EnsureInit() {
    if (!LM_Phapi::m_initialized && !s_initializing) LM_Phapi::Initialize();
}

void ModifyBits16(u32 addr, u16 bits, bool on) {
    if (on)
        RegSet16(addr, bits);
    else
        RegClear16(addr, bits);
}

// The IMMR is read on each call, so the address follows the current internal memory map. For chip
// select 3 the option register lies at base + 0x104 + 24 = base + 0x11C, its base register 4 bytes
// lower.
u32 MemcOrAddr(u32 cs) { return (RegImmrRead() & IMMR_BASE_MASK) + MEMC_OR_OFFSET + MEMC_CS_STRIDE * cs; }
u32 MemcBrAddr(u32 cs) { return (RegImmrRead() & IMMR_BASE_MASK) + MEMC_BR_OFFSET + MEMC_CS_STRIDE * cs; }

// Cuts by length alone: 200 characters go out as 85, 85 and 30. A zero length posts nothing, which
// is how Post2EvtLog drops empty lines. The source need not be terminated, as each piece gets its
// own terminator.
void PostPieces(const char* line, std::size_t len) {
    char piece[EVTLOG_PIECE + 1];
    while (len > 0) {
        const std::size_t n = len < EVTLOG_PIECE ? len : EVTLOG_PIECE;
        std::memcpy(piece, line, n);
        piece[n] = '\0';
        if (LM_Phapi::m_flashapi_p)
            LM_Phapi::m_flashapi_p->EventLogPost(piece);
        else
            dbgprintf("%s\n", piece);
        line += n;
        len -= n;
    }
}

}  // namespace

void ExcErrorMsg(u32 code, u16 line, const char* file, const char* msg) {
    EnsureInit();
    LM_Phapi::ExceptionThrow(code, line, file, msg);
}

// Formats into one static buffer, so text beyond 999 characters is cut and the next call
// overwrites it. It tests m_initialized instead of calling EnsureInit, so printing never starts
// the set-up; until that is done the text goes to the debug channel.
void fc_printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(s_fc_printf_buf, sizeof s_fc_printf_buf, fmt, args);
    va_end(args);
    if (LM_Phapi::m_initialized && theLM_Phapi.debug_to_evtlog)
        LM_Phapi::Post2EvtLog(s_fc_printf_buf);
    else
        dbgprintf("%s", s_fc_printf_buf);
}

// Does not test m_initialized itself, so a direct call repeats everything, callbacks included;
// EnsureInit and LMRegisterAPI make that test before calling.
void LM_Phapi::Initialize() {
    // Without the host nothing can be found; the pool and the raise's debug
    // fallback work without initialization.
    if (s_initializing || !m_flashapi_p) return;
    s_initializing = true;
    // Clears the flag on every way out, also when a raise or a callback leaves by a C++ exception;
    // otherwise EnsureInit would be blocked for good.
    struct Guard {
        ~Guard() { s_initializing = false; }
    } guard;

    FlashProgAPI* api = m_flashapi_p;
    LM_PhapiState& s = theLM_Phapi;
    s.skt_ctrl_reg = api->HwRegAddrGet(HOST_REG_SKT_CTRL);
    s.skt_mode_reg = api->HwRegAddrGet(HOST_REG_SKT_MODE);
    s.nand_mode_reg = api->HwRegAddrGet(HOST_REG_NAND_MODE);
    s.fpga_ver_reg = api->HwRegAddrGet(HOST_REG_FPGA_VER);
    // Computed, not asked from the host: a control register at 0x12340006 would give 0x1234000C.
    s.scope_pin_reg = (s.skt_ctrl_reg & 0xFFFF0000u) | SCOPE_PIN_OFFSET;
    s.single_skt_port = api->SingleSktBaseAddrGet();
    s.gang_skt_port = api->GangSktBaseAddrGet();
    s.compare_reg = api->CompareAddrGet();
    s.compare_mask_reg = api->CompareMaskAddrGet();
    s.osc_ctrl_reg = api->HwRegAddrGet(HOST_REG_OSC_CTRL);
    s.osc_freq_reg = api->HwRegAddrGet(HOST_REG_OSC_FREQ);

    // Only the top 12 bits of the chip select's base register count, so 0xFA400801 matches as
    // well. Chip select 3 is tried before 0, and the wait states are taken from the option
    // register of the one that matched: a field of 0x30 gives 3.
    if ((RegRead32(MemcBrAddr(3)) & MEMC_BASE_MASK) == FPGA_CS_BASE) {
        s.board_type = BOARD_TYPE1;
        s.saved_ws = (RegRead32(MemcOrAddr(3)) & MEMC_OR_WS_FIELD) >> MEMC_OR_WS_SHIFT;
    } else if ((RegRead32(MemcBrAddr(0)) & MEMC_BASE_MASK) == FPGA_CS_BASE) {
        s.board_type = BOARD_TYPE2;
        s.saved_ws = (RegRead32(MemcOrAddr(0)) & MEMC_OR_WS_FIELD) >> MEMC_OR_WS_SHIFT;
    } else {
        s.board_type = BOARD_UNKNOWN;
        // Should the raise return, set-up continues with the board type unknown, and
        // SetFPGAAccessWS then refuses to work.
        ExceptionThrow(ERR_CONTROLLER_BOARD, __LINE__, __FILE__, "unable to determine Controller Board type");
    }

    u32 debugMsg = 0;
    // An absent option leaves debug_to_evtlog as it was, which is false on the first run.
    if (api->SpecialFeatureGet(SFDebugMsg, &debugMsg)) s.debug_to_evtlog = debugMsg != 0;

    SocketFailStatusClear();
    // Set before the callbacks run, so they can use the services and have fc_printf reach the
    // event log.
    m_initialized = true;

    // Runs in registration order. The count is read again on each pass, so a callback registered
    // by another callback is still run in this loop.
    for (u32 i = 0; i < nNumInitCB; ++i) {
        dbgprintf("LM_Phapi: InitializeCallBack_%i\n", static_cast<int>(i));
        if (InitializeCallBacks[i]) InitializeCallBacks[i]();
    }
}

// With a host, the outcome is the host's: it may not return. Without one this only prints and
// returns, so callers in this class follow it with a return and a harmless result.
void LM_Phapi::ExceptionThrow(u32 code, u16 line, const char* file, const char* msg) {
    if (m_flashapi_p) {
        m_flashapi_p->ExcErrorMsg(code, line, file, msg);
        return;
    }
    if (!file) file = "";
    if (msg)
        dbgprintf("Error at %s line %d: %s\n", file, static_cast<int>(line), msg);
    else
        dbgprintf("Error at %s line %d\n", file, static_cast<int>(line));
}

// Splits the text into lines and each line into pieces. Runs of LF and CR count as one separator,
// so "a\n\nb" posts "a" and "b" without a blank line between. The text may be fc_printf's static
// buffer; working on a copy keeps the rest intact if that buffer is rewritten during posting.
void LM_Phapi::Post2EvtLog(const char* text) {
    EnsureInit();
    if (!text) return;
    std::string copy(text);
    std::size_t pos = 0;
    const std::size_t end = copy.size();
    while (pos < end) {
        // A line ends at the first LF; only a text without LF is cut at CR.
        std::size_t sep = copy.find('\n', pos);
        if (sep == std::string::npos) sep = copy.find('\r', pos);
        if (sep == std::string::npos) sep = end;
        PostPieces(copy.data() + pos, sep - pos);
        pos = sep;
        while (pos < end && (copy[pos] == '\n' || copy[pos] == '\r')) ++pos;
    }
}

// Null is ignored. Once initialized, registering another host changes only the pointer; the
// register addresses, board type and debug flag keep the values read earlier.
void LM_Phapi::LMRegisterAPI(FlashProgAPI* p) {
    if (!p) return;
    m_flashapi_p = p;
    if (!m_initialized) Initialize();
}

// A stack allocator: a block starts at the last boundary, and the rounded end of the block becomes
// the next one. Both failure paths leave the pool unchanged and answer null if the raise returns.
void* LM_Phapi::AlignedBufGet(u32 size) {
    if (nPsElements == 0) pPsElements[0] = PoolRound(PsHeapBuff);
    if (nPsElements >= LM_POOL_MAX_ELEMENTS) {
        ExceptionThrow(ERR_POOL_EXHAUSTED, __LINE__, __FILE__, "too many elements allocated");
        return nullptr;
    }
    // A block of 0 bytes would end where it starts, and the next allocation would get the same
    // address.
    if (size == 0) size = 1;
    u8* block = pPsElements[nPsElements];
    const std::size_t room = static_cast<std::size_t>(PsHeapBuff + LM_POOL_BYTES - block);
    if (size > room) {
        char msg[48];
        std::snprintf(msg, sizeof msg, "unable to alloc %u bytes", static_cast<unsigned>(size));
        ExceptionThrow(ERR_POOL_EXHAUSTED, __LINE__, __FILE__, msg);
        return nullptr;
    }
    pPsElements[++nPsElements] = PoolRound(block + size);
    return block;
}

// Blocks must be freed in the reverse order of allocation. The pointer is ignored and the newest
// block is given back: after getting A and then B, a free meant for A would release B's space. On
// an empty pool nothing happens.
void LM_Phapi::AlignedBufFree(void*) {
    if (nPsElements > 0) --nPsElements;
}

u32 LM_Phapi::PoolLiveCount() { return nPsElements; }

u8* LM_Phapi::PoolStart() { return PsHeapBuff; }

// Mask 0x05 stores the same operation and address for DUTs 1 and 3; DUTs not in the mask keep
// their earlier record.
void LM_Phapi::SocketFailStatusSet(AlgorithmTypes::DEV_OP_E op, u8 dutMask, u64 address) {
    EnsureInit();
    // Bits 4-7 of a DUT mask carry time-out flags elsewhere; only the four
    // DUT bits select records.
    for (int dut = 0; dut < MAX_SOCKET_NUM; ++dut) {
        if (dutMask & (1u << dut)) theLM_Phapi.socket_fail[dut] = {op, address};
    }
}

void LM_Phapi::SocketFailStatusGet(int dut, AlgorithmTypes::DEV_OP_E& op, u64& address) {
    EnsureInit();
    // The outputs are set before the raise, so a caller has defined values even if the raise
    // returns.
    if (dut < 0 || dut >= MAX_SOCKET_NUM) {
        op = AlgorithmTypes::DEV_OP_NONE;
        address = 0;
        ExceptionThrow(ERR_ASSERT, __LINE__, __FILE__,
                       dut < 0 ? "assert failed: nDUT>=0" : "assert failed: nDUT<MAX_SOCKET_NUM");
        return;
    }
    op = theLM_Phapi.socket_fail[dut].op;
    address = theLM_Phapi.socket_fail[dut].address;
}

void LM_Phapi::SocketFailStatusClear() {
    EnsureInit();
    for (auto& rec : theLM_Phapi.socket_fail) rec = {AlgorithmTypes::DEV_OP_NONE, 0};
}

u16 LM_Phapi::ActiveDUTMaskGet() {
    EnsureInit();
    // The four DUT bits move down to bits 0 to 3: a register value of 0x5000 answers 0x5, DUTs 1
    // and 3.
    return static_cast<u16>((RegRead16(theLM_Phapi.skt_ctrl_reg) & SKT_CTRL_DUT_MASK) >> 12);
}

// Answers 1 in single-socket mode and 0 in gang mode. The DUT number is filled in for both modes,
// so the caller must check the answer before relying on it. A read field of 0x0200 gives DUT 3.
u16 LM_Phapi::ActiveReadDUTGet(u16* dut) {
    EnsureInit();
    const u16 ctrl = RegRead16(theLM_Phapi.skt_ctrl_reg);
    if (dut) *dut = static_cast<u16>(((ctrl & SKT_CTRL_READ_DUT) >> 8) + 1);
    return (RegRead16(theLM_Phapi.skt_mode_reg) & SKT_MODE_SINGLE) ? 1 : 0;
}

// Sockets are numbered opposite to DUTs, so the mask is mirrored: DUT mask 0x3 (DUTs 1 and 2)
// becomes 0xC (sockets 4 and 3).
u16 LM_Phapi::ActiveSocketMaskGet() {
    const u16 duts = ActiveDUTMaskGet();
    u16 sockets = 0;
    for (int dut = 0; dut < MAX_SOCKET_NUM; ++dut) {
        if (duts & (1u << dut)) sockets = static_cast<u16>(sockets | (1u << (MAX_SOCKET_NUM - 1 - dut)));
    }
    return sockets;
}

u16 LM_Phapi::ActiveReadSocketGet(u16* socket) {
    u16 dut = 0;
    const u16 single = ActiveReadDUTGet(&dut);
    if (socket) *socket = static_cast<u16>(MAX_SOCKET_NUM + 1 - dut);
    return single;
}

// Takes a DUT mask, not a socket mask; 0 deselects all DUTs. Wider masks are refused because the
// shift by 12 would push their upper bits out of the 16-bit register. The other control bits, byte
// swap among them, are kept.
void LM_Phapi::SetGangSktMode(u16 mask) {
    EnsureInit();
    if (mask > 0xF) {
        ExceptionThrow(ERR_ARG_RANGE, __LINE__, __FILE__, nullptr);
        return;
    }
    RegClear16(theLM_Phapi.skt_mode_reg, SKT_MODE_SINGLE);
    const u16 ctrl = RegRead16(theLM_Phapi.skt_ctrl_reg);
    RegWrite16(theLM_Phapi.skt_ctrl_reg, static_cast<u16>((ctrl & ~SKT_CTRL_DUT_MASK) | (mask << 12)));
}

// Takes a DUT number from 1 to 4, or 0 for no active DUT. The read field and the active bit must
// name the same DUT, so both are replaced in one write: DUT 3 gives 0x0200 | 0x4000. After 0 the
// read field is 0, which ActiveReadDUTGet reports as DUT 1.
void LM_Phapi::SetSingleSktMode(u16 dut) {
    EnsureInit();
    if (dut > MAX_SOCKET_NUM) {
        ExceptionThrow(ERR_ARG_RANGE, __LINE__, __FILE__, nullptr);
        return;
    }
    RegSet16(theLM_Phapi.skt_mode_reg, SKT_MODE_SINGLE);
    u16 ctrl = static_cast<u16>(RegRead16(theLM_Phapi.skt_ctrl_reg) & ~(SKT_CTRL_READ_DUT | SKT_CTRL_DUT_MASK));
    if (dut >= 1) ctrl = static_cast<u16>(ctrl | ((dut - 1) << 8) | (1u << (12 + dut - 1)));
    RegWrite16(theLM_Phapi.skt_ctrl_reg, ctrl);
}

void LM_Phapi::SetNandLegacyMode(bool on) {
    EnsureInit();
    ModifyBits16(theLM_Phapi.nand_mode_reg, NAND_MODE_LEGACY, on);
}

void LM_Phapi::EnableHWByteSwap(bool on) {
    EnsureInit();
    ModifyBits16(theLM_Phapi.skt_ctrl_reg, SKT_CTRL_BYTE_SWAP, on);
}

void LM_Phapi::EnableAddressShift(bool on) {
    EnsureInit();
    // The controller's shift sense follows the byte-swap setting.
    const bool swapped = (RegRead16(theLM_Phapi.skt_ctrl_reg) & SKT_CTRL_BYTE_SWAP) != 0;
    // With byte swap off the bit is inverted: turning the shift on clears it. The swap setting is
    // sampled only here, so set EnableHWByteSwap first and call this again after changing it.
    ModifyBits16(theLM_Phapi.nand_mode_reg, NAND_MODE_SHIFT_16, swapped ? on : !on);
}

// Mode 1 selects the 32-bit shift bit, mode 0 the 16-bit one, and any other value clears both.
// Unlike EnableAddressShift it ignores the byte-swap setting, and it overwrites what that call
// left in the 16-bit shift bit.
void LM_Phapi::Set32BitAddressShift(int mode) {
    EnsureInit();
    u16 v = static_cast<u16>(RegRead16(theLM_Phapi.nand_mode_reg) & ~(NAND_MODE_SHIFT_32 | NAND_MODE_SHIFT_16));
    if (mode == 1) v = static_cast<u16>(v | NAND_MODE_SHIFT_32);
    if (mode == 0) v = static_cast<u16>(v | NAND_MODE_SHIFT_16);
    RegWrite16(theLM_Phapi.nand_mode_reg, v);
}

void LM_Phapi::SetGNGWSBit(bool on) {
    EnsureInit();
    ModifyBits16(theLM_Phapi.skt_mode_reg, SKT_MODE_GNG_WS, on);
}

// The frequency is written before the socket mode bit goes on, and switching off undoes the steps
// in the opposite order. The frequency value is shifted into bits 16 to 23 unmasked, so it must
// fit in eight bits.
void LM_Phapi::OSC_Control_A31(bool on, AlgorithmTypes::OSC_FREQ_E freq) {
    EnsureInit();
    if (on) {
        RegClear32(theLM_Phapi.osc_ctrl_reg, OSC_CTRL_OFF);
        const u32 f = RegRead32(theLM_Phapi.osc_freq_reg);
        RegWrite32(theLM_Phapi.osc_freq_reg, (f & ~OSC_FREQ_FIELD) | (static_cast<u32>(freq) << 16));
        RegSet16(theLM_Phapi.skt_mode_reg, SKT_MODE_OSC_ON);
    } else {
        RegClear16(theLM_Phapi.skt_mode_reg, SKT_MODE_OSC_ON);
        RegSet32(theLM_Phapi.osc_ctrl_reg, OSC_CTRL_OFF);
    }
}

void LM_Phapi::ScopePinSet(bool on) {
    EnsureInit();
    ModifyBits16(theLM_Phapi.scope_pin_reg, SCOPE_PIN_BIT, on);
}

u16 LM_Phapi::FPGAVerGet() {
    EnsureInit();
    return static_cast<u16>(RegRead32(theLM_Phapi.fpga_ver_reg) & 0xFFFF);
}

u32 LM_Phapi::SingleSktBaseAddrGet() {
    EnsureInit();
    return theLM_Phapi.single_skt_port;
}

u32 LM_Phapi::GangSktBaseAddrGet() {
    EnsureInit();
    return theLM_Phapi.gang_skt_port;
}

// Accepts 0 to 15, or -1 for the value found at initialization. Only the wait-state field changes,
// apart from the type 1 patch bit: 3 turns a field of 0x80 into 0x30.
void LM_Phapi::SetFPGAAccessWS(int ws) {
    EnsureInit();
    LM_PhapiState& s = theLM_Phapi;
    if (s.board_type == BOARD_UNKNOWN) {
        ExceptionThrow(ERR_CONTROLLER_BOARD, __LINE__, __FILE__, "unknown Controller Board type");
        return;
    }
    u32 value;
    if (ws == -1) {
        value = s.saved_ws;
    } else if (ws < 0 || static_cast<u32>(ws) > MEMC_WS_MAX) {
        ExceptionThrow(ERR_ARG_RANGE, __LINE__, __FILE__, nullptr);
        return;
    } else {
        value = static_cast<u32>(ws);
    }
    if (value > MEMC_WS_MAX) {
        ExceptionThrow(ERR_ARG_RANGE, __LINE__, __FILE__, nullptr);
        return;
    }
    const u32 orAddr = MemcOrAddr(s.board_type == BOARD_TYPE1 ? 3 : 0);
    u32 orValue = (RegRead32(orAddr) & ~MEMC_OR_WS_FIELD) | (value << MEMC_OR_WS_SHIFT);
    if (s.board_type == BOARD_TYPE1 && (orValue & MEMC_OR_PATCH_BIT)) {
        dbgprintf("LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n");
        orValue &= ~MEMC_OR_PATCH_BIT;
    }
    RegWrite32(orAddr, orValue);
}

// Only stores the function. One registered after Initialize has finished its loop is not called
// unless Initialize runs again; when the table is full, it is dropped with a debug message.
void LM_Phapi::InitCallbackSet(void (*fn)()) {
    if (nNumInitCB >= LM_MAX_INIT_CALLBACKS) {
        dbgprintf("LM_Phapi::InitCallbackSet: Max exceeded\n");
        return;
    }
    InitializeCallBacks[nNumInitCB++] = fn;
}

// Extends the 32-bit microsecond counter past its wrap, seen as a reading lower than the last. It
// must be called at least once per wrap, about 71 minutes, or that wrap goes unnoticed. A reading
// of 4294967000 answers 4294967; a following 500 adds the carry to 0 and answers 4294967 again, so
// time does not jump back.
u32 LM_Phapi::ClockMS() {
    static u32 lastClock = 0;
    static u32 carry = 0;
    const u32 now = kernel_clock_us();
    if (now < lastClock) carry += CLOCK_MS_WRAP;
    lastClock = now;
    return now / 1000 + carry;
}

// Keeps the address for bookkeeping only and does not own the memory. The file name is copied, cut
// to 100 characters, so the caller's string need not outlive the call.
void LM_Phapi::AddMallocInfo(void* p, int line, const char* file) {
    if (MallocInfo().size() >= MALLOC_MAX_RECORDS) {
        dbgprintf("LM_Phapi::AddMallocInfo: too many records\n");
        return;
    }
    auto rec = std::make_unique<MallocRecord>();
    rec->p = p;
    rec->line = line;
    std::snprintf(rec->file, sizeof rec->file, "%s", file ? file : "");
    MallocInfo().push_back(std::move(rec));
}

// Drops the oldest record with this address and no other, so an address recorded twice needs two
// calls. An unknown address changes nothing.
void LM_Phapi::RemoveMallocInfo(void* p) {
    auto& records = MallocInfo();
    for (auto it = records.begin(); it != records.end(); ++it) {
        if ((*it)->p == p) {
            records.erase(it);
            return;
        }
    }
}

void LM_Phapi::DumpMallocInfo() {
    dbgprintf("DumpMallocInfo:\n");
    for (const auto& rec : MallocInfo()) {
        dbgprintf("MALLOC: p=0x%" PRIXPTR ", %s line %d\n", reinterpret_cast<std::uintptr_t>(rec->p), rec->file,
                  rec->line);
    }
}

u32 LM_Phapi::MallocInfoCount() { return static_cast<u32>(MallocInfo().size()); }

u32 LM_Phapi::BoardType() {
    EnsureInit();
    return theLM_Phapi.board_type;
}

u16 ActiveSocketMaskGet() { return LM_Phapi::ActiveSocketMaskGet(); }

u16 ActiveDUTMaskGet() { return LM_Phapi::ActiveDUTMaskGet(); }

void ScopePinSet(bool on) { LM_Phapi::ScopePinSet(on); }

// Answers 0 when no host is registered.
u32 SysEvtChk() {
    EnsureInit();
    return LM_Phapi::m_flashapi_p ? LM_Phapi::m_flashapi_p->SysEvtChk() : 0;
}

u32 SingleSktBaseAddrGet() { return LM_Phapi::SingleSktBaseAddrGet(); }

u32 GangSktBaseAddrGet() { return LM_Phapi::GangSktBaseAddrGet(); }
