// A short whole job on the real engine with the KOV boot-area scheme: a bad
// block of the data part is programmed into the reserve pool's top good
// block, and the verify reads it back from there.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "nand/NandChip.h"
#include "support/EngineFixture.h"
#include "support/SchemeTestKit.h"

namespace {

using enginetest::EngineJob;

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

}  // namespace
