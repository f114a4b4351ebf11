// Whole jobs on the real engine with the QMP partition schemes: a bad block
// inside the first partition pushes the rest of its data up by one on that
// socket only, and the verify reads it back from there; a host short of
// memory for the maps or the mark table.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "BadBlockMgr.h"
#include "nand/NandChip.h"
#include "stdnand.h"
#include "support/EngineFixture.h"
#include "support/SchemeTestKit.h"

namespace {

using enginetest::EngineJob;

TEST(QmpEngineJob, PartitionDataSkipsABadBlockOnOneSocket) {
    constexpr std::uint32_t kImageBlocks = 4;
    EngineJob job;
    job.Sockets(0x3);
    job.Options({{"Bad block handling type", 0x1A}});
    for (std::uint32_t n = 1; n <= 16; ++n) {
        const std::string base = "QMP Partition " + std::to_string(n) + " ";
        const bool used = n == 1;
        job.Option(base + "Start", used ? 0 : 0xFFFFFFFFu);
        job.Option(base + "End", used ? 9 : 0xFFFFFFFFu);
        job.Option(base + "Length", used ? kImageBlocks : 0xFFFFFFFFu);
    }
    job.FactoryBad(0, {2});
    job.PatternImage(kImageBlocks);

    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_TRUE(job.LogHas("Bad blocking scheme = Qualcomm Multiple Partition style"));

    for (std::uint32_t b = 0; b < kImageBlocks; ++b) {
        for (std::uint32_t page : {0u, 63u}) {
            EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, b < 2 ? b : b + 1, b, page)) << b;
            EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, b, b, page)) << b;
        }
    }
    // The reserve after the data stays unwritten.
    EXPECT_TRUE(job.Chip(0)->PageErased(5, 0));
    EXPECT_TRUE(job.Chip(1)->PageErased(4, 0));
    schemekit::ExpectNothingLeft(job);
}

// All sixteen QMP partitions unused, or the one v2.1 partition unused.
void NoPartitions(EngineJob& job, std::uint32_t scheme) {
    if (scheme == 0x73) {
        job.Options({{"QMP Max Partitions", 1}, {"QMP Data Offset", 0}, {"QMP Partition 0 Start", 0xFFFFFFFFu},
                     {"QMP Partition 0 End", 0xFFFFFFFFu}, {"QMP Partition 0 Length", 0xFFFFFFFFu}});
        return;
    }
    for (std::uint32_t n = 1; n <= 16; ++n) {
        const std::string base = "QMP Partition " + std::to_string(n) + " ";
        job.Option(base + "Start", 0xFFFFFFFFu).Option(base + "End", 0xFFFFFFFFu).Option(base + "Length", 0xFFFFFFFFu);
    }
}

TEST(QmpEngineJob, ShortOfMemoryForAMapRaisesAndLeavesNothingBehind) {
    for (std::uint32_t scheme : {0x1Au, 0x69u, 0x73u}) {
        for (int nth : {1, 4}) {
            SCOPED_TRACE(std::to_string(scheme) + " " + std::to_string(nth));
            EngineJob job(std::make_unique<schemekit::ShortOfMemoryHost>(enginetest::kBlocks * 4, nth));
            job.Options({{"Bad block handling type", scheme}});
            NoPartitions(job, scheme);
            const auto result = job.Call("Initialize");
            EXPECT_TRUE(result.raised);
            EXPECT_NE(result.text.find("Not Enough Available Memory., NULL == m_skip_map_p"), std::string::npos)
                << result.text;
            schemekit::ExpectNothingLeft(job);
        }
    }
}

TEST(QmpEngineJob, ShortOfMemoryForTheMarkTableLeavesTheSchemeWithoutOne) {
    for (std::uint32_t scheme : {0x1Au, 0x73u}) {
        SCOPED_TRACE(scheme);
        EngineJob job(std::make_unique<schemekit::ShortOfMemoryHost>(64 * 2, 1));
        job.Options({{"Bad block handling type", scheme}});
        NoPartitions(job, scheme);
        const auto result = job.Call("Initialize");
        EXPECT_FALSE(result.raised) << result.text;
        ASSERT_NE(job.Engine()->Scheme(), nullptr);
        EXPECT_EQ(job.Engine()->Scheme()->GetSpecialBBmark(), nullptr);
        schemekit::ExpectNothingLeft(job);
    }
}

}  // namespace
