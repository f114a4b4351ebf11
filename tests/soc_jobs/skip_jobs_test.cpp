// Whole program jobs of the SoC skip schemes (0xC5, 0x102, 0x86, 0xED,
// 0x76), each case a layout and bad blocks per socket, checked on the chips
// (SocJobKit.h).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "soc_jobs/SocJobKit.h"

namespace {

using socjobs::Bytes;
using socjobs::Part;

struct JobCase {
    const char* name;
    u32 scheme;
    std::function<void(enginetest::EngineJob&, Bytes&)> setup;
    std::vector<std::vector<u32>> bad;  // per DUT index
    u8 failed;                          // DUTs the job must fail
    bool allTables = true;              // false: a page of the scheme's may stay unused
    u32 failOp = AlgorithmTypes::DEV_OP_READ;  // of every failed DUT's first report
};

// SMP partitions in blocks of 128 KB main bytes (the options are byte
// addresses of the main area).
void Smp(enginetest::EngineJob& job, const std::vector<Part>& parts) {
    const u32 b = enginetest::kPagesPerBlock * 2048;
    job.Option("SMP Partition Number", static_cast<u32>(parts.size()));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string n = "SMP Partition " + std::to_string(i + 1) + " ";
        job.Option(n + "Start", parts[i].start * b)
            .Option(n + "End", (parts[i].end + 1) * b - 1)
            .Option(n + "Length", parts[i].length * b);
    }
}

std::vector<u32> Blocks(u32 from, u32 n) {
    std::vector<u32> v;
    for (u32 k = 0; k < n; ++k) v.push_back(from + k);
    return v;
}

std::vector<u32> With(std::vector<u32> v, std::initializer_list<u32> more) {
    v.insert(v.end(), more);
    return v;
}

void RunTable(const std::vector<JobCase>& cases) {
    for (const JobCase& c : cases) {
        SCOPED_TRACE(c.name);
        enginetest::EngineJob job;
        Bytes image = socjobs::TaggedImage();
        job.Option("Bad block handling type", c.scheme);
        c.setup(job, image);
        for (std::size_t d = 0; d < c.bad.size() && d < 4; ++d) job.FactoryBad(static_cast<int>(d), c.bad[d]);
        job.Image(std::move(image));
        const socjobs::Outcome o = socjobs::RunChecked(job);
        EXPECT_TRUE(socjobs::Sound(o, c.allTables));
        EXPECT_EQ(o.failed, c.failed) << o.Describe();
        // A socket the layout cannot serve fails at power-up, before a page
        // is programmed.
        for (int d = 0; d < 4; ++d) {
            if ((c.failed >> d) & 1) {
                EXPECT_EQ(o.fail_op[d], c.failOp) << "DUT " << d;
            }
        }
    }
}

// Data up to logical 1003 (the last block the skip rule maps, D - M - 1):
// nineteen bad blocks below push it onto the second-highest good block,
// where a table goes.
auto kNearTheEnd = [](enginetest::EngineJob& j, Bytes&) { Smp(j, {{0, 99, 30}, {900, 1021, 104}}); };

TEST(SocSkipJobs, Imx51TwoKTablesAndDataNeverShareABlock) {
    RunTable({
        {"0xC5 two partitions", 0xC5, [](enginetest::EngineJob& j, Bytes&) { Smp(j, {{0, 99, 30}, {100, 199, 50}}); },
         {{}, {5, 1022, 1023}, With(Blocks(1, 3), {99, 100})}, 0},
        {"0xC5 data at the skip area's end, bad blocks above it", 0xC5, kNearTheEnd, {{1010, 1020, 1022, 1023}}, 0},
        // Blocks 1004..1021 lie in the reserve the skip rule keeps: no
        // socket has a block for them, so they are not programmed.
        {"0xC5 data reaching into the reserve", 0xC5,
         [](enginetest::EngineJob& j, Bytes&) { Smp(j, {{0, 99, 30}, {900, 1021, 122}}); }, {{}, {950}, {1023}}, 0},
    });
}

}  // namespace
