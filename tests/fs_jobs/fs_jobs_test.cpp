// Whole program jobs of the file-system and flash-translation-layer
// schemes, each case a scheme's options and the bad blocks of each socket,
// checked on the chips (soc_jobs/SocJobKit.h): no page programmed twice, no
// physical block holding two logical blocks, every page the scheme gives on
// the chip where its block translates, no table left in a block the job
// never programs, and only the sockets named failed, each at power-up (read
// operation).
//
// Every job lays a whole device image on four chips: the tests are named
// Slow and stay out of the emulated PowerPC run.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "soc_jobs/SocJobKit.h"

namespace {

using socjobs::Bytes;
using socjobs::JobCase;
using Options = std::vector<std::pair<std::string, u32>>;

std::vector<u32> Blocks(u32 from, u32 n, u32 step = 1) {
    std::vector<u32> v;
    for (u32 k = 0; k < n; ++k) v.push_back(from + k * step);
    return v;
}

// The scheme's options; with selected below the chip's blocks, the host's
// program selection holds blocks 0 .. selected - 1 only (a job that
// programs a short file and nothing else).
std::function<void(enginetest::EngineJob&, Bytes&)> Job(const Options& options, u32 selected = enginetest::kBlocks) {
    return [options, selected](enginetest::EngineJob& job, Bytes&) {
        for (const auto& o : options) job.Option(o.first, o.second);
        for (u32 b = selected; b < enginetest::kBlocks; ++b) job.Host().SetSectorSelected(1, b, false);
    };
}

// FlashFX Pro 3.0 and the 4.1 schemes built on it (0x4C, 0xD2, 0xD4): the
// reserved area is 1000..1023 (24 blocks), the two block-map copies take
// its first good pair from the top, 22 bad blocks at most are served.
TEST(FsJobs, FlashFx30BlockMapAndReplacementsSlow) {
    const auto none = Job({});
    for (u32 scheme : {0x4Cu, 0xD2u, 0xD4u}) {
        SCOPED_TRACE(scheme);
        socjobs::RunCases({
            {"no bad block", scheme, none, {}, 0},
            {"bad data blocks, the top block, the reserved start, 22 bad data blocks", scheme, none,
             {{5, 17}, {1023}, {999, 1000, 1022}, Blocks(100, 22)}, 0},
            // That socket's replacements then run out: it fails alone (the
            // scheme raised and stopped every socket before).
            {"23 bad data blocks on one socket", scheme, none, {{5}, {}, {}, Blocks(100, 23)}, 0x8},
            {"one over the limit on one socket", scheme, none, {{}, {1010}, {}, Blocks(1, 25)}, 0x8},
            // Every other reserved block bad: no two neighbours for the
            // copies (they went onto the top block, which is bad).
            {"no good pair for the copies", scheme, none, {Blocks(1001, 12, 2), {1023, 1021}, {}, {}}, 0x1},
            {"an 8-block file", scheme, none, {{5, 1023}, {}, {0}, {}}, 0x4, 8},
            {"an 8-block file, its blocks selected", scheme, Job({}, 8), {{5}, {1022, 1023}, {}, {}}, 0, 8},
        });
    }
}

}  // namespace
