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

Options With(Options a, const Options& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The XSR areas of these jobs: locked area 0..99, unlocked area 100..993,
// RBA 994..1023 (30 blocks), the image from block uba on.
Options XsrAreas(u32 uba = 0) {
    return {{"Unlocked area: Start block", 100},
            {"RBA area: Number of blocks", 30},
            {"RBA area: Start block", 994},
            {"UBA area: Start block", uba}};
}

const Options kOneXsrPartition = {{"Partition 1 ID", 1},
                                  {"Partition 1 Attribute", 0},
                                  {"Partition 1 Start", 0},
                                  {"Partition 1 Length", 994}};

// The GBBM v2.2 schemes (TQX 0x5F, ILVO 0x70, ORV 0x4D) and GBBM 2 with
// both unlocked control blocks (0x1C): the control blocks follow the image
// blocks in the logical numbering and lie in the RBA (four from its start
// up and two from the chip's top down for v2.2, two and one for GBBM 2);
// locked-area bad blocks take RBA blocks from the top, unlocked-area ones
// from the bottom. The limit is the RBA less the control blocks (24, 27).
TEST(FsJobs, XsrControlBlocksAndReplacementsSlow) {
    const Options tqx = With(kOneXsrPartition, {{"NumOfPartEntry", 1}, {"OKRUID", 1}, {"OKRUSize", 2}});
    const Options orv = With(kOneXsrPartition, {{"Partition Table Format start size", 0}});
    const Options upcb = {{"OS: Start block", 0}, {"OS: Number of blocks", 0}, {"LPCB location in image file", 0}};
    const struct {
        u32 scheme;
        Options own;
        u32 limit;
    } schemes[] = {{0x5F, tqx, 24}, {0x70, tqx, 24}, {0x4D, orv, 24}, {0x1C, upcb, 27}};
    for (const auto& x : schemes) {
        SCOPED_TRACE(x.scheme);
        const auto job = Job(With(XsrAreas(), x.own));
        socjobs::RunCases({
            {"no bad block", x.scheme, job, {}, 0},
            {"bad blocks in both areas, at the RBA's ends and the area boundaries, the limit", x.scheme, job,
             {{5, 150}, {994, 995, 1023}, {99, 100, 993, 997, 1022}, Blocks(10, x.limit)}, 0},
            {"block 0, one over the limit on one socket", x.scheme, job, {{0}, {}, {}, Blocks(200, x.limit + 1)}, 0x9},
            {"the limit in the RBA", x.scheme, job, {Blocks(1024 - x.limit, x.limit), {}, {}, {}}, 0},
            {"an 8-block file", x.scheme, job, {{5, 1023}, {}, {994}, {}}, 0, 8},
            // Before, only the blocks from the RBA start were selected (the
            // GBBM 2 scheme selected none): a job that programmed the file
            // alone left every chip without its control blocks and passed.
            {"an 8-block file, its blocks selected", x.scheme, Job(With(XsrAreas(), x.own), 8),
             {{5}, {994, 1023}, {}, {}}, 0, 8},
            {"UBA at block 10, an 8-block file, its blocks selected", x.scheme, Job(With(XsrAreas(10), x.own), 8),
             {{15}, {994}, {}, {}}, 0, 8},
        });
    }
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
