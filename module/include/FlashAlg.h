// The algorithm framework the host drives: the shared enumerations, the image
// window record, the root class TLAlgorithm and FlashAlg (whole-device flash
// operations). The virtual operations are declared in the host's slot order.
#pragma once

#include "DevParms.h"
#include "ProgAPI.h"
#include "Types.h"

#define FLASHALG_HEADER_NAME "include/FlashAlg"

class AlgorithmTypes {
public:
    enum ALGO_TYPE_E : u32 {
        ALGO_TYPE_TLALG = 1,
        ALGO_TYPE_FLASHALG = 2,
        ALGO_TYPE_STDNAND = 5,
    };
    // Bit of the stored kind word that marks an object placed in the pool.
    static constexpr u32 ALGO_TYPE_POOL_BIT = 0x80000000u;

    // The operation named in a fail report.
    enum DEV_OP_E : u32 {
        DEV_OP_IDCHECK = 0,
        DEV_OP_BLANKCHECK = 1,
        DEV_OP_ERASE = 2,
        DEV_OP_PROGRAM = 3,
        DEV_OP_VERIFY = 5,
        DEV_OP_READ = 6,
        DEV_OP_BBMARK = 7,
        DEV_OP_NONE = 22,
    };

    enum ALG_SUPPORT_QUERY_E : u32 {
        ALG_SUPPORT_BASIC = 0,
        ALG_SUPPORT_ZEPHRA = 2,  // mass-storage streaming supported and enabled
    };

    typedef u8 OSC_FREQ_E;  // oscillator frequency code
};

// Results of the device operations (IDCheck answers a bool instead).
enum ALG_RESULT_E : u32 {
    ALG_OK = 0,
    ALG_ABORTED = 1,
    ALG_FAILED = 2,
    ALG_BLANK_FAIL = 3,
    ALG_PROGRAM_FAIL = 6,
    ALG_ERASE_FAIL = 10,
    ALG_VERIFY_FAIL = 11,
    ALG_READ_FAIL = 12,
};

// The image window of one Program, Verify or Read call, filled by the host
// (or by the engine for a one-page window).
struct ImagePageInfo {
    u8* beg_data_p;      // first byte of the window buffer
    u8* end_data_p;      // last byte of the window buffer
    u32 beg_offset_lo;   // low word of the image byte offset of beg_data_p
    u32 beg_block;       // first logical block of the window
    u32 num_blocks;      // blocks in the window
    u8 host_byte_a;
    u8 host_byte_b;
    u16 host_half_a;
    u16 host_half_b;
    u8 host_byte_c;
    u32 beg_offset_hi;   // high word of the image byte offset
    u32 data_source;     // 4 = mass storage (streamable), 1 = engine's one-page window
    u32 host_word36;
    u64 ms_position;     // mass-storage position; all ones = take the image offset
};

enum : u32 {
    IMAGE_SOURCE_ENGINE_PAGE = 1,
    IMAGE_SOURCE_MASS_STORAGE = 4,
};

// Raises error 33 for a framework default through the given host (or the
// module's own raise when no host is known yet).
void FlashAlgDefaultRaise(FlashProgAPI* api, u16 line, const char* header);

class TLAlgorithm : public AlgorithmTypes {
public:
    TLAlgorithm(DEVPARMS* parms, DEVPINS* pins);
    TLAlgorithm(DEVPARMS* parms, DEVPINS* pins, ALGO_TYPE_E algoType, PROG_API_TYPE_E apiType);

    // Root view, slot order.
    virtual void ProgApiPtrSet(ProgAPI* p);
    virtual void Initialize();
    virtual DEVPARMS* GetDevParms() { return m_dev_parms_p; }
    virtual DEVPINS* GetDevPins() { return m_dev_pins_p; }
    virtual u32 AlgoTypeGet() { return m_algo_type; }
    virtual u32 APITypeGet() { return m_api_type; }
    virtual void PowerUp();
    virtual void PowerDown();

    // Destroys an algorithm object the hand-shake created (signal 4).
    static void AlgorithmDestruct(TLAlgorithm* p);

protected:
    ~TLAlgorithm() = default;

    ProgAPI* m_prog_api_p;
    DEVPARMS* m_dev_parms_p;
    DEVPINS* m_dev_pins_p;
    u32 m_algo_type;
    u32 m_api_type;
    u32 m_SktBase;
    u32 m_GangSktBase;
    u32 m_SktBase2;
    u32 m_GangSktBase2;
    u32 m_SktBase3;
    u32 m_GangSktBase3;
    u32 m_CompareAddr;
    u32 m_CompareMaskAddr;
};

class FlashAlg : public TLAlgorithm {
public:
    FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors);

    void ProgApiPtrSet(ProgAPI* p) override;
    void PowerUp() override { FlashAlgDefaultRaise(m_FlashProgApi_p, __LINE__, FLASHALG_HEADER_NAME); }
    void PowerDown() override { FlashAlgDefaultRaise(m_FlashProgApi_p, __LINE__, FLASHALG_HEADER_NAME); }

    // Slots 9 onwards.
    virtual bool IDCheck() { return DefaultU32(__LINE__, 0) != 0; }
    virtual u32 BlankCheck() { return DefaultU32(__LINE__, ALG_FAILED); }
    virtual u32 Erase() { return DefaultU32(__LINE__, ALG_FAILED); }
    virtual u32 Program() { return DefaultU32(__LINE__, ALG_FAILED); }
    virtual u32 Protect() { return DefaultU32(__LINE__, ALG_FAILED); }
    virtual u32 Verify() { return DefaultU32(__LINE__, ALG_FAILED); }
    virtual DEVSECTORS* GetDevSectors() { return m_DevSectors_p; }
    virtual u32 GetNumSectors() { return m_dev_parms_p ? m_dev_parms_p->num_sectors : 0; }
    virtual u32 Read() { return DefaultU32(__LINE__, ALG_FAILED); }
    virtual u32 Function1(void*, int) { return DefaultU32(__LINE__, 0); }
    virtual u32 Function2(void*, int) { return DefaultU32(__LINE__, 0); }
    virtual u32 Function3(void*, int) { return DefaultU32(__LINE__, 0); }
    virtual u32 Op1(void*, int) { return DefaultU32(__LINE__, 0); }
    virtual u32 Op2(void*, int) { return DefaultU32(__LINE__, 0); }
    virtual u32 Op3(void*, int) { return DefaultU32(__LINE__, 0); }
    virtual u32 EraseBlock(int) { return DefaultU32(__LINE__, 0); }
    virtual u32 ProgramBlock(int) { return DefaultU32(__LINE__, 0); }
    virtual u32 ProtectBlock(int) { return DefaultU32(__LINE__, 0); }

protected:
    ~FlashAlg() = default;

    u32 DefaultU32(u16 line, u32 result) {
        FlashAlgDefaultRaise(m_FlashProgApi_p, line, FLASHALG_HEADER_NAME);
        return result;
    }

    FlashProgAPI* m_FlashProgApi_p;
    DEVSECTORS* m_DevSectors_p;
};
