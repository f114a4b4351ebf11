// FlashFX Pro 3.0 (0x4C): the image 1:1 below the reserved area, bad blocks
// replaced from its top, two block-map copies per socket.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FfxTestSupport.h"
#include "schemes/fs/shared/FfxBmpPage.h"

namespace {

using ffxtest::MapEntry;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

constexpr u32 kV3 = 0x4C;
// A reserved area of 24 blocks leaves 1024 - 24 = 1000 for data. Logical blocks 0..999 are
// therefore data, and logical kN and kN + 1 are the two map copies, which is why the tests ask for
// those numbers to reach the map pages.
constexpr u32 kN = 1000;  // data blocks on a 1,024-block chip

// Map entry k describes physical block 1023 - k, so the table reads from the chip's top down. An
// entry holds a kBad, kCopy or kFree marker, or the number of the data block replaced there.
struct LayoutCase {
    const char* what;
    std::vector<u32> bad;           // on DUT index 0 only
    u32 copy0;                      // physical block of copy 0 on DUT 0
    // Only the entries named here are compared; the others go unchecked.
    std::vector<std::pair<u32, u32>> entries;  // map entry k = value
    std::vector<std::pair<u32, u32>> moved;    // logical -> physical on DUT 0
};

// In the last row the walk meets 1023 (bad), 1022 (good but without a good neighbour), 1021 (bad),
// then 1020 and 1019. The copies need two adjacent blocks, so they take 1019 and 1020, and 1022 is
// left to replace block 5. In the row before it, 0x80000011 is block 17 with the top bit set.
const LayoutCase kLayouts[] = {
    {"no bad block", {}, 1022, {{0, FfxBmpPage::kCopy}, {1, FfxBmpPage::kCopy}, {2, FfxBmpPage::kFree}}, {{5, 5}}},
    {"top block bad",
     {1023},
     1021,
     {{0, FfxBmpPage::kBad}, {1, FfxBmpPage::kCopy}, {2, FfxBmpPage::kCopy}, {3, FfxBmpPage::kFree}},
     {}},
    {"two data blocks bad",
     {5, 17},
     1022,
     {{0, FfxBmpPage::kCopy}, {1, FfxBmpPage::kCopy}, {2, 0x80000005u}, {3, 0x80000011u}, {4, FfxBmpPage::kFree}},
     {{5, 1021}, {17, 1020}, {6, 6}}},
    {"a lone good reserved block serves a replacement",
     {5, 1021, 1023},
     1019,
     {{0, FfxBmpPage::kBad}, {1, 0x80000005u}, {2, FfxBmpPage::kBad}, {3, FfxBmpPage::kCopy}, {4, FfxBmpPage::kCopy}},
     {{5, 1022}}},
};

// Socket 0 gets the case's bad blocks and socket 1 stays clean, so each case also shows that one
// socket's list does not move the other's blocks.
TEST(DatalightV3, LayoutMapAndTranslationPerSocket) {
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.what);
        SchemeDriver drv(ffxtest::Chip());
        drv.Sockets(0x3).Bad(0, c.bad);
        ASSERT_TRUE(drv.Build(kV3).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), 0);
        const ProgramPass pass = drv.Program(kN, 2);
        ASSERT_TRUE(pass.step.ok()) << pass.step.message();
        // The pass programs two blocks, but this count covers the whole logical layout, data
        // blocks and copies.
        EXPECT_EQ(pass.blocks, kN + 2);
        EXPECT_EQ(pass.phys[0][kN], c.copy0);
        EXPECT_EQ(pass.phys[0][kN + 1], c.copy0 + 1);
        EXPECT_EQ(pass.phys[1][kN], 1022u);  // DUT 1 has no bad block

        const std::vector<u8> copy0 = ffxtest::GeneratedPage(pass, 0, kN, 0);
        const std::vector<u8> copy1 = ffxtest::GeneratedPage(pass, 0, kN + 1, 0);
        ASSERT_EQ(copy0.size(), 2112u);
        for (const auto& e : c.entries) EXPECT_EQ(MapEntry(copy0, e.first), e.second) << "entry " << e.first;
        // The copies differ only in their marker.
        EXPECT_EQ(ffxtest::Le16(copy0, 14), 0x0000u);
        EXPECT_EQ(ffxtest::Le16(copy1, 14), 0xFFFFu);
        std::vector<u8> a = copy0, b = copy1;
        // With the two marker bytes cleared on both sides, the comparison covers the rest of the
        // page, spare area included.
        a[14] = a[15] = b[14] = b[15] = 0;
        EXPECT_EQ(a, b);
        for (const auto& m : c.moved) {
            const auto phys = drv.Translate(m.first);
            EXPECT_EQ(phys[0], m.second) << m.first;
            EXPECT_EQ(phys[1], m.first);
        }
    }
}

TEST(DatalightV3, HeaderOfTheBlockMapPage) {
    SchemeDriver drv(ffxtest::Chip());
    ASSERT_TRUE(drv.Build(kV3).ok());
    // Spare bytes count as user data: 2,112 bytes x 2 pages x 1,000 blocks.
    EXPECT_TRUE(drv.LogHas("Max user data size = " + std::to_string(2112u * 2 * kN) + " bytes"));
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(kN, 2);
    const std::vector<u8> page = ffxtest::GeneratedPage(pass, 2, kN, 0);
    const std::vector<u8> head = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
    EXPECT_EQ(std::vector<u8>(page.begin(), page.begin() + 8), head);
    // The top bit is added when the number of set bits is even, which makes it odd. 1000 has six
    // set bits and gets 0x80000000; 24 has two and gets 0x8000; 4096 and 2048 have one and stay as
    // they are. Map entries follow the same rule, so 5, with two set bits, is stored as
    // 0x80000005.
    EXPECT_EQ(ffxtest::Le32(page, 8), 1000u | 0x80000000u);  // six bits set before
    EXPECT_EQ(ffxtest::Le32(page, 16), 1000u | 0x80000000u);
    EXPECT_EQ(ffxtest::Le16(page, 12), 4096u);  // 2 x 2,048 bytes: no code, one bit set
    EXPECT_EQ(ffxtest::Le16(page, 20), 4096u);
    EXPECT_EQ(ffxtest::Le16(page, 22), 2048u);
    EXPECT_EQ(ffxtest::Le16(page, 24), 0xFFFFu);
    EXPECT_EQ(ffxtest::Le16(page, 26), 24u | 0x8000u);
    EXPECT_EQ(ffxtest::Le16(page, 28), 24u | 0x8000u);
    EXPECT_EQ(ffxtest::Le16(page, 30), 0xFFFFu);
    for (u32 i = 2048; i < 2112; ++i) EXPECT_EQ(page[i], 0xFF) << i;

    // Page 1 of both block-map blocks: FF in main and spare area, spare
    // included in the words programmed.
    for (u32 blk : {kN, kN + 1}) {
        const std::vector<u8> blank = ffxtest::GeneratedPage(pass, 0, blk, 1);
        EXPECT_EQ(blank, std::vector<u8>(2112, 0xFF));
        EXPECT_EQ(schemekit::OtherPage(pass, 0, blk, 1)->words, 2112u);
    }
}

TEST(DatalightV3, DataBlocksComeFromTheImage) {
    SchemeDriver drv(ffxtest::Chip());
    drv.Bad(3, {5}).PatternImage();
    ASSERT_TRUE(drv.Build(kV3).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(0, 8);
    ASSERT_TRUE(pass.step.ok());
    // Eight blocks of two pages each.
    EXPECT_EQ(pass.image_pages[3], 16u);
    EXPECT_EQ(pass.phys[3][5], 1021u);
    EXPECT_EQ(pass.phys[2][5], 5u);
    // A read of the full logical range counts the data blocks only; the two copies are left out.
    EXPECT_EQ(drv.Read(0, kN + 2).blocks, kN);
}

// The socket's replacements then run out too; that ends its work, not the
// job of the other socket.
TEST(DatalightV3, TooManyBadBlocksFailOnlyThatSocket) {
    // The copies take two of the 24 reserved blocks, which leaves 22 replacements, so 23 bad data
    // blocks are one too many. Power-up itself still succeeds: the failure is kept per socket. Log
    // texts count sockets from 1, masks and indexes from 0, so "DUT1" is mask 0x1.
    SchemeDriver drv(ffxtest::Chip());
    drv.Sockets(0x3).BadRun(0, 100, 23).Bad(1, {7});
    ASSERT_TRUE(drv.Build(kV3).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_TRUE(drv.LogHas("Reserved block array too small, need:23 blocks on DUT1 \n"));
    EXPECT_EQ(drv.FailedDuts(), 0x1);
    ASSERT_NE(drv.FirstFailure(0), nullptr);
    EXPECT_EQ(drv.FirstFailure(0)->op, AlgorithmTypes::DEV_OP_READ);
    EXPECT_EQ(drv.FirstFailure(0)->dutMask, 0x1);
    // The other socket keeps a working translation: its copies sit in 1022 and 1023, and the first
    // replacement goes just below them.
    EXPECT_EQ(drv.Translate(7)[1], 1021u);
}

// Every other reserved block bad: no two neighbours for the copies, which
// went onto the top two blocks (one of them bad) before.
TEST(DatalightV3, NoGoodPairForTheCopiesFailsTheSocket) {
    SchemeDriver drv(ffxtest::Chip());
    std::vector<u32> everyOther;
    // Blocks 1001, 1003 .. 1023 are bad, so each good block left in the reserved area, 1000 to
    // 1022, is even and has no good neighbour there.
    for (u32 b = 1001; b < 1024; b += 2) everyOther.push_back(b);
    drv.Sockets(0x3).Bad(1, everyOther);
    ASSERT_TRUE(drv.Build(kV3).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_TRUE(drv.LogHas("No two adjacent good blocks for the block map on DUT2 \n"));
    EXPECT_EQ(drv.FailedDuts(), 0x2);
    ASSERT_NE(drv.FirstFailure(1), nullptr);
    EXPECT_EQ(drv.FirstFailure(1)->op, AlgorithmTypes::DEV_OP_READ);
}

TEST(DatalightV3, ReservedAreaBadBlocksAreLogged) {
    SchemeDriver drv(ffxtest::Chip());
    drv.Bad(1, {1010, 1023});
    ASSERT_TRUE(drv.Build(kV3).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_TRUE(drv.LogHas("RBA area bad blocks - Skt:1 Index:0"));
    // The index is the distance from the chip's top in hexadecimal: 1023 - 1010 = 13 = D, and
    // block 1023 itself is index 0.
    EXPECT_TRUE(drv.LogHas("RBA area bad blocks - Skt:1 Index:D"));
    EXPECT_EQ(drv.FailedDuts(), 0);
}

TEST(DatalightV3, SmallPagesHaveRoomFor118Blocks) {
    // A 512-byte page maps 120 blocks, two of them the copies; a chip of
    // 8,192 blocks has a reserved area of 192 blocks, so the map runs out
    // first.
    schemetest::Geometry g = ffxtest::SmallPageChip();
    g.blocks = 8192;
    SchemeDriver drv(g);
    // 119 replacements and two copies need 121 entries, one more than the 120 the page holds,
    // while 192 reserved blocks would have been enough.
    drv.Sockets(0x3).BadRun(0, 1000, 119);
    ASSERT_TRUE(drv.Build(kV3).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_TRUE(drv.LogHas("Map table is too small for 119 blocks on DUT1 \n"));
    EXPECT_EQ(drv.FailedDuts(), 0x1);
}

TEST(DatalightV3, SixteenBitBusPageInBusFormAndMarkTable) {
    SchemeDriver drv(ffxtest::Chip(16));
    ASSERT_TRUE(drv.Build(kV3).ok());
    u16* table = nullptr;
    bool special = false;
    ASSERT_TRUE(drv.Run("marks", [&](BadBlockMgr& s) {
                       special = s.HasSpecialBBmark();
                       table = s.GetSpecialBBmark();
                   }).ok());
    EXPECT_TRUE(special);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0], 3);
    EXPECT_EQ(table[1], 0);
    EXPECT_EQ(table[2], 3);
    EXPECT_EQ(table[6], 15);
    ASSERT_TRUE(drv.PowerUp().ok());
    const std::vector<u8> bus = ffxtest::GeneratedPage(drv.Program(kN, 1), 0, kN, 0);
    // The signature of the 8-bit page with the bytes of each pair exchanged: DB C0 becomes C0 DB.
    // PairSwapped undoes this before any field is read.
    const std::vector<u8> sig = {0xC0, 0xDB, 0x77, 0x95, 0x5C, 0x7A, 0x2C, 0xF7};
    EXPECT_EQ(std::vector<u8>(bus.begin(), bus.begin() + 8), sig);
    const std::vector<u8> page = ffxtest::PairSwapped(bus);
    EXPECT_EQ(ffxtest::Le32(page, 8), 1000u | 0x80000000u);
    EXPECT_EQ(MapEntry(page, 0), FfxBmpPage::kCopy);

    // Both variables still hold the 16-bit results here, so the checks below pass only if this run
    // overwrites them.
    SchemeDriver narrow(ffxtest::Chip());
    ASSERT_TRUE(narrow.Build(kV3).ok());
    EXPECT_TRUE(narrow.Run("marks", [&](BadBlockMgr& s) {
                         special = s.HasSpecialBBmark();
                         table = s.GetSpecialBBmark();
                     }).ok());
    EXPECT_FALSE(special);
    EXPECT_EQ(table, nullptr);
}

TEST(DatalightV3, AreaChecksAndPageRequestsOutsideTheLayout) {
    schemetest::Geometry big = ffxtest::Chip();
    // One block more than the chip has; Build already refuses it, before any power-up.
    big.image_blocks = 1025;
    SchemeDriver over(big);
    const auto built = over.Build(kV3);
    EXPECT_EQ(built.call.code, 553u);
    EXPECT_EQ(built.message(), "Image blks exceed device blks");

    SchemeDriver drv(ffxtest::Chip());
    ASSERT_TRUE(drv.Build(kV3).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const auto page0 = drv.Run("page", [](BadBlockMgr& s) {
        BadBlockMgr::DATA_MODE_E mode;
        u8* data[4];
        ImagePageInfo w{};
        // Logical block kN + 2 would be copy index 2, and only 0 and 1 exist.
        s.PageDataGet(kN + 2, 0, mode, data, w);
    });
    EXPECT_EQ(page0.call.code, 32u);
    EXPECT_EQ(page0.message(), "assert failed: bmp_copy<2 && bmp_copy>=0");
    std::array<u32, 4> phys{};
    // 1024 is the first block number past the chip's end.
    EXPECT_EQ(drv.TranslateStep(1024, phys).call.code, 40u);
}

// Ten image blocks are fewer than the 24 reserved ones, so the data count ends at zero instead of
// going negative. The copies then become logical blocks 0 and 1, still placed at the chip's top:
// their logical numbers follow the data count and are not fixed at 1000.
TEST(DatalightV3, AnImageNoLargerThanTheReservedAreaLeavesOnlyTheCopies) {
    schemetest::Geometry g = ffxtest::Chip();
    g.image_blocks = 10;
    SchemeDriver drv(g);
    ASSERT_TRUE(drv.Build(kV3).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok());
    EXPECT_EQ(pass.blocks, 2u);
    EXPECT_EQ(pass.phys[0][0], 1022u);
    EXPECT_EQ(pass.phys[0][1], 1023u);
}

}  // namespace
