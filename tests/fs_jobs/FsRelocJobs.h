// What the whole-job tables of the file-system (fs_jobs) and relocation-
// table (reloc_jobs) schemes share, on top of soc_jobs/SocJobKit.h: block
// runs, a case's options with the host's selection, and a one-socket job
// that programs a chip and reads it back.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "soc_jobs/SocJobKit.h"

namespace fsreloc {

using Options = std::vector<std::pair<std::string, u32>>;

// n blocks from `from` on, step apart.
inline std::vector<u32> Blocks(u32 from, u32 n, u32 step = 1) {
    std::vector<u32> v;
    for (u32 k = 0; k < n; ++k) v.push_back(from + k * step);
    return v;
}

inline Options With(Options a, const Options& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A case's set-up: the scheme's options, and the host's program selection
// holding blocks from .. to - 1 only (a job that programs a part of the
// image and nothing else).
inline std::function<void(enginetest::EngineJob&, socjobs::Bytes&)> Selecting(const Options& options, u32 from,
                                                                              u32 to) {
    return [options, from, to](enginetest::EngineJob& job, socjobs::Bytes&) {
        for (const auto& o : options) job.Option(o.first, o.second);
        for (u32 b = 0; b < enginetest::kBlocks; ++b) job.Host().SetSectorSelected(1, b, b >= from && b < to);
    };
}

// The same with blocks 0 .. selected - 1 selected (a job that programs a
// short file and nothing else), every block by default.
inline std::function<void(enginetest::EngineJob&, socjobs::Bytes&)> Job(const Options& options,
                                                                        u32 selected = enginetest::kBlocks) {
    return Selecting(options, 0, selected);
}

// DUT index 0 alone with its bad blocks, the tagged whole image (edited
// first by edit): the program job holds the invariants, and the chip reads
// back with the same scheme (socjobs::ReadBack).
inline void ProgramsAndReadsBack(u32 scheme, const Options& options, const std::vector<u32>& bad,
                                 const std::function<void(socjobs::Bytes&)>& edit = nullptr) {
    SCOPED_TRACE(scheme);
    enginetest::EngineJob job;
    job.Sockets(0x1).Option("Bad block handling type", scheme);
    for (const auto& o : options) job.Option(o.first, o.second);
    socjobs::Bytes image = socjobs::TaggedImage();
    if (edit) edit(image);
    job.FactoryBad(0, bad).Image(image);
    const socjobs::Outcome o = socjobs::RunChecked(job);
    ASSERT_TRUE(socjobs::Sound(o));
    EXPECT_EQ(socjobs::ReadBack(job, o), std::vector<std::string>{});
}

}  // namespace fsreloc
