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
    // Every listed block is taken by the walk from the top, the last one
    // below the reserved area: its replacement comes after the pair.
    {"a walk that uses up the list keeps its pair",
     AlternatingDownTo(999),
     997,
     {kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad,
      kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kBad, kCopy, kCopy, 0x800003E7u, kFree},
     {{999, 996}}},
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
