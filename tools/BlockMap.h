// Tells for each physical block of one chip what it holds after the job:
// bad (the module's scan found it bad, or the chip was made with it bad),
// image data (pages equal to the image's pages of the logical block the
// scheme laid there), generated data (programmed pages that are not image
// data: tables, maps, control pages, zero fill) or untouched (erased; a
// block the scheme mapped keeps its logical number for the picture).
#pragma once

#include <cstdint>
#include <vector>

#include "JobOutcome.h"
#include "nand/NandChip.h"

namespace nandjob {

class BlockMap {
public:
    // Fills s.blocks, s.generated and s.badBlocks from the chip, the scan's
    // bad-block info (bit dut; may be empty), s.logicalToPhysical and the
    // image.
    static void Build(const plat::NandChip& chip, int dut, const std::vector<std::uint8_t>& badInfo,
                      const std::vector<std::uint8_t>& image, SocketOutcome& s);
};

}  // namespace nandjob
