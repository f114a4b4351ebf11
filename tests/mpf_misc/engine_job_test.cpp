// Whole jobs on the real engine: the Qualcomm EFS layout programmed and
// verified over the simulated programmer, the skip-map schemes refusing a
// host short of memory without leaving anything behind, and Quenby
// MultiPartition failing only the socket whose OS partition overflows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "nand/NandChip.h"
#include "skip_variants/WholeJobInvariants.h"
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

// Tokens from 100, OS from 200, reserves of 5 (95..99, 195..199, out of the
// selection): 1,014 blocks programmed, the OS partition's 814 on blocks 200
// to 1023 with 10 spares. A socket with 11 to 20 bad blocks there fails at
// power-up; before, its top blocks translated past the chip and the raise
// ended the job of every socket.
TEST(MpfMiscEngineJob, WholeChipQuenbyFailsOnlyTheSocketWhoseOsPartitionOverflows) {
    const std::vector<std::pair<std::string, u32>> options = {{"YMP: BootCode Parition MaxBB", 5},
                                                              {"YMP: Tokens Parition MaxBB", 5},
                                                              {"YMP: Tokens Parition Physical Block starts", 100},
                                                              {"YMP: OS Image Parition Physical Block starts", 200}};
    const jobinv::JobCase c = {"0x5D",
                               0x5D,
                               options,
                               {{3, 150, 1023}, jobinv::Blocks(600, 15), jobinv::Blocks(1014, 10), {99, 199}},
                               1024,
                               0x2,
                               95,
                               "There are too many bad blocks#15 in OS image partition on DUT1 \n",
                               6};
    EngineJob job;
    jobinv::RunJobCase(job, c);
    for (int d : {0, 2, 3}) {
        const jobinv::ChipSurvey s = jobinv::Survey(job, d);
        for (u32 b = 0; b < 1014; ++b) {
            const bool reserve = (b >= 95 && b < 100) || (b >= 195 && b < 200);
            EXPECT_EQ(s.Where(b) == jobinv::kNone, reserve) << d << ": " << b;
        }
    }
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
