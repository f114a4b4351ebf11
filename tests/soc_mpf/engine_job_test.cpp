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

// Slow: the page check reads page 0 of every block of the chip.
TEST(SocMpfEngine, UbootFindsBadBlocksByPageCheckAndWritesItsTablesSlow) {
    enginetest::EngineJob job;
    job.Options({{"Bad block handling type", 0xB8}, {"bad block detection", 1}});
    Partitions(job, {{0, 9, 4}});
    // The image reaches the table blocks: the engine walks the image only.
    job.Sockets(0x3).PatternImage(1024);
    // Block 2 of DUT 1 was marked bad by its target: page 0 all zero.
    ASSERT_TRUE(job.Start());
    const std::vector<u8> zeros(enginetest::kPageBytes, 0);
    job.Chip(1)->SetPageBytes(2, 0, zeros.data());
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 2, 2, 0));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 3, 2, 0));
    for (int d = 0; d < 2; ++d) {
        const std::vector<u8> main = ChipPage(job, d, 1023, 0);
        ASSERT_EQ(main.size(), enginetest::kPageBytes);
        EXPECT_EQ(main[0], d == 1 ? 0xCF : 0xFF) << d;
        EXPECT_EQ(std::vector<u8>(main.begin() + 512, main.begin() + 516), (std::vector<u8>{0x42, 0x62, 0x74, 0x30}));
        const std::vector<u8> mirror = ChipPage(job, d, 1022, 0);
        EXPECT_EQ(std::vector<u8>(mirror.begin() + 512, mirror.begin() + 516), (std::vector<u8>{0x31, 0x74, 0x62, 0x42}));
    }
    schemekit::ExpectNothingLeft(job);
}

TEST(SocMpfEngine, NfcLinBbtWritesTheTableAtTheLastPartition) {
    enginetest::EngineJob job;
    job.Options({{"Bad block handling type", 0xA0}, {"bad block detection", 1}});
    Partitions(job, {{0, 3, 2}, {4, 9, 2}});
    job.Sockets(0x1).PatternImage(10);
    // Block 5 carries the marks the scheme's table asks for: spare bytes 0
    // and 53 of its first two pages.
    ASSERT_TRUE(job.Start());
    std::vector<u8> marked(enginetest::kPageBytes, 0xFF);
    marked[2048] = marked[2048 + 53] = 0;
    for (u32 page : {0u, 1u}) job.Chip(0)->SetPageBytes(5, page, marked.data());
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 1, 1, 0));
    // Logical 4 and 5 land on 4 and 6; their page 0 is the table.
    for (u32 phys : {4u, 6u}) {
        const std::vector<u8> page = ChipPage(job, 0, phys, 0);
        ASSERT_EQ(page.size(), enginetest::kPageBytes);
        EXPECT_EQ(page[1], 0xF3) << phys;
        EXPECT_EQ(std::vector<u8>(page.begin() + 512, page.begin() + 516), (std::vector<u8>{0x42, 0x62, 0x74, 0x30}));
    }
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 6, 5, 1));
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
