// The picture of one chip's block map after a job, as SVG a browser opens:
// one cell per physical block (32 per row, block 0 at the top left), coloured
// by what it holds (image data, generated data, bad, untouched), with each
// cell's tooltip naming the block, the logical block laid there and its page
// counts, row labels, and a legend with the counts per kind.
#pragma once

#include <string>

#include "JobOutcome.h"

namespace nandjob {

class BlockMapSvg {
public:
    static std::string Render(const JobOutcome& job, const SocketOutcome& socket);
};

}  // namespace nandjob
