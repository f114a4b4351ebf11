// TI X-Loader and FlashFX 3.0 (0x8D): two boot images that skip their bad
// blocks into the padding behind them, a FlashFX area above with
// replacement from the reserved area and a block map of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FfxTestSupport.h"
#include "schemes/fs/shared/FfxBmpPage.h"

namespace {

using ffxtest::MapEntry;
using schemetest::kNoBlock;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

constexpr u32 kTi = 0x8D;
constexpr u32 kN = 1004;  // 1,024 - the limit of 20

// Only the listed logical blocks are checked, chosen at the edges of a shift: the last block
// before the bad one, the first moved one and the end of the area.
struct BootCase {
    const char* what;
    std::vector<u32> bad;                      // DUT index 0
    std::vector<std::pair<u32, u32>> moved;    // logical -> physical on DUT 0
};

// Image 1 is blocks 0 to 51 with padding 52, image 2 is 53 to 108 with padding 109 to 164, and
// FlashFX starts at 165. A bad block 10 moves logical 10 to 51 up by one, so 51 lands in padding
// block 52 while 53 stays where it is.
const BootCase kBoot[] = {
    {"no bad block", {}, {{0, 0}, {51, 51}, {53, 53}, {108, 108}, {165, 165}, {1003, 1003}}},
    {"image 1 uses its padding block", {10}, {{9, 9}, {10, 11}, {51, 52}, {53, 53}}},
    {"each image skips in its own area", {20, 53}, {{19, 19}, {20, 21}, {51, 52}, {53, 54}, {108, 109}}},
    {"a bad padding block leaves image 2's skipping alone", {52, 60}, {{51, 51}, {59, 59}, {60, 61}, {108, 109}}},
    {"a FlashFX block is replaced from the top", {200}, {{200, 1021}, {199, 199}}},
};

TEST(TiXLoader, BootImagesAndFlashFxArea) {
    for (const BootCase& c : kBoot) {
        SCOPED_TRACE(c.what);
        SchemeDriver drv(ffxtest::Chip());
        drv.Sockets(0x3).Bad(0, c.bad).PatternImage();
        ASSERT_TRUE(drv.Build(kTi).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), 0);
        const ProgramPass pass = drv.Program();
        ASSERT_TRUE(pass.step.ok()) << pass.step.message();
        // 1,004 logical blocks, followed by the two block-map copies.
        EXPECT_EQ(pass.blocks, kN + 2);
        for (const auto& m : c.moved) EXPECT_EQ(pass.phys[0][m.first], m.second) << m.first;
        // The paddings are not programmed; DUT 1 keeps the plain layout.
        for (u32 b : {52u, 109u, 164u}) EXPECT_EQ(pass.phys[1][b], kNoBlock) << b;
        for (u32 b : {0u, 51u, 53u, 108u, 165u}) EXPECT_EQ(pass.phys[1][b], b) << b;
        // Padding blocks do not count: 52 + 56 + 839 + 2 = 949 blocks written.
        EXPECT_EQ(pass.blocks_written[1], 52u + 56u + (kN - 165) + 2);
        EXPECT_EQ(pass.phys[0][kN], 1022u);
        EXPECT_EQ(pass.phys[0][kN + 1], 1023u);
    }
}

TEST(TiXLoader, BlockMapOfTheFlashFxArea) {
    SchemeDriver drv(ffxtest::Chip());
    // One bad block for each region: 10 in image 1, 200 in the FlashFX area and 1,019 in the
    // reserved area. Only 200 gets a replacement entry in the map.
    drv.Bad(0, {10, 200, 1019}).PatternImage();
    ASSERT_TRUE(drv.Build(kTi).ok());
    EXPECT_TRUE(drv.LogHas("1st ptn, start at blk #0, total #52 blks\n"));
    EXPECT_TRUE(drv.LogHas("2nd ptn, start at blk #53, total #56 blks\n"));
    EXPECT_TRUE(drv.LogHas("FFX ptn, start at blk #165\n"));
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(kN, 2);
    const std::vector<u8> page = ffxtest::GeneratedPage(pass, 0, kN, 0);
    // 1,024 - 165 = 859 blocks, less the 20 reserved ones, leaves 839. That number has six bits
    // set, an even count, so the top bit is added to make it odd. 20 has two bits set and gets its
    // top bit in the same way.
    EXPECT_EQ(ffxtest::Le32(page, 8), 839u | 0x80000000u);  // F = 859, R' = 20
    EXPECT_EQ(ffxtest::Le16(page, 26), 20u | 0x8000u);
    EXPECT_EQ(ffxtest::Le16(page, 28), 20u | 0x8000u);
    // Entry i stands for physical block 1,023 - i, so entries 0 and 1 are the two map blocks
    // themselves.
    EXPECT_EQ(MapEntry(page, 0), FfxBmpPage::kCopy);
    EXPECT_EQ(MapEntry(page, 1), FfxBmpPage::kCopy);
    EXPECT_EQ(MapEntry(page, 2), 35u);  // 200 - 165, three bits set: no parity bit
    EXPECT_EQ(MapEntry(page, 3), FfxBmpPage::kFree);
    // Agrees with entry 2 above: 1,023 - 2 = 1,021.
    EXPECT_EQ(drv.Translate(200)[0], 1021u);
    for (u32 i = 2048; i < 2112; ++i) EXPECT_EQ(page[i], 0xFF) << i;
    const std::vector<u8> dut1 = ffxtest::GeneratedPage(pass, 1, kN, 0);
    EXPECT_EQ(MapEntry(dut1, 2), FfxBmpPage::kFree);
}

TEST(TiXLoader, ParityOfAReplacementEntry) {
    SchemeDriver drv(ffxtest::Chip());
    // The bad top block pushes everything down by one: the copies go to 1,022 and 1,021, and the
    // replacement for 166 to 1,020, which is entry 3.
    drv.Bad(2, {166, 1023}).PatternImage();
    ASSERT_TRUE(drv.Build(kTi).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const std::vector<u8> page = ffxtest::GeneratedPage(drv.Program(kN, 1), 2, kN, 0);
    EXPECT_EQ(MapEntry(page, 0), FfxBmpPage::kBad);
    EXPECT_EQ(MapEntry(page, 3), 1u);  // 166 - 165: one bit set already
    EXPECT_EQ(drv.Translate(166)[2], 1020u);
    EXPECT_EQ(drv.Translate(kN)[2], 1021u);
}

TEST(TiXLoader, TooManyBadBlocksForAPadding) {
    SchemeDriver drv(ffxtest::Chip());
    drv.Bad(0, {3, 40}).Bad(2, {60, 61, 62}).PatternImage();
    // Image 2 ends at block 108, so a file system at 111 leaves blocks 109 and 110 as padding.
    // Three bad blocks exceed that, just as two exceed the single padding block of image 1.
    drv.Option("TI Partition: FS Image Start Block", 111);  // padding 2 of two blocks
    ASSERT_TRUE(drv.Build(kTi).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_TRUE(drv.LogHas(
        "There are too many bad blocks in Image 1 on the device need:2 blocks of padding on DUT4 \n"));
    EXPECT_TRUE(drv.LogHas(
        "There are too many bad blocks in Image 2 on the device need:3 blocks of padding on DUT2 \n"));
    // Bits 0 and 2. The number printed in the log lines is not the DUT index: index 0 appears
    // there as DUT4.
    EXPECT_EQ(drv.FailedDuts(), 0x5);
    EXPECT_EQ(drv.FirstFailure(2)->op, AlgorithmTypes::DEV_OP_READ);
}

// Lengths are checked as well as starts: 0 + 54 runs past image 2's start at 53, and 53 + 113 =
// 166 runs past the file system at 165. A file system start of 1,024 is one past the last block.
TEST(TiXLoader, PartitionOptionsOutOfOrderAreRefused) {
    const struct {
        const char* what;
        u32 img1, img2, fs, code1, code2;
    } rows[] = {
        {"two images at one start", 0, 53, 53, 52, 56},
        {"image 2 below image 1", 60, 53, 165, 5, 56},
        {"image 1 longer than its area", 0, 53, 165, 54, 56},
        {"image 2 running into the file system", 0, 53, 165, 52, 113},
        {"file system beyond the chip", 0, 53, 1024, 52, 56},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        SchemeDriver drv(ffxtest::Chip());
        drv.Option("TI Parition: 1st Image Start Block", r.img1)
            .Option("TI Partition: 2nd Image Start Block", r.img2)
            .Option("TI Partition: FS Image Start Block", r.fs)
            .Option("TI Partition: 1st Image Code Size (blocks)", r.code1)
            .Option("TI Partition: 2nd Image Code Size (blocks)", r.code2);
        // The refusal comes from Build, before any power-up, with the same code and message for
        // every row.
        const auto built = drv.Build(kTi);
        EXPECT_EQ(built.call.code, 553u);
        EXPECT_EQ(built.message(), "Image 1 followed by 2 then File System");
    }
}

TEST(TiXLoader, BlocksBelowImageOneShareItsPadding) {
    SchemeDriver drv(ffxtest::Chip());
    // Image 1 now covers blocks 4 to 51, so its padding is still block 52.
    drv.Option("TI Parition: 1st Image Start Block", 4).Option("TI Partition: 1st Image Code Size (blocks)", 48);
    drv.Bad(0, {2}).PatternImage();
    ASSERT_TRUE(drv.Build(kTi).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    const ProgramPass pass = drv.Program(0, 53);
    // Bad block 2 lies below the image, yet it shifts everything after it: 2 goes to 3, 3 to 4,
    // and 51 into padding block 52.
    EXPECT_EQ(pass.phys[0][3], 4u);
    EXPECT_EQ(pass.phys[0][4], 5u);
    EXPECT_EQ(pass.phys[0][51], 52u);
    EXPECT_EQ(pass.phys[0][52], kNoBlock);
}

// An image that ends inside the boot area puts the block-map blocks among
// the boot blocks' logical numbers; they still go to the chip's top, not
// through the boot map (padding 1 would send logical 52 to block 0).
TEST(TiXLoader, ACopyBelowTheFileSystemStillGoesToTheTop) {
    // The first copy is 20 blocks below the image's end: 72 - 20 = 52, which is padding 1, and 100
    // - 20 = 80, which lies inside image 2.
    const struct {
        u32 image;
        u32 first_copy;  // logical
    } rows[] = {{72, 52}, {100, 80}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.image);
        schemetest::Geometry g = ffxtest::Chip();
        g.image_blocks = r.image;
        SchemeDriver drv(g);
        drv.PatternImage();
        ASSERT_TRUE(drv.Build(kTi).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        const ProgramPass pass = drv.Program();
        ASSERT_TRUE(pass.step.ok()) << pass.step.message();
        EXPECT_EQ(pass.blocks, r.first_copy + 2);
        EXPECT_EQ(pass.phys[0][r.first_copy], 1022u);
        EXPECT_EQ(pass.phys[0][r.first_copy + 1], 1023u);
        // Logical block 0 keeps physical block 0, so the copy has not been written over the start
        // of image 1.
        EXPECT_EQ(pass.phys[0][0], 0u);
        const std::vector<u8> page = ffxtest::GeneratedPage(pass, 0, r.first_copy, 0);
        EXPECT_EQ(MapEntry(page, 0), FfxBmpPage::kCopy);
    }
}

TEST(TiXLoader, NoMarkTableOnASixteenBitBus) {
    SchemeDriver drv(ffxtest::Chip(16));
    ASSERT_TRUE(drv.Build(kTi).ok());
    // Both variables start with the opposite of the expected answer, so the checks pass only if
    // the scheme's answers were really stored.
    bool special = true;
    u16* table = reinterpret_cast<u16*>(1);
    ASSERT_TRUE(drv.Run("marks", [&](BadBlockMgr& s) {
                       special = s.HasSpecialBBmark();
                       table = s.GetSpecialBBmark();
                   }).ok());
    EXPECT_FALSE(special);
    EXPECT_EQ(table, nullptr);
    for (const auto& line : drv.EventLog()) EXPECT_EQ(line.find("Max user data size"), std::string::npos);
}

}  // namespace
