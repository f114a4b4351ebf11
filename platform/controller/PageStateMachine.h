// The page state machine of the accelerated controller variants (0xF110,
// 0xF111, 0xF112): given an address set and a page in block RAM (or, on the
// streaming variant, a place in the page RAM ring), it sends a page program
// or a page read-and-compare to every active socket by itself and reports
// per socket.
//
//   address sets   B + 0x12000: set 0 in words 0-4, set 1 in words 8-12;
//                  word c is address cycle c, byte d of it goes to DUT d+1
//                  (DUT 1 in bits 0-7); NAND config bits 0-2 give the cycles
//   page buffers   accelerated: B + 0x10000, the second one at B + 0x10000 +
//                  the transfer register's bits 16-28, bit 30 standing for
//                  0x4000 (bytes on the 8-bit bus, 32-bit words on the
//                  16-bit bus); streaming: the page
//                  RAM ring from the page-start register (bytes, or 16-bit
//                  words on the 16-bit bus), the second buffer only chooses
//                  the address set
//   transfer       bits 0-15 bus words, bit 29 second buffer and address set,
//                  bits 16-28 and 30 the second buffer's start
//
// A page operation runs on the chips when it starts, over the sockets that
// take cycles at that moment (the active mask is latched then), through the
// same chip entries as the ports: program 0x80, address, data, 0x10, status
// polls; compare 0x00, address, 0x30 (with config bit 4), status polls, 0x00,
// data out. The machine then shows busy for a set number of control-register
// reads, and its results are read in the controller's registers:
//
//   control B + 0x80    bit 0 busy; bits 4-7 DUTs that failed: timed out
//                       (the interleaved read-back's too) or program status
//                       fail; kept until reset
//   queue   B + 0x8C    bits 0-3 DUTs whose compare differed, or (interleaved
//                       verify, config bit 5) whose read-back of the page
//                       just programmed did; bits 4-7 DUTs that timed out in
//                       a compare; emptied by its read
//   counts  B + 0xA4    bit errors of the last compare or read-back, 4 bits
//                       per DUT, saturating at 15
//
// Without the data and control switch masks set the machine drives no pins:
// a program start then fails every active DUT as timed out and a compare
// start every active DUT as differing (counted as refused starts).
//
// Time: a page operation runs on the machine's own time line at the
// controller's clock (controller/ProgrammerClock.h): every bus cycle takes two
// clocks plus the NAND configuration's wait states (bits 12-14), stretched to
// whole clocks no shorter than the chips' cycle time; the busy-wait register
// (B + 0xAC) holds it back that many clocks before it polls the status, and
// the poll that finds a chip ready comes after the chip's array operation.
//
// Strict checks (docs/simulator.md): the socket mask changed while busy, a
// buffer or address set written while the running operation uses it, a
// page programmed a second time without an erase.
#pragma once

#include <cstdint>
#include <vector>

namespace plat {

class NandController;

class PageStateMachine {
public:
    explicit PageStateMachine(NandController& ctrl);

    // Control register (B + 0x80).
    void ControlWrite(std::uint32_t value);
    // A read counts down the busy time.
    std::uint32_t ControlRead();
    std::uint32_t ControlPeek() const;
    std::uint32_t QueueRead();
    std::uint32_t QueuePeek() const { return m_queue; }
    std::uint32_t BitErrors() const { return m_biterr; }
    bool Busy() const { return m_busy > 0; }

    // Control-register reads a started operation shows busy for (at least 1).
    void SetBusyReads(std::uint32_t reads) { m_busy_reads = reads ? reads : 1; }
    // Page operations carried out, those of them that took their page from
    // the mass-storage stream (the streaming variant with data input select
    // clear), and starts refused for want of the pins.
    std::uint64_t Starts() const { return m_starts; }
    std::uint64_t StreamedStarts() const { return m_streamed; }
    // Controller clocks per bus cycle of the last page operation.
    std::uint64_t CycleClocks() const { return m_cycle_clocks; }
    std::uint64_t RefusedStarts() const { return m_refused; }

    // Strict-check hooks of the controller: a write to the active-socket
    // bits, and a write to RAM bytes [off, off + n) (offsets in the
    // controller RAM).
    void NoteSocketMaskWrite(std::uint8_t oldMask, std::uint8_t newMask);
    void NoteRamWrite(std::uint32_t off, std::uint32_t n, const char* who);

private:
    struct Range {
        std::uint32_t off = 0;  // controller RAM offset
        std::uint32_t len = 0;
        bool ring = false;      // len bytes of the page RAM from off, wrapping
    };

    void Start(std::uint32_t startBits);
    void Program(std::uint8_t active, std::uint8_t taking, std::uint32_t cycles, const std::uint32_t* set);
    void Compare(std::uint8_t active, std::uint8_t taking, std::uint32_t cycles, const std::uint32_t* set,
                 bool readSetup);
    // Gang cycles on the taking sockets (counted once; missed by the active
    // sockets that take none).
    void Command(std::uint8_t taking, std::uint8_t active, std::uint8_t cmd);
    void AddressCycles(std::uint8_t taking, std::uint8_t active, std::uint32_t cycles, const std::uint32_t* set);
    // Status polls until every socket of the operation is ready; answers the
    // DUTs that never got ready and those whose status shows the fail bit.
    void WaitReady(std::uint8_t taking, std::uint8_t active, std::uint8_t& timedOut, std::uint8_t& failed);
    // Reads the page from the sockets and compares it with m_page; bit
    // errors per DUT (uncapped) and the DUTs that differ.
    std::uint8_t ReadCompare(std::uint8_t taking, std::uint8_t active, std::uint32_t counts[4]);
    // The counts register from a compare's bit errors.
    void StoreBitErrors(const std::uint32_t counts[4]);
    void LoadPage(std::uint32_t bytes);
    // n bytes of the controller RAM from offset off, in address order.
    void CopyRam(std::uint32_t off, std::uint32_t n, std::uint8_t* dst) const;
    static bool Overlaps(const Range& r, std::uint32_t off, std::uint32_t n);

    NandController& m_ctrl;
    std::uint32_t m_kept = 0;      // persistent control bits
    std::uint8_t m_failed = 0;     // control bits 4-7
    std::uint32_t m_queue = 0;
    std::uint32_t m_biterr = 0;
    std::uint32_t m_busy = 0;
    std::uint32_t m_busy_reads = 2;
    std::uint64_t m_starts = 0;
    std::uint64_t m_streamed = 0;
    std::uint64_t m_t = 0;             // the running operation's time (ps)
    std::uint64_t m_cycle_clocks = 2;  // controller clocks per bus cycle
    std::uint64_t m_refused = 0;
    Range m_use_set;
    Range m_use_data;
    std::vector<std::uint8_t> m_page;     // the page of the running operation
    std::vector<std::uint8_t> m_scratch;  // a socket's data out
};

}  // namespace plat
