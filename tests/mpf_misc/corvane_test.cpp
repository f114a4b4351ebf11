// Corvane skip type (0xCB): an 8-block boot partition with the image's first
// 4 blocks, the file system from block 8 with the image from block 4 on,
// each skipped from its own start; the file-system length option, the
// partition reserves and the 16-bit warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mpf_misc/SocketFailure.h"
#include "support/SchemeDriver.h"

namespace {

using schemetest::Geometry;
using schemetest::SchemeDriver;

// Checks a layout that cuts the image at block 4 and places the two parts at chip blocks 0 and 8,
// each with its own bad-block skipping. Options and bad blocks are set before Build, which fixes
// the block selection; PowerUp then judges each socket's reserves, and Translate and Program show
// where image blocks land.
constexpr u32 kCorvane = 0xCB;
const char* const kLength = "Corvane FileSystem Partition Length";

TEST(CorvaneSkipType, SelectionFollowsTheFileSystemLength) {
    struct Case {
        bool option;
        u32 length;
        u32 selected;  // blocks 0 .. selected - 1
    };
    for (const Case& c : {Case{false, 0, 1000}, Case{true, 1000, 1004}, Case{true, 1016, 1020}}) {
        SCOPED_TRACE(c.length);
        SchemeDriver drv(Geometry::Small());
        if (c.option) drv.Option(kLength, c.length);
        drv.PatternImage();
        ASSERT_TRUE(drv.Build(kCorvane).ok());
        for (u32 b : {0u, c.selected - 1, c.selected}) {
            if (b >= 1024) continue;
            EXPECT_EQ(drv.host().SectorSelected(1, b), b < c.selected) << b;
        }
        ASSERT_TRUE(drv.PowerUp().ok());
        const auto pass = drv.Program();
        ASSERT_TRUE(pass.step.ok());
        EXPECT_EQ(pass.blocks, 1024u);
        EXPECT_EQ(pass.blocks_written[0], c.selected);
    }
}

// A file system longer than the blocks from 8 to the chip's end would lay its
// last blocks past the chip on every socket: the option is refused.
TEST(CorvaneSkipType, FileSystemLongerThanItsPartitionIsRefused) {
    for (u32 length : {1017u, 5000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        SchemeDriver drv(Geometry::Small());
        drv.Option(kLength, length).PatternImage();
        const auto step = drv.Build(kCorvane);
        ASSERT_FALSE(step.ok());
        EXPECT_EQ(step.call.code, 553u);
        EXPECT_EQ(step.message(), "Corvane FileSystem Partition Length exceeds device size.");
    }
}

TEST(CorvaneSkipType, EachPartitionSkipsFromItsStart) {
    SchemeDriver drv(Geometry::Small());
    drv.Bad(0, {2, 9}).Bad(1, {8, 9, 10}).PatternImage();
    ASSERT_TRUE(drv.Build(kCorvane).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    const auto pass = drv.Program();
    ASSERT_TRUE(pass.step.ok());
    // Bad block 2 shifts image blocks 2 and 3 to 3 and 4, yet image block 4 still goes to chip
    // block 8, because the boot partition's skips do not carry over.
    const std::vector<u32> dut0{0, 1, 3, 4, 8, 10, 11};
    const std::vector<u32> dut1{0, 1, 2, 3, 11, 12, 13};
    for (u32 b = 0; b < dut0.size(); ++b) {
        EXPECT_EQ(pass.phys[0][b], dut0[b]) << b;
        EXPECT_EQ(pass.phys[1][b], dut1[b]) << b;
        EXPECT_EQ(pass.phys[2][b], b < 4 ? b : b + 4) << b;
    }
    EXPECT_EQ(pass.phys[2][999], 1003u);
    // 999 + 4 = 1003, and the three bad blocks at 8 to 10 add 3.
    EXPECT_EQ(pass.phys[1][999], 1006u);
    // Deselected blocks past the image map past the chip's end.
    EXPECT_GE(drv.Translate(1019)[1], 1024u);
    EXPECT_GE(drv.Translate(1023)[2], 1024u);
}

TEST(CorvaneSkipType, PartitionReserves) {
    struct Case {
        bool option;
        u32 length;
        std::vector<u32> bad;
        const char* msg;  // "" = passes
    };
    // The boot partition has 8 chip blocks for 4 image blocks, so it bears 4 bad ones. The file
    // system has 1024 - 8 = 1016 blocks for a length of 1000, so 16 bad blocks pass and 17 fail.
    const Case cases[] = {
        {false, 0, {1, 2, 3, 4}, ""},
        {false, 0, {1, 2, 3, 4, 5}, "Not enough blocks in partition 0 on skt 3 \n"},
        {true, 1000, {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115}, ""},
        {true, 1000, {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116},
         "Not enough blocks in partition 1 on skt 3 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msg);
        SchemeDriver drv(Geometry::Small());
        if (c.option) drv.Option(kLength, c.length);
        drv.Bad(1, c.bad);
        ASSERT_TRUE(drv.Build(kCorvane).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        if (!*c.msg) {
            EXPECT_EQ(drv.FailedDuts(), 0);
            continue;
        }
        // DUT index 1 appears as skt 3 in the message, since the log counts sockets from the other
        // end.
        mpfmisc::ExpectSocketFailed(drv, 1, c.msg);
        // The other sockets keep their layout.
        EXPECT_EQ(drv.Translate(4)[0], 8u);
    }
}

TEST(CorvaneSkipType, SixteenBitBusWarnsAndKeepsTheLayout) {
    Geometry g = Geometry::Small();
    g.width = 16;
    SchemeDriver drv(g);
    drv.Bad(3, {9});
    ASSERT_TRUE(drv.Build(kCorvane).ok());
    EXPECT_TRUE(drv.LogHas(
        "Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping function under "
        "16bit mode.\n"));
    ASSERT_TRUE(drv.PowerUp().ok());
    // Image block 5 would go to chip block 9, which is bad here, so it moves to 10 just as on an
    // 8-bit bus.
    EXPECT_EQ(drv.Translate(5)[3], 10u);
}

}  // namespace
