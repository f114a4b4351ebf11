// Tells for each physical block of one chip what it holds after the job:
// bad (the module's scan found it bad, or the chip was made with it bad),
// image data (pages equal to the image's pages of the logical block the
// scheme laid there), generated data (programmed pages that are not image
// data: tables, maps, control pages, zero fill) or untouched (erased; a
// block the scheme mapped keeps its logical number for the picture).
//
// And for each logical block of the block map what became of it on the
// socket (LogicalKind), in this order of precedence: left out by the job's
// own selection (deselected), left out by the layout (padding: selected
// before the job, not after it), on no block of the chip (off-chip, or
// untranslated when the translation raised), nothing to lay (blank: the
// image holds only 0xFF there), else by the image's pages that hold data:
// after a Program, by which of them the scheme gave the socket's program
// pass (s.pagesGiven, from the chip check, which says whether the chip holds
// them as given): all (laid), some (partial) or none (withheld); without
// one, by which of them have their main bytes on its physical block (laid,
// partial, absent). The spare is not compared: schemes write their own
// codes there.
#pragma once

#include <cstdint>
#include <vector>

#include "JobOutcome.h"
#include "nand/NandChip.h"

namespace nandjob {

class BlockMap {
public:
    // The host's block selection (list 1) before the first operation and
    // after the last, by logical block.
    struct Selection {
        std::vector<bool> before;
        std::vector<bool> now;
    };

    // Fills s.blocks, s.generated, s.badBlocks and s.logicalKinds from the
    // chip, the scan's bad-block info (bit dut; may be empty),
    // s.logicalToPhysical, s.pagesGiven, the selection and the image.
    static void Build(const plat::NandChip& chip, int dut, const std::vector<std::uint8_t>& badInfo,
                      const std::vector<std::uint8_t>& image, const Selection& selection, SocketOutcome& s);
};

}  // namespace nandjob
