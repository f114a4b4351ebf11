// StdNand construction, Initialize with the engine's job options, the
// per-socket failure report and the glue of the host's views.

#include "stdnand.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "kernel/ose.h"

// One flag shared by all engine objects. StreamingDecision sets it during Initialize and
// IsSupported reads it for the Zephra query, so that answer counts only once Initialize has run.
bool StdNand::bDisable_Zephra = false;

namespace {

const char* const kDefaultSchemeOption = "Bad block handling type";

// Device types whose sockets run the controller's legacy NAND mode.
const u32 kLegacyTypes[] = {54,  55,  81,  84,  85,  94,  132, 154, 170, 301, 327,  292,
                            402, 426, 507, 646, 674, 698, 718, 734, 812, 2125, 2174, 899};

// CtorInit stores the answer in m_bLegacyNandMode, which the constructor without a pin record
// demands and which Initialize hands to the controller object.
bool IsLegacyType(u32 type) {
    for (u32 t : kLegacyTypes)
        if (t == type) return true;
    return false;
}

// Indices 0 to 31 of the small-page mark table hold mark codes; index 32 holds the end code.
constexpr u32 kSpecialMarkEntries = 33;
constexpr u16 kMarkCodeEnd = 15;

}  // namespace

// ---------------------------------------------------------------------------
// Construction

// The nine words both record generations begin with.
template <class Record>
void StdNand::CopyCommonWords(const Record& r) {
    // These words must be in place before CtorInit, which derives m_PageWords and m_PageBytes from
    // the main and spare sizes.
    m_AleStyle = r.ale_style;
    m_DevBlocks = r.dev_blocks;
    m_ImageBlocks = r.image_blocks;
    m_BlkBadMax = r.blk_bad_max;
    m_PagesPerBlk = r.pages_per_blk;
    m_MainWords = r.mainarea_sz;
    m_SpareWords = r.spare_sz;
    m_read_timeout = r.read_timeout;
    m_reset_timeout = r.reset_timeout;
}

// For records without pin numbers: the default pins are used, and only for device types in legacy
// mode. CtorInit has to run before the test because it finds that mode out. For another type
// m_bCtorError is set before the raise, since a raise may return and CreateObj then relies on the
// flag.
StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParams* params, bool use8BitBBMarking)
    : FlashAlg64(parms, pins, sectors) {
    m_algo_type = ALGO_TYPE_STDNAND;
    m_api_type = PROG_API_FLASHPROGAPI;
    if (!parms || !params) {
        m_bCtorError = true;
        Raise(ERR_INCOMPATIBLE, __LINE__, __FILE__, "missing device record");
        return;
    }
    CopyCommonWords(*params);
    m_pinCE = PIN_CE;
    m_DataWidth = parms->data_width;
    m_bUse8BitBadBlockMarking = use8BitBBMarking;
    m_VerifyStride = 1;
    try {
        CtorInit();
        if (m_bLegacyNandMode) {
            m_pinALE = PIN_ALE;
            m_pinCLE = PIN_CLE;
            m_pinSE = PIN_SE;
            m_pinWE = PIN_WE;
            m_pinOE = PIN_OE;
        } else {
            m_bCtorError = true;
            Raise(ERR_INCOMPATIBLE, __LINE__, __FILE__, "Obsolete ctor used; please use Parameterset with Pins");
        }
    } catch (...) {
        // When a constructor throws, C++ does not call the destructor of the object under
        // construction, so what CtorInit allocated must be released here before the exception goes
        // on.
        ReleaseOwned();
        throw;
    }
}

// Passes null for otp and dies. Without a die table, ReadJobOptions makes a single-die record of
// its own and refuses a device with several dies.
StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                 u32 dieAvailStart, u32 dieDataStart, u32 dieAvailEnd, u32 dieDataEnd, u32 devAvailSize,
                 bool use8BitBBMarking)
    : StdNand(parms, pins, sectors, params, nullptr, nullptr, dieAvailStart, dieDataStart, dieAvailEnd, dieDataEnd,
              devAvailSize, use8BitBBMarking) {}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                 NAND_OTP_Info* otp, u32 dieAvailStart, u32 dieDataStart, u32 dieAvailEnd, u32 dieDataEnd,
                 u32 devAvailSize, bool use8BitBBMarking)
    : StdNand(parms, pins, sectors, params, otp, nullptr, dieAvailStart, dieDataStart, dieAvailEnd, dieDataEnd,
              devAvailSize, use8BitBBMarking) {}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                 NAND_OTP_Info* otp, NandDieInfo* dies, u32 dieAvailStart, u32 dieDataStart, u32 dieAvailEnd,
                 u32 dieDataEnd, u32 devAvailSize, bool use8BitBBMarking)
    : FlashAlg64(parms, pins, sectors) {
    m_algo_type = ALGO_TYPE_STDNAND;
    m_api_type = PROG_API_FLASHPROGAPI;
    SetUpFromRecord(parms, params, otp, dies, dieAvailStart, dieDataStart, dieAvailEnd, dieDataEnd, devAvailSize,
                    use8BitBBMarking);
}

// For devices described by sector groups: the base gets a null sector list, while the groups and
// the 64-bit parameters are kept as members. The algorithm type comes from the caller and must be
// stored before SetUpFromRecord, since CtorInit ORs the pool bit into it.
StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* params,
                 NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E algoType,
                 u64 dieAvailStart, u64 dieDataStart, u64 dieAvailEnd, u64 dieDataEnd, u64 devAvailSize,
                 bool use8BitBBMarking)
    : FlashAlg64(parms, pins, nullptr) {
    m_algo_type = algoType;
    m_api_type = PROG_API_FLASHPROGAPI;
    m_DevSectorGroups_p = groups;
    m_DevParms64_p = parms64;
    SetUpFromRecord(parms, params, otp, dies, dieAvailStart, dieDataStart, dieAvailEnd, dieDataEnd, devAvailSize,
                    use8BitBBMarking);
}

// Common path of the constructors that have a pin record. Record and arguments are copied first,
// then CtorInit derives mark offset, masks and page sizes from them, and CtorCheck tests the pins
// last. The otp and dies pointers are borrowed: ReleaseOwned does not free them, so the caller
// must keep them alive as long as the engine.
void StdNand::SetUpFromRecord(DEVPARMS* parms, StdNandParamsPins* params, NAND_OTP_Info* otp, NandDieInfo* dies,
                              u64 dieAvailStart, u64 dieDataStart, u64 dieAvailEnd, u64 dieDataEnd,
                              u64 devAvailSize, bool use8BitBBMarking) {
    if (!parms || !params) {
        m_bCtorError = true;
        Raise(ERR_INCOMPATIBLE, __LINE__, __FILE__, "missing device record");
        return;
    }
    CopyCommonWords(*params);
    m_HostBlockOffset = params->host_block_offset;
    m_WaitStates = params->wait_states;
    m_pinWE = params->pin_we;
    m_pinOE = params->pin_oe;
    m_pinALE = params->pin_ale;
    m_pinCLE = params->pin_cle;
    m_pinCE = params->pin_ce;
    m_pinSE = params->pin_se;
    m_BBMOptionName = params->bbm_option_name;
    m_DieAvailStart = dieAvailStart;
    m_DieDataStart = dieDataStart;
    m_DevAvailSize = devAvailSize;
    m_DieAvailEnd = dieAvailEnd;
    m_DieDataEnd = dieDataEnd;
    m_DataWidth = parms->data_width;
    m_otp_info_p = otp;
    m_die_info_p = dies;
    m_bUse8BitBadBlockMarking = use8BitBBMarking;
    m_VerifyStride = 1;
    try {
        CtorInit();
        CtorCheck();
    } catch (...) {
        ReleaseOwned();
        throw;
    }
}

// Device type 54 is accepted only with its SE pin at PIN_SE. The constructor without a pin record
// does not need this test, as it sets PIN_SE itself.
void StdNand::CtorCheck() {
    if (m_dev_parms_p->dev_type == 54 && m_pinSE != PIN_SE) {
        m_bCtorError = true;
        Raise(ERR_INCOMPATIBLE, __LINE__, __FILE__, "m_pinSE must be A9 on adapter K317");
    }
}

void StdNand::CtorInit() {
    dbgprintf("StdNand CtorInit\n");
    // Adds the pool bit to the type the constructor has stored; storing the type after this line
    // would lose the bit.
    m_algo_type |= ALGO_TYPE_POOL_BIT;

    m_BBMSchemeId = 0;
    m_bFill00InitialBB = false;
    m_pPageFreeStatus = nullptr;
    m_pBlockLastFreeSpaceBgnPage = nullptr;
    m_BBMarkStyle = 0;
    m_BadBlockDetection = 0;
    m_PreProgFlags_p = nullptr;
    m_bNoSafetyIDCheck = false;
    m_ChipECCState = 0xF0;

    const DEVPARMS& dp = *m_dev_parms_p;
    // Finds where the bad-block mark lies in the spare, the most specific source first. With bit
    // 15 set, the low 15 bits of bbmark_spec are the offset, so 0x8005 gives 5. Otherwise 8-bit
    // devices use 5, and 16-bit devices use word 2 with 8-bit marking and word 0 without. The mask
    // 0xFF00 covers the upper byte, which an 8-bit bus does not carry. ReadMarkOptions and the
    // scheme may replace the offset later.
    if (dp.bbmark_spec & 0x8000u) {
        m_BadBlkmarkOffset = dp.bbmark_spec & 0x7FFFu;
        m_DataCompMask = m_DataWidth == 8 ? 0xFF00 : 0;
    } else if (m_DataWidth == 8) {
        m_BadBlkmarkOffset = 5;
        m_DataCompMask = 0xFF00;
    } else if (m_bUse8BitBadBlockMarking) {
        m_BadBlkmarkOffset = 2;
        m_DataCompMask = 0;
    } else {
        m_BadBlkmarkOffset = 0;
        m_DataCompMask = 0;
    }

    m_bResetBeforeProgram = (dp.option_bits2 & 0x1u) != 0;
    m_bResetBeforeRead = (dp.option_bits2 & 0x4u) != 0;
    m_bLegacyNandMode = IsLegacyType(dp.dev_type);

    m_PrimaryBadBlockInfo_p = nullptr;
    m_SecondaryBadBlockInfo_p = nullptr;
    m_ErrBitsPerPageWork = 0;
    m_ErrBitsPerPage = 0;
    // The trailing parentheses zero both arrays, so counts start at 0 and list pointers at null.
    m_MarkBadCount = new int[MAX_SOCKET_NUM]();
    m_MarkBadList = new u32*[MAX_SOCKET_NUM]();

    m_PageWords = m_MainWords + m_SpareWords;
    // Bytes per page, spare included: 1024 main and 32 spare words on a 16-bit bus give 1056 words
    // and 2112 bytes.
    m_PageBytes = m_PageWords * (m_DataWidth / 8u);
    m_pScanSnapshot = nullptr;
    m_bReadRan = false;
    m_uSdelayBusyPoll = 0;
    m_ExtraIDCount = 0;
}

// Releases what the engine owns; every pointer is cleared after its release.
void StdNand::ReleaseOwned() {
    // Memory goes back the way it came: controller and scheme through their own DeleteObj, host
    // buffers through MemFree, arrays and the die record through delete. As the pointers are
    // nulled, a second run finds nothing left to release.
    if (m_nand_api_p) {
        NANDHardwareAPI::DeleteObj(m_nand_api_p);
        m_nand_api_p = nullptr;
    }
    if (m_bb_mgr_p) {
        m_bb_mgr_p->DeleteObj();
        m_bb_mgr_p = nullptr;
    }
    FlashProgAPI* host = Host();
    // Without a host the pointer is only dropped, as nobody is there to take the memory back.
    // Taking the pointer by reference lets one helper serve the byte and the 16-bit buffers and
    // null the member itself.
    auto hostFree = [host](auto*& p) {
        if (p && host) host->MemFree(p);
        p = nullptr;
    };
    hostFree(m_PrimaryBadBlockInfo_p);
    hostFree(m_SecondaryBadBlockInfo_p);
    hostFree(m_PageBuf_p);
    delete[] m_MarkBadList;
    m_MarkBadList = nullptr;
    delete[] m_MarkBadCount;
    m_MarkBadCount = nullptr;
    hostFree(m_pPageFreeStatus);
    hostFree(m_pBlockLastFreeSpaceBgnPage);
    hostFree(m_PreProgFlags_p);
    m_PreProgFlagsSize = 0;
    delete[] m_pScanSnapshot;
    m_pScanSnapshot = nullptr;
    delete m_OwnDieInfo_p;
    // m_die_info_p may point at the engine's own record or at the caller's table. It is cleared
    // only in the first case; the caller's table is not the engine's to release.
    if (m_die_info_p == m_OwnDieInfo_p) m_die_info_p = nullptr;
    m_OwnDieInfo_p = nullptr;
}

StdNand::~StdNand() {
    dbgprintf("StdNand dtor\n");
    ReleaseOwned();
}

namespace {

// Places a StdNand in the object pool; the slot goes back when the
// constructor raises or reports an error it could not raise.
template <class... Args>
StdNand* CreateInPool(Args... args) {
    // Null means that the pool had no slot. No constructor has run then, and CreateObj hands the
    // null on.
    void* mem = LM_Phapi::AlignedBufGet(sizeof(StdNand));
    if (!mem) return nullptr;
    StdNand* engine = nullptr;
    try {
        engine = new (mem) StdNand(args...);
    } catch (...) {
        LM_Phapi::AlignedBufFree(mem);
        throw;
    }
    return engine;
}

}  // namespace

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParams* params,
                            bool use8BitBBMarking) {
    StdNand* e = CreateInPool(parms, pins, sectors, params, use8BitBBMarking);
    // Here the constructor finished, but with an error whose raise returned. An object built by
    // placement new has to be destroyed by an explicit destructor call, which releases its
    // members; only after that may the slot go back to the pool.
    if (e && e->m_bCtorError) {
        e->~StdNand();
        LM_Phapi::AlignedBufFree(e);
        return nullptr;
    }
    return e;
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                            u32 dieAvailStart, u32 dieDataStart, u32 dieAvailEnd, u32 dieDataEnd, u32 devAvailSize,
                            bool use8BitBBMarking) {
    return CreateObj(parms, pins, sectors, params, nullptr, nullptr, dieAvailStart, dieDataStart, dieAvailEnd,
                     dieDataEnd, devAvailSize, use8BitBBMarking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, u32 dieAvailStart, u32 dieDataStart, u32 dieAvailEnd,
                            u32 dieDataEnd, u32 devAvailSize, bool use8BitBBMarking) {
    return CreateObj(parms, pins, sectors, params, otp, nullptr, dieAvailStart, dieDataStart, dieAvailEnd,
                     dieDataEnd, devAvailSize, use8BitBBMarking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, NandDieInfo* dies, u32 dieAvailStart, u32 dieDataStart,
                            u32 dieAvailEnd, u32 dieDataEnd, u32 devAvailSize, bool use8BitBBMarking) {
    StdNand* e = CreateInPool(parms, pins, sectors, params, otp, dies, dieAvailStart, dieDataStart, dieAvailEnd,
                              dieDataEnd, devAvailSize, use8BitBBMarking);
    // Same order as for the record without pins: destroy, then return the slot. The caller sees
    // only the null.
    if (e && e->m_bCtorError) {
        e->~StdNand();
        LM_Phapi::AlignedBufFree(e);
        return nullptr;
    }
    return e;
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E algoType,
                            u64 dieAvailStart, u64 dieDataStart, u64 dieAvailEnd, u64 dieDataEnd,
                            u64 devAvailSize, bool use8BitBBMarking) {
    StdNand* e = CreateInPool(parms, pins, groups, params, otp, dies, parms64, algoType, dieAvailStart,
                              dieDataStart, dieAvailEnd, dieDataEnd, devAvailSize, use8BitBBMarking);
    if (e && e->m_bCtorError) {
        e->~StdNand();
        LM_Phapi::AlignedBufFree(e);
        return nullptr;
    }
    return e;
}

// Goes through the host when there is one and through the free function otherwise, so errors can
// be reported without a host too. Control may come back from either, which is why callers return
// or set a flag after it.
void StdNand::Raise(u32 code, u16 line, const char* file, const char* msg) const {
    if (m_FlashProgApi_p)
        m_FlashProgApi_p->ExcErrorMsg(code, line, file, msg);
    else
        ExcErrorMsg(code, line, file, msg);
}

// Gate for code that is about to use the controller object: on false the caller must stop, since
// m_nand_api_p is null.
bool StdNand::CtlReady() {
    if (m_nand_api_p) return true;
    // Before Initialize nothing may reach the bus; without a host the raise
    // returns and the caller gives up.
    Raise(ERR_GENERAL, __LINE__, __FILE__, "Initialization failed");
    return false;
}

// Host() is not tested here, so this may be called only behind the host check in Initialize.
// Callers use the value only after a true answer.
bool StdNand::OptionGet(const char* name, u32* value) { return Host()->SpecialFeatureGet(name, value); }

void StdNand::LogLine(const char* fmt, ...) {
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    // Text longer than 255 characters is cut, which leaves room for the closing zero.
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    Host()->EventLogPost(text);
}

// ---------------------------------------------------------------------------
// Initialize

void StdNand::Initialize() {
    // The order of the steps matters: the scheme needs the mark options, and the job options need
    // the scheme. A repeated call keeps the info buffers, the controller object and the scheme
    // that already exist, but reads the options again.
    dbgprintf("*******StdNand was built at %s*******************\n", __TIME__);
    FlashProgAPI* host = Host();
    if (!host) {
        ExcErrorMsg(ERR_GENERAL, __LINE__, __FILE__, "Initialize without a host interface");
        return;
    }

    // Each info buffer has one byte per device block. It is made only when absent, so a repeated
    // Initialize does not leak the earlier one; ReleaseOwned gives it back.
    if (!m_PrimaryBadBlockInfo_p) {
        m_PrimaryBadBlockInfo_p = static_cast<u8*>(host->MemAlloc(m_DevBlocks));
        if (!m_PrimaryBadBlockInfo_p) Raise(ERR_GENERAL, __LINE__, __FILE__, "No enough memory m_PrimaryBadBlockInfo_p");
    }
    if (!m_SecondaryBadBlockInfo_p) {
        m_SecondaryBadBlockInfo_p = static_cast<u8*>(host->MemAlloc(m_DevBlocks));
        if (!m_SecondaryBadBlockInfo_p)
            Raise(ERR_GENERAL, __LINE__, __FILE__, "No enough memory m_SecondaryBadBlockInfo_p");
    }

    TLAlgorithm::Initialize();

    // The controller object is made once but set up on every Initialize. A nonzero answer from its
    // set-up counts as failure, just like a missing object.
    if (!m_nand_api_p) m_nand_api_p = NANDHardwareAPI::CreateObj();
    if (!m_nand_api_p || m_nand_api_p->Initialize(host, m_bLegacyNandMode) != 0)
        Raise(ERR_INCOMPATIBLE, __LINE__, __FILE__, "NandAPI initialize failed");

    // Has to come before the scheme is built: the "BB: max allowed" option may change m_BlkBadMax,
    // which is handed to the scheme below.
    ReadMarkOptions();

    const u32 n = (m_dev_parms_p->option_bits2 >> 8) & 0xFu;
    // The delay comes from a 4-bit field n in bits 8 to 11, as 50 * 2^n - 50 microseconds: n = 1
    // gives 50, n = 3 gives 350 and n = 15 gives 1638350. With n = 0 there is no delay.
    m_uSdelayBusyPoll = n == 0 ? 0 : 50u * (1u << n) - 50u;
    dbgprintf("m_uSdelayBusyPoll = #%d(uS)\n", static_cast<int>(m_uSdelayBusyPoll));

    ControllerSetUp();

    BadBlockMgr::GetAllBBSchemes();

    if (!m_bb_mgr_p) {
        BadBlockMgr::BB_SCHEME_PARAMS params{};
        params.dev_blocks = m_DevBlocks;
        params.image_blocks = m_ImageBlocks;
        params.pages_per_blk = m_PagesPerBlk;
        params.blk_bad_max = m_BlkBadMax;
        params.mainarea_sz = m_MainWords;
        params.spare_sz = m_SpareWords;
        params.flashapi_p = host;
        params.data_width = m_DataWidth;
        params.die_avail_start = static_cast<u32>(m_DieAvailStart);
        params.die_data_start = static_cast<u32>(m_DieDataStart);
        params.die_avail_end = static_cast<u32>(m_DieAvailEnd);
        params.die_data_end = static_cast<u32>(m_DieDataEnd);
        params.dev_avail_size = static_cast<u32>(m_DevAvailSize);
        // m_BBMOptionName tells which option selects the scheme. The parameters are a local
        // record, filled from the engine's members as they stand now, with the mark options
        // already applied.
        m_bb_mgr_p = BadBlockMgr::Construct(&params, m_BBMOptionName);
        if (m_bb_mgr_p) {
            const u32 offset = m_bb_mgr_p->GetBadBlockMarkOffset();
            // A nonzero offset from the scheme outranks the "BB: mark position" option read
            // earlier, and only its low byte is taken. Zero leaves the offset alone.
            if (offset != 0) m_BadBlkmarkOffset = offset & 0xFFu;
            // A scheme whose set-up raised (an option missing or refused) goes
            // back to the pool: kept, it would stop every later Initialize of
            // this object with "Initialization failed", the options mended or not.
            try {
                m_bb_mgr_p->Initialize();
                m_bb_mgr_p->NewImageDataNotify();
            } catch (...) {
                m_bb_mgr_p->DeleteObj();
                m_bb_mgr_p = nullptr;
                throw;
            }
            // Set only after both calls came back. When no scheme could be constructed the flag
            // stays false, and the test below raises instead of letting ReadJobOptions work with a
            // null scheme.
            m_bBBMgrReady = true;
        }
    }
    if (!m_bBBMgrReady) {
        Raise(ERR_GENERAL, __LINE__, __FILE__, "Initialization failed");
        return;
    }

    ReadJobOptions();
}

// "BB: max allowed", "BB: mark position" and "BB: mark mask".
void StdNand::ReadMarkOptions() {
    u32 v = 0;
    // A limit equal to or above the block count would leave no block to use, so such a value is
    // ignored and the limit in force stays.
    if (OptionGet("BB: max allowed", &v) && v < m_DevBlocks) m_BlkBadMax = v;

    m_BBMarkCompMask = m_DataCompMask;
    // On 16-bit devices with fewer than 1024 main words per page the two mark options are also
    // written into a table of mark codes, which is edited in place.
    const bool smallPage16 = m_DataWidth == 16 && m_MainWords < 1024;
    u16* table = default_BBmark_16bitsmallpage;
    // An offset outside the spare is ignored. For a small 16-bit page the table is rebuilt around
    // a single mark: position 5 gives 2 in entry 5, 0 in the other entries below 32 and the end
    // code 15 in entry 32.
    if (OptionGet("BB: mark position", &v) && v < m_SpareWords) {
        m_BadBlkmarkOffset = v;
        if (smallPage16) {
            for (u32 i = 0; i < kSpecialMarkEntries - 1; ++i) table[i] = 0;
            table[kSpecialMarkEntries - 1] = kMarkCodeEnd;
            // The table has 32 mark entries before its end code; a position
            // beyond them has no entry to carry the mark.
            if (v < kSpecialMarkEntries - 1) table[v] = 2;
        }
    }
    // Taken only on a 16-bit bus with word-wide marks, and 0xFFFF is ignored. It runs after the
    // position option, so a code 2 just written there is recoded too.
    if (OptionGet("BB: mark mask", &v) && v != 0xFFFFu && m_DataWidth > 8 && !m_bUse8BitBadBlockMarking) {
        m_BBMarkCompMask = static_cast<u16>(v);
        if (smallPage16) {
            int slot = -1;
            if (m_BBMarkCompMask == 0)
                slot = 0;
            else if (m_BBMarkCompMask == 0xFF00)
                slot = 1;
            else if (m_BBMarkCompMask == 0x00FF)
                slot = 2;
            // Slot s turns codes 2, 4 and 6 into 2 + 2s and codes 1, 3 and 5 into 1 + 2s, so mask
            // 0xFF00 (slot 1) gives 4 and 3. Codes 0 and 15 stay as they are. With a mask other
            // than the three above, slot remains -1 and the table is left alone; only
            // m_BBMarkCompMask changes.
            if (slot >= 0) {
                for (u32 i = 0; i < kSpecialMarkEntries; ++i) {
                    const u16 c = table[i];
                    if (c == 2 || c == 4 || c == 6)
                        table[i] = static_cast<u16>(2 + 2 * slot);
                    else if (c == 1 || c == 3 || c == 5)
                        table[i] = static_cast<u16>(1 + 2 * slot);
                }
            }
        }
    }
    dbgprintf("m_BlkBadMax = #%d, m_BadBlkmarkOffset = #%d, m_BBMarkCompMask = 0x%X\n", static_cast<int>(m_BlkBadMax),
              static_cast<int>(m_BadBlkmarkOffset), static_cast<unsigned>(m_BBMarkCompMask));
}

// The options from "Check BB Marker In DataFile" on, in their fixed order,
// with the set-up steps that sit between them.
void StdNand::ReadJobOptions() {
    // Runs once the scheme is ready, because the mark style, the pre-programming count and the
    // streaming decision are asked from it. Flags get their default before their option is asked,
    // so a repeated Initialize does not inherit the last job's choice. Where a raise returns, the
    // method ends there and the settings further down are not read.
    FlashProgAPI* host = Host();
    const DEVPARMS& dp = *m_dev_parms_p;
    u32 v = 0;

    m_bCheckBBMarkInDataFile = true;
    if (OptionGet("Check BB Marker In DataFile", &v) && v == 0) m_bCheckBBMarkInDataFile = false;

    // Cleared first, so a refused value leaves a tolerance of 0 behind.
    m_ErrBitsPerPage = m_ErrBitsPerPageWork = 0;
    if (OptionGet("Error bits allowed in one page", &v)) {
        LogLine("Error bits allowed in one page=%d", static_cast<int>(v));
        if (v > 14) {
            Raise(ERR_GENERAL, __LINE__, __FILE__, "Error bits allowed in one page exceeds maximum of 16");
            return;
        }
        m_ErrBitsPerPage = m_ErrBitsPerPageWork = v;
    }

    m_bForceOTPBlankCheck = false;
    if (OptionGet("Force OTP Blank Check", &v) && v != 0) {
        m_bForceOTPBlankCheck = true;
        dbgprintf("Force OTP Blank Check Enabled \n");
    }

    // The option's own name, whatever name selected the scheme.
    m_BBMSchemeId = 1;
    // Without the option the id stays 1. Id 0 means that no bad-block scheme was selected, and
    // only then does the log announce that a full erase may include bad blocks.
    if (OptionGet(kDefaultSchemeOption, &v)) m_BBMSchemeId = v;
    if (m_BBMSchemeId == 0)
        dbgprintf("Erase Bad Blocks will be allowed in EraseFullDevice as None BBM selected.\n");

    m_bFill00InitialBB = false;
    if (OptionGet("Fill00 to Initial BB", &v) && v != 0) {
        // Job type 1 is the program job. The flag is still false here, so a refusal in another job
        // also leaves the filling off.
        if (host->JobTypeGet() != 1) {
            Raise(ERR_GENERAL, __LINE__, __FILE__, "\"Fill00 to Initial BB\" can only be used in Program Job");
            return;
        }
        m_bFill00InitialBB = true;
        dbgprintf("For intial bad blocks, Fill main area of the pages which exist BB mark to 0x00\n");
    }

    // The data registers of the sockets have consecutive ids from 13 on: DUT 0 has 13, DUT 1 has
    // 14.
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) m_DutDataReg[d] = host->HwRegAddrGet(13u + static_cast<u32>(d));
    m_ReadyBitMask = 0x40;
    // Bit 23 of option_bits1 says that bits 20 to 22 hold the number of the ready bit; a field of
    // 5 gives mask 0x20. Without it the mask stays 0x40, bit 6, the usual ready bit of a NAND
    // status byte.
    if (dp.option_bits1 & (1u << 23)) {
        m_ReadyBitMask = static_cast<u16>(1u << ((dp.option_bits1 >> 20) & 0x7u));
        dbgprintf("Ready Bit status is 0x%X\n", static_cast<unsigned>(m_ReadyBitMask));
    }

    char msg[96];
    const char* name = "Verify After Programming";
    m_bVerifyAfterProgramming = false;
    if (OptionGet(name, &v)) {
        LogLine("%s=%d", name, static_cast<int>(v));
        // Only 0 and 1 are accepted. Another value is reported instead of being read as yes, and
        // the flag keeps its default of false.
        if (v > 1) {
            std::snprintf(msg, sizeof msg, "Unexpected setting for %s", name);
            Raise(ERR_GENERAL, __LINE__, __FILE__, msg);
            return;
        }
        m_bVerifyAfterProgramming = v == 1;
    }

    name = "Verify Level";
    m_VerifyStride = 1;
    if (OptionGet(name, &v)) {
        LogLine("%s=%d", name, static_cast<int>(v));
        // The level is a percentage, turned into a step width: 25 becomes 4, one in four, and 100
        // becomes 1, everything. A level without an entry here is refused, not rounded to the
        // nearest one.
        switch (v) {
            case 10: m_VerifyStride = 10; break;
            case 25: m_VerifyStride = 4; break;
            case 50: m_VerifyStride = 2; break;
            case 100: m_VerifyStride = 1; break;
            default:
                std::snprintf(msg, sizeof msg, "Unexpected setting for %s", name);
                Raise(ERR_GENERAL, __LINE__, __FILE__, msg);
                return;
        }
    }

    // A repeated Initialize makes a new page buffer: give the old one back.
    if (m_PageBuf_p) {
        host->MemFree(m_PageBuf_p);
        m_PageBuf_p = nullptr;
    }
    m_PageBuf_p = static_cast<u8*>(host->MemAlloc(m_PageBytes));
    if (!m_PageBuf_p) {
        Raise(ERR_GENERAL, __LINE__, __FILE__, "No enough memory m_PageBuf_p");
        return;
    }
    // 0xFF is the erased state of NAND, so the buffer starts out as a blank page.
    std::memset(m_PageBuf_p, 0xFF, m_PageBytes);

    m_bSkipFreePages = false;
    if (OptionGet("Skip Free Pages", &v) && v != 0) {
        m_bSkipFreePages = true;
        dbgprintf("Within a block, Free Pages which is filled with all 0xFF will skip programming\n");
    }
    m_bSkipLastFreeSpace = false;
    if (OptionGet("Skip Last Free Space", &v) && v != 0) {
        m_bSkipLastFreeSpace = true;
        dbgprintf(
            "Within a block, The last Free spaces which all pages are filled with all 0xFF will skip "
            "programming\n");
    }
    if (m_bSkipFreePages || m_bSkipLastFreeSpace) {
        // One bit per image page and one 16-bit value per image block: 1024 blocks of 64 pages
        // need 8192 and 2048 bytes. Either skip option alone gets both tables.
        const u32 statusBytes = m_ImageBlocks * m_PagesPerBlk / 8u;
        const u32 lastFreeBytes = 2u * m_ImageBlocks;
        if (!m_pPageFreeStatus) {
            m_pPageFreeStatus = static_cast<u8*>(host->MemAlloc(statusBytes));
            if (!m_pPageFreeStatus) {
                Raise(ERR_GENERAL, __LINE__, __FILE__, "No enough space for m_pPageFreeStatus");
                return;
            }
        }
        if (!m_pBlockLastFreeSpaceBgnPage) {
            m_pBlockLastFreeSpaceBgnPage = static_cast<u16*>(host->MemAlloc(lastFreeBytes));
            if (!m_pBlockLastFreeSpaceBgnPage) {
                Raise(ERR_GENERAL, __LINE__, __FILE__, "No enough space for m_pBlockLastFreeSpaceBgnPage");
                return;
            }
        }
        // Refilled by every Initialize, so that a new job never sees the
        // free pages of the last one.
        std::memset(m_pPageFreeStatus, 0, statusBytes);
        std::memset(m_pBlockLastFreeSpaceBgnPage, 0xFF, lastFreeBytes);
    }

    m_BadBlockDetection = 0;
    m_BBMarkStyle = BadBlockMgr::BBMARK_DEFAULT;
    if (OptionGet("bad block detection", &v)) m_BadBlockDetection = v;
    // With the option at 0 the default mark style stays, whatever the scheme would prefer. A
    // nonzero value asks the scheme, and its answer is stored only when it is one of the three
    // styles listed below.
    if (m_BadBlockDetection != 0) {
        host->EventLogPost(
            "WARNNING! Use BBM specified BB mark style, this should normally only be for RE-PROGRAMMING!\n");
        host->EventLogPost("Please NOT put on programmed chips and blank chips together!\n");
        const int style = m_bb_mgr_p->BB_QueryStyle();
        switch (style) {
            case BadBlockMgr::BBMARK_DEFAULT: host->EventLogPost("BBM Use BBMARK_DEFAULT BB mark style\n"); break;
            case BadBlockMgr::BBMARK_PAGECHECK: host->EventLogPost("BBM Use BBMARK_PAGECHECK BB mark style\n"); break;
            case BadBlockMgr::BBMARK_TABLE: host->EventLogPost("BBM Use BBMARK_TABLE BB mark style\n"); break;
            default: Raise(ERR_GENERAL, __LINE__, __FILE__, "Error: Unknown BB MARK STYLE"); return;
        }
        m_BBMarkStyle = static_cast<u32>(style);
    }

    const u32 dies = NumDies();
    // One die can do without a caller's table: a record over blocks 0 to m_DevBlocks - 1 with the
    // device's id and CE pin takes its place. For several dies the block ranges and pins cannot be
    // derived here, so the job is refused. On a repeated Initialize m_die_info_p is already set
    // and this part is passed over.
    if (!m_die_info_p) {
        if (dies > 1) {
            Raise(ERR_GENERAL, __LINE__, __FILE__, "Error: No die info while die numbers > 1");
            return;
        }
        if (!m_OwnDieInfo_p) m_OwnDieInfo_p = new NandDieInfo{};
        m_OwnDieInfo_p->device_id = dp.device_id;
        m_OwnDieInfo_p->pin_ce = m_pinCE;
        m_OwnDieInfo_p->first_block = 0;
        m_OwnDieInfo_p->last_block = m_DevBlocks - 1;
        m_die_info_p = m_OwnDieInfo_p;
    }

    dbgprintf("bad block detection is #%d\n", static_cast<int>(m_BadBlockDetection));
    dbgprintf("StdNand::Initialize DieNumber = #%d\n", static_cast<int>(dies));
    if (dp.option_bits3 & (1u << 12)) dbgprintf("SUBTRACT_STARTBLK for die block translate = true\n");
    if (dp.option_bits3 & (1u << 2)) dbgprintf("Force Quillon to use std mode\n");
    if (m_PageBytes % 4 != 0)
        dbgprintf("Warnning, pagesize = #%dB not 4bytes aligned!\n", static_cast<int>(m_PageBytes));
    if (m_bb_mgr_p->BBMDisturbBlankCheck())
        dbgprintf(
            "BBMDisturbBlankCheck return true, Please note it might not work properly while multi-die "
            "supportted!\n");

    const u32 preProg = m_bb_mgr_p->GetNumBlocksPreProg();
    if (preProg > 0) {
        // The count may differ from the last one, so the old buffer goes first. Pointer and size
        // are cleared together; a failing MemAlloc then leaves no size without a buffer.
        if (m_PreProgFlags_p) {
            host->MemFree(m_PreProgFlags_p);
            m_PreProgFlags_p = nullptr;
            m_PreProgFlagsSize = 0;
        }
        // A count from the scheme; the flag buffer must not wrap its size.
        if (preProg > 0xFFFFFFFFu - 5) {
            Raise(ERR_GENERAL, __LINE__, __FILE__, "No enough memory m_PreProgFlags_p");
            return;
        }
        m_PreProgFlags_p = static_cast<u8*>(host->MemAlloc(preProg + 5));
        if (!m_PreProgFlags_p) {
            Raise(ERR_GENERAL, __LINE__, __FILE__, "No enough memory m_PreProgFlags_p");
            return;
        }
        m_PreProgFlagsSize = preProg + 5;
        std::memset(m_PreProgFlags_p, 0, m_PreProgFlagsSize);
        dbgprintf("#%d blocks needs to be pre-programmed!\n", static_cast<int>(preProg));
    }

    // Block 5, page 3 is thus reported as 5 * 4096 + 3 = 0x5003; the low 12 bits have room for
    // pages 0 to 4095.
    host->EventLogPost("While an addressed error report, The address is formatted as:\n");
    host->EventLogPost("BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n");

    m_bNoSafetyIDCheck = false;
    if (OptionGet("forcely close safety ID check", &v) && v != 0) {
        m_bNoSafetyIDCheck = true;
        host->EventLogPost(
            "safety ID check(what is designed to make sure the chip is properly working while detect BB) had "
            "been forcely closed, NOT recommend!\n");
    }
    m_bHardwareECC = false;
    // Only the exact value 1 turns this on, unlike the safety option above, which takes any
    // nonzero value.
    if (OptionGet("Hardware ECC", &v) && v == 1) m_bHardwareECC = true;

    // Has to follow the skip options and the scheme set-up, since it depends on both.
    StreamingDecision();
    ReadExtraIDs();
}

// Looks for reasons not to use Zephra. A test that finds one sets bDisable_Zephra and logs it, and
// the later tests still run, so the log can show several reasons. IsSupported then combines the
// flag with what the controller object can do.
void StdNand::StreamingDecision() {
    FlashProgAPI* host = Host();
    u32 v = 0;
    if (m_bSkipFreePages) {
        bDisable_Zephra = true;
        host->EventLogPost("Disable Zephra as Skip Free Pages enabled.\n");
    }
    const u32 blocks = m_bb_mgr_p->NumBlocksProgGet();
    for (u32 blk = 0; blk < blocks; ++blk) {
        // Only blocks selected in the host count, and the host's numbers are moved by
        // m_HostBlockOffset: block 0 here is sector m_HostBlockOffset there. One block that
        // expects on-chip ECC settles the question, so the loop ends there and the message is
        // logged once.
        if (!host->SectorSelectGet(1, static_cast<u32>(blk + m_HostBlockOffset))) continue;
        if (QueryExpOnChipECCState(static_cast<int>(blk)) != 0) {
            bDisable_Zephra = true;
            host->EventLogPost("Disable Zephra as On-Chip ECC enabled.\n");
            break;
        }
    }
    if (NumDies() > 1) {
        bDisable_Zephra = true;
        host->EventLogPost("Disable Zephra as Multi-Dies not supported yet\n");
    }
    if (OptionGet("Disable Zephra", &v) && v != 0) {
        bDisable_Zephra = true;
        host->EventLogPost("Disable Zephra as special feature disabled it\n");
    }
    if (!bDisable_Zephra) {
        host->EventLogPost("WARNNING: Zephra can't fully support checking BB mark within data file\n");
        host->EventLogPost("Zephra can be disabled via speical feature [Disable Zephra]\n");
    }
}

void StdNand::ReadExtraIDs() {
    u32 v = 0;
    m_ExtraIDCount = 0;
    if (!OptionGet("extra ID: check extra IDs", &v)) return;
    // A count outside 1 to 10 becomes 0 instead of being cut to 10, so no extra ID is read and
    // nothing is logged.
    const u32 count = (v >= 1 && v <= 10) ? v : 0;
    m_ExtraIDCount = count;
    char text[256];
    int len = std::snprintf(text, sizeof text, "check #%d extra IDs: ", static_cast<int>(count));
    for (u32 i = 1; i <= count; ++i) {
        char name[48];
        // The ending is "th" for every number, so the first option is "extra ID: 1th ID value".
        // Options are looked up by this text, so correcting the grammar would lose them.
        std::snprintf(name, sizeof name, "extra ID: %dth ID value", static_cast<int>(i));
        // An ID whose option is missing keeps 0xFFFF but still counts in m_ExtraIDCount.
        m_ExtraID[i - 1] = 0xFFFF;
        if (OptionGet(name, &v)) m_ExtraID[i - 1] = static_cast<u16>(v);
        // snprintf answers the length it wanted, which can exceed the buffer. Testing len first
        // keeps the size subtraction from wrapping and the write inside text.
        if (len >= 0 && static_cast<size_t>(len) < sizeof text)
            len += std::snprintf(text + len, sizeof text - static_cast<size_t>(len), "_0x%X",
                                 static_cast<unsigned>(m_ExtraID[i - 1]));
    }
    if (count >= 1) Host()->EventLogPost(text);
}

// A snapshot by value: later changes in the engine do not show in it. The option fields carry the
// job's values only after Initialize.
StdNand::Settings StdNand::SettingsGet() const {
    Settings st{};
    st.blkBadMax = m_BlkBadMax;
    st.badBlkmarkOffset = m_BadBlkmarkOffset;
    st.errBitsPerPage = m_ErrBitsPerPage;
    st.schemeId = m_BBMSchemeId;
    st.badBlockDetection = m_BadBlockDetection;
    st.markStyle = m_BBMarkStyle;
    st.busyPollUs = m_uSdelayBusyPoll;
    st.extraIDCount = m_ExtraIDCount;
    st.bbMarkCompMask = m_BBMarkCompMask;
    st.dataCompMask = m_DataCompMask;
    st.readyBitMask = m_ReadyBitMask;
    // The array is copied whole; only its first extraIDCount entries were set for this job.
    std::memcpy(st.extraID, m_ExtraID, sizeof st.extraID);
    st.verifyStride = m_VerifyStride;
    st.checkBBMarkInDataFile = m_bCheckBBMarkInDataFile;
    st.forceOTPBlankCheck = m_bForceOTPBlankCheck;
    st.fill00InitialBB = m_bFill00InitialBB;
    st.verifyAfterProgramming = m_bVerifyAfterProgramming;
    st.skipFreePages = m_bSkipFreePages;
    st.skipLastFreeSpace = m_bSkipLastFreeSpace;
    st.noSafetyIDCheck = m_bNoSafetyIDCheck;
    st.hardwareECC = m_bHardwareECC;
    st.bbMgrReady = m_bBBMgrReady;
    st.disabledDutMask = m_DisabledDutMask;
    return st;
}

// ---------------------------------------------------------------------------
// Failure reports and view glue

bool StdNand::MisCompare(DEV_OP_E op, u8 dutMask, u32 address, u16 expected) {
    // With a dutMask of 0 nothing is reported, and the result depends on m_DisabledDutMask alone.
    // Otherwise the fail status is set first and the host is told next; its answer decides, 0
    // giving false unless sockets are set aside.
    u8 answer = 0;
    if (dutMask != 0) {
        LM_Phapi::SocketFailStatusSet(op, dutMask, address);
        answer = Host()->DeviceFailReport(op, dutMask, address, expected);
    }
    // Sockets set aside for a while still have to be served.
    if (m_DisabledDutMask != 0) return true;
    return dutMask != 0 && answer != 0;
}

bool StdNand::IsSupported(ALG_SUPPORT_QUERY_E q, void** out) {
    // Cleared for every query, so the caller never reads a stale pointer, not even after a false
    // answer.
    if (out) *out = nullptr;
    if (q == ALG_SUPPORT_BASIC) return true;
    if (q != ALG_SUPPORT_ZEPHRA) return false;
    // The Zephra answer comes from the controller object, which exists only after Initialize;
    // asking earlier raises and gives false.
    if (!m_nand_api_p) {
        Raise(ERR_INCOMPATIBLE, __LINE__, __FILE__, nullptr);
        return false;
    }
    return m_nand_api_p->IsZephraSupported() && !bDisable_Zephra;
}

// No protection is changed: this selects die 0 and answers 0, as do the two protection methods
// that follow.
u32 StdNand::Protect() {
    dbgprintf("StdNand::Protect()\n");
    SwitchToDie(0, nullptr);
    return 0;
}

u32 StdNand::VerifySecProt() {
    SwitchToDie(0, nullptr);
    return 0;
}

u32 StdNand::ReadSecProt() {
    SwitchToDie(0, nullptr);
    return 0;
}

u32 StdNand::Erase() {
    // Declared before the die switch so that its destructor runs after the whole erase, on a
    // normal return as well as when an exception passes through.
    DutsStateGuard restore(*this);
    SwitchToDie(0, nullptr);
    // Bit 0 of option_bits3 forces the erase by scheme even when the scheme does not ask for it. A
    // null scheme falls through to the full erase unless that bit is set.
    if ((m_dev_parms_p->option_bits3 & 0x1u) || (m_bb_mgr_p && m_bb_mgr_p->NeedBBMStyleErase()))
        return EraseUsingBBM();
    return EraseFullDevice();
}

void _FLUSH_CACHE(u32 address, u32 bytes) {
#if defined(__powerpc__) && !defined(__powerpc64__)
    // SPR 287 is the processor version register. Its upper half picks the cache line size, 16
    // bytes for the two values tested and 32 for the rest; a step wider than the real line would
    // leave lines unflushed.
    u32 pvr = 0;
    __asm__ volatile("mfspr %0, 287" : "=r"(pvr));
    const u32 upper = pvr >> 16;
    const u32 line = (upper == 0x50 || upper == 0x20) ? 16u : 32u;
    const u32 end = address + bytes;
    // The start is rounded down so that a partly covered first line is flushed too: address 0x1005
    // with 0x20 bytes and 32-byte lines flushes the lines at 0x1000 and 0x1020. The range must not
    // wrap past the end of the 32-bit address space, or the loop would end at once.
    for (u32 a = address & ~(line - 1); a < end; a += line) __asm__ volatile("dcbf 0, %0" : : "r"(a) : "memory");
    // Waits until the flushes above have completed, so that memory holds the data before the
    // caller goes on.
    __asm__ volatile("sync" : : : "memory");
#else
    (void)address;
    (void)bytes;
#endif
}
