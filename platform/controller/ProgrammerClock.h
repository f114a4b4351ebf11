// The programmer's time as a real programmer would spend it, in picoseconds
// from the controller's start: the clock behind SimProgrammer's estimate.
//
// Three actors take time, and each socket keeps its own clock:
//
//   processor   the board processor's time line. Each access it makes to the
//               controller (register, port, RAM window) takes the FPGA chip
//               select's access time (board/BusTiming.h); a port access is
//               also one NAND cycle on the sockets that take it, and lasts
//               the longer of the access and those chips' cycle time.
//   machine     the page state machine's time line. A page it runs starts
//               when the processor has started it and the sockets' buses are
//               free, and runs at the controller's clock (48 MHz) while the
//               processor goes on; the processor waits for it only when it
//               reads the machine's control register and finds it done.
//   socket d    bus: the time the machine holds its bus until (the
//               processor's own cycles lie on the processor's time line);
//               ready: the time its chip's array operation (read, program,
//               erase, reset) ends. A cycle that finds the chip no longer
//               busy (the status read that shows it ready, any cycle after)
//               is not earlier than that.
//
// The estimate (End) is the latest of them: the programmer is done when the
// processor, the machine and every chip are.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace plat {

// The controller's own clock, as its busy-wait register counts it.
constexpr std::uint64_t kControllerClockHz = 48'000'000;

// Controller clocks in picoseconds (1 clock = 62,500 / 3 ps), rounded.
constexpr std::uint64_t ControllerClocksPs(std::uint64_t clocks) { return (clocks * 62'500 + 1) / 3; }

// A chip's cycle time in whole picoseconds.
inline std::uint64_t NanosecondsPs(double ns) { return ns > 0 ? static_cast<std::uint64_t>(ns * 1000.0 + 0.5) : 0; }

struct SocketClock {
    std::uint64_t busPs = 0;    // the state machine holds the socket's bus until
    std::uint64_t readyPs = 0;  // its chip's array operation ends
};

class ProgrammerClock {
public:
    std::uint64_t Processor() const { return m_cpu; }
    std::uint64_t Machine() const { return m_machine; }
    const SocketClock& Socket(int dut) const { return m_sockets[static_cast<std::size_t>(dut & 3)]; }
    std::uint64_t End() const {
        std::uint64_t t = std::max(m_cpu, m_machine);
        for (const SocketClock& s : m_sockets) t = std::max({t, s.busPs, s.readyPs});
        return t;
    }
    double Seconds() const { return static_cast<double>(End()) / 1e12; }

    // n processor accesses that drive no socket cycle.
    void Access(std::uint64_t n, std::uint64_t accessPs) { m_cpu += n * accessPs; }

    // No socket's bus or chip runs past t: nothing a cycle at t waits for.
    bool AllFreeBy(std::uint64_t t) const { return m_latest_socket <= t; }
    // The earliest time at which cycles on the sockets of `taking` can start
    // for an actor free at `at`.
    std::uint64_t BusFree(std::uint64_t at, std::uint8_t taking) const {
        if (AllFreeBy(at)) return at;
        for (int d = 0; d < 4; ++d)
            if (taking >> d & 1) at = std::max(at, m_sockets[d].busPs);
        return at;
    }
    // A cycle on socket dut found its chip no longer busy: it did not start
    // before the chip's array operation ended.
    std::uint64_t ChipReady(int dut, std::uint64_t at) const {
        return std::max(at, m_sockets[static_cast<std::size_t>(dut)].readyPs);
    }
    // The machine's cycles on the sockets of `taking` ended at `end`.
    void BusTaken(std::uint8_t taking, std::uint64_t end) {
        for (int d = 0; d < 4; ++d)
            if (taking >> d & 1) m_sockets[d].busPs = end;
        m_latest_socket = std::max(m_latest_socket, end);
    }
    // Socket dut's chip started an array operation of durationPs at `at`.
    void ArrayStarted(int dut, std::uint64_t at, std::uint64_t durationPs) {
        m_sockets[static_cast<std::size_t>(dut)].readyPs = at + durationPs;
        m_latest_socket = std::max(m_latest_socket, at + durationPs);
    }
    // Socket dut lost power: an operation in progress ends with it.
    void PowerLost(int dut) {
        SocketClock& s = m_sockets[static_cast<std::size_t>(dut)];
        s.readyPs = std::min(s.readyPs, std::max(m_cpu, s.busPs));
    }

    // The processor's time line after a port cycle, or after it found the
    // machine done.
    void ProcessorAt(std::uint64_t t) { m_cpu = std::max(m_cpu, t); }
    // The machine's page operation ended at t.
    void MachineAt(std::uint64_t t) { m_machine = std::max(m_machine, t); }

private:
    std::uint64_t m_cpu = 0;
    std::uint64_t m_machine = 0;
    std::array<SocketClock, 4> m_sockets{};
    std::uint64_t m_latest_socket = 0;  // no socket's bus or chip runs past it
};

}  // namespace plat
