/*
 * Drives NAND devices in up to four sockets at once, by single register cycles on the gang port
 * and, on accelerated controllers, through a state machine that moves pages between block RAM and
 * the devices. Initialize has to come first: it takes the register addresses from the host and
 * reads the controller version, which decides the buffer layout and the paths later calls use.
 * InitPins and SM_InitNandParameters then supply the pin masks and the cycle configuration for the
 * state machine. A page operation fills a buffer, sets the address, sets a start bit and polls for
 * a result byte. Failures go to the host's raise, or to the module's own while no host is set.
 */
#include "NANDAPI.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "LM_Phapi.h"

// A macro, so that the reported line is that of the failing check. Where going on would do harm,
// the code follows it with a return or break and so does not depend on the raise leaving the
// function.
#define NAND_RAISE(code, msg) ExceptionThrow((code), static_cast<u16>(__LINE__), __FILE__, (msg))

namespace {

// The processor's CPM timer 1 counter, the only clock the reset wait may use.
constexpr u32 kTcn1Addr = 0xFA20099Cu;
// A timer that stands still this long is dead, not slow.
constexpr u32 kTimerPollLimit = 1000000u;

// The streaming variant's page RAM as the processor reads it.
constexpr u32 kZephraRingWindow = 0xFA824000u;

// Fixed addresses of the mass-storage unit.
constexpr u32 kMsCtrlAddr = 0xFA800218u;
constexpr u32 kMsCountAAddr = 0xFA800228u;
constexpr u32 kMsCountBAddr = 0xFA800240u;

// State-machine control bits.
constexpr u32 kSmBusy = 0x1u;
// The start bits are ORed into the control register rather than written alone, so the data input
// selection in the same register survives the start of an operation.
constexpr u32 kSmStartProgram = 0x100u;
constexpr u32 kSmStartCompare = 0x200u;
constexpr u32 kSmStartCompareNoSetup = 0x400u;
constexpr u32 kSmReset = 0x10000u;
constexpr u32 kSmDataInputSel = 0x20000u;

// Mass-storage control bits.
constexpr u32 kMsBusy = 0x400u;
constexpr u32 kMsErrors[3] = {0x800u, 0x1000u, 0x2000u};
constexpr u32 kMsUpperHalf = 0x4000u;
constexpr u32 kMsStartLoad = 0x20000u;
constexpr u32 kMsAddrWrap = 0x800000u;
// Six bits that hold the sector count minus one: 1 sector is stored as 0, and 64 sectors as 63,
// which fills the field.
constexpr u32 kMsSectorsField = 0x3F000000u;
// The two routing bits are cleared together before a new route is set, so no bit of the earlier
// route stays behind.
constexpr u32 kMsRouting = 0xC0000000u;

constexpr u32 kSecondBufBit = 0x20000000u;

void EvtLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 255 characters is cut off by the bounded format, so a long message loses its end but
// cannot overrun the stack buffer.
void EvtLog(const char* fmt, ...) {
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    LM_Phapi::Post2EvtLog(text);
}

// Counts the set bits of the low 16 bits. Each pass removes the lowest set bit: 0x0105 becomes
// 0x0104, 0x0100, then 0, which makes three. The upper half is dropped first because callers pass
// a 32-bit XOR.
int PopCount16(u32 x) {
    int n = 0;
    for (x &= 0xFFFFu; x; x &= x - 1) ++n;
    return n;
}

// Returns a host buffer to the host however the test that used it ends.
class HostBuffer {
public:
    // Words() is null when the host had no memory, so the user of the buffer has to test it. The
    // host object must outlive this one, since the destructor calls it.
    HostBuffer(FlashProgAPI* host, u32 bytes) : m_host(host), m_p(host->MemAlloc(bytes)) {}
    ~HostBuffer() {
        if (m_p) m_host->MemFree(m_p);
    }
    // A copy would own the same block, and the host would be asked to free it twice.
    HostBuffer(const HostBuffer&) = delete;
    HostBuffer& operator=(const HostBuffer&) = delete;
    u32* Words() const { return static_cast<u32*>(m_p); }

private:
    FlashProgAPI* m_host;
    void* m_p;
};

// The words of a block-RAM area compared with what was written.
bool AreaMatches(u32 addr, const u32* expected, u32 n, u32* scratch) {
    // The scratch area needs room for n words and must not be the expected array itself, or the
    // read would overwrite the values it is to be compared with.
    RegReadBlock32(addr, scratch, n);
    for (u32 j = 0; j < n; ++j) {
        if (scratch[j] != expected[j]) return false;
    }
    return true;
}

// The compare as single register cycles, for either bus width (Elem is u8 or
// u16): write the expected value, read the gang port. With a counter, the
// per-DUT data registers are read only for the DUTs it still counts.
template <typename Elem, typename Counter>
u16 CompareCycles(const RegHandle& compare, const RegHandle& gang, const RegHandle* dutData, const Elem* buf,
                  u32 n, Counter* counter) {
    // The flags of all elements are ORed together, so a socket's bit in the result tells that it
    // mismatched at least once, not where or how often.
    u16 acc = 0;
    for (u32 k = 0; k < n; ++k) {
        RegWrite16(compare, buf[k]);
        const u16 flags = RegRead16(gang);
        acc = static_cast<u16>(acc | flags);
        // The four data registers cost extra bus reads, so they are left alone when nobody counts
        // or when none of the four socket flags is set.
        if (!counter || !(flags & 0xF)) continue;
        for (int d = 0; d < 4; ++d) {
            if (!counter->Wants(d, flags)) continue;
            // The expected side is read back from the compare register instead of being taken from
            // the buffer. The XOR then has a 1 for every bit in which the socket's word differs.
            counter->Add(d, k, static_cast<u32>(RegRead16(compare) ^ RegRead16(dutData[d])));
        }
    }
    return acc;
}

// The two overloads let the compare template choose the 8-bit or 16-bit stream by the type of its
// buffer pointer.
u16 BulkCompare(const RegHandle& gang, u32 compareReg, const u32 dutData[4], const u8* buf, u32 n,
                RegCompareObserver* obs) {
    return RegCompareStream8(gang, compareReg, dutData, buf, n, obs);
}
u16 BulkCompare(const RegHandle& gang, u32 compareReg, const u32 dutData[4], const u16* buf, u32 n,
                RegCompareObserver* obs) {
    return RegCompareStream16(gang, compareReg, dutData, buf, n, obs);
}

}  // namespace

// Bit errors per DUT of one counting compare. A DUT is counted only while
// its count is within the allowance, so the count and element index kept in
// out are those at which the allowance was first passed.
class NANDHardwareAPI::BitCounter : public RegCompareObserver {
public:
    // The bit mask limits counting to the lines of the bus: 0xFF for 8-bit devices, so that
    // whatever the upper byte of a data register holds is not counted as an error. The out array
    // may be null when only the failed mask is wanted.
    BitCounter(int allowed, u32 bitMask, u32* out)
        : m_allowed(allowed < 0 ? 0 : allowed), m_bits(bitMask), m_out(out) {}

    // The count may equal the allowance and still be counted further. With 2 allowed, a socket at
    // 2 errors is still read, and at 3 it is left alone.
    bool Wants(int d, u16 flags) const { return ((flags >> d) & 1) && m_count[d] <= m_allowed; }
    // x: the expected value XOR the word DUT d delivered at element k.
    void Add(int d, u32 k, u32 x) {
        // One element can add several errors, so the count may jump past the allowance. With 1
        // allowed and an XOR of 0x07 at element 0x210, the count goes from 0 to 3 and the entry
        // becomes 0x03000210. Entries of sockets within the allowance are not written and keep
        // what the caller put there.
        m_count[d] += PopCount16(x & m_bits);
        if (m_out && m_count[d] > m_allowed) {
            m_out[d] = (k & 0xFFFFFFu) | (static_cast<u32>(m_count[d] & 0xFF) << 24);
        }
    }
    // The bulk stream reports its mismatches here. It uses the same Wants and Add pair as the
    // single cycles, so both routes give the same counts.
    void Mismatch(u32 index, u16 flags, u16 expected, const u16 dutWords[4]) override {
        for (int d = 0; d < 4; ++d) {
            if (Wants(d, flags)) Add(d, index, static_cast<u32>(expected ^ dutWords[d]));
        }
    }
    u16 Failed() const {
        u16 failed = 0;
        for (int d = 0; d < 4; ++d) {
            if (m_count[d] > m_allowed) failed = static_cast<u16>(failed | (1u << d));
        }
        return failed;
    }

private:
    // A negative allowance would fail sockets that matched every element.
    int m_allowed;
    u32 m_bits;
    u32* m_out;
    int m_count[4] = {0, 0, 0, 0};
};

// Pins 160 to 191 map to bits 0 to 31: pin 178 gives bit 18, 0x40000. For other pins the answer is
// 0, which no valid pin yields, so callers can use it as the sign of an unsupported pin.
u32 GetAdxRegValue(PIN_NAME_E pin) {
    const u32 p = static_cast<u32>(pin);
    return (p >= 160 && p <= 191) ? (1u << (p - 160)) : 0u;
}

// ---------------------------------------------------------------- life cycle

NANDHardwareAPI* NANDHardwareAPI::CreateObj() {
    // The storage comes from the module's last-in, first-out pool, so objects taken from it are to
    // be given back in the reverse order. An exhausted request that answers null is passed on to
    // the caller as null.
    void* p = LM_Phapi::AlignedBufGet(sizeof(NANDHardwareAPI));
    if (!p) return nullptr;
    return new (p) NANDHardwareAPI();
}

void NANDHardwareAPI::DeleteObj(NANDHardwareAPI* p) {
    if (!p) return;
    // The destructor runs before the storage goes back, because it still uses the object's
    // register addresses to restore the hardware.
    p->~NANDHardwareAPI();
    LM_Phapi::AlignedBufFree(p);
}

// Placement form only: it hands back the address it was given. The matching deletes do nothing
// because the storage belongs to the pool, and DeleteObj is the place that returns it.
void* NANDHardwareAPI::operator new(std::size_t, void* p) noexcept { return p; }
void NANDHardwareAPI::operator delete(void*, void*) noexcept {}
void NANDHardwareAPI::operator delete(void*) noexcept {}

// Touches no hardware. The addresses are 0 and the ports unresolved until Initialize fills them.
// The preset version 12 falls into the standard range, so until then no test for an accelerated
// controller succeeds.
NANDHardwareAPI::NANDHardwareAPI()
    : m_SingleSktBase(0),
      m_GangSktBase(0),
      m_CompareAddr(0),
      m_PinCtrlReg(0),
      m_DutAddrReg{0, 0, 0, 0},
      m_DutDataReg{0, 0, 0, 0},
      m_DutAddrEnableReg(0),
      m_NandModeReg(0),
      m_PinSelReg(0),
      m_DataPinCtrlReg(0),
      m_BusCfgReg(0),
      m_SocketModeReg(0),
      m_EXT_PIN_REG(0),
      m_FPGA_BRAM_p(0),
      m_FPGA_BRAM2_p(0),
      m_FPGA_BRAM3_p(0),
      m_SM_CTRL_REG(0),
      m_SM_NAND_CFG_REG(0),
      m_SM_XFER_REG(0),
      m_SM_SWITCH_MASK_REG{0, 0, 0},
      m_SM_PIN_CFG_REG(0),
      m_SM_COMP_Q_REG(0),
      m_SM_BITERR_REG(0),
      m_SM_BUSYWAIT_REG(0),
      m_SM_BRAM_START_REG(0),
      m_MS_CTRL_REG(0),
      m_MS_COUNT_A_REG(0),
      m_MS_COUNT_B_REG(0),
      m_MS_BRAM_ADDR_REG(0),
      m_ZephraSecondBufStart(0),
      m_DataPinMask(0),
      m_CtrlPinMask(0),
      m_PinKindMask(0),
      m_AleMask(0),
      m_CleMask(0),
      m_SecondBufOffset(0),
      m_flashapi_p(nullptr),
      m_pinCE(static_cast<PIN_NAME_E>(0)),
      m_pinWE(static_cast<PIN_NAME_E>(0)),
      m_pinOE(static_cast<PIN_NAME_E>(0)),
      m_pinALE(static_cast<PIN_NAME_E>(0)),
      m_pinCLE(static_cast<PIN_NAME_E>(0)),
      m_FPGAVersion(12),
      m_FPGARevision(0),
      m_ZephraRevision(0),
      m_DataWidth(8),
      m_bLegacyNandMode(false),
      m_bSpeedUp(false),
      m_GangPort{nullptr, 0},
      m_SinglePort{nullptr, 0},
      m_ComparePort{nullptr, 0},
      m_PinCtrlPort{nullptr, 0},
      m_DutDataPort{{nullptr, 0}, {nullptr, 0}, {nullptr, 0}, {nullptr, 0}},
      m_GangCompare(nullptr) {}

NANDHardwareAPI::~NANDHardwareAPI() {
    // An object that never met a host has touched no hardware.
    if (!m_flashapi_p) return;
    // A destructor must not raise: a controller that cannot be put back is
    // reported on the debug channel, and the next Initialize starts afresh.
    try {
        RestoreHWDefaults();
    } catch (...) {
        fc_printf("NANDHardwareAPI: restoring the hardware defaults failed\n");
    }
}

void NANDHardwareAPI::ExceptionThrow(u32 code, u16 line, const char* file, const char* msg) {
    if (m_flashapi_p) {
        m_flashapi_p->ExcErrorMsg(code, line, file, msg);
    } else {
        LM_Phapi::ExceptionThrow(code, line, file, msg);
    }
}

// The format must take exactly one int. The caller passes its own line, since the macro would
// report a line in this helper. The text lives on this stack frame, so it is valid only while the
// raise runs.
void NANDHardwareAPI::RaiseFmt(u32 code, u16 line, const char* fmt, int value) {
    char text[96];
    std::snprintf(text, sizeof text, fmt, value);
    ExceptionThrow(code, line, __FILE__, text);
}

// Has to run again whenever the addresses change, because the handles are derived from them. The
// device behind the gang port also selects the route of the compares: when it is null, Compare
// falls back to single cycles.
void NANDHardwareAPI::ResolvePorts() {
    m_GangPort = RegResolve(m_GangSktBase);
    m_SinglePort = RegResolve(m_SingleSktBase);
    m_ComparePort = RegResolve(m_CompareAddr);
    m_PinCtrlPort = RegResolve(m_PinCtrlReg);
    for (int d = 0; d < 4; ++d) m_DutDataPort[d] = RegResolve(m_DutDataReg[d]);
    m_GangCompare = m_GangPort.dev;
}

// Answers 1 without a host and 0 when set up. With a null host only the mode flag and the pointer
// change, so the addresses from an earlier call stay as they were.
int NANDHardwareAPI::Initialize(FlashProgAPI* api, bool legacyNandMode) {
    m_bLegacyNandMode = legacyNandMode;
    m_flashapi_p = api;
    if (!api) return 1;

    m_SingleSktBase = api->SingleSktBaseAddrGet();
    m_GangSktBase = api->GangSktBaseAddrGet();
    m_CompareAddr = api->CompareAddrGet();
    m_PinCtrlReg = api->HwRegAddrGet(4);
    for (u32 d = 0; d < 4; ++d) m_DutAddrReg[d] = api->HwRegAddrGet(d);
    for (u32 d = 0; d < 4; ++d) m_DutDataReg[d] = api->HwRegAddrGet(13 + d);
    m_DutAddrEnableReg = api->HwRegAddrGet(7);
    m_NandModeReg = api->HwRegAddrGet(26);
    m_PinSelReg = api->HwRegAddrGet(21);
    m_DataPinCtrlReg = api->HwRegAddrGet(8);
    m_BusCfgReg = api->HwRegAddrGet(9);
    m_SocketModeReg = api->HwRegAddrGet(5);

    // The controller's other registers are not asked of the host but placed relative to the 64 KiB
    // page of the pin control register. A pin control register at 0x12340018 would give the base
    // 0x12340000 and the state machine control at 0x12340080.
    const u32 base = m_PinCtrlReg & 0xFFFF0000u;
    m_EXT_PIN_REG = base + 0xA8;
    m_FPGA_BRAM_p = base + 0x10000;
    m_FPGA_BRAM2_p = base + 0x12000;
    m_FPGA_BRAM3_p = base + 0x14000;
    m_SM_CTRL_REG = base + 0x80;
    m_SM_NAND_CFG_REG = base + 0x84;
    m_SM_XFER_REG = base + 0x88;
    m_SM_SWITCH_MASK_REG[0] = base + 0x90;
    m_SM_SWITCH_MASK_REG[1] = base + 0x94;
    m_SM_SWITCH_MASK_REG[2] = base + 0x98;
    m_SM_PIN_CFG_REG = base + 0xA0;
    m_SM_COMP_Q_REG = base + 0x8C;
    m_SM_BITERR_REG = base + 0xA4;
    m_SM_BUSYWAIT_REG = base + 0xAC;
    m_SM_BRAM_START_REG = base + 0xB0;
    m_MS_CTRL_REG = kMsCtrlAddr;
    m_MS_COUNT_A_REG = kMsCountAAddr;
    m_MS_COUNT_B_REG = kMsCountBAddr;
    m_MS_BRAM_ADDR_REG = base + 0x250;
    ResolvePorts();

    // A repeated Initialize may meet another controller.
    m_bSpeedUp = false;
    m_ZephraRevision = 0;

    const u32 version = RegRead32(api->HwRegAddrGet(12));
    // The version sits in the low half and the revision in the top byte: a word of 0x0300000C
    // gives version 0xC, revision 3. Bits 16 to 23 are ignored.
    m_FPGAVersion = static_cast<u16>(version & 0xFFFF);
    m_FPGARevision = static_cast<u8>(version >> 24);
    fc_printf("FPGA version (0x%X; revision %d)\n", m_FPGAVersion, m_FPGARevision);
    EvtLog("FPGA version (0x%X; revision %d)\n", m_FPGAVersion, m_FPGARevision);

    char obsolete[64];
    if ((m_FPGAVersion & 0xF000) == 0) {
        if (m_FPGAVersion < 8) {
            EvtLog("I expect to see a standard FPGA version 8 or higher, but this is version 0x%X\n",
                   m_FPGAVersion);
            NAND_RAISE(ERR_GENERAL, "wrong FPGA version");
        } else {
            EvtLog("Using standard FPGA (0x%X)\n", m_FPGAVersion);
        }
    } else if (m_FPGAVersion == kVersionNandx16) {
        EvtLog("Using Nandx16 TSOP FPGA (0x%X)\n", m_FPGAVersion);
    } else if (m_FPGAVersion == kVersionAccel || m_FPGAVersion == kVersionAccelB) {
        EvtLog("Using Nand accelerated FPGA (0x%X; revision %d)\n", m_FPGAVersion, m_FPGARevision);
        m_bSpeedUp = true;
        if (m_FPGARevision < 3) {
            std::snprintf(obsolete, sizeof obsolete, "obsolete FPGA revision 0x%X", m_FPGARevision);
            fc_printf("%s\n", obsolete);
            // Withdrawn before the raise, so that a later RestoreHWDefaults, for instance from the
            // destructor, does not work on the state machine of a controller that was just
            // refused.
            m_bSpeedUp = false;
            NAND_RAISE(ERR_ASSERT, obsolete);
        }
    } else if (m_FPGAVersion == kVersionZephra) {
        // The revision moves to a field of its own and the common one becomes 0. Checks such as
        // "revision 4 or higher" elsewhere are about the accelerated controllers and must not be
        // met by this one's numbering.
        m_ZephraRevision = m_FPGARevision;
        m_FPGARevision = 0;
        EvtLog("Using Nand-Zephra FPGA (0x%X; revision %d)\n", m_FPGAVersion, m_ZephraRevision);
        m_bSpeedUp = true;
        if (m_ZephraRevision < 2) {
            std::snprintf(obsolete, sizeof obsolete, "obsolete FPGA revision 0x%X", m_ZephraRevision);
            fc_printf("%s\n", obsolete);
            NAND_RAISE(ERR_ASSERT, obsolete);
        }
        // Here the two page buffers lie back to back, 0x2400 bytes each, so the second starts at
        // base + 0x1A400. The address area at base + 0x12000 stays where it is.
        m_FPGA_BRAM_p = base + 0x18000;
        m_FPGA_BRAM3_p = m_FPGA_BRAM_p + 0x2400;
    }

    LM_Phapi::SetFPGAAccessWS(-1);
    // Comes last because the test uses the ports, the version and the final block-RAM addresses. A
    // standard controller skips it.
    if (m_bSpeedUp) FPGARegisterTest();
    return 0;
}

void NANDHardwareAPI::SetFPGADefaults() {
    RegWrite32(m_SM_NAND_CFG_REG, 0);
    RegWrite32(m_SM_XFER_REG, 0);
    for (u32 r : m_SM_SWITCH_MASK_REG) RegWrite32(r, 0);
    RegWrite32(m_SM_XFER_REG, 0);
    RegWrite32(m_SM_PIN_CFG_REG, 0);
    SM_Clear();
    if (IsDUTSpecificCESupported()) ExtPinEnable(false);
    // ORing the read-backs leaves a nonzero value if a single bit in one of these registers did
    // not clear, so one check covers them. It tells that the reset failed, not which register it
    // was.
    u32 left = RegRead32(m_SM_NAND_CFG_REG);
    left |= RegRead32(m_SM_XFER_REG);
    left |= RegRead32(m_SM_SWITCH_MASK_REG[0]);
    left |= RegRead32(m_SM_SWITCH_MASK_REG[2]);
    left |= RegRead32(m_SM_SWITCH_MASK_REG[1]);
    left |= RegRead32(m_SM_PIN_CFG_REG);
    left |= RegRead32(m_SM_XFER_REG);
    if (left) NAND_RAISE(ERR_ASSERT, "SetFPGADefaults: Register reset fail");
}

// Called by the destructor as well, so it has to work after a partial set-up. The state machine
// registers are touched only on accelerated controllers.
void NANDHardwareAPI::RestoreHWDefaults() {
    LM_Phapi::SetNandLegacyMode(false);
    LM_Phapi::SetFPGAAccessWS(-1);
    if (m_flashapi_p) m_flashapi_p->HwModeSet(0);
    RegClear16(m_NandModeReg, 0x100);
    if (m_bSpeedUp) {
        SM_ResetSwitchMask();
        SM_Clear();
    }
}

// Raises the reset, holds it until the timer is seen to move, releases it and then checks that
// control, compare queue and bit-error registers read 0. The data input selection shares the
// control register and is lost here, so SM_SetSwitchMask belongs after this call.
void NANDHardwareAPI::SM_Clear() {
    RegSet32(m_SM_CTRL_REG, kSmReset);

    // The reset needs one timer count. The counter is 16 bits wide: from
    // 0xFFFF the next count is the wrap to 0.
    const u16 first = RegRead16(kTcn1Addr);
    u32 polls = 0;
    for (;;) {
        const u16 now = RegRead16(kTcn1Addr);
        if (first == 0xFFFF ? now != 0xFFFF : (now > first || now < first)) break;
        // Bounds the wait so that a stopped timer ends in an error instead of a hang. The break
        // lets the reset be released below even if the raise returns.
        if (++polls >= kTimerPollLimit) {
            NAND_RAISE(ERR_ASSERT, "Clear: CPM timer 1 does not count");
            break;
        }
    }

    RegWrite32(m_SM_CTRL_REG, 0);
    RegWrite32(m_SM_XFER_REG, 0);
    const u32 ctrl = RegRead32(m_SM_CTRL_REG);
    // Busy is looked at before the full comparison, since a busy machine also makes the register
    // nonzero and would otherwise be reported with the less specific message.
    if (ctrl & kSmBusy) NAND_RAISE(ERR_ASSERT, "Clear: SM busy fail");
    if (ctrl != 0) NAND_RAISE(ERR_ASSERT, "Clear: SM reset failed");
    if (RegRead32(m_SM_COMP_Q_REG) != 0) NAND_RAISE(ERR_ASSERT, "Clear: Compare result reset failed");
    if (RegRead32(m_SM_BITERR_REG) != 0) NAND_RAISE(ERR_ASSERT, "Clear: BitError result reset failed");
}

// ---------------------------------------------------------------- pins

void NANDHardwareAPI::InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle) {
    if (!m_flashapi_p) {
        NAND_RAISE(ERR_ASSERT, "assert failed: m_flashapi_p != NULL");
        return;
    }
    m_pinCE = ce;
    m_pinWE = we;
    m_pinOE = oe;
    m_pinALE = ale;
    m_pinCLE = cle;
    // Both masks are built up by ORing in one pin after another, so they start from 0. Otherwise
    // the pins of an earlier call would remain in the switch masks.
    m_CtrlPinMask = 0;
    m_PinKindMask = 0;
    RegWrite32(m_SM_PIN_CFG_REG, 0);
    m_flashapi_p->NandPinsRegister(16, we, oe, ale, cle);

    if (m_bLegacyNandMode) {
        // The legacy bus has its lines wired to fixed pins; checked before any
        // register changes so that a refused set-up leaves the bus as it was.
        if (we != PIN_WE || oe != PIN_OE || ale != PIN_ALE || cle != PIN_CLE) {
            NAND_RAISE(ERR_ASSERT, nullptr);
            return;
        }
        LM_Phapi::SetNandLegacyMode(true);
        RegSet32(m_DataPinCtrlReg, 0x3F);
        RegClear32(m_DataPinCtrlReg, 0xC0);
        RegClear16(m_BusCfgReg, 3);
        m_CleMask = 0x10;
        m_AleMask = 0x20;
        RegSet16(m_NandModeReg, 0x100);
        m_CtrlPinMask = 0xF0;
        m_PinKindMask = 0;
    } else {
        const u32 oePin = static_cast<u32>(oe);
        if (oePin == 5 || oePin == 9) {
            m_PinKindMask |= 1;
        } else if (oePin == 187) {
            RegWrite16(m_PinSelReg, static_cast<u16>((RegRead16(m_PinSelReg) & 0xF000) | 0x800));
            m_CtrlPinMask |= 0x08000000;
            RegSet32(m_SM_PIN_CFG_REG, 0x00400000);
        } else {
            NAND_RAISE(ERR_NOT_SUPPORTED, "unsupported setting for OE pin");
        }

        const u32 wePin = static_cast<u32>(we);
        if (wePin == 6 || wePin == 10) {
            m_PinKindMask |= 2;
        } else if (wePin == 186) {
            // Replaces only the low ten bits, so the 0x800 chosen for OE just above survives. With
            // both alternative pins the low twelve bits end as 0x900.
            RegWrite16(m_PinSelReg, static_cast<u16>((RegRead16(m_PinSelReg) & 0xFC00) | 0x100));
            m_CtrlPinMask |= 0x04000000;
        } else {
            NAND_RAISE(ERR_NOT_SUPPORTED, "unsupported setting for WE pin");
        }

        // Without the state machine, ALE and CLE may be any pin that GetAdxRegValue knows. With it
        // only the pins listed below are accepted, and their masks also join the control mask that
        // SM_SetSwitchMask hands to the controller.
        if (!m_bSpeedUp) {
            m_AleMask = GetAdxRegValue(ale);
            if (!m_AleMask) NAND_RAISE(ERR_NOT_SUPPORTED, "unsupported setting for ALE pin");
            m_CleMask = GetAdxRegValue(cle);
            if (!m_CleMask) NAND_RAISE(ERR_NOT_SUPPORTED, "unsupported setting for CLE pin");
        } else {
            switch (static_cast<u32>(ale)) {
            case 178:
                m_AleMask = 0x40000;
                break;
            case 188:
                // The same bit GetAdxRegValue would give for pin 188 (188 - 160 = 28). This pin
                // also needs its own bit in the pin configuration register, which the first case
                // does not.
                m_AleMask = 0x10000000;
                RegSet32(m_SM_PIN_CFG_REG, 0x02000000);
                break;
            case 190:
                m_AleMask = 0x40000000;
                RegSet32(m_SM_PIN_CFG_REG, 0x20000000);
                break;
            default:
                m_AleMask = 0;
                NAND_RAISE(ERR_NOT_SUPPORTED, "unsupported setting for ALE pin");
                break;
            }
            m_CtrlPinMask |= m_AleMask;
            switch (static_cast<u32>(cle)) {
            case 177:
                m_CleMask = 0x20000;
                break;
            case 189:
                m_CleMask = 0x20000000;
                RegSet32(m_SM_PIN_CFG_REG, 0x0C000000);
                break;
            default:
                m_CleMask = 0;
                NAND_RAISE(ERR_NOT_SUPPORTED, "unsupported setting for CLE pin");
                break;
            }
            m_CtrlPinMask |= m_CleMask;
        }

        m_flashapi_p->PinModeSet(ale, 1, 0);
        m_flashapi_p->PinModeSet(cle, 1, 0);
        m_flashapi_p->PinModeSet(ce, 1, 1);
        m_flashapi_p->PinModeSet(we, 4, 1);
        m_flashapi_p->PinModeSet(oe, 4, 1);
    }

    // Both set-ups end with the two latch signals off, so the next bus cycle is taken as neither
    // an address nor a command.
    SetCLE(false);
    SetALE(false);
}

void NANDHardwareAPI::PinSet(PIN_NAME_E pin, PIN_LEVEL_E level) {
    // In legacy mode chip enable is driven here directly. Low clears the bits of the active
    // sockets only: a mask of 0x5 clears bits 0 and 2. High sets all four, so a socket that has
    // left the active mask in between is deselected too.
    if (m_bLegacyNandMode && pin == PIN_CE) {
        if (level == PIN_LEVEL_LOW) {
            RegClear32(m_PinCtrlReg, LM_Phapi::ActiveDUTMaskGet() & 0xFu);
        } else if (level == PIN_LEVEL_HIGH) {
            RegSet32(m_PinCtrlReg, 0xFu);
        } else {
            NAND_RAISE(ERR_GENERAL, nullptr);
        }
        return;
    }
    if (!m_flashapi_p) {
        NAND_RAISE(ERR_ASSERT, "assert failed: m_flashapi_p != NULL");
        return;
    }
    m_flashapi_p->PinLevelSet(pin, level, 0, 0);
}

void NANDHardwareAPI::SetDataPins(u16 value, bool drive) {
    // Has no effect outside legacy mode. Otherwise one gang cycle runs while bit 0x40 of the data
    // pin control register is set: a write that drives the value, or a read whose result is
    // dropped.
    if (!m_bLegacyNandMode) return;
    RegSet32(m_PinCtrlReg, 0x40);
    RegSet32(m_DataPinCtrlReg, 0x40);
    if (drive) {
        GangWrite(value);
    } else {
        GangRead();
    }
    RegClear32(m_DataPinCtrlReg, 0x40);
}

void NANDHardwareAPI::ExtPinEnable(bool on) {
    if (!IsDUTSpecificCESupported()) {
        NAND_RAISE(ERR_ASSERT, "assert failed: IsDUTSpecificCESupported()==true");
        return;
    }
    if (!on) {
        // Switching off takes away only the enable bit. The levels stay in the pin register until
        // the next enable writes them anew.
        RegClear16(m_SocketModeReg, 0x4000);
        return;
    }
    // Each socket-mode bit tested here stands for one group of four lines, in the nibble order
    // ExtPinSet uses. A mode of 0x800C gives 0xFF000F. The levels are written before the enable
    // bit, so the selected lines come up high, not with leftovers.
    const u16 mode = RegRead16(m_SocketModeReg);
    u32 mask = 0;
    if (mode & 0x4) mask |= 0xF0000;
    if (mode & 0x8) mask |= 0xF;
    if (mode & 0x10) mask |= 0xF0;
    if (mode & 0x20) mask |= 0xF00;
    if (mode & 0x40) mask |= 0xF000;
    if (mode & 0x8000) mask |= 0xF00000;
    RegWrite32(m_EXT_PIN_REG, mask);
    RegSet16(m_SocketModeReg, 0x4000);
}

void NANDHardwareAPI::ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, u8 dutMask) {
    if (!IsDUTSpecificCESupported()) {
        NAND_RAISE(ERR_ASSERT, "assert failed: IsDUTSpecificCESupported()==true");
        return;
    }
    // Each pin owns a nibble with one bit per socket, and the shift selects it. Pin 227 with
    // sockets 0 and 2 (mask 0x5) changes the bits 0x500 and leaves the other pins alone.
    u32 shift = 0;
    switch (static_cast<u32>(pin)) {
    case 225: shift = 0; break;
    case 226: shift = 4; break;
    case 227: shift = 8; break;
    case 228: shift = 12; break;
    case 4:
    case 8: shift = 16; break;
    case 26: shift = 20; break;
    default: NAND_RAISE(ERR_ARG_RANGE, nullptr); break;
    }
    // Only four sockets: a wider mask must not reach the next pin's nibble.
    const u32 bits = static_cast<u32>(dutMask & 0xF) << shift;
    if (level == PIN_LEVEL_HIGH) {
        RegSet32(m_EXT_PIN_REG, bits);
    } else if (level == PIN_LEVEL_LOW) {
        RegClear32(m_EXT_PIN_REG, bits);
    } else {
        NAND_RAISE(ERR_ARG_RANGE, nullptr);
    }
}

// ---------------------------------------------------------------- bus cycles

void NANDHardwareAPI::AddrWriteSet(const u16 bytes[4]) {
    // Gives each socket its own address byte in a single ALE cycle. The bytes must be in place
    // before the cycle, and the enable register is opened to all ones only around it. Afterwards
    // the old enable value returns and the bytes are cleared, so later cycles do not carry them.
    for (int d = 0; d < 4; ++d) RegWrite16(m_DutAddrReg[d], bytes[d]);
    const u16 saved = RegRead16(m_DutAddrEnableReg);
    RegWrite16(m_DutAddrEnableReg, 0xFFFF);
    SetALE(true);
    GangWrite(0);
    SetALE(false);
    RegWrite16(m_DutAddrEnableReg, saved);
    for (int d = 0; d < 4; ++d) RegWrite16(m_DutAddrReg[d], 0);
}

// The board fetches an aligned buffer a 32-bit word at a time and sends the
// word's bytes highest first; on its big-endian processor that is buffer
// order, which is what every host must put on the bus.
void NANDHardwareAPI::DataWriteBuff8(const u8* buf, u32 n) {
    // With a count of 0 nothing is sent and the buffer pointer is not used, so it may be null.
    if (n) RegWriteStream8(Hot(m_GangPort), buf, n);
}

void NANDHardwareAPI::DataWriteBuff16(const u16* buf, u32 n) {
    if (n) RegWriteStream16(Hot(m_GangPort), buf, n);
}

// ---------------------------------------------------------------- compares

template <typename Elem>
u16 NANDHardwareAPI::Compare(const Elem* buf, u32 n, BitCounter* counter) {
    // An empty compare counts as a match in every socket and causes no bus cycle.
    if (!n) return 0;
    const RegHandle compare = Hot(m_ComparePort);
    const RegHandle gang = Hot(m_GangPort);
    // The bulk compare has the effect of the single cycles; the controller
    // serves it at once.
    if (m_GangCompare) return BulkCompare(gang, compare.addr, m_DutDataReg, buf, n, counter);
    // The handles are filled only for a counting compare. Without a counter CompareCycles goes on
    // to the next element before it would read them.
    RegHandle dut[4];
    if (counter) {
        for (int d = 0; d < 4; ++d) dut[d] = Hot(m_DutDataPort[d]);
    }
    return CompareCycles(compare, gang, dut, buf, n, counter);
}

u16 NANDHardwareAPI::DataCompareBuff8(const u8* buf, u32 n) { return Compare(buf, n, nullptr); }

u16 NANDHardwareAPI::DataCompareBuff16(const u16* buf, u32 n) { return Compare(buf, n, nullptr); }

// The plain overloads answer the raw mismatch flags. This one drops them and answers only the
// sockets whose bit errors exceed the allowance, so with 0 allowed a single wrong bit fails the
// socket.
u16 NANDHardwareAPI::DataCompareBuff8(const u8* buf, u32 n, int allowed, u32* out) {
    BitCounter counter(allowed, 0xFFu, out);
    Compare(buf, n, &counter);
    return counter.Failed();
}

u16 NANDHardwareAPI::DataCompareBuff16(const u16* buf, u32 n, int allowed, u32* out) {
    BitCounter counter(allowed, 0xFFFFu, out);
    Compare(buf, n, &counter);
    return counter.Failed();
}

// ---------------------------------------------------------------- state machine

void NANDHardwareAPI::SM_InitNandParameters(const NAND_API_PARMS* p) {
    if (!p) {
        NAND_RAISE(ERR_ASSERT, "assert failed: p != NULL");
        return;
    }
    m_DataPinMask = 0;
    // Bits 0 to 2 take the address cycles, bit 4 the two-byte read, bits 8 to 10 the width and
    // bits 12 to 14 the wait states. Five cycles, two-byte read, 8-bit data and two wait states
    // make 0x2315. Bit 5 belongs to SM_SetInterleavedVerify, which must be called after this
    // method, because the write below clears it.
    u32 cfg = p->addr_cycles & 7;
    if (p->two_byte_read) cfg |= 0x10;
    m_DataWidth = static_cast<u8>(p->data_width);
    if (p->data_width == 8) {
        cfg |= 0x300;
        m_DataPinMask = 0xFF;
        m_SecondBufOffset = m_FPGARevision >= 4 ? 0x4000 : 0x1000;
        m_ZephraSecondBufStart = 0x2400;
    } else if (p->data_width == 16) {
        cfg |= 0x400;
        m_DataPinMask = 0xFFFF;
        m_SecondBufOffset = m_FPGARevision >= 4 ? 0x1000 : 0x800;
        // The same place as in the 8-bit case, counted in 16-bit elements: 0x1200 * 2 = 0x2400
        // bytes, the start of the second buffer.
        m_ZephraSecondBufStart = 0x1200;
    } else {
        NAND_RAISE(ERR_ASSERT, "unsupported data width");
        return;
    }
    cfg |= (p->wait_states << 12) & 0x7000;

    // The block-RAM write between the register write and its read-back lets
    // the bus settle on another address first.
    RegWrite32(m_SM_NAND_CFG_REG, cfg);
    RegWrite32(m_FPGA_BRAM_p, 0);
    const u32 cfgBack = RegRead32(m_SM_NAND_CFG_REG);
    if (cfgBack != cfg) NAND_RAISE(ERR_ASSERT, "SM_COUNT_REG verify fail");

    const u32 xfer = p->page_words & 0xFFFF;
    RegWrite32(m_SM_XFER_REG, xfer);
    RegWrite32(m_FPGA_BRAM_p, 0);
    const u32 xferBack = RegRead32(m_SM_XFER_REG);
    if (xferBack != xfer) NAND_RAISE(ERR_ASSERT, "m_SM_START_ADDR_REG verify fail");

    fc_printf("NandAPI params: PageSize=%d\tNumAddrBytes=%d\tTwoByteReadCmd=%d\tWaitStates=%d\n",
              static_cast<int>(xferBack & 0xFFFF), static_cast<int>(cfgBack & 7),
              static_cast<int>((cfgBack >> 4) & 1), static_cast<int>((cfgBack >> 12) & 7));

    // Only these controllers from revision 6 on have the delay register written. It counts 48
    // clocks per microsecond, so 10 becomes 480. Elsewhere a requested delay is reported on the
    // debug channel and otherwise ignored.
    if ((m_FPGAVersion == kVersionAccel || m_FPGAVersion == kVersionAccelB) && m_FPGARevision >= 6) {
        RegWrite32(m_SM_BUSYWAIT_REG, p->busy_poll_us * 48);
        fc_printf("*m_SM_BUSYWAIT_REG = #%d(clks at 48Mhz)\n", static_cast<int>(RegRead32(m_SM_BUSYWAIT_REG)));
    } else if (p->busy_poll_us) {
        fc_printf("*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #%d!!!!!\n",
                  static_cast<int>(p->busy_poll_us));
    }
}

void NANDHardwareAPI::SM_SetNandAddr(const u32 addr[5], bool second) {
    // Two address slots lie 32 bytes apart, so the address for the second page buffer can be set
    // without disturbing the first. Five words are copied, so the array must have them all even if
    // fewer address cycles are configured.
    RegWriteBlock32(m_FPGA_BRAM2_p + (second ? 32u : 0u), addr, 5);
}

void NANDHardwareAPI::SM_SetInterleavedVerify(bool on) {
    if (on) {
        RegSet32(m_SM_NAND_CFG_REG, 0x20);
    } else {
        RegClear32(m_SM_NAND_CFG_REG, 0x20);
    }
}

void NANDHardwareAPI::SM_SetSwitchMask(int mux, int inputSel) {
    // The data mask comes from SM_InitNandParameters and the other two from InitPins. Both have to
    // run before this call, otherwise the controller gets empty or outdated masks.
    RegWrite32(m_SM_SWITCH_MASK_REG[0], m_DataPinMask);
    RegWrite32(m_SM_SWITCH_MASK_REG[1], m_CtrlPinMask);
    RegWrite32(m_SM_SWITCH_MASK_REG[2], m_PinKindMask);
    Zephra_DataInputSel(inputSel);
    Zephra_SetBRAM_Mux(mux);
}

void NANDHardwareAPI::SM_ResetSwitchMask() {
    for (u32 r : m_SM_SWITCH_MASK_REG) RegWrite32(r, 0);
    Zephra_DataInputSel(0);
    Zephra_SetBRAM_Mux(0);
}

void NANDHardwareAPI::Zephra_DataInputSel(int v) {
    if (v == 0) {
        RegClear32(m_SM_CTRL_REG, kSmDataInputSel);
    } else if (v == 1) {
        RegSet32(m_SM_CTRL_REG, kSmDataInputSel);
    } else {
        NAND_RAISE(ERR_ASSERT, "assert failed: false");
    }
}

void NANDHardwareAPI::Zephra_SetBRAM_Mux(int v) {
    // Clearing both bits already is route 0. Only route 2 needs a bit set afterwards, and an
    // unknown value raises with the routing left at 0.
    RegClear32(m_MS_CTRL_REG, kMsRouting);
    if (v == 2) {
        RegSet32(m_MS_CTRL_REG, 0x80000000u);
    } else if (v != 0) {
        NAND_RAISE(ERR_ASSERT, "assert failed: false");
    }
}

// Block-RAM page buffers hold the page as the processor's 32-bit bus writes
// it: byte 0 of the page in bits 24-31 of word 0, byte 3 in bits 0-7.
void NANDHardwareAPI::CopyData2BRAM(const u8* data, bool second, u32 bytes) {
    const bool zephra = m_FPGAVersion == kVersionZephra;
    u32 dst = m_FPGA_BRAM_p;
    // Room up to the next buffer or window (the old accelerated layout keeps
    // both buffers in one 8 KiB window).
    u32 room = zephra ? 0x2400u : 0x2000u;
    // In this older layout the second buffer starts 0x1000 bytes after the first, so a longer page
    // would run into it.
    if (!zephra && m_FPGARevision < 4) room = 0x1000u;
    if (second) dst = (!zephra && m_FPGARevision < 4) ? m_FPGA_BRAM_p + 0x1000 : m_FPGA_BRAM3_p;
    if (bytes > room) {
        NAND_RAISE(ERR_ASSERT, "assert failed: nBytes <= page buffer size");
        return;
    }
    // The buffer takes whole words: a short last word is padded with 0xFF.
    const u32 whole = bytes & ~3u;
    RegWriteBytes(dst, data, whole);
    // With 10 bytes, 8 go out as whole words and the last word is data[8], data[9], 0xFF, 0xFF. In
    // NAND programming 0xFF leaves cells unchanged. The room is a multiple of four, so the padded
    // word still fits.
    if (whole < bytes) {
        u8 tail[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        for (u32 i = whole; i < bytes; ++i) tail[i - whole] = data[i];
        RegWriteBytes(dst + whole, tail, 4);
    }
}

void NANDHardwareAPI::SM_TransferSet(u32 words, bool second) {
    // The low half is the element count; the second buffer adds its flag and its offset in the
    // upper half. 0x840 elements with an offset of 0x1000 give 0x30000840. The offset is set by
    // SM_InitNandParameters, which therefore has to come first.
    u32 xfer = words & 0xFFFF;
    if (second) xfer |= kSecondBufBit | (m_SecondBufOffset << 16);
    RegWrite32(m_SM_XFER_REG, xfer);
    if (m_FPGAVersion == kVersionZephra) RegWrite32(m_SM_BRAM_START_REG, second ? m_ZephraSecondBufStart : 0);
}

void NANDHardwareAPI::SM_DataWriteBuff8(u32 words, bool second) {
    // The transfer register must be complete before the start bit is set, since the machine works
    // from it. The call does not wait; SM_ProgData_GetResult collects the outcome.
    SM_TransferSet(words, second);
    RegSet32(m_SM_CTRL_REG, kSmStartProgram);
}

int NANDHardwareAPI::SM_DataCompareBuff8(u32 words, bool second, bool withReadSetup) {
    SM_TransferSet(words, second);
    RegSet32(m_SM_CTRL_REG, withReadSetup ? kSmStartCompare : kSmStartCompareNoSetup);
    return 0;
}

namespace {

// Polls the state machine until its status byte is clear; answers whether it
// finished, with the last status byte in s.
bool SmPollIdle(u32 ctrlAddr, u32 polls, u32& s) {
    // The address is resolved once, outside the loop, so each poll is a single register read. The
    // poll count must not be 0, or the status is left as the caller set it.
    const RegHandle ctrl = RegResolve(ctrlAddr);
    for (u32 i = 0; i < polls; ++i) {
        s = RegRead32(ctrl) & 0xFF;
        if (s == 0) return true;
    }
    return false;
}

u32 SmTimeoutResult(const char* who, u32 s) {
    // A machine still busy says nothing about single sockets, so the answer is 0xFF for all.
    // Otherwise the high nibble names the sockets that timed out and is copied into the low one: a
    // status of 0x50 gives 0x55.
    if (s & 1) {
        fc_printf("%s: SM timeout\n", who);
        return 0xFF;
    }
    if (s & 0xF0) {
        const u32 m = (s >> 4) & 0xF;
        fc_printf("%s: DUT timeout, mask 0x%X\n", who, m);
        return m | (s & 0xF0);
    }
    fc_printf("%s: unexpected failure \n", who);
    return 0xFF;
}

}  // namespace

u8 NANDHardwareAPI::SM_ProgData_GetResult() {
    u32 s = 0;
    // Zero means that all sockets finished. After a time-out the status is evaluated first, then
    // the machine is reset by a short pulse so that it does not stay busy for the next operation.
    if (SmPollIdle(m_SM_CTRL_REG, 1000001, s)) return 0;
    const u32 result = SmTimeoutResult("ProgData_GetResult", s);
    RegSet32(m_SM_CTRL_REG, kSmReset);
    RegClear32(m_SM_CTRL_REG, kSmReset);
    return static_cast<u8>(result);
}

// A verify gets a tenth of the polls allowed when programming is part of the operation.
u8 NANDHardwareAPI::SM_VerData_GetResult() { return SmCompareResult("VerData_GetResult", 100001); }

u8 NANDHardwareAPI::SM_ProgVerData_GetResult() { return SmCompareResult("ProgData_GetResult", 1000001); }

// The queue is read before the reset that a time-out takes empties it.
u8 NANDHardwareAPI::SmCompareResult(const char* who, u32 polls) {
    u32 s = 0;
    u32 result = 0;
    if (!SmPollIdle(m_SM_CTRL_REG, polls, s)) {
        result = SmTimeoutResult(who, s) | RegRead32(m_SM_COMP_Q_REG);
        RegSet32(m_SM_CTRL_REG, kSmReset);
        RegClear32(m_SM_CTRL_REG, kSmReset);
    }
    // After a normal end this is the only read of the queue; after a time-out its sockets were
    // already merged above. Only eight bits are valid, so anything larger raises instead of being
    // cut silently.
    result |= RegRead32(m_SM_COMP_Q_REG);
    if (result > 0xFF) {
        fc_printf("VerData_GetResult: SM_COMP_Q_REG return 0x%X\n", result);
        NAND_RAISE(ERR_ASSERT, "VerData_GetResult: invalid SM_COMP_Q_REG");
    }
    return static_cast<u8>(result & 0xFF);
}

// ---------------------------------------------------------------- streaming

void NANDHardwareAPI::Zephra_StartOp(AlgorithmTypes::DEV_OP_E op, u32 words, u32 start, bool readSetup,
                                     bool counts, bool second) {
    // Tested before any register is written, so that a refused call does not change the parameters
    // of an operation still running.
    if (RegRead32(m_SM_CTRL_REG) & kSmBusy) {
        NAND_RAISE(ERR_ASSERT, "Zephra_StartOp: SM is busy!");
        return;
    }
    u32 startBit = 0;
    switch (op) {
    case AlgorithmTypes::DEV_OP_PROGRAM: startBit = kSmStartProgram; break;
    case AlgorithmTypes::DEV_OP_VERIFY:
    case AlgorithmTypes::DEV_OP_BLANKCHECK: startBit = readSetup ? kSmStartCompare : kSmStartCompareNoSetup; break;
    default: NAND_RAISE(ERR_ASSERT, nullptr); return;
    }
    const bool wide = m_DataWidth == 16;
    // The two counters take bytes, whereas the words argument counts bus elements: 0x840 elements
    // on a 16-bit bus are 0x1080 bytes.
    if (counts) {
        const u32 bytes = wide ? words * 2 : words;
        RegWrite32(m_MS_COUNT_A_REG, bytes);
        RegWrite32(m_MS_COUNT_B_REG, bytes);
    }
    RegWrite32(m_SM_XFER_REG, (words & 0xFFFF) | (second ? kSecondBufBit : 0u));
    // The start position is a byte address that may run past the ring. It is first wrapped, so a
    // start equal to the ring size gives 0, and then halved on a 16-bit bus, where the register
    // counts elements. The start bit follows last, once all parameters are in place.
    u32 ring = start % kZephraPageRamSize;
    if (wide) ring /= 2;
    RegWrite32(m_SM_BRAM_START_REG, ring);
    RegSet32(m_SM_CTRL_REG, startBit);
}

void NANDHardwareAPI::Zephra_CopyBRAMBuffer(u8* dst, u32 bytes, u32 start, bool counts) {
    if (bytes % 4) {
        NAND_RAISE(ERR_ASSERT, "assert failed: (nBytes%4)==0");
        return;
    }
    if (start % 4) {
        NAND_RAISE(ERR_ASSERT, "assert failed: (byte_addr%4)==0");
        return;
    }
    if (counts) {
        RegWrite32(m_MS_COUNT_A_REG, bytes);
        RegWrite32(m_MS_COUNT_B_REG, bytes);
    }
    u32 chunk[256];
    u32 pos = start % kZephraPageRamSize;
    u32 done = 0;
    while (done < bytes) {
        // Read up to the end of the ring or of the chunk, whichever is first.
        u32 n = (bytes - done) / 4;
        if (n > 256) n = 256;
        // Splits the read at the end of the ring. If 20 bytes are wanted 8 bytes before the end,
        // two words are read there and the remaining three from position 0.
        const u32 toEnd = (kZephraPageRamSize - pos) / 4;
        if (n > toEnd) n = toEnd;
        RegReadBlock32(kZephraRingWindow + pos, chunk, n);
        for (u32 w = 0; w < n; ++w) {
            // Takes the bytes from the highest down, the same order in which CopyData2BRAM stores
            // a page, so the result does not depend on the host's byte order.
            dst[done + 4 * w] = static_cast<u8>(chunk[w] >> 24);
            dst[done + 4 * w + 1] = static_cast<u8>(chunk[w] >> 16);
            dst[done + 4 * w + 2] = static_cast<u8>(chunk[w] >> 8);
            dst[done + 4 * w + 3] = static_cast<u8>(chunk[w]);
        }
        done += 4 * n;
        pos = (pos + 4 * n) % kZephraPageRamSize;
    }
}

void NANDHardwareAPI::SD_MassStorageWaitDone() {
    const RegHandle ctrl = RegResolve(m_MS_CTRL_REG);
    u32 v = 0;
    bool idle = false;
    for (u32 i = 0; i < 750000 && !idle; ++i) {
        v = RegRead32(ctrl);
        idle = !(v & kMsBusy);
    }
    if (!idle) {
        NAND_RAISE(ERR_GENERAL, nullptr);
        return;
    }
    // The error bits are taken from the same read that showed the unit idle, so they belong to the
    // finished load. Without that order an unfinished load could pass as good.
    for (u32 e : kMsErrors) {
        if (v & e) {
            NAND_RAISE(ERR_GENERAL, nullptr);
            return;
        }
    }
}

namespace {

// The control word with sectors per load set; false when the field cannot
// hold the count (1..64), which would load a different number than asked.
bool WithSectors(u32 ctrl, int sectors, u32& out) {
    // On refusal the output is left untouched. For 16 sectors the field becomes 15, that is
    // 0x0F000000, and the other control bits are carried over.
    if (sectors < 1 || sectors > 64) return false;
    out = (ctrl & ~kMsSectorsField) | ((static_cast<u32>(sectors - 1) << 24) & kMsSectorsField);
    return true;
}

}  // namespace

void NANDHardwareAPI::SD_MassStorageLoad(int sectors) {
    const u32 v = RegRead32(m_MS_CTRL_REG);
    if (v & kMsBusy) {
        NAND_RAISE(ERR_GENERAL, nullptr);
        return;
    }
    u32 next = 0;
    if (!WithSectors(v, sectors, next)) {
        NAND_RAISE(ERR_ARG_RANGE, nullptr);
        return;
    }
    // Count and start bit go out in one write, so the load starts with the new number of sectors.
    RegWrite32(m_MS_CTRL_REG, next | kMsStartLoad);
}

void NANDHardwareAPI::SD_MassStorageLoad(bool half) {
    // The argument type chooses the overload: true selects this one, while 1 would load one
    // sector. The number of sectors stays as the field holds it, so SD_MassStorageSetNumPages is
    // to be called beforehand.
    u32 v = RegRead32(m_MS_CTRL_REG);
    v = half ? (v | kMsUpperHalf) : (v & ~kMsUpperHalf);
    RegWrite32(m_MS_CTRL_REG, v | kMsStartLoad);
}

void NANDHardwareAPI::SD_MassStorageSetNumPages(int sectors) {
    u32 next = 0;
    if (!WithSectors(RegRead32(m_MS_CTRL_REG), sectors, next)) {
        NAND_RAISE(ERR_ARG_RANGE, nullptr);
        return;
    }
    RegWrite32(m_MS_CTRL_REG, next);
}

void NANDHardwareAPI::Zephra_MassStorageSetBRAMAddr(u32 addr) {
    if (RegRead32(m_MS_CTRL_REG) & kMsBusy) {
        NAND_RAISE(ERR_GENERAL, "SM_BUSY\n");
        return;
    }
    // The register takes twice the given address: 0x900 is written as 0x1200. The read-back below
    // ignores the low three bits, so the address must be a multiple of four, or the comparison
    // fails at once.
    const u32 want = 2 * addr;
    RegWrite32(m_MS_BRAM_ADDR_REG, want);
    for (int i = 0; i < 10; ++i) {
        if (RegRead32(m_MS_CTRL_REG) & kMsBusy) {
            RaiseFmt(ERR_GENERAL, static_cast<u16>(__LINE__), "SM_BUSY: i=%03d\n", i);
            return;
        }
    }
    const RegHandle h = RegResolve(m_MS_BRAM_ADDR_REG);
    // This is no wait for the value to arrive: the very first read must match and so must the
    // 9,999 after it, so an unstable register is noticed.
    for (int i = 0; i < 10000; ++i) {
        if ((RegRead32(h) & ~7u) != want) {
            RaiseFmt(ERR_GENERAL, static_cast<u16>(__LINE__), "i=%03d\n", i);
            return;
        }
    }
}

void NANDHardwareAPI::Zephra_MassStorageSetAddrWrapMode(int on) {
    if (on) {
        RegSet32(m_MS_CTRL_REG, kMsAddrWrap);
    } else {
        RegClear32(m_MS_CTRL_REG, kMsAddrWrap);
    }
}

int NANDHardwareAPI::Zephra_MassStorageGetCurrentBRAMBuffer() {
    return (RegRead32(m_MS_CTRL_REG) & kMsUpperHalf) ? 1 : 0;
}

void NANDHardwareAPI::Zephra_Reset() {
    Zephra_MassStorageSetAddrWrapMode(0);
    SM_ResetSwitchMask();
    // Puts the sector count back to 16, the field value 15. It is done without starting a load.
    SD_MassStorageSetNumPages(16);
}

// ---------------------------------------------------------------- self-tests

void NANDHardwareAPI::FPGARegisterTest() {
    fc_printf("FPGARegisterTest\n");
    const u32 regs[7] = {m_CompareAddr,    m_DutAddrReg[0], m_DutAddrReg[1], m_DutAddrReg[2],
                         m_DutAddrReg[3], m_DutAddrEnableReg, m_BusCfgReg};
    u16 saved[7];
    for (int j = 0; j < 7; ++j) saved[j] = RegRead16(regs[j]);

    // Kept between calls, so that every run of the test meets new values.
    static u16 pattern[11] = {0x1234, 0x0000, 0xFFFF, 0x5555, 0xAA55, 0x55AA,
                              0x00FF, 0xFF00, 0xABCD, 0xDEAD, 0xBEEF};
    RegHandle h[7];
    for (int j = 0; j < 7; ++j) h[j] = RegResolve(regs[j]);
    int code = 0;
    for (int round = 0; round < 1000; ++round) {
        for (int k = 0; k < 4; ++k) {
            // All seven registers are written before the first is read back, so two registers that
            // answer to the same address show up. The offset k gives each register a different
            // value in every pass; the highest index used is 9.
            for (int j = 0; j < 7; ++j) RegWrite16(h[j], pattern[k + j]);
            for (int j = 0; j < 7; ++j) {
                const u16 back = RegRead16(h[j]);
                // Only the low byte of the bus configuration register is compared. The code names
                // the register by its place in the list plus one, so 6 is the address enable
                // register, and the last mismatch wins.
                const u16 mask = j == 6 ? 0x00FF : 0xFFFF;
                if ((back & mask) != (pattern[k + j] & mask)) code = j + 1;
            }
        }
        for (u16& p : pattern) ++p;
    }

    // The old contents return before a possible raise, so a failed test does not leave patterns in
    // working registers.
    for (int j = 0; j < 7; ++j) RegWrite16(h[j], saved[j]);
    if (code) RaiseFmt(ERR_ASSERT, static_cast<u16>(__LINE__), "FPGARegisterTest failed - code %d\n", code);
    FPGATest_BRAM();
}

void NANDHardwareAPI::FPGATest_BRAM() {
    fc_printf("FPGATest_BRAM\n");
    if (!m_flashapi_p) {
        NAND_RAISE(ERR_ASSERT, "assert failed: m_flashapi_p != NULL");
        return;
    }
    const bool zephra = m_FPGAVersion == kVersionZephra;
    // Only from revision 4 on does the second buffer have a window of its own to test. Before that
    // the 2,048 words of the first window hold both buffers. The streaming variant has 4,608 words
    // in one run, twice 0x2400 bytes.
    const bool third = !zephra && m_FPGARevision >= 4;
    const u32 areaWords = zephra ? 4608u : 2048u;
    const u32 bufWords = zephra ? 4608u : 4096u;

    HostBuffer buffer(m_flashapi_p, bufWords * 4);
    u32* buf = buffer.Words();
    if (!buf) {
        // The test needs its buffer; a host without that much memory cannot
        // run the accelerated paths either.
        NAND_RAISE(ERR_GENERAL, "No Enough Memory!");
        return;
    }
    static const u32 kFill[8] = {0x12345678u, 0,           0xFFFFFFFFu, 0x55555555u,
                                 0xAAAAAAAAu, 0x55AA55AAu, 0x00FF00FFu, 0xFF00FF00u};
    for (u32 j = 0; j < bufWords; ++j) buf[j] = kFill[j % 8];

    // At 18,432 bytes each these arrays stay off the stack. Being shared by all calls, they do not
    // allow two tests to run at the same time.
    static u32 expect[4608];
    static u32 scratch[4608];
    int code = 0;

    // Address lines: each word holds a multiple of its own index.
    for (u32 k = 0; k < 1000 && !code; ++k) {
        // In round 3 word 5 holds 15, while the same word of the other buffer holds 20. Each area
        // is written before either is read, so address lines that mix up words or buffers are
        // found.
        for (u32 j = 0; j < areaWords; ++j) expect[j] = j * k;
        RegWriteBlock32(m_FPGA_BRAM_p, expect, areaWords);
        if (third) {
            for (u32 j = 0; j < 2048; ++j) scratch[j] = j * (k + 1);
            RegWriteBlock32(m_FPGA_BRAM3_p, scratch, 2048);
        }
        if (!AreaMatches(m_FPGA_BRAM_p, expect, areaWords, scratch)) {
            code = zephra ? 2 : 1;
        } else if (third) {
            // The scratch array held these values but has been overwritten by the read-back of the
            // first buffer, so they are worked out again.
            for (u32 j = 0; j < 2048; ++j) expect[j] = j * (k + 1);
            if (!AreaMatches(m_FPGA_BRAM3_p, expect, 2048, scratch)) code = 2;
        }
    }

    // Data lines: the fill patterns, stirred after every round.
    for (int round = 0; round < 100 && !code; ++round) {
        if (zephra) {
            RegWriteBlock32(m_FPGA_BRAM_p, buf, 4608);
            if (!AreaMatches(m_FPGA_BRAM_p, buf, 4608, scratch)) code = 3;
        } else {
            RegWriteBlock32(m_FPGA_BRAM_p, buf, 2048);
            RegWriteBlock32(m_FPGA_BRAM2_p, buf, 16);
            // The two windows get different halves of the host buffer, so one window answering in
            // place of the other does not match.
            if (third) RegWriteBlock32(m_FPGA_BRAM3_p, buf + 2048, 2048);
            if (!AreaMatches(m_FPGA_BRAM_p, buf, 2048, scratch)) {
                code = 50;
            } else if (!AreaMatches(m_FPGA_BRAM2_p, buf, 16, scratch)) {
                code = 51;
            } else if (third && !AreaMatches(m_FPGA_BRAM3_p, buf + 2048, 2048, scratch)) {
                code = 52;
            }
        }
        for (u32 j = 0; j < 4096; ++j) buf[j] += static_cast<u32>(std::rand());
    }

    // The areas are zeroed whether or not the test passed, and before the raise, so no test
    // pattern remains in the page buffers or the address slots.
    for (u32 j = 0; j < areaWords; ++j) expect[j] = 0;
    RegWriteBlock32(m_FPGA_BRAM_p, expect, areaWords);
    RegWriteBlock32(m_FPGA_BRAM2_p, expect, 16);
    if (third) RegWriteBlock32(m_FPGA_BRAM3_p, expect, 2048);

    if (code) RaiseFmt(ERR_ASSERT, static_cast<u16>(__LINE__), "Reset to solve: BRAM failed - code %d", code);
}
