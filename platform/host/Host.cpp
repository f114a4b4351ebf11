#include "host/Host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "board/Bus.h"
#include "controller/AddressMap.h"
#include "host/HostError.h"

namespace plat {

namespace {

constexpr std::uint32_t kStateAbsent = 0;
constexpr std::uint32_t kStateActive = 1;
constexpr std::uint32_t kStateFailed = 2;
constexpr std::uint32_t kStateOut = 4;

constexpr std::uint32_t kDefaultSectors = 1024;
constexpr std::uint32_t kDefaultWorkSpace = 1u << 20;

// Host socket number 1..4 to DUT index 0..3 (socket = 5 - DUT number).
int DutIndexOfSocket(std::uint32_t socket) { return 4 - static_cast<int>(socket); }

// Base 0 lets the prefix choose the radix: "0x10" gives 16, "010" gives 8, "10" gives 10. Trailing
// characters ("12k") or a value above 32 bits fail, and out is then left untouched.
bool ParseNumber(const std::string& text, std::uint32_t& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (end == text.c_str() || *end != '\0' || v > 0xFFFFFFFFull) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

std::string Str(std::uint32_t v) { return std::to_string(v); }

}  // namespace

// All four sockets start active through the field initialisers, but the controller's mask is not
// written here; that first happens in SetSocketsPresent or on a later state change.
Host::Host() {
    m_work_space.assign(kDefaultWorkSpace, 0);
    SetSectorCount(kDefaultSectors);
}

Host::~Host() = default;

// ---- job set-up ----

void Host::SetOption(const std::string& name, std::uint32_t value) {
    Option& o = m_options[name];
    o.number = value;
    o.hasNumber = true;
    // The decimal text is kept too, so SpecialFeatureStrGet can answer for a numeric option.
    o.text = std::to_string(value);
    o.isText = false;
}

void Host::SetOptionText(const std::string& name, const std::string& text) {
    Option& o = m_options[name];
    o.text = text;
    o.isText = true;
    // "0x10" can be read as text or as the number 16; "fast" has no number, so SpecialFeatureGet
    // answers false for it.
    o.hasNumber = ParseNumber(text, o.number);
    if (!o.hasNumber) o.number = 0;
}

void Host::RemoveOption(const std::string& name) { m_options.erase(name); }

std::vector<std::string> Host::OptionsNeverRead() const {
    std::vector<std::string> out;
    for (const auto& kv : m_options) {
        // Asking through either getter counts, even if the option was not set at that time.
        if (!m_options_asked_set.count(kv.first)) out.push_back(kv.first);
    }
    return out;
}

void Host::SetImage(std::vector<std::uint8_t> image) {
    m_image = std::move(image);
    m_image_file_bytes = m_image.size();
    PadImage();
}

void Host::SetImageAsGiven(std::vector<std::uint8_t> image) {
    m_image = std::move(image);
    m_image_file_bytes = 0;
}

std::vector<std::uint8_t> Host::TakeImage() {
    std::vector<std::uint8_t> image = std::move(m_image);
    m_image.clear();
    m_image_file_bytes = 0;
    return image;
}

std::uint64_t Host::WholeImageBytes() const {
    return std::uint64_t(m_image_blocks ? m_image_blocks : m_sectors) * m_pages_per_block * m_page_stride;
}

void Host::SetImageBlocks(std::uint32_t blocks) {
    m_image_blocks = blocks;
    PadImage();
}

// The blank rest of the whole image behind the file; a change of geometry
// only moves its end. No file, no image. The room is reserved exactly, so
// that growing never holds more than the whole image.
void Host::PadImage() {
    if (m_image_file_bytes == 0) return;
    const std::uint64_t whole = std::max<std::uint64_t>(WholeImageBytes(), m_image_file_bytes);
    if (m_image.size() == whole) return;
    m_image.reserve(static_cast<std::size_t>(whole));
    m_image.resize(static_cast<std::size_t>(whole), 0xFF);
}

void Host::SetImageGeometry(std::uint32_t pagesPerBlock, std::uint32_t pageStride) {
    m_pages_per_block = pagesPerBlock ? pagesPerBlock : 1;
    m_page_stride = pageStride ? pageStride : 1;
    PadImage();
}

void Host::SetSectorCount(std::uint32_t sectors) {
    m_sectors = sectors;
    m_select.assign(2, std::vector<bool>(sectors, true));
    PadImage();
}

void Host::SetSocketsPresent(std::uint8_t dutMask) {
    m_present = dutMask & 0xF;
    // A new set of sockets starts without failures, though earlier fail reports stay recorded.
    m_failed = 0;
    for (std::uint32_t socket = 1; socket <= 4; ++socket) {
        int d = DutIndexOfSocket(socket);
        // Mask 0x1 is DUT index 0, which makes socket 4 active and sockets 1 to 3 absent.
        m_socket_state[socket] = (m_present >> d) & 1 ? kStateActive : kStateAbsent;
    }
    ApplySocketMask();
}

// Zeroes the space and may move it, so a pointer from an earlier WorkSpaceGet must not be used
// afterwards.
void Host::SetWorkSpaceSize(std::uint32_t bytes) { m_work_space.assign(bytes, 0); }

void Host::SetPinAssigned(std::uint32_t pin, bool assigned) { m_pin_assigned[pin] = assigned; }

void Host::SetSectorSelected(std::uint32_t list, std::uint32_t sector, bool selected) {
    // Out-of-range numbers are ignored silently here, while SectorSelectSet records them as a
    // problem.
    if (list < m_select.size() && sector < m_select[list].size()) m_select[list][sector] = selected;
}

bool Host::SectorSelected(std::uint32_t list, std::uint32_t sector) const {
    return list < m_select.size() && sector < m_select[list].size() && m_select[list][sector];
}

// ---- running the algorithm ----

CallResult Host::Call(const std::string& operation, const std::function<std::uint32_t()>& fn) {
    // Bus faults and memory exhaustion leave code at 0, so test raised, not code. Exceptions of
    // other types pass through to the caller and add no entry to m_calls.
    CallResult r;
    r.operation = operation;
    try {
        r.result = fn();
    } catch (const HostError& e) {
        r.raised = true;
        r.code = e.code();
        r.text = e.what();
    } catch (const BusFault& e) {
        r.raised = true;
        r.text = std::string("bus fault: ") + e.what();
    } catch (const std::bad_alloc&) {
        r.raised = true;
        r.text = "out of memory";
    }
    m_calls.push_back(r);
    return r;
}

ImagePageInfo Host::MakeWindow(std::uint32_t begBlock, std::uint32_t numBlocks, std::uint32_t dataSource) {
    ImagePageInfo w{};
    // Computed in 64 bits because offsets can pass 4 GiB: with 64 pages of 2112 bytes a block is
    // 135168 bytes, and block 32768 starts at 4429185024.
    const std::uint64_t blockBytes = std::uint64_t(m_pages_per_block) * m_page_stride;
    const std::uint64_t begin = std::uint64_t(begBlock) * blockBytes;
    std::uint64_t end = begin + std::uint64_t(numBlocks) * blockBytes;
    // Only the data range is clipped; num_blocks keeps the requested count. With 135168-byte
    // blocks and a 300000-byte image, block 2 starts at 270336 and has 29664 bytes.
    end = std::min<std::uint64_t>(end, m_image.size());
    w.beg_offset_lo = static_cast<u32>(begin);
    w.beg_offset_hi = static_cast<u32>(begin >> 32);
    w.beg_block = begBlock;
    w.num_blocks = numBlocks;
    w.data_source = dataSource;
    w.ms_position = ~u64(0);
    if (begin < end) {
        w.beg_data_p = m_image.data() + begin;
        // The end pointer is inclusive: it addresses the last byte. Both pointers refer to m_image
        // itself, so SetImage invalidates them.
        w.end_data_p = m_image.data() + end - 1;
    }
    return w;
}

// ---- observation ----

const FailReport* Host::FirstFailure(int dutIndex) const {
    if (dutIndex < 0 || dutIndex > 3) return nullptr;
    // Reports keep the mask as passed in, so a DUT that is not present can match here without
    // being in m_failed. A later DeviceFailReport may move the reports and invalidate the pointer.
    for (const auto& f : m_fail_reports) {
        if ((f.dutMask >> dutIndex) & 1) return &f;
    }
    return nullptr;
}

std::uint32_t Host::SocketState(std::uint32_t socket) const {
    return socket >= 1 && socket <= 4 ? m_socket_state[socket] : kStateAbsent;
}

std::size_t Host::LiveAllocationBytes() const {
    std::size_t n = 0;
    // Sums the sizes asked for, so a zero-byte allocation adds nothing here but still counts as
    // live.
    for (const auto& kv : m_alloc_sizes) n += kv.second;
    return n;
}

void Host::EndJob() {
    // This only reports. The blocks stay owned by m_allocs and are released by MemFree or with the
    // host.
    if (!m_allocs.empty()) {
        m_problems.push_back("job ended with " + std::to_string(m_allocs.size()) + " host allocations (" +
                             std::to_string(LiveAllocationBytes()) + " bytes) still held");
    }
}

// The controller's active-socket mask (register 6 bits 12-15) follows the
// socket states: only active sockets take bus cycles.
void Host::ApplySocketMask() {
    std::uint16_t mask = 0;
    for (std::uint32_t socket = 1; socket <= 4; ++socket) {
        // Sockets 3 and 4 are DUT indexes 1 and 0, so those two alone give mask 0x3.
        if (m_socket_state[socket] == kStateActive) mask |= std::uint16_t(1u << DutIndexOfSocket(socket));
    }
    const std::uint32_t reg6 = HostRegAddr(6);
    BusDevice* dev = nullptr;
    try {
        // Only the lookup is guarded; a BusFault from the read or write below would reach the
        // caller.
        dev = BusResolve(reg6);
    } catch (const BusFault&) {
        return;  // no controller in this set-up
    }
    std::uint32_t v = dev->Read(reg6, 2);
    // Keeps the low 12 bits of the register and replaces just the socket bits; mask 0x3 sets bits
    // 12 and 13.
    v = (v & 0x0FFFu) | (std::uint32_t(mask) << 12);
    dev->Write(reg6, v, 2);
}

// ---- FlashProgAPI ----

void Host::SupplyASet(u16 level, bool flag) {
    Note("SupplyASet " + Str(level) + " " + Str(flag));
    // The link takes no flag, so the flag shows up in the trace alone.
    if (m_link) m_link->SupplySet('A', level);
}

void Host::SupplyBSet(u16 level, bool flag) {
    Note("SupplyBSet " + Str(level) + " " + Str(flag));
    if (m_link) m_link->SupplySet('B', level);
}

void Host::SupplyCSet(u16 level, bool flag) {
    Note("SupplyCSet " + Str(level) + " " + Str(flag));
    if (m_link) m_link->SupplySet('C', level);
}

void Host::PinLevelSet(u32 pin, u32 level, u32, u32) {
    Note("PinLevelSet " + Str(pin) + " " + Str(level));
    if (m_link) m_link->PinLevelSet(pin, level);
}

u32 Host::SysEvtChk() {
    // Counts before comparing: with a limit of 3, polls 1 and 2 answer 0 and every poll from the
    // third answers 1. The count runs from the host's construction.
    ++m_polls;
    if (m_abort_now) return 1;
    return m_abort_after != 0 && m_polls >= m_abort_after ? 1 : 0;
}

void Host::PinModeSet(u32 pin, u32 mode, u32 idleLevel) {
    Note("PinModeSet " + Str(pin) + " " + Str(mode) + " " + Str(idleLevel));
    if (m_link) m_link->PinModeSet(pin, mode, idleLevel);
}

void Host::DelayUs(u32 count) {
    Note("DelayUs " + Str(count));
    m_delay_us += count;
}

void Host::DelayMs(u32 count) {
    Note("DelayMs " + Str(count));
    // Widened before multiplying, since 5000000 ms is 5000000000 us, more than 32 bits hold.
    m_delay_us += std::uint64_t(count) * 1000;
}

u32 Host::SktBaseAddrGet() { return kSingleSktPort; }
u32 Host::GangSktBaseAddrGet() { return kGangSktPort; }
u32 Host::CompareAddrGet() { return kCompareReg; }
u32 Host::CompareMaskAddrGet() { return kCompareMaskReg; }
u32 Host::SingleSktBaseAddrGet() { return kSingleSktPort; }

// Never answers null: an unset id gives an empty string, or "0" for id 18. The pointer refers to
// the stored text and may go stale when that id is set again.
const char* Host::JobParamStrGet(u32 id) {
    auto it = m_job_param_strs.find(id);
    if (it != m_job_param_strs.end()) return it->second.c_str();
    return id == 18 ? "0" : "";
}

u32 Host::JobParamGet(u32 id) {
    auto it = m_job_params.find(id);
    // An unset parameter looks the same as one set to 0.
    return it == m_job_params.end() ? 0 : it->second;
}

void Host::NandPinsRegister(u32 count, u32 we, u32 oe, u32 ale, u32 cle) {
    Note("NandPinsRegister " + Str(count) + " " + Str(we) + " " + Str(oe) + " " + Str(ale) + " " + Str(cle));
    if (m_link) m_link->NandPinsRegister(we, oe, ale, cle);
}

// Records the call as given, takes the named DUTs out of the active mask and answers the present
// DUTs that have not failed. With all four present, mask 0x12 reduces to 0x2: socket 3 fails and
// the answer is 0xD.
u8 Host::DeviceFailReport(u32 op, u8 dutMask, u32 address, u32 value) {
    m_fail_reports.push_back({op, dutMask, address, value});
    // Bits 4-7 of a mask are not sockets.
    const std::uint8_t duts = dutMask & 0xF & m_present;
    m_failed |= duts;
    for (int d = 0; d < 4; ++d) {
        if ((duts >> d) & 1) m_socket_state[4 - d] = kStateFailed;
    }
    ApplySocketMask();
    // Sockets put out through SocketStateSet still count here, because that call does not touch
    // m_failed.
    return static_cast<u8>(m_present & ~m_failed & 0xF);
}

bool Host::SectorSelectGet(u32 list, u32 sector) {
    if (list >= m_select.size() || sector >= m_select[list].size()) {
        // A bad number is recorded and answered as not selected.
        m_problems.push_back("SectorSelectGet of list " + Str(list) + " sector " + Str(sector) + " out of range");
        return false;
    }
    return m_select[list][sector];
}

void Host::SectorSelectSet(u32 list, u32 sector, bool flag) {
    if (list >= m_select.size() || sector >= m_select[list].size()) {
        m_problems.push_back("SectorSelectSet of list " + Str(list) + " sector " + Str(sector) + " out of range");
        return;
    }
    m_select[list][sector] = flag;  // takes effect at once
}

void Host::HwModeSet(u32 value) { Note("HwModeSet " + Str(value)); }

void* Host::MemAlloc(u32 bytes) {
    // At least one byte is allocated, so a zero-byte request also gets a pointer that can be
    // freed. The contents are not initialised.
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[bytes ? bytes : 1]);
    if (!block) return nullptr;
    // Taken before the move below, which empties block; the raw pointer is the key MemFree looks
    // up.
    void* p = block.get();
    m_alloc_sizes[p] = bytes;
    m_allocs[p] = std::move(block);
    return p;
}

void Host::MemFree(void* p) {
    if (!p) return;
    auto it = m_allocs.find(p);
    // A second free of the same pointer also lands here, since the first removed its entry.
    if (it == m_allocs.end()) {
        m_problems.push_back("MemFree of a pointer the host did not allocate");
        return;
    }
    m_allocs.erase(it);
    m_alloc_sizes.erase(p);
}

bool Host::SpecialFeatureGet(const char* name, u32* value) {
    const std::string key = name ? name : "";
    // The set filters repeats, so m_options_asked keeps first-asked order. Missing options are
    // recorded too, and *value stays untouched when the answer is false.
    if (m_options_asked_set.insert(key).second) m_options_asked.push_back(key);
    auto it = m_options.find(key);
    if (it == m_options.end() || !it->second.hasNumber) return false;
    if (value) *value = it->second.number;
    return true;
}

bool Host::SpecialFeatureStrGet(const char* name, char** text) {
    const std::string key = name ? name : "";
    if (m_options_asked_set.insert(key).second) m_options_asked.push_back(key);
    auto it = m_options.find(key);
    if (it == m_options.end()) return false;
    // Points into the option's own storage: writes change the option, and setting or removing it
    // can invalidate the pointer.
    if (text) *text = &it->second.text[0];
    return true;
}

void Host::EventLogPost(const char* text) {
    std::string line = text ? text : "";
    // Stored before the sink runs, so the line is already in the log if the sink looks there.
    m_event_log.push_back(line);
    if (m_event_sink) m_event_sink(line);
}

bool Host::PinAssignedChk(u32 pin) {
    auto it = m_pin_assigned.find(pin);
    return it == m_pin_assigned.end() ? true : it->second;
}

void Host::ExcErrorMsg(u32 code, u16 line, const char* file, const char* text) {
    // Never returns to the algorithm. Memory it got from MemAlloc stays allocated, because
    // unwinding does not call MemFree.
    throw HostError(code, line, file ? file : "", text ? text : "");
}

void Host::SocketStateSet(u32 state, u32 socket) {
    if (socket < 1 || socket > 4) {
        m_problems.push_back("SocketStateSet of socket " + Str(socket));
        return;
    }
    std::uint32_t& s = m_socket_state[socket];
    // A failed or absent socket stays out whatever the module asks.
    if (s == kStateFailed || s == kStateAbsent) return;
    // Going out is reversible: a later request for state 1 brings the socket back. Other values
    // leave the state as it is.
    if (state == kStateOut || state == kStateActive) s = state;
    ApplySocketMask();
}

// Hands out the live array, so a pointer fetched once also sees later SetCurOperation changes.
u32* Host::CurOperationGet() { return m_cur_op; }

u32 Host::SocketStateGet(u32 socket) { return SocketState(socket); }

u32 Host::WorkSpaceGet(void** space) {
    // The size is answered even when space is null, and an empty work space gives a null pointer.
    if (space) *space = m_work_space.empty() ? nullptr : m_work_space.data();
    return static_cast<u32>(m_work_space.size());
}

// Copies image bytes into *buffer when it points somewhere; otherwise points
// *buffer into the image. Answers the bytes available there (fewer than
// length past the image's end).
u32 Host::ImageBufGet(u64 offset, void** buffer, u32 length) {
    if (!buffer || offset >= m_image.size()) return 0;
    // The test above keeps this subtraction from wrapping. In a 10000-byte image, 2112 bytes asked
    // for at offset 9000 yield 1000.
    const std::uint64_t avail = std::min<std::uint64_t>(length, m_image.size() - offset);
    // The caller must set *buffer before the call, as its value chooses between copying and
    // pointing. In the second case writes through it change the image.
    if (*buffer) {
        std::memcpy(*buffer, m_image.data() + offset, static_cast<std::size_t>(avail));
    } else {
        *buffer = m_image.data() + offset;
    }
    return static_cast<u32>(avail);
}

void Host::ReadPhaseNotify(u32 phase) { Note("ReadPhaseNotify " + Str(phase)); }

u32 Host::HwRegAddrGet(u32 id) {
    // An unknown id is recorded and answered with 0 instead of being passed to HostRegAddr.
    if (id >= kHostRegCount) {
        m_problems.push_back("HwRegAddrGet of unknown register " + Str(id));
        return 0;
    }
    return HostRegAddr(id);
}

void Host::ScanDoneSet(bool done) { Note("ScanDoneSet " + Str(done)); }

void Host::SocketPowerEnable(bool on) {
    Note("SocketPowerEnable " + Str(on));
    if (m_link) m_link->SocketPowerEnable(on);
}

// Only counted, since SectorSelectSet has already changed the selection.
void Host::SectorSelectUpdate() { ++m_select_updates; }

u32 Host::JobTypeGet() { return m_job_type; }

// The mass-storage stream over the image: query answers the channel, the
// position and the image size; seek moves within the image; report answers
// the position.
bool Host::StreamCtl(u32 command, u64* channel, u64* position, u64* extra) {
    switch (command) {
    case 1:
        if (channel) *channel = 1;
        if (position) *position = m_stream_pos;
        if (extra) *extra = m_image.size();
        // A query tells the link the position as well, even though it has not moved.
        if (m_link) m_link->StreamPositioned(m_stream_pos, m_image.data(), m_image.size());
        return true;
    case 3:
        // A position equal to the image size is accepted and means the end. A refused seek leaves
        // the position and the seek count unchanged.
        if (!position || *position > m_image.size()) return false;
        m_stream_pos = *position;
        ++m_stream_seeks;
        if (m_link) m_link->StreamPositioned(m_stream_pos, m_image.data(), m_image.size());
        return true;
    case 2:
        // The position the pass consumed to: the stream goes on from there.
        if (!position) return false;
        m_stream_reports.push_back(*position);
        // Moves the position without counting a seek or telling the link.
        m_stream_pos = *position;
        return true;
    default:
        m_problems.push_back("StreamCtl with unknown command " + Str(command));
        return false;
    }
}

}  // namespace plat
