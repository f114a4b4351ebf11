/*
 * Carries out page programs and page compares against the four sockets, driving chips, counters
 * and clock through NandController's private state. ControlWrite decodes a start; Start then takes
 * the configuration, address set and page data from registers and RAM, so these must be in place
 * beforehand. Program or Compare runs the whole operation inside that call, moving the local time
 * m_t forward with each bus cycle. Outcomes land in m_failed, m_queue and m_biterr as per-socket
 * bits, and m_busy is set afterwards so that software polling ControlRead still sees the machine
 * working for some reads. While m_busy is nonzero, the Note methods report writes that would
 * disturb the page in flight.
 */
#include "controller/PageStateMachine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "controller/AddressMap.h"
#include "controller/MassStorageLoader.h"
#include "controller/NandController.h"
#include "controller/RamLanes.h"
#include "nand/NandChip.h"

namespace plat {

namespace {

// More than one start bit may be set in a write: program wins over both compares, and a compare
// with setup wins over the one without.
constexpr std::uint32_t kStartProgram = 0x100;
constexpr std::uint32_t kStartCompare = 0x200;
constexpr std::uint32_t kStartCompareNoSetup = 0x400;
constexpr std::uint32_t kReset = 0x10000;
constexpr std::uint32_t kDataInputSel = 0x20000;

constexpr std::uint32_t kCfgTwoByteRead = 0x10;
constexpr std::uint32_t kCfgInterleavedVerify = 0x20;
constexpr std::uint32_t kCfgWide = 0x400;
// Selects the second address set and, outside the streaming variant, a page start taken from the
// transfer register instead of the buffer's beginning.
constexpr std::uint32_t kXferSecond = 0x20000000;

constexpr std::uint32_t kCfgWaitStatesShift = 12;
constexpr std::uint32_t kCfgWaitStates = 0x7000;

// Offsets from kCtrlBase, the form Stored() needs to index the register file.
constexpr std::uint32_t kCfgOff = kSmNandCfg - kCtrlBase;
constexpr std::uint32_t kXferOff = kSmXfer - kCtrlBase;
constexpr std::uint32_t kMask0Off = kSmSwitchMask0 - kCtrlBase;
constexpr std::uint32_t kBramStartOff = kSmBramStart - kCtrlBase;
constexpr std::uint32_t kBusyWaitOff = kSmBusyWait - kCtrlBase;

// Byte offsets into the controller RAM; direct m_ram access divides them by 4.
constexpr std::uint32_t kBufferOff = kBram1 - kCtrlRamBase;
constexpr std::uint32_t kSetsOff = kBram2 - kCtrlRamBase;
constexpr std::uint32_t kPageRamOff = kZephraBram - kCtrlRamBase;

// A chip that is still busy after this many status reads has timed out.
constexpr std::uint32_t kReadyPolls = 4096;

// A bus cycle of the machine: its strobe low for one controller clock plus
// the NAND configuration's wait states, high for one.
constexpr std::uint64_t kClocksPerCycle = 2;

// Each pass clears the lowest set bit, so the loop runs once per one bit: 0xB0, 0xA0, 0x80, 0
// gives 3.
int PopCount8(std::uint32_t x) {
    int n = 0;
    for (x &= 0xFF; x; x &= x - 1) ++n;
    return n;
}

}  // namespace

PageStateMachine::PageStateMachine(NandController& ctrl) : m_ctrl(ctrl) {}

// Composes the control value without counting m_busy down: busy in bit 0, failed sockets in bits
// 4-7, the kept control bits on top. With sockets 0 and 2 failed and the machine idle, the low
// byte is 0x50.
std::uint32_t PageStateMachine::ControlPeek() const {
    return m_kept | (m_busy ? 1u : 0u) | (static_cast<std::uint32_t>(m_failed) << 4);
}

// Polling is what ends the busy state. The count drops before the value is built, so m_busy = 3
// gives two reads that show busy and a third that shows done.
std::uint32_t PageStateMachine::ControlRead() {
    if (m_busy) --m_busy;
    return ControlPeek();
}

// Reading takes the compare results away; a second read gives 0 until another operation adds some.
std::uint32_t PageStateMachine::QueueRead() {
    const std::uint32_t v = m_queue;
    m_queue = 0;
    return v;
}

void PageStateMachine::ControlWrite(std::uint32_t value) {
    // Kept on every write, so a start written without kDataInputSel also clears that bit.
    m_kept = value & (kReset | kDataInputSel);
    if (value & kReset) {
        // Held in reset: the running operation is abandoned, results clear,
        // starts are refused.
        m_busy = 0;
        // A start does not clear m_failed or m_queue; operations OR their bits in. Failures of
        // earlier pages therefore stay visible until a reset write clears them.
        m_failed = 0;
        m_queue = 0;
        m_biterr = 0;
        m_use_set = Range{};
        m_use_data = Range{};
        return;
    }
    const std::uint32_t start = value & (kStartProgram | kStartCompare | kStartCompareNoSetup);
    if (start) Start(start);
}

// Tells whether n bytes at off touch r. Ranges are half-open, so neighbours that merely meet do
// not overlap, and an empty one never does.
bool PageStateMachine::Overlaps(const Range& r, std::uint32_t off, std::uint32_t n) {
    if (r.len == 0 || n == 0) return false;
    if (!r.ring) return off < r.off + r.len && r.off < off + n;
    // Both ranges on the ring: they meet when either starts inside the other.
    if (off + n <= kPageRamOff || off >= kPageRamOff + kPageRamBytes) return false;
    // Positions relative to the ring start; the modulo gives the forward distance from one start
    // to the other. If r has 0x20 bytes and starts 0x10 before the ring's end, a write at position
    // 4 lies 0x14 past its start and hits, while one at 0x10 lies 0x20 past it and misses.
    const std::uint32_t a = r.off - kPageRamOff;
    const std::uint32_t b = off - kPageRamOff;
    // The written range is cut at the window's end: unlike r, it does not wrap.
    const std::uint32_t len = std::min(n, kPageRamBytes - b);
    return (b + kPageRamBytes - a) % kPageRamBytes < r.len || (a + kPageRamBytes - b) % kPageRamBytes < len;
}

// Rewriting the same mask is allowed while busy; only a change is reported.
void PageStateMachine::NoteSocketMaskWrite(std::uint8_t oldMask, std::uint8_t newMask) {
    if (m_busy && oldMask != newMask) {
        char text[128];
        std::snprintf(text, sizeof text, "socket mask changed from 0x%X to 0x%X while the state machine is busy",
                      static_cast<unsigned>(oldMask), static_cast<unsigned>(newMask));
        m_ctrl.SimulatorFault(text);
    }
}

// Checks a RAM write against the ranges recorded by the last start. They are not cleared when the
// operation ends, so the m_busy test must come first. The address set is named if both are hit.
void PageStateMachine::NoteRamWrite(std::uint32_t off, std::uint32_t n, const char* who) {
    if (!m_busy) return;
    const char* what = Overlaps(m_use_set, off, n) ? "address set" : Overlaps(m_use_data, off, n) ? "page buffer" : nullptr;
    if (!what) return;
    char text[160];
    std::snprintf(text, sizeof text, "%s written by %s at RAM offset 0x%X while the state machine uses it", what, who,
                  static_cast<unsigned>(off));
    m_ctrl.SimulatorFault(text);
}

// One command cycle on all sockets at once: it counts as a single bus cycle, while each active
// socket that cannot take it counts a miss.
void PageStateMachine::Command(std::uint8_t taking, std::uint8_t active, std::uint8_t cmd) {
    ++m_ctrl.m_cycles;
    m_t += ControllerClocksPs(m_cycle_clocks);
    for (int d = 0; d < 4; ++d) {
        if (taking >> d & 1)
            m_ctrl.m_chips[d]->Command(cmd);
        else if (active >> d & 1)
            ++m_ctrl.m_missed[d];
    }
    // Needs m_t already moved past the cycle, since the array operation starts at the cycle's end.
    m_ctrl.NoteArrayStarts(taking, m_t);
}

// Each word of the set holds one address cycle with a byte per socket, lowest byte for socket 0. A
// first word of 0x44332211 sends 0x11 to socket 0 and 0x44 to socket 3, so the sockets can address
// different pages in the same cycles.
void PageStateMachine::AddressCycles(std::uint8_t taking, std::uint8_t active, std::uint32_t cycles,
                                     const std::uint32_t* set) {
    m_t += ControllerClocksPs(std::uint64_t(cycles) * m_cycle_clocks);
    for (std::uint32_t c = 0; c < cycles; ++c) {
        ++m_ctrl.m_cycles;
        for (int d = 0; d < 4; ++d) {
            if (taking >> d & 1)
                m_ctrl.m_chips[d]->Address(static_cast<std::uint8_t>(set[c] >> (8 * d)));
            else if (active >> d & 1)
                ++m_ctrl.m_missed[d];
        }
    }
}

// Issues a status read, then polls until every active socket has shown ready or kReadyPolls rounds
// have passed. timedOut and failed are overwritten, not added to, and a socket appears in at most
// one of them.
void PageStateMachine::WaitReady(std::uint8_t taking, std::uint8_t active, std::uint8_t& timedOut,
                                 std::uint8_t& failed) {
    // The busy-wait register holds the machine back before it polls.
    m_t += ControllerClocksPs(m_ctrl.Stored(kBusyWaitOff));
    Command(taking, active, kNandReadStatus);
    const auto idle = static_cast<std::uint8_t>(m_ctrl.m_idle);
    std::uint8_t pending = active;
    timedOut = 0;
    failed = 0;
    for (std::uint32_t i = 0; i < kReadyPolls && pending; ++i) {
        ++m_ctrl.m_cycles;
        for (int d = 0; d < 4; ++d) {
            // With the idle level at 0xFFFF an empty socket thus reads as ready and failed on the
            // first poll; with idle 0 it never gets ready and times out.
            if (!(pending >> d & 1)) continue;
            // A socket that takes no cycle shows its idle lines as status.
            const std::uint8_t s = (taking >> d & 1) ? m_ctrl.m_chips[d]->DataOut(idle) : idle;
            if (!(taking >> d & 1)) ++m_ctrl.m_missed[d];
            if (!(s & kNandStatusReady)) continue;
            // The poll that shows the chip ready comes after its operation.
            if (taking >> d & 1) m_t = m_ctrl.m_clock.ChipReady(d, m_t);
            // Finished sockets leave the poll, so their status is not read again while slower ones
            // continue.
            pending = static_cast<std::uint8_t>(pending & ~(1u << d));
            if (s & kNandStatusFail) failed = static_cast<std::uint8_t>(failed | (1u << d));
        }
        m_t += ControllerClocksPs(m_cycle_clocks);
    }
    timedOut = pending;
}

void PageStateMachine::CopyRam(std::uint32_t off, std::uint32_t n, std::uint8_t* dst) const {
    // Injected faults and unaligned starts need the byte-by-byte path through RamRead; the word
    // copy below reads m_ram directly and would bypass the faults.
    if (!m_ctrl.m_ram_faults.empty() || m_ctrl.m_ram_addr_fault != 0 || off % 4 != 0) {
        for (std::uint32_t i = 0; i < n; ++i) dst[i] = static_cast<std::uint8_t>(m_ctrl.RamRead(off + i, 1));
        return;
    }
    const std::uint32_t* w = &m_ctrl.m_ram[off / 4];
    RamWordsToBytes(w, n / 4, dst);
    w += n / 4;
    std::uint32_t i = n - n % 4;
    // The tail of a length that is not a multiple of 4, highest byte of the word first: with n =
    // 7, bytes 4 to 6 come from bits 31-24, 23-16 and 15-8 of the second word.
    for (std::uint32_t k = 0; i < n; ++i, ++k) dst[i] = static_cast<std::uint8_t>(*w >> (24 - 8 * k));
}

// Fills m_page with the data to program or compare and records its source in m_use_data for
// NoteRamWrite. The size of m_page afterwards sets the number of data cycles.
void PageStateMachine::LoadPage(std::uint32_t bytes) {
    const std::uint32_t cfg = m_ctrl.Stored(kCfgOff);
    const std::uint32_t xfer = m_ctrl.Stored(kXferOff);
    const bool streaming = m_ctrl.m_variant.version == 0xF112;
    const bool wide = (cfg & kCfgWide) != 0;
    m_page.resize(bytes);
    if (streaming) {
        std::uint32_t start = m_ctrl.Stored(kBramStartOff) % kPageRamBytes;
        // In wide mode the start register counts two-byte units, hence the doubling and the second
        // wrap.
        if (wide) start = (2 * start) % kPageRamBytes;
        m_ctrl.m_loader->NoteRingRead(start, bytes, "the state machine");
        m_use_data = Range{kPageRamOff + start, bytes, true};
        // A page that passes the ring's end is copied in two pieces: 0x40 bytes starting 0x10
        // before the end take 0x10 there and 0x30 from the ring's beginning.
        const std::uint32_t first = std::min(bytes, kPageRamBytes - start);
        CopyRam(kPageRamOff + start, first, m_page.data());
        if (first < bytes) CopyRam(kPageRamOff, bytes - first, m_page.data() + first);
        return;
    }
    std::uint32_t off = kBufferOff;
    if (xfer & kXferSecond) {
        // Bits 16-28 give the start; a start of 0x4000 (the third window)
        // does not fit them and arrives in bit 30.
        const std::uint32_t second = ((xfer >> 16) & 0x1FFF) | ((xfer >> 30) & 1u) * 0x4000;
        // A start field of 0x200 means byte 0x800 of the buffer in wide mode and byte 0x200
        // otherwise.
        off += wide ? 4 * second : second;
    }
    // A page running past the RAM is shortened to what is left, or to nothing, and the bus then
    // carries fewer data cycles.
    if (off + bytes > kCtrlRamBytes) bytes = off < kCtrlRamBytes ? kCtrlRamBytes - off : 0;
    m_page.resize(bytes);
    m_use_data = Range{off, bytes, false};
    CopyRam(off, bytes, m_page.data());
}

// Runs the operation to its end before returning. A start while busy is reported, and outside
// strict mode it still goes ahead.
void PageStateMachine::Start(std::uint32_t startBits) {
    if (m_busy) m_ctrl.SimulatorFault("page operation started while the state machine is busy");
    const std::uint8_t active = m_ctrl.ActiveMask();
    const std::uint8_t taking = m_ctrl.TakingMask();
    const bool program = (startBits & kStartProgram) != 0;
    // Without the data and control pins switched to it the machine drives
    // nothing: no socket answers.
    if (m_ctrl.Stored(kMask0Off) == 0 || m_ctrl.Stored(kMask0Off + 4) == 0) {
        // A refused start leaves m_busy and the clock alone. Every active socket is marked, as
        // failed for a program or as differing for a compare, so polling software does not take it
        // for a success.
        ++m_refused;
        if (program)
            m_failed |= active;
        else
            m_queue |= active;
        return;
    }
    ++m_starts;
    if (m_ctrl.m_variant.version == 0xF112 && !(m_kept & kDataInputSel)) ++m_streamed;
    const std::uint32_t cfg = m_ctrl.Stored(kCfgOff);
    // The page runs at the controller's clock once the processor has started
    // it, the machine has finished the one before and the buses are free;
    // its cycles are never shorter than the chips' cycle time.
    ProgrammerClock& clock = m_ctrl.m_clock;
    m_t = clock.BusFree(std::max(clock.Processor(), clock.Machine()), taking);
    // Wait states of 3 give 5 clocks per cycle; the loop then adds clocks until the slowest
    // participating chip's cycle time is covered.
    m_cycle_clocks = kClocksPerCycle + ((cfg & kCfgWaitStates) >> kCfgWaitStatesShift);
    while (ControllerClocksPs(m_cycle_clocks) < m_ctrl.ChipCyclePs(taking)) ++m_cycle_clocks;
    const std::uint32_t xfer = m_ctrl.Stored(kXferOff);
    // The three-bit field can say 6 or 7, but the set holds five words, so the count is capped to
    // stay within set[].
    const std::uint32_t cycles = std::min<std::uint32_t>(cfg & 7, 5);
    const std::uint32_t setOff = kSetsOff + ((xfer & kXferSecond) ? 32u : 0u);
    std::uint32_t set[5];
    for (std::uint32_t c = 0; c < 5; ++c) set[c] = m_ctrl.m_ram[(setOff / 4) + c];
    // All 20 bytes are guarded, even when fewer address cycles are used.
    m_use_set = Range{setOff, 20, false};
    const std::uint32_t words = xfer & 0xFFFF;
    LoadPage((cfg & kCfgWide) ? 2 * words : words);
    if (program)
        Program(active, taking, cycles, set);
    else
        Compare(active, taking, cycles, set, (startBits & kStartCompare) != 0);
    // Only now does the time gathered in m_t reach the shared clock, which later operations and
    // port cycles start from.
    clock.MachineAt(m_t);
    clock.BusTaken(taking, m_t);
    m_busy = m_busy_reads;
}

// Sends one page to all sockets in parallel, each at its own address, waits for the array and, if
// configured, reads the page back.
void PageStateMachine::Program(std::uint8_t active, std::uint8_t taking, std::uint32_t cycles,
                               const std::uint32_t* set) {
    // The counts before the operation; a rise afterwards shows that this page was programmed again
    // without an erase.
    std::uint64_t twice[4] = {};
    for (int d = 0; d < 4; ++d)
        if (taking >> d & 1) twice[d] = m_ctrl.m_chips[d]->Counters().doublePrograms;
    Command(taking, active, kNandProgramSetup);
    AddressCycles(taking, active, cycles, set);
    const auto n = static_cast<std::uint32_t>(m_page.size());
    m_ctrl.m_cycles += n;
    m_t += ControllerClocksPs(std::uint64_t(n) * m_cycle_clocks);
    for (int d = 0; d < 4; ++d) {
        if (taking >> d & 1)
            m_ctrl.m_chips[d]->DataInBurst(m_page.data(), n);
        else if (active >> d & 1)
            m_ctrl.m_missed[d] += n;
    }
    Command(taking, active, kNandProgramConfirm);
    std::uint8_t timedOut = 0;
    std::uint8_t failed = 0;
    WaitReady(taking, active, timedOut, failed);
    for (int d = 0; d < 4; ++d) {
        if ((taking >> d & 1) && m_ctrl.m_chips[d]->Counters().doublePrograms != twice[d]) {
            char text[96];
            std::snprintf(text, sizeof text, "DUT %d: page programmed twice without an erase", d + 1);
            m_ctrl.SimulatorFault(text);
        }
    }
    auto bad = static_cast<std::uint8_t>(timedOut | failed);
    if ((m_ctrl.Stored(kCfgOff) & kCfgInterleavedVerify) && (active & ~bad)) {
        // The read-back of the page just programmed, on the sockets that
        // programmed it.
        const auto ok = static_cast<std::uint8_t>(active & ~bad);
        const auto okTaking = static_cast<std::uint8_t>(taking & ok);
        std::uint32_t counts[4] = {};
        std::uint8_t readTimedOut = 0;
        std::uint8_t unused = 0;
        Command(okTaking, ok, kNandReadSetup);
        AddressCycles(okTaking, ok, cycles, set);
        if (m_ctrl.Stored(kCfgOff) & kCfgTwoByteRead) Command(okTaking, ok, kNandReadConfirm);
        WaitReady(okTaking, ok, readTimedOut, unused);
        // After the status polls the chip would go on giving status; the setup command alone, with
        // no address, returns it to page data.
        Command(okTaking, ok, kNandReadSetup);
        const auto readOk = static_cast<std::uint8_t>(ok & ~readTimedOut);
        const std::uint8_t differ = ReadCompare(static_cast<std::uint8_t>(okTaking & readOk), readOk, counts);
        // A read-back that differs is a compare's outcome, with its bit
        // errors; the page itself took.
        StoreBitErrors(counts);
        m_queue |= differ;
        // A read-back that never became ready counts as a failure, unlike one that merely differs.
        bad = static_cast<std::uint8_t>(bad | readTimedOut);
    }
    m_failed = static_cast<std::uint8_t>(m_failed | (bad & 0xF));
}

// Packs four bits per socket, each count held at 15 so it cannot spill into the next socket's
// field. Counts of 3, 0, 20 and 1 give 0x1F03. The previous result is replaced.
void PageStateMachine::StoreBitErrors(const std::uint32_t counts[4]) {
    m_biterr = 0;
    for (int d = 0; d < 4; ++d) m_biterr |= std::min<std::uint32_t>(counts[d], 15) << (4 * d);
}

// Reads m_page.size() bytes from each active socket and returns a mask of those that differ. The
// chips must already be giving data, and counts must come in zeroed because bit errors are added
// to it.
std::uint8_t PageStateMachine::ReadCompare(std::uint8_t taking, std::uint8_t active, std::uint32_t counts[4]) {
    const auto n = static_cast<std::uint32_t>(m_page.size());
    const auto idle = static_cast<std::uint8_t>(m_ctrl.m_idle);
    m_ctrl.m_cycles += n;
    m_t += ControllerClocksPs(std::uint64_t(n) * m_cycle_clocks);
    std::uint8_t differ = 0;
    for (int d = 0; d < 4; ++d) {
        if (!(active >> d & 1)) continue;
        const std::uint8_t* got = nullptr;
        if (taking >> d & 1) {
            got = m_ctrl.m_chips[d]->DataOutSpan(n);
            // No direct view of the data is available, so it is clocked into m_scratch. The
            // sockets share that buffer, which works because each is compared before the next one
            // is read.
            if (!got) {
                m_scratch.resize(n);
                m_ctrl.m_chips[d]->DataOutBurst(m_scratch.data(), n, idle);
                got = m_scratch.data();
            }
        } else {
            m_ctrl.m_missed[d] += n;
            // A socket that takes no cycle is compared as if it gave idle bytes, so it matches
            // only a page made up entirely of that byte.
            m_scratch.assign(n, idle);
            got = m_scratch.data();
        }
        // Bits are counted only after a mismatch, sparing the byte loop for equal pages; an empty
        // page counts as equal.
        if (n == 0 || std::memcmp(got, m_page.data(), n) == 0) continue;
        differ = static_cast<std::uint8_t>(differ | (1u << d));
        for (std::uint32_t i = 0; i < n; ++i) counts[d] += static_cast<std::uint32_t>(PopCount8(got[i] ^ m_page[i]));
    }
    return differ;
}

// Without readSetup, no command or address is sent and the data continues from wherever the chips
// stand; cycles and set are then unused.
void PageStateMachine::Compare(std::uint8_t active, std::uint8_t taking, std::uint32_t cycles,
                               const std::uint32_t* set, bool readSetup) {
    std::uint8_t timedOut = 0;
    if (readSetup) {
        std::uint8_t unused = 0;
        Command(taking, active, kNandReadSetup);
        AddressCycles(taking, active, cycles, set);
        if (m_ctrl.Stored(kCfgOff) & kCfgTwoByteRead) Command(taking, active, kNandReadConfirm);
        WaitReady(taking, active, timedOut, unused);
        Command(taking, active, kNandReadSetup);
    }
    // Timed-out sockets are not compared, so they cannot also show as differing.
    const auto ok = static_cast<std::uint8_t>(active & ~timedOut);
    std::uint32_t counts[4] = {};
    const std::uint8_t differ = ReadCompare(static_cast<std::uint8_t>(taking & ok), ok, counts);
    StoreBitErrors(counts);
    // Differing sockets go to bits 0-3 and timed-out ones to bits 4-7: socket 0 differing and
    // socket 2 timed out gives 0x41. A timeout is also recorded in m_failed, a mismatch is not.
    m_queue |= static_cast<std::uint32_t>(differ) | (static_cast<std::uint32_t>(timedOut) << 4);
    m_failed = static_cast<std::uint8_t>(m_failed | timedOut);
}

}  // namespace plat
