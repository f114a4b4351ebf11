// The host programmer interface: the firmware object through which the module
// reaches everything outside itself (job options, image, sockets, supplies,
// pins, controller register addresses, memory, event log, error raise).
//
// The module only calls these virtual operations; their order is the host's
// slot order and must not change. Register addresses are 32-bit bus addresses
// of the controller board, not processor pointers.
#pragma once

#include "Types.h"

class ProgAPI {
public:
    virtual ~ProgAPI() = default;

    // Supplies in device-record units; level 0 switches the supply off.
    virtual void SupplyASet(u16 level, bool flag) = 0;
    virtual void SupplyBSet(u16 level, bool flag) = 0;
    virtual void SupplyCSet(u16 level, bool flag) = 0;
    // Drives one socket pin to a level.
    virtual void PinLevelSet(u32 pin, u32 level, u32 reserved1, u32 reserved2) = 0;
    // Nonzero: a user abort is pending.
    virtual u32 SysEvtChk() = 0;
    virtual void PinModeSet(u32 pin, u32 mode, u32 idleLevel) = 0;
    virtual void DelayUs(u32 count) = 0;
    virtual void DelayMs(u32 count) = 0;
    // Socket data port, gang data port, compare value and compare mask
    // (set mask bits are not compared) register addresses.
    virtual u32 SktBaseAddrGet() = 0;
    virtual u32 GangSktBaseAddrGet() = 0;
    virtual u32 CompareAddrGet() = 0;
    virtual u32 CompareMaskAddrGet() = 0;
    // Id 18: user data bytes as decimal text.
    virtual const char* JobParamStrGet(u32 id) = 0;
    // Id 8 nonzero: the image's 16-bit words are stored high byte first.
    virtual u32 JobParamGet(u32 id) = 0;
    // Port of the socket selected for reading.
    virtual u32 SingleSktBaseAddrGet() = 0;
    virtual void NandPinsRegister(u32 count, u32 we, u32 oe, u32 ale, u32 cle) = 0;
    // Fails the sockets of the DUT mask in operation op; answers 0 when no
    // socket is left.
    virtual u8 DeviceFailReport(u32 op, u8 dutMask, u32 address, u32 value) = 0;
};

class FlashProgAPI : public ProgAPI {
public:
    // List 1: program/verify/read/blank check; list 0: erase.
    virtual bool SectorSelectGet(u32 list, u32 sector) = 0;
    virtual void SectorSelectSet(u32 list, u32 sector, bool flag) = 0;
    virtual void HwModeSet(u32 value) = 0;
    // Null: no memory.
    virtual void* MemAlloc(u32 bytes) = 0;
    virtual void MemFree(void* p) = 0;
    // False: the option is absent and *value is untouched.
    virtual bool SpecialFeatureGet(const char* name, u32* value) = 0;
    virtual bool SpecialFeatureStrGet(const char* name, char** text) = 0;
    // One event-log line.
    virtual void EventLogPost(const char* text) = 0;
    virtual bool PinAssignedChk(u32 pin) = 0;
    // Raises an error that ends the running operation. The host unwinds the
    // module's frames back to its call boundary; it does not return.
    virtual void ExcErrorMsg(u32 code, u16 line, const char* file, const char* text) = 0;
    // State 4 takes a socket out of the operation, 1 brings it back.
    virtual void SocketStateSet(u32 state, u32 socket) = 0;
    // Word 0: 3 program, 10 verify pass of a program job, 13 stand-alone verify.
    virtual u32* CurOperationGet() = 0;
    // 1 = active.
    virtual u32 SocketStateGet(u32 socket) = 0;
    virtual u32 WorkSpaceGet(void** space) = 0;
    // Copies image bytes; answers the bytes copied (fewer = failure).
    virtual u32 ImageBufGet(u64 offset, void** buffer, u32 length) = 0;
    // 1 before a read command, 2 before its data.
    virtual void ReadPhaseNotify(u32 phase) = 0;
    virtual u32 HwRegAddrGet(u32 id) = 0;
    // 0 before, 1 after the bad-block mark scan.
    virtual void ScanDoneSet(bool done) = 0;
    virtual void SocketPowerEnable(bool on) = 0;
    // Applies the changes made with SectorSelectSet.
    virtual void SectorSelectUpdate() = 0;
    // 1 = program job.
    virtual u32 JobTypeGet() = 0;
    // Mass-storage stream: command 1 query, 3 seek, 2 report.
    virtual bool StreamCtl(u32 command, u64* channel, u64* position, u64* extra) = 0;
};

// Host interface types.
enum PROG_API_TYPE_E : u32 {
    PROG_API_PROGAPI = 1,
    PROG_API_FLASHPROGAPI = 2,
};
