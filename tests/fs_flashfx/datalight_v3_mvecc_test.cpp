// FlashFX Pro 3.0 with Marvell ECC (0x8E): copies and replacements placed by
// one walk from the chip's top, and the controller's 6-byte code of every
// sector in the spare area of the block-map pages.
#include <gtest/gtest.h>

#include <vector>

#include "FfxTestSupport.h"
#include "ecc/ECC_Monahans_6BYTE.h"
#include "schemes/fs/shared/FfxBmpPage.h"

namespace {

using ffxtest::MapEntry;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

constexpr u32 kMv = 0x8E;
constexpr u32 kN = 1000;
constexpr u32 kFree = FfxBmpPage::kFree, kBad = FfxBmpPage::kBad, kCopy = FfxBmpPage::kCopy;

struct WalkCase {
    const char* what;
    std::vector<u32> bad;
    u32 copy0;
    std::vector<u32> entries;                  // map entries from 0
    std::vector<std::pair<u32, u32>> moved;    // logical -> physical on DUT 0
};

std::vector<u32> AlternatingDownTo(u32 low) {
    std::vector<u32> v;
    for (u32 b = low; b <= 1023; b += 2) v.push_back(b);
    return v;
}

const WalkCase kWalks[] = {
    {"no bad block", {}, 1022, {kCopy, kCopy, kFree}, {}},
    {"a bad block below a bad top gives up the good block between",
     {1021, 1023},
     1019,
     {kBad, kBad, kBad, kCopy, kCopy, kFree},
     {}},
    {"a reserved bad block below the replacements is never met",
     {5, 1019},
     1022,
     {kCopy, kCopy, 0x80000005u, kFree, kFree},
     {{5, 1021}}},
    {"replacements skip a bad block on their way down",
     {5, 6, 1020},
     1022,
     {kCopy, kCopy, 0x80000005u, kBad, 0x80000006u, kFree},
     {{5, 1021}, {6, 1019}}},
};

TEST(DatalightV3Mvecc, WalkFromTheTop) {
    for (const WalkCase& c : kWalks) {
        SCOPED_TRACE(c.what);
        SchemeDriver drv(ffxtest::Chip());
        drv.Sockets(0x3).Bad(0, c.bad);
        ASSERT_TRUE(drv.Build(kMv).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), 0);
        const ProgramPass pass = drv.Program(kN, 2);
        ASSERT_TRUE(pass.step.ok()) << pass.step.message();
        EXPECT_EQ(pass.phys[0][kN], c.copy0);
        EXPECT_EQ(pass.phys[0][kN + 1], c.copy0 + 1);
        EXPECT_EQ(pass.phys[1][kN], 1022u);
        const std::vector<u8> page = ffxtest::GeneratedPage(pass, 0, kN, 0);
        for (u32 k = 0; k < c.entries.size(); ++k) EXPECT_EQ(MapEntry(page, k), c.entries[k]) << "entry " << k;
        for (const auto& m : c.moved) EXPECT_EQ(drv.Translate(m.first)[0], m.second) << m.first;
    }
}

// Every listed block is taken by the walk from the top, the last one below
// the reserved area: the pair lands in 997 and 998 and the replacement after
// it in 996. Blocks the image does not reach may hold them; image blocks may
// not, so a full image fails the socket (28 reserved blocks needed, 13
// listed).
TEST(DatalightV3Mvecc, AWalkThatUsesUpTheListKeepsItsPair) {
    const std::vector<u32> entries = {kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad,
                                      kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad,
                                      kBad, kBad, kBad, kBad, kBad, kCopy, kCopy, 0x800003E7u, kFree};
    schemetest::Geometry g = ffxtest::Chip();
    g.image_blocks = 1020;  // 996 data blocks
    SchemeDriver drv(g);
    drv.Sockets(0x3).Bad(0, AlternatingDownTo(999));
    ASSERT_TRUE(drv.Build(kMv).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    const ProgramPass pass = drv.Program(996, 2);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.phys[0][996], 997u);
    EXPECT_EQ(pass.phys[0][997], 998u);
    const std::vector<u8> page = ffxtest::GeneratedPage(pass, 0, 996, 0);
    for (u32 k = 0; k < entries.size(); ++k) EXPECT_EQ(MapEntry(page, k), entries[k]) << "entry " << k;

    SchemeDriver full(ffxtest::Chip());
    full.Sockets(0x3).Bad(0, AlternatingDownTo(999));
    ASSERT_TRUE(full.Build(kMv).ok());
    ASSERT_TRUE(full.PowerUp().ok());
    EXPECT_TRUE(full.LogHas("Reserved block array too small, need:28 blocks on DUT1 \n"));
    EXPECT_EQ(full.FailedDuts(), 0x1);
    ASSERT_NE(full.FirstFailure(0), nullptr);
    EXPECT_EQ(full.FirstFailure(0)->op, AlgorithmTypes::DEV_OP_READ);
}

// Replacements that run past the reserved area's bottom onto image blocks
// fail the socket as well: six bad blocks alternating below the top give up
// twelve blocks, the pair takes two more, and eleven data blocks need the
// rest and more.
TEST(DatalightV3Mvecc, ReplacementsBelowTheReservedAreaFailTheSocket) {
    std::vector<u32> bad = {1012, 1014, 1016, 1018, 1020, 1022};
    std::vector<u32> data;
    for (u32 b = 10; b < 21; ++b) data.push_back(b);
    bad.insert(bad.begin(), data.begin(), data.end());
    const struct {
        u32 data_bad;
        bool fails;
    } rows[] = {{10, false}, {11, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.data_bad);
        std::vector<u32> list(bad.begin() + (11 - r.data_bad), bad.end());
        SchemeDriver drv(ffxtest::Chip(8, 20));
        drv.Sockets(0x3).Bad(0, list);
        ASSERT_TRUE(drv.Build(kMv).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), r.fails ? 0x1 : 0x0);
        EXPECT_EQ(drv.LogHas("Reserved block array too small, need:25 blocks on DUT1 \n"), r.fails);
    }
}

TEST(DatalightV3Mvecc, SectorCodesInTheSpareArea) {
    for (u8 width : {8, 16}) {
        SCOPED_TRACE(int(width));
        SchemeDriver drv(ffxtest::Chip(width));
        drv.Bad(2, {5, 17, 1023});
        ASSERT_TRUE(drv.Build(kMv).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        const ProgramPass pass = drv.Program(kN, 2);
        for (u32 copy = 0; copy < 2; ++copy) {
            const std::vector<u8> stored = ffxtest::GeneratedPage(pass, 2, kN + copy, 0);
            const std::vector<u8> logical = width == 16 ? ffxtest::PairSwapped(stored) : stored;
            EXPECT_EQ(ffxtest::Le32(logical, 8), 1000u | 0x80000000u);
            for (u32 i = 0; i < 40; ++i) EXPECT_EQ(logical[2048 + i], 0xFF) << i;
            for (u32 m = 0; m < 4; ++m) {
                u8 ecc[6];
                ECC_Monahans_6BYTE(stored.data() + 512 * m, ecc, width / 8);
                for (u32 i = 0; i < 6; ++i) EXPECT_EQ(logical[2048 + 40 + 6 * m + i], ecc[i]) << m << " " << i;
            }
            // The last sector holds only FF: its code is six zero bytes.
            for (u32 i = 58; i < 64; ++i) EXPECT_EQ(logical[2048 + i], 0x00) << i;
        }
    }
}

TEST(DatalightV3Mvecc, SocketChecksFailWithoutRaising) {
    SchemeDriver drv(ffxtest::Chip());
    drv.Sockets(0x3).BadRun(0, 100, 23);
    ASSERT_TRUE(drv.Build(kMv).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_TRUE(drv.LogHas("Reserved block array too small, need:23 blocks on DUT1 \n"));
    EXPECT_EQ(drv.FailedDuts(), 0x1);
}

}  // namespace
