// Whole jobs on the real engine with this folder's schemes: the KOV
// boot-area scheme moving a data-part bad block into its reserve pool, and
// a table of jobs whose bad blocks lie at the schemes' limits, checked on
// the chips (nothing programmed twice, no two image blocks on one block,
// every image block laid whole on every socket that passed) and with only
// the sockets that cannot be served failed.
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
using jobinv::Blocks;

TEST(SkipVariantsEngineJob, KovSchemeMovesADataBlockIntoTheReservePool) {
    constexpr std::uint32_t kImageBlocks = 4;
    EngineJob job;
    job.Sockets(0x3);
    job.Options({{"Bad block handling type", 0x7F}});
    job.FactoryBad(0, {2, 511});
    job.PatternImage(kImageBlocks);

    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_TRUE(job.LogHas("Bad blocking scheme = KOV No Map style"));
    EXPECT_TRUE(job.LogHas("Skt4 bad blocks= < 2> 2, 511,"));

    // Image block b on DUT 0: 0, 1, 510 (511 is bad), 3; on DUT 1: b.
    for (std::uint32_t b = 0; b < kImageBlocks; ++b) {
        for (std::uint32_t page : {0u, 63u}) {
            EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, b == 2 ? 510 : b, b, page)) << b;
            EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, b, b, page)) << b;
        }
    }
    EXPECT_TRUE(job.Chip(1)->PageErased(510, 0));
    schemekit::ExpectNothingLeft(job);
}

// A limit of 30 lets a socket have more bad blocks than a zone's 24 spares.
TEST(SkipVariantsEngineJob, WholeChipZoneJobsFailOnlyTheSocketsTheyCannotServe) {
    const std::pair<std::string, u32> limit30 = {"BB: max allowed", 30};
    const jobinv::JobCase cases[] = {
        {"v2, 24 bad blocks at the zone's end", 0x36, {limit30}, {{}, Blocks(1000, 24), {1, 999}}, 1024, 0x0, 1000,
         nullptr, 6},
        {"v2, 25 bad blocks on one socket", 0x36, {limit30}, {{5}, Blocks(1, 25), {}, {1023}}, 1024, 0x2, 1000,
         "Too many bad blocks in DUT2 (Zone 0: 25 blks)", 6},
        {"v1, 23 bad blocks on one socket", 0x15, {limit30}, {Blocks(600, 23), {1000}}, 1024, 0x1, 1001,
         "Too many bad blocks in DUT1 (Zone 0: 23 blks)", 6},
    };
    for (const jobinv::JobCase& c : cases) {
        EngineJob job;
        jobinv::RunJobCase(job, c);
    }
}

// A limit of 40 lets a socket have more bad blocks than the KOV pool of 32;
// the data part is blocks 0 to 479, the pool 480 to 511.
TEST(SkipVariantsEngineJob, WholeChipKovJobsFailOnlyTheSocketTheirPoolCannotServe) {
    const std::pair<std::string, u32> limit40 = {"BB: max allowed", 40};
    const std::pair<std::string, u32> allow40 = {"# of Allowable Bad Blocks in Boot Area", 40};
    std::vector<u32> poolAndData = Blocks(470, 10);  // 10 in the data part, 24 of the pool's 32
    for (u32 b : Blocks(488, 24)) poolAndData.push_back(b);
    const jobinv::JobCase cases[] = {
        {"0x7F, 33 bad blocks on one socket", 0x7F, {limit40}, {{}, {}, Blocks(1, 33), {479, 480, 511}}, 480, 0x4,
         480, "Too many bad blocks in SKT2 (33 bad blks)", 6},
        {"0xA9 allowing 40, pool short on one socket", 0xA9, {limit40, allow40}, {poolAndData, {1, 2, 3}}, 480, 0x1,
         480, "Too many bad blocks in Device on SKT4", 6},
        {"0xA9 allowing 40, 32 in the data part", 0xA9, {limit40, allow40}, {{}, Blocks(100, 32)}, 480, 0x0, 480,
         nullptr, 6},
    };
    for (const jobinv::JobCase& c : cases) {
        EngineJob job;
        jobinv::RunJobCase(job, c);
    }
}

}  // namespace
