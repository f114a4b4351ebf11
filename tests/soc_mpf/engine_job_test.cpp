// Short whole jobs on the real engine: the i.MX35 scheme writes its table
// pages into the last two blocks, and a second power-up takes the bad
// blocks from those tables instead of the factory marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/EngineFixture.h"
#include "support/SchemeTestKit.h"

namespace {

constexpr u32 kUnused = 0xFFFFFFFFu;

struct Part {
    u32 start, end, length;
};

void Partitions(enginetest::EngineJob& job, const std::vector<Part>& parts) {
    for (u32 n = 1; n <= 16; ++n) {
        const Part p = n <= parts.size() ? parts[n - 1] : Part{kUnused, kUnused, 0};
        const std::string base = "QMP Partition " + std::to_string(n) + " ";
        job.Option(base + "Start", p.start).Option(base + "End", p.end).Option(base + "Length", p.length);
    }
}

std::vector<u8> ChipPage(enginetest::EngineJob& job, int dut, u32 blk, u32 page) {
    plat::NandChip* chip = job.Chip(dut);
    return chip ? chip->PageBytes(blk, page) : std::vector<u8>{};
}

TEST(SocMpfEngine, Imx35WritesItsTablesAndReadsThemBack) {
    enginetest::EngineJob job;
    job.Options({{"Bad block handling type", 0xDC}, {"bad block detection", 2}});
    Partitions(job, {{0, 9, 4}, {1020, 1023, 2}});
    job.Sockets(0x3).FactoryBad(0, {2}).FactoryBad(1, {1023}).PatternImage(1024);
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 3, 2, 0));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 2, 2, 1));

    const std::vector<u8> main0 = ChipPage(job, 0, 1023, 0);
    ASSERT_EQ(main0.size(), enginetest::kPageBytes);
    EXPECT_EQ(main0[0], 0xCF);
    EXPECT_EQ(std::vector<u8>(main0.begin() + 512, main0.begin() + 516), (std::vector<u8>{0x42, 0x62, 0x74, 0x30}));
    // DUT 1's block 1023 is bad: its main table went to 1022.
    const std::vector<u8> main1 = ChipPage(job, 1, 1022, 0);
    EXPECT_EQ(main1[255], 0x3F);
    EXPECT_EQ(std::vector<u8>(main1.begin() + 512, main1.begin() + 516), (std::vector<u8>{0x42, 0x62, 0x74, 0x30}));

    // The next power-up finds both tables and takes the blocks from them.
    ASSERT_TRUE(schemekit::RanClean(job, {"PowerUp", "PowerDown"}));
    EXPECT_TRUE(job.LogHas("BB-Signature found in device: 4  block: 1023  index: 3"));
    EXPECT_TRUE(job.LogHas("BB-Signature found in device: 3  block: 1022  index: 2"));
    // Only the first, fresh, power-up fell back to the factory marks.
    const auto& log = job.EventLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Use BBMARK_DEFAULT BB mark style As error met\n"), 1);
    EXPECT_EQ(job.Failed(), 0);
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
