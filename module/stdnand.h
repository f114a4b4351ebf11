// StdNand: the NAND engine, the algorithm object the host drives. It runs
// every job operation on up to four sockets at once through the controller
// access (NANDHardwareAPI) and lays the image out through the selected
// bad-block scheme (BadBlockMgr).
//
// The implementation is split by operation: stdnand.cpp (construction,
// Initialize, options, failure reporting and view glue), stdnand_power.cpp
// (socket selection, addressing, busy waits, reset, power sequence),
// stdnand_id.cpp (ID check), stdnand_scan.cpp (bad-block mark scan and
// hand-over), stdnand_badblk.cpp (writes into bad blocks), stdnand_erase.cpp
// (erase and blank check), stdnand_prog.cpp (program path), stdnand_verify.cpp
// (page compares, verify and read), stdnand_sm.cpp (page state machine),
// stdnand_stream.cpp (mass-storage streaming), stdnand_otp.cpp (OTP area),
// stdnand_paths.cpp (the pieces those paths share).
#pragma once

#include "BadBlockMgr.h"
#include "include/FlashAlg64.h"
#include "include/Types.h"

class NANDHardwareAPI;
struct NAND_API_PARMS;

// Writes back and invalidates every data-cache line that covers
// [address, address + bytes), for device sources whose code or data the
// controller reads behind the cache. Nothing to do where the bus is
// coherent with the processor's memory (the simulated programmer).
void _FLUSH_CACHE(u32 address, u32 bytes);

// Commands of the NAND bus protocol.
enum : u8 {
    READ_MAIN_ARRAY = 0x00,
    READ_CONFIRM = 0x30,
    READ_SPARE_AREA = 0x50,
    READ_STATUS = 0x70,
    PROGRAM_SETUP = 0x80,
    PROGRAM_CONFIRM = 0x10,
    ERASE_SETUP = 0x60,
    ERASE_CONFIRM = 0xD0,
    READ_ID = 0x90,
    RESET_CHIP = 0xFF,
};

class StdNand : public FlashAlg64 {
public:
    typedef BadBlockMgr::DATA_MODE_E DATA_MODE_E;

    // ---- construction (one form per device-record generation) ----
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParams* params, bool use8BitBBMarking);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params, u32 dieAvailStart,
            u32 dieDataStart, u32 dieAvailEnd, u32 dieDataEnd, u32 devAvailSize, bool use8BitBBMarking);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params, NAND_OTP_Info* otp,
            u32 dieAvailStart, u32 dieDataStart, u32 dieAvailEnd, u32 dieDataEnd, u32 devAvailSize,
            bool use8BitBBMarking);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params, NAND_OTP_Info* otp,
            NandDieInfo* dies, u32 dieAvailStart, u32 dieDataStart, u32 dieAvailEnd, u32 dieDataEnd,
            u32 devAvailSize, bool use8BitBBMarking);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* params, NAND_OTP_Info* otp,
            NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E algoType, u64 dieAvailStart, u64 dieDataStart,
            u64 dieAvailEnd, u64 dieDataEnd, u64 devAvailSize, bool use8BitBBMarking);

    // Create the engine in the object pool (null when the pool gave none).
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParams* params,
                              bool use8BitBBMarking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                              u32 dieAvailStart, u32 dieDataStart, u32 dieAvailEnd, u32 dieDataEnd,
                              u32 devAvailSize, bool use8BitBBMarking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                              NAND_OTP_Info* otp, u32 dieAvailStart, u32 dieDataStart, u32 dieAvailEnd,
                              u32 dieDataEnd, u32 devAvailSize, bool use8BitBBMarking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                              NAND_OTP_Info* otp, NandDieInfo* dies, u32 dieAvailStart, u32 dieDataStart,
                              u32 dieAvailEnd, u32 dieDataEnd, u32 devAvailSize, bool use8BitBBMarking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* params,
                              NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E algoType,
                              u64 dieAvailStart, u64 dieDataStart, u64 dieAvailEnd, u64 dieDataEnd,
                              u64 devAvailSize, bool use8BitBBMarking);

    static void* operator new(std::size_t, void* p) { return p; }
    static void operator delete(void*, void*) {}
    static void operator delete(void*) {}

    using FlashAlg64::EraseBlock;
    using FlashAlg64::Program;
    using FlashAlg64::Read;
    using FlashAlg64::Verify;

    // ---- root view ----
    void Initialize() override;
    u32 AlgoTypeGet() override { return m_algo_type & 0xFFFFu; }
    void PowerUp() override;
    void PowerDown() override;
    bool IDCheck() override;
    u32 BlankCheck() override;
    u32 Erase() override;
    u32 Protect() override;

    // ---- image-paging view ----
    ~StdNand() override;
    u32 Program(ImagePageInfo& info) override;
    u32 Verify(ImagePageInfo& info) override;
    u32 VerifySecProt() override;
    u32 Read(ImagePageInfo& info) override;
    bool IsSupported(ALG_SUPPORT_QUERY_E q, void** out) override;
    u32 ReadSecProt() override;
    // The engine's own virtual operations, in slot order.
    virtual void SetUpPrePowerUp();
    virtual void SetUpPostPowerUp();
    virtual u32 ProgStatusCheck();
    virtual u32 GetProgResult(u32 blk, u32 dieBlk[4], u32 page);
    virtual u32 EraseBlock(u32 blk, u32 dieBlk[4], u32 phys[4]);
    virtual u32 ProgramBlock_Std(ImagePageInfo& info, u32 blk, u32 dieBlk[4]);
    virtual u32 ProgramBlock_SM(ImagePageInfo& info, u32 blk, u32 dieBlk[4]);
    virtual u32 VerifyBlock_Std(ImagePageInfo& info, u32 blk, u32 dieBlk[4]);
    virtual u32 VerifyBlock_SM(ImagePageInfo& info, u32 blk, u32 dieBlk[4]);
    virtual u32 PreProgVeriBlocks();
    virtual void PreProgVeriBlocksFlagRestore();
    virtual u32 BlankCheckOTP();
    virtual u32 ProgramOTP(ImagePageInfo& window);
    virtual u32 VerifyOTP(ImagePageInfo& window);
    virtual u32 ReadOTP(ImagePageInfo& window);
    virtual u32 BlockNumTranslate(u32 blk, u32 phys[4], u32 dieBlk[4], u32 dieIdx[4]);
    virtual bool MisCompare(DEV_OP_E op, u8 dutMask, u32 address, u16 expected);
    virtual bool CheckDieExist(u32 die, u32 dieIdx[4]);
    virtual bool SwitchToDie(u32 die, u32 dieIdx[4]);
    virtual int GetBBMarkPages(int blk);
    virtual int GetRealBBMarkPage(int blk, int j);

    // ---- socket selection, addressing, reset, power (stdnand_power.cpp) ----
    static u32 GetSocketEnumFromWord(u16 n) { return n <= 4 ? n : 0; }
    bool SetDutsState(u32 dutMask);
    void DisableAllDutsExcept(int dut, bool flags[4]);
    void EnableDutsExcept(int dut, bool flags[4]);
    static u32 DeviceAddrCompute(u32 blk, u32 page) { return (blk << 12) | page; }
    bool BlkAddSet(u8 cmd, bool confirm, u32 blk, u32 dieBlk[4], u32 page, u32 polls, bool rowOnly);
    bool BlkAddSet(u8 cmd, bool confirm, u32 blk, u32 page, u32 polls, bool rowOnly);
    bool BusyWait(int polls, DEV_OP_E op, u32 address, bool report);
    bool ResetDie();
    bool ResetDevice();
    void InitAPIParams(NAND_API_PARMS* p);
    // Bus-cycle helpers shared by every operation.
    void ChipEnable(u32 level);
    void SendCmd(u8 cmd);
    // Address cycles as given (bytes[c][d]: cycle c, DUT index d).
    void SendAddrCycles(const u8 bytes[][4], u32 cycles);
    // Expected value and compare mask (set bits not compared) of the next
    // gang reads.
    void CompareSet(u16 value, u16 mask);
    // Dies of the device record (bits 8-11 of option_bits3, plus 1).
    u32 NumDies() const;
    u32 AddrCyclesForStyle() const;  // 3, 4 or 5; 0 for an invalid style

    // Puts back, when it goes out of scope, every socket SetDutsState took
    // out, so that a raise that unwinds through a die or socket loop leaves
    // the host's active set as the operation found it. Sockets the host
    // failed stay out.
    class DutsStateGuard {
    public:
        explicit DutsStateGuard(StdNand& engine) : m_engine(engine) {}
        ~DutsStateGuard();
        DutsStateGuard(const DutsStateGuard&) = delete;
        DutsStateGuard& operator=(const DutsStateGuard&) = delete;

    private:
        StdNand& m_engine;
    };

    // One-socket scope: DisableAllDutsExcept(dut) on entry; on exit, also
    // when a raise unwinds, the sockets it took out come back (the
    // restoring loop, EnableDutsExcept).
    class SoloDutScope {
    public:
        SoloDutScope(StdNand& engine, int dut);
        ~SoloDutScope();
        SoloDutScope(const SoloDutScope&) = delete;
        SoloDutScope& operator=(const SoloDutScope&) = delete;

    private:
        StdNand& m_engine;
        int m_dut;
        bool m_flags[4];
    };

    // ---- ID check (stdnand_id.cpp) ----
    bool IDCheckLoop(int count);
    // The shared ID read: maker code, then device code while the maker code
    // matched everywhere. Answers the mismatch mask; *expected gets the value
    // last compared.
    u16 IDReadSequence(u16* expected);
    // Its two halves: the ID command with its address cycle (the unread
    // command first when option_bits3 bit 1 asks), and the compares of the
    // maker and device codes.
    void IDCommandSend();
    u16 IDCodesCompare(u16* expected);
    // Compares the next ID byte of every active chip: the mismatch mask.
    u16 IDByteCompare(u16 expected);

    // ---- bad-block scan and hand-over (stdnand_scan.cpp) ----
    bool BadBlockMemUpdate(u8* info);
    u16 SpecialBBmarkCompare(u16* table);
    void CheckImageBadBlkmark(u32 words, u8* data[4], DATA_MODE_E mode, u32 blk, u32 page, u16* table);
    void HandOverBadBlocks();
    void PowerDownConsistencyCheck();
    // Blocks first..last of a die, clipped to the chip; false when the die
    // has none on it.
    bool DieBlockRange(u32 die, u32& first, u32& last) const;
    // Read command and address of one page from column 0, in the large- or
    // small-page form; true when it failed (no socket left). style names the
    // caller in the debug line: 0 blank check, 1 page check, 2 table.
    bool PageReadForCompare(u32 blk, u32 dieBlk[4], u32 page, int style);
    // The scan's pieces: the ID re-check before a block (true = no socket
    // left), the two scheme styles, and the engine's own mark scan (0 done,
    // 1 done but a socket timed out, 2 stopped: no socket left or a reset
    // failed).
    bool ScanIdRecheck(u32 blk, u32* hits);
    void ScanTablePages();
    void ScanPageCheck();
    int ScanMarks(u8* info, u32 jp8);

    // Host memory (MemAlloc) that goes back when the scope ends, also when a
    // raise unwinds through it. get() is null when the host had none (or for
    // 0 bytes, which asks the host for nothing).
    class HostBuffer {
    public:
        HostBuffer(FlashProgAPI* host, u32 bytes)
            : m_host(host), m_p(bytes ? static_cast<u8*>(host->MemAlloc(bytes)) : nullptr) {}
        ~HostBuffer() {
            if (m_p) m_host->MemFree(m_p);
        }
        HostBuffer(const HostBuffer&) = delete;
        HostBuffer& operator=(const HostBuffer&) = delete;
        u8* get() const { return m_p; }

    private:
        FlashProgAPI* m_host;
        u8* m_p;
    };

    // ---- writes into bad blocks (stdnand_badblk.cpp) ----
    u32 PageProgramDut(int dut, u32 blk, u32 dieBlk[4], int page, u8* data, u32 words);
    void WriteNewBadBlocks();
    void FillBadBlock();
    void MarkBadBlock();
    void AddNewBadBlocksToTable(u8* info);
    bool IsBlockBad(u32 dut, u32 blk);
    u8 CheckDutlife(DATA_MODE_E mode, u8* data[4]);

    // ---- erase and blank check (stdnand_erase.cpp) ----
    u32 EraseFullDevice();
    u32 EraseUsingBBM();
    u32 BlankCheck_Std();

    // ---- page compares, verify and read (stdnand_verify.cpp) ----
    u32 PageVerifyGang(u32 blk, u32 page, u8* buf, u32 n);
    u32 PageVerifySet(u32 blk, u32 page, u8* bufs[4], u32 n);
    u16 ProcessVerifyBitFail(u32 blk, u32 page, u16 mask, int* counts);
    u32 Verify_Std(ImagePageInfo& info);
    void GetDutsValue(u16 out[4]);

    // ---- program path (stdnand_prog.cpp) ----
    u32 Program_Std(ImagePageInfo& info);
    u32 ProgramFirstCallDuties();
    u32 CheckBlockFreePages(ImagePageInfo& info, u32 blk);
    bool SkipPageAsFree(u32 blk, u32 page);
    u32 CheckPageFree(u8* data, u32 blk, u32 page, u16 words);
    void PageProgramGang(u8* data, u32 words);
    void PageProgramSet(u8* data[4], u32 words);
    void SetChipECC(u8 mask) { m_ChipECCState = mask; }
    u8 QueryExpOnChipECCState(int blk);
    // Helpers of the program, verify and read loops.
    bool StepByStepPath() const;
    // The window's end block (no wrap), clipped to bound.
    static u32 WindowEnd(const ImagePageInfo& info, u32 bound);
    // The DUTs (active or not) whose physical block has no place on the
    // chip: all ones, past the chip's blocks, or in no die's block range.
    u32 OffChipDuts(const u32 phys[4]) const;
    // Fails every active socket whose physical block lies outside the chip
    // and points its die block at 0; false when no socket is left.
    bool ScreenPhysBlocks(u32 blk, const u32 phys[4], u32 dieBlk[4], DEV_OP_E op);
    // A scheme's page size, refused (32) beyond one page of the chip.
    u32 PageWordsChecked(u32 words) const;
    // Read command and address of one page; false when it could not be
    // addressed (the sockets that did not get ready are failed).
    bool ReadSetup(u32 blk, u32 dieBlk[4], u32 page, bool maskIrq);
    void EventLogf(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
    // Element k of a page buffer: a byte, or a 16-bit word high byte first.
    static u16 BusElement(const u8* buf, u32 k, bool wide) {
        return wide ? static_cast<u16>((buf[2 * k] << 8) | buf[2 * k + 1]) : buf[k];
    }
    // The fixed short wait between bus steps (not a timer).
    static void BusyLoop(u32 steps);
    // The page state machine reports a socket that failed in both nibbles
    // (bits 0-3 and, for a time-out, 4-7); the host takes sockets as bits 0-3.
    static u8 SmSockets(u32 r) { return static_cast<u8>((r | (r >> 4)) & 0xF); }
    // A program or erase passed: ready, not write-protected, fail bit clear;
    // the compare mask leaves every other status bit out.
    u16 StatusPassValue() const { return static_cast<u16>(m_ReadyBitMask | kStatusNotProtected); }
    u16 StatusCompareMask() const {
        return static_cast<u16>(~(m_ReadyBitMask | kStatusNotProtected | kStatusFail));
    }
    static constexpr u8 kStatusNotProtected = 0x80;
    static constexpr u8 kStatusFail = 0x01;

    // ---- page state machine (stdnand_sm.cpp) ----
    u32 Program_SM(ImagePageInfo& info);
    u32 Verify_SM(ImagePageInfo& info);
    u32 BlankCheck_SM();
    void GenerateDevAddr(u32 dieBlk[4], u32 page, u32 addr[5]);

    // ---- mass-storage streaming (stdnand_stream.cpp) ----
    u32 PV_Zephra(ImagePageInfo& info, DEV_OP_E op);
    u32 Zephra_Seek(u64 position, int& fill, int& need, int& sectors, u32& start);
    void CreatePseudoImagePageInfo(ImagePageInfo& info, int blk, int page);
    void DestroyPseudoImagePageInfo(ImagePageInfo& info);

    // Read access for tests and tools.
    BadBlockMgr* Scheme() const { return m_bb_mgr_p; }
    NANDHardwareAPI* Controller() const { return m_nand_api_p; }
    const u8* PrimaryBadBlockInfo() const { return m_PrimaryBadBlockInfo_p; }
    const u8* SecondaryBadBlockInfo() const { return m_SecondaryBadBlockInfo_p; }
    u32 DevBlocks() const { return m_DevBlocks; }
    // What Initialize made of the job's options and the device record.
    struct Settings {
        u32 blkBadMax, badBlkmarkOffset, errBitsPerPage, schemeId, badBlockDetection, markStyle, busyPollUs;
        u32 extraIDCount;
        u16 bbMarkCompMask, dataCompMask, readyBitMask;
        u16 extraID[10];
        u8 verifyStride;
        bool checkBBMarkInDataFile, forceOTPBlankCheck, fill00InitialBB, verifyAfterProgramming, skipFreePages,
            skipLastFreeSpace, noSafetyIDCheck, hardwareECC, bbMgrReady;
        u32 disabledDutMask;
    };
    Settings SettingsGet() const;

    // Streaming stays off for the module's life once any Initialize turned it off.
    static bool bDisable_Zephra;
    static u16 default_BBmark_16bitsmallpage[33];

protected:
    void CtorInit();
    FlashProgAPI* Host() const { return m_FlashProgApi_p; }
    // Raise through the host (code, this source's line and file, message).
    void Raise(u32 code, u16 line, const char* file, const char* msg) const;

    // Members in declaration order.
    BadBlockMgr* m_bb_mgr_p{};
    NANDHardwareAPI* m_nand_api_p{};
    u32 m_AleStyle{};
    u32 m_DevBlocks{};
    u32 m_ImageBlocks{};
    u32 m_BlkBadMax{};
    u64 m_DieAvailStart{};
    u64 m_DieDataStart{};
    u64 m_DevAvailSize{};
    u64 m_DieAvailEnd{};
    u64 m_DieDataEnd{};
    u64 m_HostBlockOffset{};
    u64 m_StreamLastPos{};
    NAND_OTP_Info* m_otp_info_p{};
    u32 m_PagesPerBlk{};
    u32 m_MainWords{};
    u32 m_SpareWords{};
    u32 m_PageWords{};
    u32 m_PageBytes{};
    u32 m_read_timeout{};
    u32 m_reset_timeout{};
    u32 m_WaitStates{};
    u32 m_ErrBitsPerPageWork{};
    u32 m_ErrBitsPerPage{};
    u32 m_ErrBitsLeftInBlock[4]{};
    u32 m_pinCE{};
    u32 m_pinWE{};
    u32 m_pinOE{};
    u32 m_pinALE{};
    u32 m_pinCLE{};
    u32 m_pinSE{};
    const char* m_BBMOptionName{};
    u16 m_DataCompMask{};
    u16 m_ReadyBitMask{};
    u8 m_DataWidth{};
    u32 m_BadBlkmarkOffset{};
    u16 m_BBMarkCompMask{};
    u8 m_VerifyStride{};
    bool m_bUse8BitBadBlockMarking{};
    bool m_bLegacyNandMode{};
    bool m_bCheckBBMarkInDataFile{};
    bool m_bBBMgrReady{};
    bool m_bVerifyAfterProgramming{};
    bool m_bResetBeforeProgram{};
    bool m_bResetBeforeRead{};
    bool m_bForceOTPBlankCheck{};
    bool m_bReadRan{};
    bool m_bImageMarksChecked{};
    u8* m_PrimaryBadBlockInfo_p{};
    u8* m_SecondaryBadBlockInfo_p{};
    u32 m_DutDataReg[4]{};
    u32 m_MarkBadResult{};
    int* m_MarkBadCount{};    // 4 entries, heap
    u32** m_MarkBadList{};    // 4 list pointers, heap; the lists are the scheme's
    u8* m_PageBuf_p{};
    int m_MarkPageCount{};
    u8* m_pScanSnapshot{};
    u32 m_DisabledDutMask{};
    NandDieInfo* m_die_info_p{};
    u8 m_FirstCallFlags{};
    u32 m_BBMSchemeId{};
    bool m_bFill00InitialBB{};
    u8* m_pPageFreeStatus{};
    u16* m_pBlockLastFreeSpaceBgnPage{};
    bool m_bSkipFreePages{};
    bool m_bSkipLastFreeSpace{};
    u32 m_uSdelayBusyPoll{};
    u32 m_BBMarkStyle{};
    u32 m_BadBlockDetection{};
    u8* m_PreProgFlags_p{};
    u8 m_ChipECCState{};
    bool m_bHardwareECC{};
    bool m_bNoSafetyIDCheck{};
    u32 m_ExtraIDCount{};
    u16 m_ExtraID[10]{};

    // Not among the original members: the one-die record Initialize makes
    // when the device definition gives none (released with the engine), and
    // a construction error that a raise without a host could not stop
    // (CreateObj then gives the object back and answers null).
    NandDieInfo* m_OwnDieInfo_p{};
    // Bytes behind m_PreProgFlags_p.
    u32 m_PreProgFlagsSize{};
    bool m_bCtorError{};

private:
    void SetUpFromRecord(DEVPARMS* parms, StdNandParamsPins* params, NAND_OTP_Info* otp, NandDieInfo* dies,
                         u64 dieAvailStart, u64 dieDataStart, u64 dieAvailEnd, u64 dieDataEnd, u64 devAvailSize,
                         bool use8BitBBMarking);
    template <class Record>
    void CopyCommonWords(const Record& r);
    void CtorCheck();
    void ReleaseOwned();
    // The accelerator's page parameters (when it is there) and the pins.
    void ControllerSetUp();
    void ReadMarkOptions();
    void ReadJobOptions();
    void StreamingDecision();
    void ReadExtraIDs();
    bool OptionGet(const char* name, u32* value);
    void LogLine(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    bool CtlReady();

    // ---- shared by the program, verify, blank-check and streaming paths (stdnand_paths.cpp) ----
    typedef u32 (StdNand::*BlockFn)(ImagePageInfo& info, u32 blk, u32 dieBlk[4]);
    // What a block pass does to the state machine's switch masks around the
    // screening of a block: nothing, reset them, or reset and set them again.
    enum class SmSwitch { None, Reset, ResetAndSet };
    // The window's selected blocks up to end through block on every die:
    // ALG_OK, ALG_ABORTED, or failCode for a block outside the chip on every
    // socket left or a block that failed.
    u32 BlockPass(ImagePageInfo& info, u32 end, DEV_OP_E op, u32 failCode, BlockFn block, SmSwitch sw);
    // The block bound of a pass: the read bound for the host's stand-alone
    // verify, the program bound otherwise; *curOp (when given) gets the
    // host's current operation (0 when it names none).
    u32 PassBlockBound(u32* curOp);
    // Device pages per block the verify and blank-check paths visit.
    u32 StridePages() const;
    // The scheme's data of a page: the sockets that take it (bits 0-3; 0 for
    // none), with its mode and buffers.
    u32 PageSockets(u32 blk, u32 page, ImagePageInfo& info, DATA_MODE_E& mode, u8* data[4]);
    // The same after the page's size (words) to program or compare.
    u32 PageSetUp(u32 blk, u32 page, ImagePageInfo& info, u32& words, DATA_MODE_E& mode, u8* data[4]);
    // Checks the image's bad-block marks when page is one of the block's
    // mark pages.
    void CheckImageMarksOfPage(u32 words, u8* data[4], DATA_MODE_E mode, u32 blk, u32 page);
    // A per-socket page through the ports up to its confirm; false when it
    // could not be addressed.
    bool PortPageProgramStart(u32 blk, u32 dieBlk[4], u32 page, u8* data[4], u32 words);
    // Reads the program status through the ports: the sockets that did not
    // pass (bits 0-3; 0 for none).
    u8 PageStatusFails();
    // The state machine's address set and, for a gang page, its page buffer.
    void SmPageLoad(u32 dieBlk[4], u32 page, bool second, DATA_MODE_E mode, u8* data[4], u32 words);
    // The bit-error allowances of a block: per page and, per socket, in all.
    void BlockAllowanceSet(int blk);
    // A one-block window over buf's bytes; false when the host gave none.
    static bool OneBlockWindow(const HostBuffer& buf, u32 bytes, ImagePageInfo& window);
    // The room a filtered blank check gives the scheme, and its window over
    // buf; false when the host had no memory (raised at the caller's line
    // and file).
    u32 BlankCheckWindowBytes() const { return 2 * m_PageBytes; }
    bool BlankCheckWindow(const HostBuffer& buf, ImagePageInfo& window, u16 line, const char* file);
    // The sockets a filtered blank check serves for a block (those left
    // out set aside); 0 when none is.
    u32 BlankCheckSockets(u32 blk, ImagePageInfo& window, u64 blockBytes);
};
