// Host services of the module: the raise, event-log line cutting, the static
// object pool for the algorithm, controller and scheme objects, per-socket
// fail records, and the controller-board registers (socket control, wait
// states, oscillator). Every public entry initializes lazily.
#pragma once

#include "include/FlashAlg.h"
#include "include/ProgAPI.h"
#include "include/Types.h"

class BadBlockMgr;

// Error codes of the raise convention.
enum : u32 {
    ERR_POOL_EXHAUSTED = 31,
    ERR_ASSERT = 32,
    ERR_NOT_SUPPORTED = 33,
    ERR_CONTROLLER_BOARD = 37,
    ERR_ARG_RANGE = 39,
    ERR_BLOCK_RANGE = 40,
    ERR_DATA_SIZE = 41,
    ERR_WORKSPACE_SIZE = 545,
    ERR_INCOMPATIBLE = 552,
    ERR_GENERAL = 553,
    ERR_STREAM_SEEK = 689,
};

// The object pool follows the machine word: the original 14,336 bytes with
// 4-byte rounding where pointers are 32-bit, twice that with 8-byte rounding
// where they are 64-bit, so that objects stay aligned.
constexpr u32 LM_POOL_BYTES = sizeof(void*) == 4 ? 14336u : 28672u;
constexpr u32 LM_POOL_ALIGN = sizeof(void*) == 4 ? 4u : 8u;
constexpr u32 LM_POOL_MAX_ELEMENTS = 13;
constexpr u32 LM_MAX_INIT_CALLBACKS = 10;

// The raise used by code without a host pointer of its own.
void ExcErrorMsg(u32 code, u16 line, const char* file, const char* msg);

// Formats into a bounded buffer; to the event log when "Debug Messages in
// Eventlog" is set, else to the debug channel.
void fc_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

class LM_Phapi {
public:
    struct SocketFailStatus {
        AlgorithmTypes::DEV_OP_E op;
        u64 address;
    };

    static void Initialize();

    // Raise and log.
    static void ExceptionThrow(u32 code, u16 line, const char* file, const char* msg);
    static void Post2EvtLog(const char* text);

    // Host pointer.
    static void LMRegisterAPI(FlashProgAPI* p);
    static FlashProgAPI* HostApi() { return m_flashapi_p; }

    // Object pool (last in, first out).
    static void* AlignedBufGet(u32 size);
    static void AlignedBufFree(void* p);
    static u32 PoolLiveCount();
    static u8* PoolStart();

    // Socket failures.
    static void SocketFailStatusSet(AlgorithmTypes::DEV_OP_E op, u8 dutMask, u64 address);
    static void SocketFailStatusGet(int dut, AlgorithmTypes::DEV_OP_E& op, u64& address);
    static void SocketFailStatusClear();

    // Controller board.
    static u16 ActiveDUTMaskGet();
    static u16 ActiveReadDUTGet(u16* dut);
    static u16 ActiveSocketMaskGet();
    static u16 ActiveReadSocketGet(u16* socket);
    static void SetGangSktMode(u16 mask);
    static void SetSingleSktMode(u16 dut);
    static void SetNandLegacyMode(bool on);
    static void EnableHWByteSwap(bool on);
    static void EnableAddressShift(bool on);
    static void Set32BitAddressShift(int mode);
    static void SetGNGWSBit(bool on);
    static void OSC_Control_A31(bool on, AlgorithmTypes::OSC_FREQ_E freq);
    static void ScopePinSet(bool on);
    static u16 FPGAVerGet();
    static u32 SingleSktBaseAddrGet();
    static u32 GangSktBaseAddrGet();
    static void SetFPGAAccessWS(int ws);

    // Other services.
    static void InitCallbackSet(void (*fn)());
    static u32 ClockMS();
    static void AddMallocInfo(void* p, int line, const char* file);
    static void RemoveMallocInfo(void* p);
    static void DumpMallocInfo();
    static u32 MallocInfoCount();

    static bool IsInitialized() { return m_initialized; }
    static u32 BoardType();

    static FlashProgAPI* m_flashapi_p;
    static bool m_initialized;
    static BadBlockMgr* m_BBMgr_p;
    static const char* SFDebugMsg;
};

// Free forwarding functions of the same source.
u16 ActiveSocketMaskGet();
u16 ActiveDUTMaskGet();
void ScopePinSet(bool on);
u32 SysEvtChk();
u32 SingleSktBaseAddrGet();
u32 GangSktBaseAddrGet();
