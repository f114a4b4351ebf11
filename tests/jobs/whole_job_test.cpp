// Whole jobs on four simulated sockets, one scenario run per base scheme and
// socket set: the chips must hold the image where the scheme lays it, every
// other block erased and the bad blocks untouched.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "LayoutModel.h"
#include "include/FlashAlg.h"
#include "support/EngineFixture.h"

namespace {

using enginetest::EngineJob;
using jobtest::Layout;
using jobtest::SchemeCase;

struct SocketSet {
    const char* name;
    std::uint8_t present;
    // Factory bad blocks per DUT index (only schemes that skip them get any).
    std::vector<std::vector<std::uint32_t>> bad;
};

const std::vector<SocketSet>& SocketSets() {
    static const std::vector<SocketSet> sets = {
        {"FourClean", 0xF, {{}, {}, {}, {}}},
        {"FourWithBad", 0xF, {{1}, {}, {2, 3}, {5}}},
        {"Dut1And3", 0x5, {{2}, {}, {}, {}}},
    };
    return sets;
}

struct JobCase {
    SchemeCase scheme;
    SocketSet sockets;
};

void PrintTo(const JobCase& c, std::ostream* os) { *os << c.scheme.name << " on " << c.sockets.name; }

std::string CaseName(const testing::TestParamInfo<JobCase>& info) {
    return std::string(info.param.scheme.name) + "_" + info.param.sockets.name;
}

std::vector<JobCase> AllCases() {
    std::vector<JobCase> v;
    for (const SchemeCase& s : jobtest::BaseSchemes()) {
        for (const SocketSet& k : SocketSets()) {
            // None writes over bad blocks: it runs on clean chips only.
            bool anyBad = false;
            for (const auto& b : k.bad) anyBad = anyBad || !b.empty();
            if (s.layout == Layout::OneToOne && anyBad) continue;
            v.push_back({s, k});
        }
    }
    return v;
}

class WholeJob : public testing::TestWithParam<JobCase> {};

constexpr std::uint32_t kImageBlocks = 4;

TEST_P(WholeJob, ChipsHoldTheImageAsTheSchemeLaysItOut) {
    const JobCase& c = GetParam();
    EngineJob job;
    job.Sockets(c.sockets.present);
    for (int d = 0; d < 4; ++d) {
        if (!c.sockets.bad[d].empty()) job.FactoryBad(d, c.sockets.bad[d]);
    }
    job.Options({{"Bad block handling type", c.scheme.id}});
    job.PatternImage(kImageBlocks);
    const auto results = jobtest::RunJob(
        job, {"Initialize", "PowerUp", "IDCheck", "Erase", "BlankCheck", "Program", "Verify", "Read", "PowerDown"},
        kImageBlocks + 4);
    ASSERT_EQ(results.size(), 9u) << results.back().text;
    const std::vector<std::uint32_t> expected = {0, 0, 1, 0, 0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_FALSE(results[i].raised) << results[i].operation << ": " << results[i].text;
        EXPECT_EQ(results[i].result, expected[i]) << results[i].operation;
    }
    EXPECT_EQ(job.Failed(), 0) << "fail reports: " << job.FailReports().size();
    for (int d = 0; d < 4; ++d) {
        if (!((c.sockets.present >> d) & 1)) continue;
        const std::set<std::uint32_t> bad(c.sockets.bad[d].begin(), c.sockets.bad[d].end());
        EXPECT_EQ(jobtest::CheckSocket(job, d, c.scheme.layout, bad, kImageBlocks, kImageBlocks + 4), "");
    }
    job.Destroy();
    EXPECT_EQ(job.HostAllocations(), 0u);
    EXPECT_EQ(job.PoolEntries(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Schemes, WholeJob, testing::ValuesIn(AllCases()), CaseName);

}  // namespace

