// A short whole job with the PocketMory scheme on the real engine: the image
// lands on the chips with a partition-4 bad block replaced from the reserved
// area, and each socket's context block carries its own record.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "nand/NandChip.h"
#include "support/EngineFixture.h"
#include "support/SchemeTestKit.h"

namespace {

using enginetest::EngineJob;

TEST(PocketMoryEngine, WholeJobReplacesFromTheReservedArea) {
    // Partitions within the eight image blocks: system block 0, 1, TOC 2,
    // pairs 4/5, partition 4 at 6, context 7, reserved 8..15, partition 7
    // from 16 (no data).
    const std::uint32_t parts[7][3] = {{1, 1, 1}, {2, 3, 1}, {4, 5, 0}, {6, 6, 1},
                                       {7, 7, 1}, {8, 15, 0}, {16, 1023, 0}};
    EngineJob job;
    job.Sockets(0x3);
    job.Options({{"Bad block handling type", 0x6F}});
    for (std::uint32_t n = 0; n < 7; ++n) {
        const std::string base = "PocketMory " + std::to_string(n + 1) + " ";
        job.Option(base + "Start", parts[n][0]).Option(base + "End", parts[n][1]).Option(base + "Length", parts[n][2]);
        job.Option(base + "Option", 0);
    }
    job.FactoryBad(0, {6});
    job.PatternImage(8);

    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);

    for (std::uint32_t page : {0u, 63u}) {
        EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 8, 6, page)) << page;  // replaced by reserved block 8
        EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 6, 6, page)) << page;
        for (int d = 0; d < 2; ++d) EXPECT_TRUE(schemekit::HoldsImagePage(job, d, 1, 1, page)) << d;
    }
    for (int d = 0; d < 2; ++d) {
        const auto cxt = job.Chip(d)->PageBytes(7, 0);
        ASSERT_EQ(cxt.size(), enginetest::kPageBytes);
        EXPECT_EQ(cxt[144], d == 0 ? 1 : 0) << d;     // bad blocks counted
        EXPECT_EQ(cxt[152], d == 0 ? 6 : 0) << d;     // replacement list entry 0
        EXPECT_EQ(cxt[2048 + 1], 0x00) << d;           // spare head FF 00 FF FF
        EXPECT_EQ(cxt[2048 + 8], 0x00) << d;           // context page type
        EXPECT_TRUE(schemekit::HoldsImagePage(job, d, 7, 7, 1)) << d;
    }
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
