// Monahans_FX41_MIX (0xEC): the Monahans front, the FlashFX 4.1 area moved
// up by N and the reserved top of the chip, with the two embedded schemes
// built through the registry and driven by the composite.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "kernel/DebugChannel.h"
#include "nand/NandChip.h"
#include "reloc_tables/RelocPages.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using reloctest::kMain;
using reloctest::kPageBytes;
using reloctest::LogContains;
using schemetest::Geometry;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

constexpr u32 kMix = 0xEC;
constexpr const char* kReserved = "MON: Number of Reserved blocks";
constexpr const char* kFront = "MONFX41_MIX: Monahans blocks";

// The whole chip's image with two pages per block: the block-map blocks
// lie near the chip's end.
Geometry WholeChip() {
    Geometry g = reloctest::Large(8, 1024);
    g.pages_per_blk = 2;
    return g;
}

// N = 6, R = 16 on 1,024 blocks: the FlashFX scheme works on 1,002 blocks
// from physical 6 on; its block-map blocks T = F + 4, T + 1 are selected
// at their physical place; the top 16 blocks leave the selection.
constexpr u32 kF = 981;      // the FlashFX scheme's program blocks
constexpr u32 kT = kF + 4;   // the first block-map block, composite numbering

SchemeDriver& Standard(SchemeDriver& drv) {
    drv.Option(kReserved, 16).Bad(0, {500}).Bad(1, {3}).PatternImage();
    return drv;
}

TEST(Fx41Mix, RegisteredAndBuiltThroughTheRegistry) {
    schemekit::ExpectRegistered(kMix, "Monahans_FX41_MIX", schemekit::SourceFile("BBMgr_Monahans_FX41_MIX"));
    SchemeDriver drv(WholeChip());
    Standard(drv);
    ASSERT_TRUE(drv.Build(kMix).ok());
    EXPECT_TRUE(LogContains(drv, "Monahans Managed Area takes #6 blocks(in the front of the chip) and reserved #16 "
                                 "blocks for BB(at the end of the chip)\n"));
    const auto& log = drv.EventLog();
    const auto mon = std::find(log.begin(), log.end(), "Bad blocking scheme = Monahans BBM");
    const auto ffx = std::find(log.begin(), log.end(), "Bad blocking scheme = Datalight FlashFX Pro 4.1");
    ASSERT_NE(mon, log.end());
    ASSERT_NE(ffx, log.end());
    EXPECT_LT(mon, ffx);

    ASSERT_TRUE(drv.PowerUp().ok());
    const std::size_t held = drv.host().LiveAllocations();
    EXPECT_GT(held, 8u);
    const auto lines = schemekit::DestroySchemeLines(drv);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "BBMgr_Monahans_FX41_MIX: dtor");
    EXPECT_EQ(lines[1], "BBMgr_Monahans: dtor");
    EXPECT_EQ(lines[2], "BadBlockMgr: dtor");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "BadBlockMgr: dtor"), 3);
    EXPECT_EQ(drv.host().LiveAllocations(), 0u);
}

TEST(Fx41Mix, AreasAndTranslation) {
    SchemeDriver drv(WholeChip());
    Standard(drv);
    ASSERT_TRUE(drv.Build(kMix).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    EXPECT_EQ(drv.scheme()->NumBlocksProgGet(), kF + 6);
    EXPECT_EQ(drv.scheme()->NumBlocksReadGet(), kF + 6);
    for (u32 b = 1000; b < 1024; ++b) EXPECT_EQ(drv.host().SectorSelected(1, b), b < 1008) << b;
    EXPECT_TRUE(drv.host().SectorSelected(1, kT));
    EXPECT_TRUE(drv.host().SectorSelected(1, kT + 1));

    // Below N the Monahans scheme: DUT index 1's bad block 3 goes to the top.
    EXPECT_EQ(drv.Translate(3), (std::array<u32, 4>{3, 1023, 3, 3}));
    // The FlashFX area: its block 0 is physical 6; the bad block 500 (494
    // in its numbering) goes to its reserved area, moved up by 6.
    EXPECT_EQ(drv.Translate(6), (std::array<u32, 4>{6, 6, 6, 6}));
    EXPECT_EQ(drv.Translate(500), (std::array<u32, 4>{1005, 500, 500, 500}));
    EXPECT_EQ(drv.Listed(0), (std::vector<u32>{500}));
    // The block-map copies at the FlashFX area's top.
    EXPECT_EQ(drv.Translate(kT)[0], 1006u);
    EXPECT_EQ(drv.Translate(kT + 1)[0], 1007u);
    std::array<u32, 4> phys{};
    const auto over = drv.TranslateStep(1008, phys);
    EXPECT_EQ(over.call.code, 553u);
    EXPECT_EQ(over.message(), "BlockNumTranslate() blk over range!");

    for (int b = 0; b < 6; ++b) EXPECT_EQ(drv.scheme()->QueryExpOnChipECCState(b), 0) << b;
    EXPECT_EQ(drv.scheme()->QueryExpOnChipECCState(6), 15);
    EXPECT_EQ(drv.scheme()->QueryExpOnChipECCState(1000), 15);
}

// Block 0's last page carries the Monahans table, which lists the FlashFX
// area's bad block too; page 0 of both block-map blocks the FlashFX
// block-map page with the signature at spare bytes 0..7 on every socket,
// their page 1 the image's.
TEST(Fx41Mix, GeneratedPages) {
    SchemeDriver drv(WholeChip());
    Standard(drv);
    ASSERT_TRUE(drv.Build(kMix).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.blocks, kF + 6);
    const std::vector<u8> signature = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};
    for (u32 d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(pass.generated_pages[d], 3u);
        EXPECT_EQ(pass.image_pages[d], 2 * (kF + 6) - 3);
        for (u32 blk : {kT, kT + 1}) {
            const std::vector<u8> page = reloctest::GeneratedPage(pass, d, blk, 0);
            ASSERT_EQ(page.size(), kPageBytes);
            EXPECT_TRUE(std::equal(signature.begin(), signature.end(), page.begin() + kMain));
            EXPECT_TRUE(reloctest::GeneratedPage(pass, d, blk, 1).empty());
        }
    }
    const std::vector<u8> table = reloctest::GeneratedPage(pass, 0, 0, 1);
    ASSERT_EQ(table.size(), kPageBytes);
    const std::vector<u8> head = {0x4E, 0x52, 0x01, 0x00, 0xF4, 0x01, 0xFF, 0x03};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), table.begin()));
    EXPECT_EQ(reloctest::GeneratedPage(pass, 1, 0, 1)[4], 3);
    EXPECT_EQ(pass.phys[0][500], 1005u);
}

TEST(Fx41Mix, RefusedSettings) {
    {
        SchemeDriver drv(WholeChip());
        drv.PatternImage();
        const auto step = drv.Build(kMix);
        EXPECT_TRUE(LogContains(drv, "Monahans Managed Area takes #6 blocks(in the front of the chip) and reserved "
                                     "#5 blocks for BB(at the end of the chip)\n"));
        EXPECT_EQ(step.call.code, 553u);
        EXPECT_EQ(step.message(), "Missed Special Feature 'MON: Number of Reserved blocks'");
    }
    Geometry small = WholeChip();
    small.main_words = 512;
    small.spare_words = 16;
    reloctest::ExpectSettings(kMix, kReserved,
                              {
                                  {"SmallPage", small, true, 16, "Only 2048 page devices supportted by this BBM now"},
                                  {"AreasFillTheChip", WholeChip(), true, 1018,
                                   "Monahans blocks and reserved blocks exceed device size."},
                                  {"Standard", WholeChip(), true, 16, nullptr},
                              });
    SchemeDriver wide(WholeChip());
    wide.Option(kReserved, 16).Option(kFront, 0xFFFFFFFFu).PatternImage();
    const auto step = wide.Build(kMix);
    EXPECT_EQ(step.message(), "Monahans blocks and reserved blocks exceed device size.");
}

TEST(Fx41Mix, WholeJob) {
    enginetest::EngineJob job;
    job.Options({{"Bad block handling type", kMix}, {kReserved, 16}});
    job.FactoryBad(2, {3, 7}).PatternImage(8);
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    const std::vector<u8> table = job.Chip(2)->PageBytes(0, 63);
    const std::vector<u8> head = {0x4E, 0x52, 0x02, 0x00, 0x03, 0x00, 0xFF, 0x03, 0x07, 0x00, 0xFE, 0x03};
    ASSERT_EQ(table.size(), kPageBytes);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), table.begin()));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 2, 1023, 3, 4));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 3, 3, 4));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 6, 6, 0));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 7, 7, 63));
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
