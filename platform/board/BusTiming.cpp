/*
 * Holds the wait states in force and the access time derived from them, updated together so the
 * two agree.
 */
#include "board/BusTiming.h"

namespace plat {

namespace detail {
unsigned g_fpga_wait_states = kBoardDefaultWaitStates;
std::uint64_t g_fpga_access_ps = BoardAccessPs(kBoardDefaultWaitStates);
}  // namespace detail

void BoardFpgaWaitStatesSet(unsigned waitStates) {
    detail::g_fpga_wait_states = waitStates & 0xFu;
    detail::g_fpga_access_ps = BoardAccessPs(detail::g_fpga_wait_states);
}

}  // namespace plat
