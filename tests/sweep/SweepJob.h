// One case of the sweep: a whole program job of one scheme on four
// simulated sockets, then the checks of what the chips hold, made on the
// chips themselves and not on what the scheme or the engine says:
//
//   (a) no page is programmed twice without an erase in between;
//   (b) no physical block holds pages of two logical blocks (pages are
//       known by their unique image content);
//   (c) a Read of each passed chip with the same scheme gives back every
//       image page the scheme laid there; image blocks it laid nowhere are
//       named by the row (padding, deselected, withheld) or are past the
//       scheme's program range, and are listed in the test's output;
//   (d) every page the scheme gives for a block (image data, tables, maps,
//       codes) is on the chip where the scheme put it, found by walking the
//       engine's own scheme object after the job, blocks it leaves
//       unselected included (a table block never selected is never written);
//   (e) a failed socket has a fail report naming its operation, exactly the
//       sockets the case expects fail, and no operation raises.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "SweepRows.h"

namespace sweep {

// The bad blocks and the image of one case.
struct Plan {
    std::array<std::vector<std::uint32_t>, 4> bad;
    std::uint8_t expectFailed = 0;  // DUT mask
    std::uint32_t dataBlocks = 0;   // blocks of pattern data
    // The job gets the whole device image (the data blocks, then 0xFF);
    // false: the file of the data blocks alone, which the host pads so.
    bool padded = true;
};

Plan MakePlan(const Row& row, Case c);

// What a case found: one line per violation, and the exclusions it applied
// (for the test's output).
struct Findings {
    std::vector<std::string> problems;
    std::vector<std::string> notes;
};

// Runs the case and checks (a) to (e).
Findings RunCase(const Row& row, Case c);

// Runs a refusal row: Initialize must raise the row's code and text.
Findings RunRefusal(const Row& row);

}  // namespace sweep
