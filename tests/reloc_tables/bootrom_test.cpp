// Boot Rom (0xE1): the relocation table with the boot ROM's BCH code, its
// reserved area from the "RBA area" options in either direction, its option
// errors, and one whole job on the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "ecc/Monahans_BCH.h"
#include "nand/NandChip.h"
#include "reloc_tables/RelocPages.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using reloctest::ImagePage;
using reloctest::kMain;
using reloctest::kPageBytes;
using reloctest::Large;
using schemetest::Geometry;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

constexpr u32 kBootRom = 0xE1;
constexpr const char* kRbaSize = "RBA area: Number of blocks";
constexpr const char* kRbaStart = "RBA area: Start block";
constexpr const char* kDirection = "Reserved block direction";

std::vector<u8> TablePage(const ProgramPass& pass, u32 dut) { return reloctest::GeneratedPage(pass, dut, 0, 63); }

// The expected spare area: the image's, with parity[29] .. parity[0] of the
// page's first 2,080 bytes at spare bytes 32..61 (pairs exchanged on a
// 16-bit bus).
std::vector<u8> ExpectedSpare(const std::vector<u8>& page, const std::vector<u8>& image, u8 width) {
    std::vector<u8> spare(image.begin() + kMain, image.end());
    u8 parity[30];
    CalBootRomEcc(page.data(), parity);
    for (u32 k = 0; k < 30; ++k) spare[32 + (width == 16 ? k ^ 1 : k)] = parity[29 - k];
    return spare;
}

TEST(BootRomRegistry, RegisteredWithItsDestructorLine) {
    schemekit::ExpectRegistered(kBootRom, "Boot Rom", schemekit::SourceFile("BBMgr_BootRom"));
    SchemeDriver drv(Large());
    drv.Option(kRbaSize, 20).PatternImage();
    ASSERT_TRUE(drv.Build(kBootRom).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.host().LiveAllocations(), 8u);
    const auto lines = schemekit::DestroySchemeLines(drv);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "BBMgr_BootRom: dtor");
    EXPECT_EQ(lines[1], "BadBlockMgr: dtor");
    EXPECT_EQ(drv.host().LiveAllocations(), 0u);
}

struct AreaCase {
    const char* title;
    std::vector<std::pair<const char*, u32>> options;
    std::vector<u32> bad;   // DUT index 0's list
    std::vector<u32> repl;  // the translation of each listed block
    std::vector<u8> head;   // the table page from byte 0
};

const AreaCase kAreas[] = {
    {"DownFromTheChipsEnd", {{kRbaSize, 20}}, {5, 1023}, {1022, 1021},
     {0x4E, 0x52, 0x02, 0x00, 0x05, 0x00, 0xFE, 0x03, 0xFF, 0x03, 0xFF, 0xFF}},
    {"UpFromTheAreaStart",
     {{kRbaSize, 20}, {kDirection, 0}},
     {5, 1004, 1010},
     {1005, 1006, 1007},
     {0x4E, 0x52, 0x03, 0x00, 0x05, 0x00, 0xED, 0x03, 0xEC, 0x03, 0xFF, 0xFF, 0xF2, 0x03, 0xFF, 0xFF}},
    {"DirectionOneIsDown", {{kRbaSize, 20}, {kDirection, 1}}, {5}, {1023}, {0x4E, 0x52, 0x01, 0x00, 0x05, 0x00, 0xFF, 0x03}},
    {"UpStartsAtTheOptionsCount", {{kRbaSize, 30}, {kDirection, 2}}, {5}, {994}, {0x4E, 0x52, 0x01, 0x00, 0x05, 0x00, 0xE2, 0x03}},
    {"StartNearTheEndKeepsTheEnd",
     {{kRbaSize, 20}, {kRbaStart, 1010}},
     {5, 1005},
     {1023, 1022},
     {0x4E, 0x52, 0x02, 0x00, 0x05, 0x00, 0xFF, 0x03, 0xED, 0x03, 0xFF, 0xFF}},
    {"StartNearTheEndUp", {{kRbaSize, 20}, {kRbaStart, 1010}, {kDirection, 0}}, {5}, {1010},
     {0x4E, 0x52, 0x01, 0x00, 0x05, 0x00, 0xF2, 0x03}},
    {"AreaInsideTheChip",
     {{kRbaSize, 20}, {kRbaStart, 900}},
     {5, 899, 950},
     {919, 918, 917},
     {0x4E, 0x52, 0x03, 0x00, 0x05, 0x00, 0x97, 0x03, 0x83, 0x03, 0x96, 0x03, 0xB6, 0x03, 0xFF, 0xFF}},
    {"AreaInsideTheChipUp", {{kRbaSize, 20}, {kRbaStart, 900}, {kDirection, 0}}, {5, 900}, {901, 902},
     {0x4E, 0x52, 0x02, 0x00, 0x05, 0x00, 0x85, 0x03, 0x84, 0x03, 0xFF, 0xFF}},
};

void PrintTo(const AreaCase& c, std::ostream* os) { *os << c.title; }

class BootRomArea : public ::testing::TestWithParam<AreaCase> {};

// The table with the BCH parity at spare bytes 32..61 and no "Spare area"
// option; the image's bytes elsewhere; the top R blocks out of the
// selection wherever the area is; the replacements in the translation.
TEST_P(BootRomArea, TableAndTranslation) {
    const AreaCase& c = GetParam();
    const Geometry g = Large();
    SchemeDriver drv(g);
    for (const auto& o : c.options) drv.Option(o.first, o.second);
    drv.Sockets(0x5).Bad(0, c.bad).Bad(2, {1}).PatternImage();
    ASSERT_TRUE(drv.Build(kBootRom).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);

    const u32 r = c.options[0].second;
    for (u32 b = 990; b < 1024; ++b) EXPECT_EQ(drv.host().SectorSelected(1, b), b < 1024 - r) << b;

    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.blocks, 2u);
    EXPECT_EQ(pass.generated_pages[0], 1u);
    EXPECT_EQ(pass.skipped_pages[0], 0u);
    const std::vector<u8> page = TablePage(pass, 0);
    ASSERT_EQ(page.size(), kPageBytes);
    const std::vector<u8> image = ImagePage(g, 0, 63);
    std::vector<u8> main(kMain, 0xFF);
    std::copy(c.head.begin(), c.head.end(), main.begin());
    std::copy(image.begin() + 4 + 4 * r, image.begin() + kMain, main.begin() + 4 + 4 * r);
    EXPECT_TRUE(std::equal(main.begin(), main.end(), page.begin()));
    EXPECT_EQ(std::vector<u8>(page.begin() + kMain, page.end()), ExpectedSpare(page, image, 8));
    EXPECT_EQ(TablePage(pass, 2)[4], 1);

    for (std::size_t i = 0; i < c.bad.size(); ++i) {
        const auto phys = drv.Translate(c.bad[i]);
        EXPECT_EQ(phys[0], c.repl[i]) << c.bad[i];
        EXPECT_EQ(phys[1], c.bad[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Options, BootRomArea, ::testing::ValuesIn(kAreas),
                         [](const auto& info) { return std::string(info.param.title); });

// 1,024 blocks, R = 20: the image ends at 1,004; the pages before the table
// stay the image's; a read gets the image's pages, the table page too.
TEST(BootRomLayout, ProgramRangeAndReads) {
    SchemeDriver drv(Large(8, 1024));
    drv.Option(kRbaSize, 20).Sockets(0x1).PatternImage();
    ASSERT_TRUE(drv.Build(kBootRom).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.scheme()->NumBlocksProgGet(), 1004u);
    EXPECT_EQ(drv.scheme()->NumBlocksReadGet(), 1004u);
    const ProgramPass pass = drv.Program(0, 1);
    EXPECT_EQ(pass.image_pages[0], 63u);
    const ProgramPass read = drv.Read(0, 1);
    EXPECT_EQ(read.image_pages[0], 64u);

    SchemeDriver small(Large(8, 2));
    small.Option(kRbaSize, 20).PatternImage();
    ASSERT_TRUE(small.Build(kBootRom).ok());
    EXPECT_EQ(small.scheme()->NumBlocksProgGet(), 2u);
}

// On a 16-bit bus the table and the parity go in exchanged pairs.
TEST(BootRomLayout, SixteenBitBus) {
    const Geometry g = Large(16);
    SchemeDriver drv(g);
    drv.Option(kRbaSize, 16).Sockets(0x1).Bad(0, {5, 1023}).PatternImage();
    ASSERT_TRUE(drv.Build(kBootRom).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const std::vector<u8> page = TablePage(drv.Program(), 0);
    ASSERT_EQ(page.size(), kPageBytes);
    const std::vector<u8> head = {0x52, 0x4E, 0x00, 0x02, 0x00, 0x05, 0x03, 0xFE, 0x03, 0xFF, 0xFF, 0xFF};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), page.begin()));
    EXPECT_EQ(std::vector<u8>(page.begin() + kMain, page.end()), ExpectedSpare(page, ImagePage(g, 0, 63), 16));
}

// A 512-byte main area with 64 spare bytes: the code covers the main area
// and spare bytes 0..31, the rest of its 2,080 bytes taken as erased.
TEST(BootRomLayout, SmallMainAreaCodedAsErasedPastThePage) {
    Geometry g = Large();
    g.main_words = 512;
    SchemeDriver drv(g);
    drv.Option(kRbaSize, 16).Sockets(0x1).Bad(0, {5}).PatternImage();
    ASSERT_TRUE(drv.Build(kBootRom).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const std::vector<u8> page = TablePage(drv.Program(0, 1), 0);
    ASSERT_EQ(page.size(), 576u);
    std::vector<u8> data(2080, 0xFF);
    std::copy(page.begin(), page.begin() + 544, data.begin());
    u8 parity[30];
    CalBootRomEcc(data.data(), parity);
    for (u32 k = 0; k < 30; ++k) EXPECT_EQ(page[512 + 32 + k], parity[29 - k]) << k;
    const std::vector<u8> image = ImagePage(g, 0, 63);
    EXPECT_TRUE(std::equal(page.begin() + 68, page.begin() + 544, image.begin() + 68));
    EXPECT_EQ(page[574], image[574]);
}

TEST(BootRomLayout, TooManyBadBlocks) {
    SchemeDriver drv(Large());
    drv.Option(kRbaSize, 1).Sockets(0x3).Bad(0, {5, 6}).Bad(1, {7}).PatternImage();
    ASSERT_TRUE(drv.Build(kBootRom).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_TRUE(reloctest::LogContains(drv, "Found too many bad blocks: 2, on DUT4, max allowed is 1 "));
    EXPECT_EQ(drv.FailedDuts(), 0x1);
    EXPECT_EQ(drv.Translate(7)[1], 1023u);
}

// Counted up from a start near the last block number, the replacements
// run out of block numbers: the translation raises, never lands on block 0.
TEST(BootRomLayout, UpwardCountDoesNotWrapOntoBlockZero) {
    SchemeDriver drv(Large());
    drv.Option(kRbaSize, 20).Option(kRbaStart, 0xFFFFFFFFu).Option(kDirection, 0).Sockets(0x1).Bad(0, {5, 6});
    drv.PatternImage();
    ASSERT_TRUE(drv.Build(kBootRom).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    std::array<u32, 4> phys{};
    for (u32 blk : {5u, 6u}) EXPECT_EQ(drv.TranslateStep(blk, phys).call.code, 40u) << blk;
    EXPECT_TRUE(drv.TranslateStep(7, phys).ok());
}

TEST(BootRomOptions, RefusedSettings) {
    reloctest::ExpectSettings(
        kBootRom, kRbaSize,
        {
            {"SmallPage", reloctest::SmallPage(), true, 16, "Only Large page devices supportted by this BBM now"},
            {"NoSize", Large(), false, 0, "Missed Special Feature 'RBA area: Number of blocks'"},
            {"SizeBeyondChip", Large(), true, 1025, "the value of 'RBA area: Number of blocks' is over range!"},
            {"TableIntoTheParity", Large(), true, 520, "No Enough space for the BB table\n"},
            {"TableUpToTheParity", Large(), true, 519, nullptr},
        });
}

// A bus of 32-bit words has no table format: the scan raises.
TEST(BootRomOptions, WordSizeWithoutATableFormat) {
    Geometry g = Large();
    g.width = 32;
    g.main_words = 512;
    g.spare_words = 16;
    SchemeDriver drv(g);
    drv.Option(kRbaSize, 20).PatternImage();
    ASSERT_TRUE(drv.Build(kBootRom).ok());
    const auto step = drv.PowerUp();
    EXPECT_EQ(step.call.code, 553u);
    EXPECT_EQ(step.message(), "Not Supportted A\n");
}

TEST(BootRomJob, WholeJobWritesTheCodedTable) {
    enginetest::EngineJob job;
    job.Options({{"Bad block handling type", kBootRom}, {kRbaSize, 20}});
    job.FactoryBad(1, {3}).PatternImage(4);
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    const std::vector<u8> page = job.Chip(1)->PageBytes(0, 63);
    ASSERT_EQ(page.size(), kPageBytes);
    const std::vector<u8> head = {0x4E, 0x52, 1, 0, 3, 0, 0xFF, 0x03};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), page.begin()));
    const std::vector<u8>& image = job.Host().Image();
    const std::vector<u8> imagePage(image.begin() + 63 * kPageBytes, image.begin() + 64 * kPageBytes);
    EXPECT_EQ(std::vector<u8>(page.begin() + kMain, page.end()), ExpectedSpare(page, imagePage, 8));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 1023, 3, 7));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 3, 3, 7));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 0, 0, 62));
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
