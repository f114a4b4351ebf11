// Short whole jobs on the real engine: the MLC partition scheme leaves an
// erased image page unwritten and still verifies it; the NFC scheme zeroes
// the first pages of an initially bad block; the BCH-4 table scheme writes
// its tables and reads them back at the next power-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "include/FlashAlg.h"
#include "nand/NandChip.h"
#include "stdnand.h"
#include "support/EngineFixture.h"
#include "support/SchemeTestKit.h"

namespace {

using enginetest::EngineJob;
using enginetest::kBlockBytes;
using enginetest::kPageBytes;

void OnePartition(EngineJob& job, std::uint32_t scheme, std::uint32_t end, std::uint32_t length) {
    job.Options({{"Bad block handling type", scheme}});
    for (std::uint32_t n = 1; n <= 16; ++n) {
        const std::string base = "QMP Partition " + std::to_string(n) + " ";
        const bool used = n == 1;
        job.Option(base + "Start", used ? 0 : 0xFFFFFFFFu);
        job.Option(base + "End", used ? end : 0xFFFFFFFFu);
        job.Option(base + "Length", used ? length : 0);
    }
}

TEST(MpfEngineJob, MlcSchemeLeavesAnErasedPageUnwritten) {
    constexpr std::uint32_t kImageBlocks = 4;
    EngineJob job;
    job.Sockets(0x3);
    OnePartition(job, 0x99, 9, kImageBlocks);
    job.FactoryBad(0, {1});
    job.PatternImage(kImageBlocks);
    std::vector<std::uint8_t> image = job.Host().Image();
    const std::size_t erased = std::size_t(2) * kBlockBytes + 5 * kPageBytes;  // block 2, page 5
    std::fill(image.begin() + erased, image.begin() + erased + kPageBytes, 0xFF);
    job.Image(image);

    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_TRUE(job.DebugHas("Page Skip on Blk = 2, Page = 5"));

    for (int d = 0; d < 2; ++d) {
        for (std::uint32_t b = 0; b < kImageBlocks; ++b) {
            const std::uint32_t phys = d == 0 && b >= 1 ? b + 1 : b;
            for (std::uint32_t page : {0u, 5u, 63u}) {
                if (b == 2 && page == 5) {
                    EXPECT_TRUE(job.Chip(d)->PageErased(phys, page)) << d;
                    EXPECT_EQ(job.Chip(d)->PageProgramCount(phys, page), 0u) << d;
                    continue;
                }
                EXPECT_TRUE(schemekit::HoldsImagePage(job, d, phys, b, page)) << d << " " << b << " " << page;
            }
        }
    }
    schemekit::ExpectNothingLeft(job);
}

TEST(MpfEngineJob, NfcSchemeZeroesInitialBadBlocksAndSkipsThem) {
    constexpr std::uint32_t kImageBlocks = 4;
    EngineJob job;
    job.Sockets(0x3);
    OnePartition(job, 0x81, 9, kImageBlocks);
    job.PatternImage(kImageBlocks);
    ASSERT_TRUE(job.Start());
    // The controller's chips carry the mark in spare bytes 0 and 53; the
    // scheme's table looks for both.
    std::vector<std::uint8_t> marked(kPageBytes, 0xFF);
    marked[2048] = 0x00;
    marked[2048 + 53] = 0x00;
    for (std::uint32_t page : {0u, 1u}) job.Chip(0)->SetPageBytes(3, page, marked.data());
    // A mark in byte 0 alone is not the controller's mark.
    std::vector<std::uint8_t> byte0Only(kPageBytes, 0xFF);
    byte0Only[2048] = 0x00;
    job.Chip(1)->SetPageBytes(3, 0, byte0Only.data());

    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);

    for (std::uint32_t b = 0; b < kImageBlocks; ++b) {
        EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, b < 3 ? b : b + 1, b, 0)) << b;
    }
    for (std::uint32_t page : {0u, 1u}) {
        const auto bytes = job.Chip(0)->PageBytes(3, page);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t v) { return v == 0; })) << page;
    }
    for (std::uint32_t b = 0; b < kImageBlocks; ++b) EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, b, b, 0)) << b;
    EXPECT_TRUE(job.Chip(1)->PageErased(4, 0));
    schemekit::ExpectNothingLeft(job);
}

TEST(MpfEngineJob, MbbsTableIsWrittenAndReadBackAtTheNextPowerUp) {
    EngineJob job;
    job.Sockets(0x3);
    // Tables first, the engine's own mark scan where a socket has none.
    job.Options({{"Bad block handling type", 0xF9}, {"bad block detection", 2}});
    for (std::uint32_t i = 0; i < 2; ++i) {
        const std::string base = "ALG_MBBS: Partition " + std::to_string(i) + " ";
        job.Option(base + "Start", i == 0 ? 0 : 3).Option(base + "Length", i == 0 ? 3 : 1).Option(base + "Size", i == 0 ? 3 : 5);
    }
    job.FactoryBad(0, {3});  // the skipped partition's first block
    job.PatternImage(4);

    // The table blocks lie past the image: the job's last window covers them.
    ASSERT_TRUE(job.Start());
    StdNand* engine = job.Engine();
    const auto tables = [&](std::uint32_t op, bool verify) {
        job.Host().SetCurOperation(op);
        ImagePageInfo w = job.Host().MakeWindow(1022, 2);
        return job.CallFn("Tables", [engine, w, verify]() mutable { return verify ? engine->Verify(w) : engine->Program(w); });
    };
    EXPECT_TRUE(schemekit::RanClean(job, {"Initialize", "PowerUp", "IDCheck", "Erase", "Program"}));
    EXPECT_FALSE(tables(3, false).raised) << job.Last().text;
    EXPECT_FALSE(job.Call("Verify").raised) << job.Last().text;
    EXPECT_FALSE(tables(10, true).raised) << job.Last().text;
    EXPECT_FALSE(job.Call("PowerDown").raised) << job.Last().text;
    EXPECT_EQ(job.Failed(), 0);
    for (int d = 0; d < 2; ++d) {
        for (std::uint32_t b = 0; b < 4; ++b) {
            EXPECT_TRUE(schemekit::HoldsImagePage(job, d, d == 0 && b == 3 ? 4 : b, b, 0)) << d << " " << b;
        }
        for (std::uint32_t copy = 0; copy < 2; ++copy) {
            const auto table = job.Chip(d)->PageBytes(1023 - copy, 0);
            ASSERT_EQ(table.size(), kPageBytes);
            EXPECT_EQ(std::string(table.begin() + 2104, table.begin() + 2108), copy == 0 ? "Bbt0" : "1tbB");
            EXPECT_EQ(table[0], d == 0 ? 0x3F : 0xFF) << d;
            EXPECT_TRUE(job.Chip(d)->PageErased(1023 - copy, 1));
        }
    }

    // The next power-up takes the bad blocks from the tables.
    EXPECT_TRUE(schemekit::RanClean(job, {"PowerUp", "PowerDown"}));
    EXPECT_TRUE(job.DebugHas("BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult dut 0 BB-Table found"));
    EXPECT_TRUE(job.DebugHas("BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult dut 1 BB-Table found"));
    EXPECT_TRUE(job.DebugHas("BBMgr_MBBS_MPF_BCH4::CreateBB dut 0 BB-Table version 1"));
    const auto& log = job.EventLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), std::string("Skt4 bad blocks= < 1> 3,")), 2);
    EXPECT_EQ(job.Failed(), 0);
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
