// Whole jobs on the real engine: the Qualcomm EFS layout programmed and
// verified over the simulated programmer, and the skip-map schemes refusing
// a host short of memory without leaving anything behind.
#include <gtest/gtest.h>

#include <cstdint>

#include "nand/NandChip.h"
#include "support/EngineFixture.h"
#include "support/SchemeTestKit.h"

namespace {

using enginetest::EngineJob;

TEST(MpfMiscEngineJob, EfsBootAndFileSystemLandWhereTheTargetExpects) {
    EngineJob job;
    job.Sockets(0x3);
    // Boot data: image blocks 0, 1; file system: image blocks 2, 3 at chip
    // block 6 on; padding 4.
    job.Options({{"Bad block handling type", 0x09},
                 {"EFS: Boot/Code Partition Size", 2},
                 {"EFS: Image Start block", 2},
                 {"EFS: Device Start block", 6}});
    job.FactoryBad(0, {1, 7});
    job.PatternImage(4);

    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_TRUE(job.LogHas("Bad blocking scheme = Qualcomm MSM6100 EFS style"));

    auto holds = [&](int dut, std::uint32_t phys, std::uint32_t logical) {
        return schemekit::HoldsImagePage(job, dut, phys, logical, 0) &&
               schemekit::HoldsImagePage(job, dut, phys, logical, 63);
    };
    const std::uint32_t dut0[] = {0, 2, 6, 8};
    const std::uint32_t dut1[] = {0, 1, 6, 7};
    for (std::uint32_t b = 0; b < 4; ++b) {
        EXPECT_TRUE(holds(0, dut0[b], b)) << b;
        EXPECT_TRUE(holds(1, dut1[b], b)) << b;
    }
    EXPECT_TRUE(job.Chip(1)->PageErased(2, 0));
    schemekit::ExpectNothingLeft(job);
}

TEST(MpfMiscEngineJob, ShortOfMemoryForTheMapsRaisesAndLeavesNothingBehind) {
    for (u32 scheme : {0x09u, 0x38u, 0x2Bu, 0xCBu}) {
        for (int nth : {1, 3}) {
            schemekit::ExpectInitializeShortOfMemory(scheme, 1024 * 4, nth, "No enough memory for the skip map");
        }
    }
}

}  // namespace
