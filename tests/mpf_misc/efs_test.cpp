// The Qualcomm EFS schemes (0x09, 0x38, 0x2B): boot data from block 0, the
// file system at its own chip block, the padding between them, the socket
// checks of each variant and the option checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mpf_misc/SocketFailure.h"
#include "support/SchemeDriver.h"

namespace {

using schemetest::Geometry;
using schemetest::kNoBlock;
using schemetest::SchemeDriver;

constexpr u32 kEfs = 0x09;
constexpr u32 k6280 = 0x38;
constexpr u32 kSkipEfs = 0x2B;

// Image file system at 950, chip file system at 960, boot data 900 blocks:
// padding 60.
void Settings(SchemeDriver& drv, u32 img = 950, u32 dev = 960, u32 boot = 900) {
    drv.Option("EFS: Image Start block", img).Option("EFS: Device Start block", dev);
    drv.Option("EFS: Boot/Code Partition Size", boot);
}

TEST(QualcommEfs, DefaultsProgramOnlyTheBootPartition) {
    for (u32 id : {kEfs, k6280, kSkipEfs}) {
        SCOPED_TRACE(id);
        SchemeDriver drv(Geometry::Small());
        drv.PatternImage();
        ASSERT_TRUE(drv.Build(id).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        for (u32 b : {899u, 900u, 1022u}) EXPECT_EQ(drv.host().SectorSelected(1, b), b < 900) << b;
        EXPECT_TRUE(drv.host().SectorSelected(1, 1023));
        const auto pass = drv.Program();
        ASSERT_TRUE(pass.step.ok());
        EXPECT_EQ(pass.blocks, 1004u);
        EXPECT_EQ(pass.blocks_written[0], 900u);
        EXPECT_EQ(pass.phys[0][899], 899u);
        EXPECT_EQ(pass.phys[0][900], kNoBlock);
        // Nothing of the scheme's own: every page is the image's.
        EXPECT_EQ(pass.generated_pages[0], 0u);
        EXPECT_EQ(pass.moved_pages[0], 0u);
        EXPECT_EQ(pass.skipped_pages[0], 0u);
    }
}

TEST(QualcommEfs, FileSystemGoesToTheChipStartAndBootSkipsBadBlocks) {
    for (u32 id : {kEfs, k6280, kSkipEfs}) {
        SCOPED_TRACE(id);
        SchemeDriver drv(Geometry::Small());
        Settings(drv);
        drv.Bad(1, {5, 961, 962}).PatternImage();
        ASSERT_TRUE(drv.Build(id).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), 0);
        for (u32 b = 900; b < 950; ++b) ASSERT_FALSE(drv.host().SectorSelected(1, b)) << b;
        const auto pass = drv.Program();
        ASSERT_TRUE(pass.step.ok());
        EXPECT_EQ(pass.phys[0][4], 4u);
        EXPECT_EQ(pass.phys[0][950], 960u);
        EXPECT_EQ(pass.phys[1][4], 4u);
        EXPECT_EQ(pass.phys[1][5], 6u);
        EXPECT_EQ(pass.phys[1][899], 900u);
        EXPECT_EQ(pass.phys[1][950], 960u);
        EXPECT_EQ(pass.phys[1][951], 963u);
        EXPECT_EQ(pass.phys[1][1003], 1015u);
        EXPECT_EQ(pass.blocks_written[1], 900u + 54u);
    }
}

// Bad blocks 5 and 960 (the chip's file-system start) on DUT index 0.
TEST(QualcommEfs, BadFileSystemStartBlockPerVariant) {
    struct Case {
        u32 id;
        bool fails;
        u32 fs;  // where image block 950 goes
    };
    for (const Case& c : {Case{kEfs, true, 0}, Case{k6280, false, 961}, Case{kSkipEfs, false, 961}}) {
        SCOPED_TRACE(c.id);
        SchemeDriver drv(Geometry::Small());
        Settings(drv);
        drv.Sockets(0x3).Bad(0, {5, 960});
        ASSERT_TRUE(drv.Build(c.id).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        if (c.fails) {
            mpfmisc::ExpectSocketFailed(drv, 0, "Device FS Start block is bad on DUT 4.");
            continue;
        }
        EXPECT_EQ(drv.FailedDuts(), 0);
        EXPECT_EQ(drv.Translate(950)[0], c.fs);
        EXPECT_EQ(drv.Translate(950)[1], 960u);
        EXPECT_EQ(drv.Translate(5)[0], 6u);
    }
}

TEST(QualcommEfs, PaddingChecksFailTheSocket) {
    // Padding 5 (boot 900, file system at 905 in image and chip).
    struct Case {
        u32 id;
        std::vector<u32> bad;
        const char* msg;  // "" = passes
    };
    const char* padding =
        "There are too many bad blocks before the FS start on the device need:5 blocks of padding on DUT3 \n";
    const char* reserved = "Reserved block array too small, need:6 blocks on DUT3 \n";
    const std::vector<u32> sixLow{1, 2, 3, 4, 6, 905};
    const std::vector<u32> fiveLowOneHigh{1, 2, 3, 4, 6, 1000};
    const Case cases[] = {
        {kEfs, {1, 2, 3, 4, 6, 7}, padding},  {kSkipEfs, sixLow, padding},     {kEfs, fiveLowOneHigh, ""},
        {kSkipEfs, fiveLowOneHigh, ""},       {k6280, fiveLowOneHigh, reserved}, {k6280, {1, 2, 3, 4, 6}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + c.msg);
        SchemeDriver drv(Geometry::Small());
        Settings(drv, 905, 905, 900);
        drv.Bad(1, c.bad);
        ASSERT_TRUE(drv.Build(c.id).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        if (*c.msg) {
            mpfmisc::ExpectSocketFailed(drv, 1, c.msg);
        } else {
            EXPECT_EQ(drv.FailedDuts(), 0x0);
        }
    }
}

TEST(QualcommEfs, LastSocketFailedAnswersNoSocketLeftAndBuildsNoMap) {
    SchemeDriver drv(Geometry::Small());
    Settings(drv);
    drv.Sockets(0x1).Bad(0, {960});
    ASSERT_TRUE(drv.Build(kEfs).ok());
    const auto up = drv.PowerUp();
    EXPECT_FALSE(up.ok());
    EXPECT_EQ(up.call.code, 553u);
    EXPECT_EQ(drv.Translate(950)[0], kNoBlock);
}

TEST(QualcommEfs, GapBlocks) {
    // QualcommEFS: a gap block answers the entry of the block before the
    // file system, itself unmapped.
    {
        SchemeDriver drv(Geometry::Small());
        Settings(drv);
        ASSERT_TRUE(drv.Build(kEfs).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.Translate(920)[2], kNoBlock);
        EXPECT_EQ(drv.Translate(949)[2], kNoBlock);
    }
    // QualcommSkipEFS: gap blocks on the padding's good blocks.
    {
        SchemeDriver drv(Geometry::Small());
        Settings(drv);
        drv.Bad(0, {5});
        ASSERT_TRUE(drv.Build(kSkipEfs).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.Translate(900)[0], 901u);
        EXPECT_EQ(drv.Translate(949)[0], 950u);
        EXPECT_EQ(drv.Translate(949)[1], 949u);
    }
    // ... and those that would reach the chip's file system are unmapped:
    // with the file system at 930 and bad blocks 5 and 928, gap blocks
    // 900..926 go to 901..927, 927 to 929, and 928, 929 find no room.
    {
        SchemeDriver drv(Geometry::Small());
        Settings(drv, 930, 930, 900);
        drv.Bad(0, {5, 928});
        ASSERT_TRUE(drv.Build(kSkipEfs).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.Translate(926)[0], 927u);
        EXPECT_EQ(drv.Translate(927)[0], 929u);
        EXPECT_EQ(drv.Translate(928)[0], kNoBlock);
        EXPECT_EQ(drv.Translate(928)[1], 928u);
        EXPECT_EQ(drv.Translate(929)[1], 929u);
        EXPECT_EQ(drv.Translate(930)[0], 930u);
        EXPECT_FALSE(drv.host().SectorSelected(1, 928));
    }
}

TEST(QualcommEfs, OptionErrors) {
    struct Case {
        u32 img, dev, boot;
        const char* msg;
    };
    const Case cases[] = {
        {961, 960, 900, "Device FS start is less than the Image FS start."},
        // The boot data would reach into the chip's file system.
        {950, 960, 961, "Boot/Code Partition Size is larger than the Device FS start."},
    };
    for (u32 id : {kEfs, k6280, kSkipEfs}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(id) + c.msg);
            SchemeDriver drv(Geometry::Small());
            Settings(drv, c.img, c.dev, c.boot);
            const auto step = drv.Build(id);
            ASSERT_FALSE(step.ok());
            EXPECT_EQ(step.call.code, 553u);
            EXPECT_EQ(step.message(), c.msg);
        }
    }
}

TEST(QualcommEfs, FileSystemPastTheChipNeverWraps) {
    // A chip file system at the top of u32 gives blocks beyond the chip,
    // never a block the boot data holds.
    SchemeDriver drv(Geometry::Small());
    Settings(drv, 950, 0xFFFFFFF0u, 900);
    ASSERT_TRUE(drv.Build(k6280).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    for (u32 b = 950; b < 1004; ++b) ASSERT_GE(drv.Translate(b)[0], 1024u) << b;
}

}  // namespace
