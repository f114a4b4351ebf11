// Whole jobs on the real engine with the SMP partition scheme: a bad block
// inside a partition pushes the rest of its data up on that socket only, the
// verify reads it back from there, and a host short of memory leaves nothing
// behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "nand/NandChip.h"
#include "support/EngineFixture.h"
#include "support/SchemeTestKit.h"

namespace {

using enginetest::EngineJob;
using enginetest::kPagesPerBlock;

// Partition 1 = blocks 0 .. 5 with 3 blocks of data, partition 2 = blocks
// 6 .. 9 with 1 (in pages, as the options are given).
void SmpOptions(EngineJob& job) {
    job.Options({{"Bad block handling type", 0x42}});
    job.Option("SMP Partition Number", 2);
    job.Option("SMP Partition 1 Start", 0);
    job.Option("SMP Partition 1 End", 6 * kPagesPerBlock - 1);
    job.Option("SMP Partition 1 Length", 3 * kPagesPerBlock);
    job.Option("SMP Partition 2 Start", 6 * kPagesPerBlock);
    job.Option("SMP Partition 2 End", 10 * kPagesPerBlock - 1);
    job.Option("SMP Partition 2 Length", 1);
}

TEST(SmpEngineJob, PartitionDataSkipsABadBlockOnOneSocket) {
    EngineJob job;
    job.Sockets(0x3);
    SmpOptions(job);
    job.FactoryBad(0, {1, 6});
    job.PatternImage(10);

    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_TRUE(job.LogHas("Bad blocking scheme = Skip with Partition style"));

    const std::uint32_t dut0[] = {0, 2, 3};
    for (std::uint32_t b = 0; b < 3; ++b) {
        for (std::uint32_t page : {0u, kPagesPerBlock - 1}) {
            EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, dut0[b], b, page)) << b;
            EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, b, b, page)) << b;
        }
    }
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 7, 6, 0));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 6, 6, 0));
    // Tails and the blocks after the last partition stay unwritten.
    for (std::uint32_t b : {4u, 5u, 8u, 10u, 11u}) EXPECT_TRUE(job.Chip(0)->PageErased(b, 0)) << b;
    for (std::uint32_t b : {3u, 7u, 10u}) EXPECT_TRUE(job.Chip(1)->PageErased(b, 0)) << b;
    schemekit::ExpectNothingLeft(job);
}

TEST(SmpEngineJob, AHostShortOfMemoryRaisesAndLeavesNothingBehind) {
    const struct {
        u32 bytes;
        int nth;
    } rows[] = {{4 * 1024, 1}, {4 * 1024, 4}, {128, 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.nth);
        EngineJob job(std::make_unique<schemekit::ShortOfMemoryHost>(r.bytes, r.nth));
        SmpOptions(job);
        const auto result = job.Call("Initialize");
        EXPECT_TRUE(result.raised);
        EXPECT_EQ(result.code, 553u);
        EXPECT_NE(result.text.find("Not Enough Available Memory."), std::string::npos) << result.text;
        schemekit::ExpectNothingLeft(job);
    }
}

}  // namespace

namespace {

// The multi-bad-block scheme on the engine: a bad block of the in-place group
// and a bad pair of the paired group are left unprogrammed on their socket
// alone; that socket stays in the job and holds every other block.
TEST(MbbsEngineJob, UnprogrammedBadBlocksLeaveTheSocketInTheJob) {
    EngineJob job;
    job.Sockets(0x3);
    job.Options({{"Bad block handling type", 0xF3}});
    const struct {
        std::uint32_t start, length, size;
    } parts[] = {{0, 4, 4}, {4, 4, 4}, {8, 2, 3}};
    for (std::uint32_t n = 0; n < 3; ++n) {
        const std::string base = "ALG_MBBS: Partition " + std::to_string(n) + " ";
        job.Option(base + "Start", parts[n].start).Option(base + "Length", parts[n].length);
        job.Option(base + "Size", parts[n].size);
    }
    job.FactoryBad(1, {1, 7});
    job.PatternImage(10);

    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    for (std::uint32_t b = 0; b < 10; ++b) {
        EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, b, b, 0)) << b;
        if (b == 1 || b == 6 || b == 7) continue;
        EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, b, b, 0)) << b;
    }
    EXPECT_TRUE(job.Chip(1)->PageErased(6, 0));
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
