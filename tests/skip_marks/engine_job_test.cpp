// A short whole job on the real engine with the special-mark skip scheme: the
// engine's scan reads the marks through the scheme's table, and the image
// lands on each socket's good blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "nand/NandChip.h"
#include "support/EngineFixture.h"
#include "support/SchemeTestKit.h"

namespace {

using enginetest::EngineJob;
using enginetest::kPageBytes;

// A page whose spare bytes 0, 5 and 2 are marked: bad under the table of
// offset 2 (all three words are AND-coded).
std::vector<std::uint8_t> MarkedPage() {
    std::vector<std::uint8_t> page(kPageBytes, 0xFF);
    for (std::uint32_t i : {0u, 2u, 5u}) page[2048 + i] = 0x00;
    return page;
}

TEST(SkipMarksEngineJob, SpecialMarkSchemeProgramsAndVerifiesAroundTableMarks) {
    constexpr std::uint32_t kImageBlocks = 6;
    EngineJob job;
    job.Sockets(0x3);
    job.Options({{"Bad block handling type", 0x3C}, {"Bad Block Marker Offset", 2}});
    job.PatternImage(kImageBlocks);
    ASSERT_TRUE(job.Start());
    // DUT index 0: block 3 carries the marks the table looks for. DUT index
    // 1: block 4 only the factory byte, which the table's AND of three words
    // does not take for a mark (the erase then clears it).
    const auto marked = MarkedPage();
    std::vector<std::uint8_t> factoryOnly(kPageBytes, 0xFF);
    factoryOnly[2048] = 0x00;
    for (std::uint32_t p = 0; p < 2; ++p) {
        job.Chip(0)->SetPageBytes(3, p, marked.data());
        job.Chip(1)->SetPageBytes(4, p, factoryOnly.data());
    }

    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_TRUE(job.LogHas("Skt4 bad blocks= < 1> 3,"));
    EXPECT_TRUE(job.LogHas("Skt3 bad blocks= < 0>"));

    // Image block b on DUT 0: 0, 1, 2, then 4, 5, 6; on DUT 1: b.
    for (std::uint32_t b = 0; b < kImageBlocks; ++b) {
        EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, b < 3 ? b : b + 1, b, 5)) << b;
        EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, b, b, 5)) << b;
    }
    EXPECT_TRUE(job.Chip(0)->PageErased(7, 5));
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
