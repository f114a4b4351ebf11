// The programmer host: our implementation of the host interface for one job.
// Tests and the job runner set the job up (options, image, sockets, work
// space, abort), call the algorithm through Call(), and read back what the
// module did (event log, fail reports, socket states, trace, memory).
//
// Socket numbers are the host's (1..4 = 5 - DUT number); DUT masks have bit
// d for DUT d+1. Failed sockets leave the controller's active-socket mask.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FlashAlg.h"
#include "ProgAPI.h"

namespace plat {

// One DeviceFailReport call.
struct FailReport {
    std::uint32_t op;
    std::uint8_t dutMask;
    std::uint32_t address;
    std::uint32_t value;
};

// What the host drives on the socket hardware besides the controller's
// registers: supplies, pins, socket power. The simulated programmer
// implements it; without one the host only records these in its trace.
class HostBoardLink {
public:
    virtual ~HostBoardLink() = default;
    // which: 'A', 'B' or 'C'; level 0 = off.
    virtual void SupplySet(char which, std::uint16_t level) = 0;
    virtual void PinLevelSet(std::uint32_t pin, std::uint32_t level) = 0;
    virtual void PinModeSet(std::uint32_t pin, std::uint32_t mode, std::uint32_t idleLevel) = 0;
    virtual void SocketPowerEnable(bool on) = 0;
    virtual void NandPinsRegister(std::uint32_t we, std::uint32_t oe, std::uint32_t ale, std::uint32_t cle) = 0;
    // The mass-storage stream now stands at position of an image of bytes
    // bytes (a query or a seek of StreamCtl): the programmer's loader
    // pre-loads from there. Boards without a loader ignore it.
    virtual void StreamPositioned(std::uint64_t position, const std::uint8_t* image, std::uint64_t bytes) {
        (void)position;
        (void)image;
        (void)bytes;
    }
};

// The outcome of one call into the algorithm.
struct CallResult {
    std::string operation;   // name given to Call()
    bool raised = false;     // the call ended with a raise
    std::uint32_t result = 0;
    std::uint32_t code = 0;  // raise code when raised
    std::string text;        // "error <code> at <file> line <line>: <message>" when raised
};

class Host : public FlashProgAPI {
public:
    static constexpr std::uint32_t kPageStride = 2112;  // image bytes per page

    Host();
    ~Host() override;

    // ---- job set-up ----
    // Options ("special features"): a number, or a text (whose number, when it
    // parses as one, is what SpecialFeatureGet answers).
    void SetOption(const std::string& name, std::uint32_t value);
    void SetOptionText(const std::string& name, const std::string& text);
    void RemoveOption(const std::string& name);
    // Names the module asked for, present or not, in first-asked order.
    const std::vector<std::string>& OptionsAsked() const { return m_options_asked; }
    // Names set by the job that the module never asked for.
    std::vector<std::string> OptionsNeverRead() const;

    // The image, 2,112 bytes per page. A programmer's image buffer is the
    // whole device image: the logical blocks the device record says a job
    // covers (SetImageBlocks; the sector count's by default) at the image
    // geometry. A shorter file is the start of it and the rest
    // is blank (0xFF); a longer one is kept whole. The host keeps one copy:
    // the file's vector itself, grown in place.
    void SetImage(std::vector<std::uint8_t> image);
    const std::vector<std::uint8_t>& Image() const { return m_image; }
    // The image exactly as given, not padded: a window cut short, for the
    // module's own checks of data missing at the image's end.
    void SetImageAsGiven(std::vector<std::uint8_t> image);
    // Hands the whole image over and leaves the host without one (a later
    // SetImage of it gives it back as it was).
    std::vector<std::uint8_t> TakeImage();

    void SetJobType(std::uint32_t type) { m_job_type = type; }       // 1 = program job
    void SetCurOperation(std::uint32_t op) { m_cur_op[0] = op; }     // 3, 10, 13, ...
    void SetJobParam(std::uint32_t id, std::uint32_t value) { m_job_params[id] = value; }
    void SetJobParamStr(std::uint32_t id, const std::string& text) { m_job_param_strs[id] = text; }
    // Sockets present in the job (DUT mask); they start active (state 1).
    void SetSocketsPresent(std::uint8_t dutMask);
    std::uint8_t SocketsPresent() const { return m_present; }
    void SetWorkSpaceSize(std::uint32_t bytes);
    // SysEvtChk reports an abort from the n-th poll on (0 = never), or at once.
    void AbortAfterPolls(std::uint64_t n) { m_abort_after = n; }
    void RequestAbort() { m_abort_now = true; }
    std::uint64_t AbortPolls() const { return m_polls; }
    // Pins the host reports as assigned (PinAssignedChk); all are by default.
    void SetPinAssigned(std::uint32_t pin, bool assigned);
    // Sector selection: every sector of both lists starts selected.
    void SetSectorSelected(std::uint32_t list, std::uint32_t sector, bool selected);
    bool SectorSelected(std::uint32_t list, std::uint32_t sector) const;
    std::uint32_t SectorSelectUpdates() const { return m_select_updates; }
    // Live lines of the event log (the job runner prints them as they come).
    void SetEventSink(std::function<void(const std::string&)> sink) { m_event_sink = std::move(sink); }
    // The socket hardware the host drives (not owned; null = none).
    void SetBoardLink(HostBoardLink* link) { m_link = link; }
    // Geometry of the image window: pages per block and the page stride.
    // Both this and the sector count size the whole image (see SetImage).
    void SetImageGeometry(std::uint32_t pagesPerBlock, std::uint32_t pageStride);
    // Sectors (blocks) of both selection lists, all selected.
    void SetSectorCount(std::uint32_t sectors);
    std::uint32_t SectorCount() const { return m_sectors; }
    // The device record's logical blocks of a job (its image_blocks); 0:
    // as many as sectors.
    void SetImageBlocks(std::uint32_t blocks);
    // Bytes of the whole image.
    std::uint64_t WholeImageBytes() const;
    // Mass-storage stream position (StreamCtl), and the positions reported
    // by command 2, in order.
    std::uint64_t StreamPosition() const { return m_stream_pos; }
    const std::vector<std::uint64_t>& StreamReports() const { return m_stream_reports; }
    std::uint32_t StreamSeeks() const { return m_stream_seeks; }
    // Host delays requested so far, in microseconds (no real time passes).
    std::uint64_t DelayedMicroseconds() const { return m_delay_us; }

    // ---- running the algorithm ----
    // Runs fn at the host's call boundary: a raise (or a bus fault) ends the
    // call and is recorded as its result text.
    CallResult Call(const std::string& operation, const std::function<std::uint32_t()>& fn);
    const std::vector<CallResult>& Calls() const { return m_calls; }
    // An image window over logical blocks [begBlock, begBlock + numBlocks)
    // of the image (clipped to the image), with the given data source.
    ImagePageInfo MakeWindow(std::uint32_t begBlock, std::uint32_t numBlocks, std::uint32_t dataSource = 0);

    // ---- observation ----
    const std::vector<std::string>& EventLog() const { return m_event_log; }
    const std::vector<FailReport>& FailReports() const { return m_fail_reports; }
    // Failed DUTs (mask) and, per DUT index, the first failure.
    std::uint8_t FailedDuts() const { return m_failed; }
    const FailReport* FirstFailure(int dutIndex) const;
    std::uint32_t SocketState(std::uint32_t socket) const;
    // Supplies, pins, pin modes, power, delays, hardware mode, scan brackets,
    // read phases, in call order ("SupplyASet 330 1", "PinLevelSet 12 0", ...).
    const std::vector<std::string>& Trace() const { return m_trace; }
    void ClearTrace() { m_trace.clear(); }
    // Host memory still allocated, and the bytes.
    std::size_t LiveAllocations() const { return m_allocs.size(); }
    std::size_t LiveAllocationBytes() const;
    // Misuse the host noticed (unknown MemFree, bad socket or sector
    // numbers, unknown register ids) and, from EndJob(), memory left behind.
    const std::vector<std::string>& Problems() const { return m_problems; }
    // Closes the job: reports host memory still allocated as a problem.
    void EndJob();

    // ---- FlashProgAPI ----
    void SupplyASet(u16 level, bool flag) override;
    void SupplyBSet(u16 level, bool flag) override;
    void SupplyCSet(u16 level, bool flag) override;
    void PinLevelSet(u32 pin, u32 level, u32 reserved1, u32 reserved2) override;
    u32 SysEvtChk() override;
    void PinModeSet(u32 pin, u32 mode, u32 idleLevel) override;
    void DelayUs(u32 count) override;
    void DelayMs(u32 count) override;
    u32 SktBaseAddrGet() override;
    u32 GangSktBaseAddrGet() override;
    u32 CompareAddrGet() override;
    u32 CompareMaskAddrGet() override;
    const char* JobParamStrGet(u32 id) override;
    u32 JobParamGet(u32 id) override;
    u32 SingleSktBaseAddrGet() override;
    void NandPinsRegister(u32 count, u32 we, u32 oe, u32 ale, u32 cle) override;
    u8 DeviceFailReport(u32 op, u8 dutMask, u32 address, u32 value) override;
    bool SectorSelectGet(u32 list, u32 sector) override;
    void SectorSelectSet(u32 list, u32 sector, bool flag) override;
    void HwModeSet(u32 value) override;
    void* MemAlloc(u32 bytes) override;
    void MemFree(void* p) override;
    bool SpecialFeatureGet(const char* name, u32* value) override;
    bool SpecialFeatureStrGet(const char* name, char** text) override;
    void EventLogPost(const char* text) override;
    bool PinAssignedChk(u32 pin) override;
    void ExcErrorMsg(u32 code, u16 line, const char* file, const char* text) override;
    void SocketStateSet(u32 state, u32 socket) override;
    u32* CurOperationGet() override;
    u32 SocketStateGet(u32 socket) override;
    u32 WorkSpaceGet(void** space) override;
    u32 ImageBufGet(u64 offset, void** buffer, u32 length) override;
    void ReadPhaseNotify(u32 phase) override;
    u32 HwRegAddrGet(u32 id) override;
    void ScanDoneSet(bool done) override;
    void SocketPowerEnable(bool on) override;
    void SectorSelectUpdate() override;
    u32 JobTypeGet() override;
    bool StreamCtl(u32 command, u64* channel, u64* position, u64* extra) override;

private:
    struct Option {
        std::uint32_t number = 0;
        bool hasNumber = false;
        std::string text;
        bool isText = false;
    };

    void Note(const std::string& line) { m_trace.push_back(line); }
    void ApplySocketMask();
    void PadImage();

    std::map<std::string, Option> m_options;
    std::vector<std::string> m_options_asked;
    std::set<std::string> m_options_asked_set;
    std::vector<std::uint8_t> m_image;
    std::uint64_t m_image_file_bytes = 0;
    std::uint32_t m_sectors = 0;
    std::uint32_t m_image_blocks = 0;
    std::uint32_t m_job_type = 1;
    std::uint32_t m_cur_op[4] = {0, 0, 0, 0};
    std::map<std::uint32_t, std::uint32_t> m_job_params;
    std::map<std::uint32_t, std::string> m_job_param_strs;
    std::uint8_t m_present = 0xF;
    std::uint8_t m_failed = 0;
    std::uint32_t m_socket_state[5] = {0, 1, 1, 1, 1};  // by host socket number
    std::vector<std::uint8_t> m_work_space;
    std::uint64_t m_abort_after = 0;
    bool m_abort_now = false;
    std::uint64_t m_polls = 0;
    std::vector<std::vector<bool>> m_select;  // [list][sector]
    std::uint32_t m_select_updates = 0;
    std::function<void(const std::string&)> m_event_sink;
    std::vector<CallResult> m_calls;
    std::vector<std::string> m_event_log;
    std::vector<FailReport> m_fail_reports;
    std::vector<std::string> m_trace;
    std::map<void*, std::unique_ptr<std::uint8_t[]>> m_allocs;
    std::map<void*, std::size_t> m_alloc_sizes;
    std::vector<std::string> m_problems;
    std::uint64_t m_stream_pos = 0;
    std::vector<std::uint64_t> m_stream_reports;
    std::uint32_t m_stream_seeks = 0;
    HostBoardLink* m_link = nullptr;
    std::uint32_t m_pages_per_block = 64;
    std::uint32_t m_page_stride = kPageStride;
    std::uint64_t m_delay_us = 0;
    std::map<std::uint32_t, bool> m_pin_assigned;
};

}  // namespace plat
