// A scheme for the path tests, registered under a number no real scheme
// uses: a 1:1 layout that serves chosen pages per socket (some sockets only)
// and leaves chosen pages without data, so that every program and verify
// path meets both.
#pragma once

#include <cstdint>
#include <vector>

namespace smpathtest {

constexpr std::uint32_t kPathSchemeId = 0x5EED0010;

struct PathPage {
    std::uint32_t block;
    std::uint32_t page;
    std::uint32_t dutMask;  // sockets that get data; 0 = no socket
};

// The pages the next scheme object serves specially (one job per test).
std::vector<PathPage>& PathPages();
// Logical blocks the scheme wants programmed before all others (each on its
// own physical block).
std::vector<std::uint32_t>& PreProgrammedBlocks();
// Blocks the scheme programs (0 = the image's blocks).
std::uint32_t& ProgBlocks();
// Bit errors the scheme allows in a block (-1 = no budget).
int& BlockBudget();
// One page the scheme programs with its own number of bus words.
struct PathWords {
    std::uint32_t block = 0xFFFFFFFFu;
    std::uint32_t page = 0;
    std::uint32_t words = 0;
};
PathWords& PageWords();
// Every setting above back to none, for the next job.
void ResetPathSettings();

// DUT index d's data of an image page: every byte XOR 0x21 * (d + 1),
// except the bad-block mark byte (spare byte 0).
std::vector<std::uint8_t> PerDutPage(int d, std::vector<std::uint8_t> page);

}  // namespace smpathtest
