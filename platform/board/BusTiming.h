// The board processor's bus as the programmer-time estimate charges it.
//
// The controller board's processor is an MPC850; the board runs it at 50 MHz
// with its external bus at the core clock. The FPGA sits on a chip select of
// the memory controller's general-purpose machine (GPCM) with bursts inhibited,
// so every access the processor makes to the controller is one single-beat bus
// transfer: an address phase and a data phase, two bus clocks, plus the wait
// states of the chip select's option register (SCY, bits 4-7). The other
// timing bits of that register (ACS, CSNT, TRLX, EHTR) are not charged.
//
//   access time = (kBoardClocksPerAccess + SCY) / kBoardBusClockHz
//               = 5 clocks = 100 ns with the board's default 3 wait states
//
// The board (SimBoard) publishes the wait states in force whenever the FPGA
// chip select's option register changes; without a board the default holds.
#pragma once

#include <cstdint>

namespace plat {

constexpr std::uint64_t kBoardBusClockHz = 50'000'000;
constexpr std::uint32_t kBoardClocksPerAccess = 2;
constexpr unsigned kBoardDefaultWaitStates = 3;

constexpr std::uint64_t BoardAccessPs(unsigned waitStates) {
    return (kBoardClocksPerAccess + waitStates) * (1'000'000'000'000ull / kBoardBusClockHz);
}

namespace detail {
extern std::uint64_t g_fpga_access_ps;
extern unsigned g_fpga_wait_states;
}  // namespace detail

// The wait states of the FPGA chip select in force, and the time of one
// processor access to the controller (picoseconds) that they give.
inline unsigned BoardFpgaWaitStates() { return detail::g_fpga_wait_states; }
inline std::uint64_t BoardFpgaAccessPs() { return detail::g_fpga_access_ps; }
// Set by the board when the chip select's option register changes (ws of
// 0..15, the SCY field).
void BoardFpgaWaitStatesSet(unsigned waitStates);

}  // namespace plat
