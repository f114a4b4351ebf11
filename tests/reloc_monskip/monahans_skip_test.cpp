// Skip With Monahans ECC (0xC0): the skip layout with the image's pages
// unchanged, spare area included.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/EngineFixture.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using schemetest::Geometry;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

// Drives the skip scheme through registration, layout, translation errors, bad-block overflow,
// destruction and a whole engine job. The driver tests set sockets and bad blocks first, then
// build, and power up before they translate or program. The chip has 1,024 blocks and 20 are held
// back for skipping, so logical blocks run from 0 to 1003. The last test compares the contents of
// two chips with the image.
constexpr u32 kScheme = 0xC0;

TEST(MonahansSkip, Registered) {
    schemekit::ExpectRegistered(kScheme, "Skip With Monahans ECC", schemekit::SourceFile("BBMgr_Skip_Monahans_ECC"));
}

// A logical block moves up by one for each bad block at or below its physical place. With 2 and 4
// bad, logical 2 goes to 3; logical 3 would then land on 4, which is bad too, so it goes to 5.
TEST(MonahansSkip, LayoutPerSocket) {
    const struct {
        const char* what;
        std::vector<u32> bad;
        std::vector<std::pair<u32, u32>> map;  // logical -> physical on DUT 0
    } rows[] = {
        {"no bad block", {}, {{0, 0}, {2, 2}, {1003, 1003}}},
        {"a run of two", {2, 3}, {{1, 1}, {2, 4}, {4, 6}, {1003, 1005}}},
        {"a skip that lands on another bad block", {2, 4}, {{1, 1}, {2, 3}, {3, 5}, {4, 6}}},
        {"the limit at the chip's end", {1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 1015, 1016,
                                         1017, 1018, 1019, 1020, 1021, 1022, 1023},
         {{1003, 1003}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        SchemeDriver drv(Geometry::Small());
        drv.Bad(0, r.bad).PatternImage();
        ASSERT_TRUE(drv.Build(kScheme).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        // Twenty bad blocks, as in the last row, are still within the limit and fail no socket.
        EXPECT_EQ(drv.FailedDuts(), 0);
        const ProgramPass pass = drv.Program();
        ASSERT_TRUE(pass.step.ok()) << pass.step.message();
        EXPECT_EQ(pass.blocks, 1004u);
        for (const auto& m : r.map) {
            EXPECT_EQ(pass.phys[0][m.first], m.second) << m.first;
            // The lists belong to DUT index 0 alone, so index 1 must keep every block in place.
            EXPECT_EQ(pass.phys[1][m.first], m.first);
        }
        // Every page is the image's own, spare area included.
        for (u32 d = 0; d < 4; ++d) {
            EXPECT_EQ(pass.image_pages[d], 1004u * 2);
            EXPECT_EQ(pass.generated_pages[d] + pass.moved_pages[d] + pass.skipped_pages[d], 0u);
        }
        EXPECT_EQ(drv.Read().blocks, 1004u);
    }
}

TEST(MonahansSkip, TranslationPastTheChipRaisesForAnySocket) {
    SchemeDriver drv(Geometry::Small());
    drv.Sockets(0x1);
    ASSERT_TRUE(drv.Build(kScheme).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    // DUT index 3 takes no part in the job, but its list still counts.
    ASSERT_TRUE(drv.Run("report", [](BadBlockMgr& s) {
                       s.ReportBadBlock(0x8, 1020);
                       s.ReportBadBlock(0x8, 1021);
                   }).ok());
    std::array<u32, 4> phys{};
    // Two bad blocks below it shift logical 1021 to 1023, the chip's last block; 1022 would need
    // block 1024.
    EXPECT_TRUE(drv.TranslateStep(1021, phys).ok());
    const auto past = drv.TranslateStep(1022, phys);
    EXPECT_TRUE(past.call.raised);
    EXPECT_EQ(past.call.code, 40u);
}

TEST(MonahansSkip, TooManyBadBlocksFailTheSocket) {
    SchemeDriver drv(Geometry::Small());
    // A run of 21 is one more than the limit. DUT index 1 is bit 0x2 of the failure mask but Skt3
    // in the log.
    drv.Sockets(0x3).BadRun(1, 10, 21);
    ASSERT_TRUE(drv.Build(kScheme).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x2);
    EXPECT_TRUE(drv.LogHas("To many bad blocks on Skt3, need:22 blocks"));
}

TEST(MonahansSkip, DestructorLines) {
    SchemeDriver drv(Geometry::Small());
    ASSERT_TRUE(drv.Build(kScheme).ok());
    auto lines = schemekit::DestroySchemeLines(drv);
    // Drops later lines but never lengthens the list, so a missing line shows up as a mismatch.
    lines.resize(std::min<std::size_t>(lines.size(), 2));
    EXPECT_EQ(lines, (std::vector<std::string>{"BBMgr_Skip_Monahans_ECC: dtor", "BadBlockMgr: dtor"}));
}

TEST(MonahansSkipEngine, WholeJobSkipsABadBlock) {
    enginetest::EngineJob job;
    job.Sockets(0x3);
    job.FactoryBad(1, {2});
    job.Options({{"Bad block handling type", kScheme}});
    job.PatternImage(4);
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    // Chip 1 has block 2 bad, so image blocks 2 and 3 sit one block higher there, while chip 0
    // keeps them in place.
    for (u32 page : {0u, enginetest::kPagesPerBlock - 1}) {
        EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 2, 2, page));
        EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 3, 2, page));
        EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 4, 3, page));
    }
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
