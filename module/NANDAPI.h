// The engine's access to the programmer's NAND-controller FPGA and the socket
// pins: register map, variant detection and self-tests, pin set-up, the plain
// bus cycles (command, per-socket address, data), the hardware compare, and
// the register protocol of the page state machine and the mass-storage
// loader of the accelerated variants.
//
// Register members hold bus addresses; 16-bit registers are accessed 16 bits
// wide, 32-bit registers 32 bits wide. The engine drives some register
// sequences itself (per-socket data and compare cycles), so the register map
// is public. Every failure is raised through the host (ExcErrorMsg) and does
// not return.
#pragma once

#include "FlashAlg.h"
#include "ProgAPI.h"
#include "RegAccess.h"
#include "Types.h"

#include <cstddef>

// Page geometry and timing handed to the accelerator.
struct NAND_API_PARMS {
    u32 page_words;    // main + spare bus words per page
    u32 addr_cycles;   // 3, 4 or 5
    u32 data_width;    // 8 or 16
    u32 wait_states;   // controller wait states
    u8 two_byte_read;  // 1: read command 0x00 ... 0x30
    u32 busy_poll_us;  // delay before the state machine polls busy
};

// Bit of the pin-control register for pins 160-191 (1 << (pin - 160)); 0 for
// any other pin, which the pin register cannot drive.
u32 GetAdxRegValue(PIN_NAME_E pin);

class NANDHardwareAPI {
public:
    // Controller versions (low 16 bits of host register 12).
    static constexpr u16 kVersionNandx16 = 0xF019;
    static constexpr u16 kVersionAccel = 0xF110;
    static constexpr u16 kVersionAccelB = 0xF111;
    static constexpr u16 kVersionZephra = 0xF112;
    // Bytes of the streaming variant's page RAM.
    static constexpr u32 kZephraPageRamSize = 0x4800;

    // Null when the pool cannot hold the object (only before the host's
    // hand-shake; afterwards the pool raises).
    static NANDHardwareAPI* CreateObj();
    // Destroys the object and returns its memory to the pool; null is ignored.
    static void DeleteObj(NANDHardwareAPI* p);

    static void* operator new(std::size_t size, void* p) noexcept;
    static void operator delete(void* p, void* place) noexcept;
    // The memory belongs to the pool and goes back through DeleteObj.
    static void operator delete(void* p) noexcept;

    NANDHardwareAPI();
    // Restores the hardware defaults (RestoreHWDefaults).
    virtual ~NANDHardwareAPI();
    NANDHardwareAPI(const NANDHardwareAPI&) = delete;
    NANDHardwareAPI& operator=(const NANDHardwareAPI&) = delete;

    // 0: ready; 1: api is null and nothing was done. Raises 553 for a standard
    // controller older than version 8, 32 for an obsolete accelerated revision
    // or a failed self-test.
    int Initialize(FlashProgAPI* api, bool legacyNandMode);
    // Clears the state machine's registers and checks they read back 0
    // (raises 32 "SetFPGADefaults: Register reset fail").
    void SetFPGADefaults();
    // Legacy mode off, chip-select wait states restored, host hardware mode 0;
    // on the accelerated variants also the switch masks and the state machine.
    void RestoreHWDefaults();
    // Resets the state machine; raises 32 when it does not come out idle.
    void SM_Clear();

    bool SpeedUpInstalled() const { return m_bSpeedUp; }
    bool IsZephraSupported() const { return m_ZephraRevision >= 2; }
    bool IsDUTSpecificCESupported() const { return m_bSpeedUp && m_FPGARevision >= 5; }

    // The host's ExcErrorMsg with the same values.
    void ExceptionThrow(u32 code, u16 line, const char* file, const char* msg);

    // ---- pins ----
    // Raises 32 (legacy mode, pins other than WE 166, OE 167, ALE 165,
    // CLE 164) or 33 "unsupported setting for <pin> pin".
    void InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle);
    // Legacy mode drives chip enable (pin 8) through the pin-control register:
    // low on the active sockets only, high on all four (another level raises
    // 553). Every other pin goes to the host.
    void PinSet(PIN_NAME_E pin, PIN_LEVEL_E level);
    // Legacy mode only: drives value on the data lines (drive) or lets them
    // idle for one read cycle.
    void SetDataPins(u16 value, bool drive);
    // Per-socket external pins; both need IsDUTSpecificCESupported (else 32),
    // ExtPinSet raises 39 for another pin or level.
    void ExtPinEnable(bool on);
    void ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, u8 dutMask);

    // ---- bus cycles ----
    void SetCLE(bool on) { PinCtrlBits(m_CleMask, on); }
    void SetALE(bool on) { PinCtrlBits(m_AleMask, on); }
    // One command cycle on every active socket.
    void CommandWrite(u8 cmd) {
        SetCLE(true);
        GangWrite(cmd);
        SetCLE(false);
    }
    // One address cycle, bytes[d] to DUT d+1. Leaves the per-socket enable as
    // it found it and the four address registers at 0.
    void AddrWriteSet(const u16 bytes[4]);
    // Data cycles to every active socket, in buffer order; n = 0 writes nothing.
    void DataWriteBuff8(const u8* buf, u32 n);
    void DataWriteBuff16(const u16* buf, u32 n);
    // One write cycle / one read cycle on every active socket. The read answers
    // the mismatch flags (bit d: DUT d+1 differs from the compare value in a
    // compared bit) and latches each DUT's word in m_DutDataReg[d].
    void GangWrite(u16 value) { RegWrite16(Hot(m_GangPort), value); }
    u16 GangRead() { return RegRead16(Hot(m_GangPort)); }
    // One read cycle from the socket selected for reading.
    u16 SingleRead() { return RegRead16(Hot(m_SinglePort)); }
    // The word DUT d+1 (d = 0..3) put on the bus in the last gang read.
    u16 DutDataGet(int d) { return RegRead16(Hot(m_DutDataPort[d & 3])); }

    // ---- hardware compare ----
    // The OR of the mismatch flags over all n elements (0 for n = 0).
    u16 DataCompareBuff8(const u8* buf, u32 n);
    u16 DataCompareBuff16(const u16* buf, u32 n);
    // With bit-error counting: the DUTs whose bit-error count exceeds allowed
    // (a negative allowance counts as 0). For each of them out[d] (when out is
    // given) = index of the element at which the count first exceeded allowed
    // (bits 0-23) | that count (bits 24-31); other entries are not written.
    // A DUT's count stops growing once it exceeds the allowance.
    u16 DataCompareBuff8(const u8* buf, u32 n, int allowed, u32* out);
    u16 DataCompareBuff16(const u16* buf, u32 n, int allowed, u32* out);

    // ---- page state machine ----
    // Raises 32 "unsupported data width", "SM_COUNT_REG verify fail" or
    // "m_SM_START_ADDR_REG verify fail".
    void SM_InitNandParameters(const NAND_API_PARMS* p);
    void SM_SetNandAddr(const u32 addr[5], bool second);
    void SM_SetInterleavedVerify(bool on);
    void SM_SetSwitchMask(int mux, int inputSel);
    void SM_ResetSwitchMask();
    // Copies bytes into page buffer 0 or 1 in 32-bit words, byte 0 of the data
    // in the word's highest byte; a partial last word is padded with 0xFF.
    void CopyData2BRAM(const u8* data, bool second, u32 bytes);
    // Starts a page program from page buffer 0 or 1 with address set 0 or 1.
    void SM_DataWriteBuff8(u32 words, bool second);
    // Starts a page compare; answers 0.
    int SM_DataCompareBuff8(u32 words, bool second, bool withReadSetup);
    // Wait for the state machine: 0, or the DUTs that failed (bits 0-3) and
    // timed out (bits 4-7); 0xFF when the machine itself never finished.
    u8 SM_ProgData_GetResult();
    u8 SM_VerData_GetResult();
    // A page program with the interleaved read-back (bit 5 of the NAND
    // configuration): the program's wait, then bits 0-3 the DUTs whose
    // read-back differed (their bit errors in the bit-error register) and,
    // as SM_ProgData_GetResult answers them, the DUTs whose program failed
    // or timed out in both nibbles; 0xFF when the machine never finished.
    u8 SM_ProgVerData_GetResult();
    // 0 or 1; another value raises 32 "assert failed: false".
    void Zephra_SetBRAM_Mux(int v);
    void Zephra_DataInputSel(int v);

    // ---- mass-storage streaming ----
    // Raises 32 "Zephra_StartOp: SM is busy!" or (another op) 32.
    void Zephra_StartOp(AlgorithmTypes::DEV_OP_E op, u32 words, u32 start, bool readSetup, bool counts,
                        bool second);
    // Copies bytes from the page-RAM ring starting at ring position start
    // (both multiples of 4, else 32).
    void Zephra_CopyBRAMBuffer(u8* dst, u32 bytes, u32 start, bool counts);
    void Zephra_MassStorageSetBRAMAddr(u32 addr);
    void Zephra_MassStorageSetAddrWrapMode(int on);
    int Zephra_MassStorageGetCurrentBRAMBuffer();
    void Zephra_Reset();
    void SD_MassStorageLoad(int sectors);
    void SD_MassStorageLoad(bool half);
    void SD_MassStorageSetNumPages(int sectors);
    // Raises 553 when the loader stays busy or reports an error.
    void SD_MassStorageWaitDone();

    // ---- self-tests (run by Initialize on the accelerated variants) ----
    // Raise 32 with "FPGARegisterTest failed - code %d\n" or
    // "Reset to solve: BRAM failed - code %d".
    void FPGARegisterTest();
    void FPGATest_BRAM();

    // ---- register map and state, in the controller's documented order ----
    u32 m_SingleSktBase;
    u32 m_GangSktBase;
    u32 m_CompareAddr;
    u32 m_PinCtrlReg;
    u32 m_DutAddrReg[4];
    u32 m_DutDataReg[4];
    u32 m_DutAddrEnableReg;
    u32 m_NandModeReg;
    u32 m_PinSelReg;
    u32 m_DataPinCtrlReg;
    u32 m_BusCfgReg;
    u32 m_SocketModeReg;
    u32 m_EXT_PIN_REG;
    u32 m_FPGA_BRAM_p;
    u32 m_FPGA_BRAM2_p;
    u32 m_FPGA_BRAM3_p;
    u32 m_SM_CTRL_REG;
    u32 m_SM_NAND_CFG_REG;
    u32 m_SM_XFER_REG;
    u32 m_SM_SWITCH_MASK_REG[3];
    u32 m_SM_PIN_CFG_REG;
    u32 m_SM_COMP_Q_REG;
    u32 m_SM_BITERR_REG;
    u32 m_SM_BUSYWAIT_REG;
    u32 m_SM_BRAM_START_REG;
    u32 m_MS_CTRL_REG;
    u32 m_MS_COUNT_A_REG;
    u32 m_MS_COUNT_B_REG;
    u32 m_MS_BRAM_ADDR_REG;
    u32 m_ZephraSecondBufStart;
    u32 m_DataPinMask;
    u32 m_CtrlPinMask;
    u32 m_PinKindMask;
    u32 m_AleMask;
    u32 m_CleMask;
    u32 m_SecondBufOffset;
    FlashProgAPI* m_flashapi_p;
    PIN_NAME_E m_pinCE;
    PIN_NAME_E m_pinWE;
    PIN_NAME_E m_pinOE;
    PIN_NAME_E m_pinALE;
    PIN_NAME_E m_pinCLE;
    u16 m_FPGAVersion;
    u8 m_FPGARevision;
    u8 m_ZephraRevision;
    u8 m_DataWidth;
    bool m_bLegacyNandMode;
    bool m_bSpeedUp;

    // The hot ports, resolved once by Initialize.
    RegHandle m_GangPort;
    RegHandle m_SinglePort;
    RegHandle m_ComparePort;
    RegHandle m_PinCtrlPort;
    RegHandle m_DutDataPort[4];
    // The gang port's device, which serves a whole compare at once
    // (RegCompareStream8/16); null: the compare runs as single register
    // cycles here.
    plat::BusDevice* m_GangCompare;

private:
    class BitCounter;
    // A handle that Initialize has not resolved yet is resolved at its use, so
    // that an early access ends in the bus fault of its address.
    static RegHandle Hot(const RegHandle& h) { return h.dev ? h : RegResolve(h.addr); }
    void PinCtrlBits(u32 bits, bool on) {
        const RegHandle h = Hot(m_PinCtrlPort);
        const u32 v = RegRead32(h);
        RegWrite32(h, on ? (v | bits) : (v & ~bits));
    }
    void ResolvePorts();
    template <typename Elem>
    u16 Compare(const Elem* buf, u32 n, BitCounter* counter);
    // Words and buffer of the next state-machine page operation.
    void SM_TransferSet(u32 words, bool second);
    // The wait of up to polls reads for the machine, then its compare queue.
    u8 SmCompareResult(const char* who, u32 polls);
    void RaiseFmt(u32 code, u16 line, const char* fmt, int value);
};
