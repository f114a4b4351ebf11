// The runner's own check of the chips after a program job: a socket passes
// only when its chip holds what the scheme gave. The module's verify
// compares what the scheme hands it; this check looks at the simulated
// chips themselves, which the module cannot:
//
//   - no page was programmed twice without an erase in between (a real
//     chip's cells would hold the AND of both programs);
//   - every page the scheme gives the program pass (image pages and the
//     pages it generates: tables, maps, codes), for every block the pass
//     walked and every block the scheme has programmed first, is on the
//     chip where the scheme puts it: the words the pass sends, erased
//     beyond them.
//
// The scheme is asked again for each page, as the program pass asks it
// (the program pass's window, the same block selection); bad blocks of a
// socket are not looked at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "JobOutcome.h"
#include "ModuleSession.h"
#include "ToolHost.h"
#include "controller/SimProgrammer.h"

namespace nandjob {

struct ChipCheckInput {
    ImagePageInfo window;            // the last Program's window
    std::vector<bool> selected;      // the host's block selection (list 1) after the last Program
    std::vector<bool> jobSelected;   // the job's own selection, before the first operation
    std::vector<std::uint8_t> badInfo;  // the last scan's bad-block info (bit = DUT index)
    std::uint32_t imageBlocks = 0;   // the engine's image blocks: pre-programmed blocks past them hold generated pages only
};

class ChipCheck {
public:
    // Fills checkFailures of every socket of the job that the module did not
    // fail (s.failed). Calls into the scheme at the host's call boundary; a
    // raise there goes to out.problems and ends the check of that block.
    static void Run(const ModuleSession& module, ToolHost& host, plat::SimProgrammer& prog, const ChipCheckInput& in,
                    JobOutcome& out);
};

}  // namespace nandjob
