// A short whole job on the real engine with the special-mark skip scheme: the
// engine's scan reads the marks through the scheme's table, and the image
// lands on each socket's good blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "nand/NandChip.h"
#include "skip_variants/WholeJobInvariants.h"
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

// A host without memory for the mark table: the special-mark scheme, which
// exists for its table, refuses the job; the others go on without one and the
// engine reads the marks in its own way.
TEST(SkipMarksEngineJob, NoMemoryForTheMarkTable) {
    {
        EngineJob job(std::make_unique<schemekit::ShortOfMemoryHost>(64, 1));
        job.Options({{"Bad block handling type", 0x3C}, {"Bad Block Marker Offset", 2}});
        const auto init = job.Call("Initialize");
        EXPECT_TRUE(init.raised);
        EXPECT_NE(init.text.find("No enough memory for the special bad block mark table"), std::string::npos)
            << init.text;
        schemekit::ExpectNothingLeft(job);
    }
    const struct {
        std::uint32_t id;
        std::uint32_t bytes;
        std::uint32_t bad;  // a bad block of DUT index 1, past Skip_Marisko's refused blocks 0 to 9
    } cases[] = {{0x96, 128, 3}, {0x92, 18, 3}, {0x58, 128, 11}, {0x5E, 128, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EngineJob job(std::make_unique<schemekit::ShortOfMemoryHost>(c.bytes, 1));
        job.Sockets(0x3);
        job.Options({{"Bad block handling type", c.id},
                     {"Required good block area: Start block", 1},
                     {"Required good block area: Number of blocks", 1}});
        job.FactoryBad(1, {c.bad});
        job.PatternImage(c.bad + 2);
        ASSERT_FALSE(job.Call("Initialize").raised);
        ASSERT_NE(LM_Phapi::m_BBMgr_p, nullptr);
        EXPECT_EQ(LM_Phapi::m_BBMgr_p->GetSpecialBBmark(), nullptr);
        ASSERT_TRUE(schemekit::RanClean(job, {"PowerUp", "IDCheck", "Erase", "Program", "Verify", "PowerDown"}));
        EXPECT_EQ(job.Failed(), 0);
        for (std::uint32_t b = 0; b < c.bad + 2; ++b) {
            EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, b, b, 1)) << b;
            EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, b < c.bad ? b : b + 1, b, 1)) << b;
        }
        schemekit::ExpectNothingLeft(job);
    }
}

// "Block 0 Only" in a default job (the last block left selected) with bad
// blocks on two sockets: no raise; block 0 on every socket, the last block
// on the two sockets where it has a good block of its own and nowhere on the
// others.
TEST(SkipMarksEngineJob, BlockZeroOnlyWithBadBlocksKeepsEverySocket) {
    const jobinv::JobCase c = {"0xD1 default job", 0xD1, {}, {{5}, {1023}}, 1024, 0x0, 1, nullptr, 6};
    EngineJob job;
    jobinv::RunJobCase(job, c);
    for (int d = 0; d < 4; ++d) {
        const jobinv::ChipSurvey s = jobinv::Survey(job, d);
        EXPECT_EQ(s.Where(0), 0u) << d;
        EXPECT_EQ(s.Where(1023), d < 2 ? jobinv::kNone : 1023u) << d;
        EXPECT_EQ(s.placed.size(), d < 2 ? 1u : 2u) << d;
    }
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
