// A scheme for the program-path tests, registered under a number no real
// scheme uses: a 1:1 layout whose answers the test sets beforehand (block
// counts, translations, per-socket pages, allowances, pre-programmed
// blocks), so that each engine rule can be driven on its own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "BadBlockMgr.h"

namespace programtest {

constexpr std::uint32_t kProbeSchemeId = 0x5EED0001;

struct ProbeSettings {
    std::uint32_t progBlocks = 1024;
    std::uint32_t readBlocks = 1024;
    // Physical block of (DUT index, logical block); null = the same block.
    std::function<std::uint32_t(int, std::uint32_t)> translate;
    // Per-socket pages: for (block, page) the DUT mask that gets data (0 =
    // gang page from the image). DUT d's data is PerDutPage(d, image page).
    std::function<std::uint32_t(std::uint32_t, std::uint32_t)> perDutMask;
    // Pages whose read buffer is left null.
    std::function<bool(std::uint32_t, std::uint32_t)> noRead;
    int errorBitsPerSector = -1;
    int errorBitsInBlock = -1;
    int onChipEcc = 0;
    // Pre-programmed entries: logical block and physical block (all DUTs).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> preProg;
};

// The settings the next scheme object answers with (one job per test).
ProbeSettings& Probe();

// NewImageDataNotify calls the scheme got so far.
int NewImageDataNotifications();

// DUT index d's per-socket data of an image page: every byte XOR
// 0x11 * (d + 1), except the bad-block mark byte (spare byte 0).
inline std::vector<std::uint8_t> PerDutPage(int d, std::vector<std::uint8_t> page) {
    for (std::size_t i = 0; i < page.size(); ++i) {
        if (i != 2048) page[i] = static_cast<std::uint8_t>(page[i] ^ (0x11 * (d + 1)));
    }
    return page;
}

}  // namespace programtest
