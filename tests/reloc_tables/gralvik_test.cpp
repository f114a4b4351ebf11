// GRALVIK (0xDA): the fixed user area, RBA and table blocks, the
// replacements from the RBA's top, the table page with its inverted
// Hamming code, and the socket failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "ecc/Hamming.h"
#include "kernel/DebugChannel.h"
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

constexpr u32 kGralvik = 0xDA;

// 2,048 + 64-byte pages, two per block, so that the whole chip's image
// (the table blocks are its last two) stays small.
Geometry Chip(u32 blocks = 1024) {
    Geometry g;
    g.blocks = blocks;
    g.pages_per_blk = 2;
    return g;
}

// The page as the target expects it: the table bytes, FF, and at spare
// bytes 6..8 the inverted code of the first 512 bytes.
std::vector<u8> ExpectedPage(const std::vector<u8>& table) {
    std::vector<u8> page(kPageBytes, 0xFF);
    std::copy(table.begin(), table.end(), page.begin());
    EccGen3(page.data(), true);
    std::copy(ecc_gen, ecc_gen + 3, page.begin() + kMain + 6);
    return page;
}

TEST(GralvikRegistry, RegisteredWithItsDestructorLine) {
    schemekit::ExpectRegistered(kGralvik, "GRALVIK", schemekit::SourceFile("BBMgr_GralvikTelecom"));
    SchemeDriver drv(Chip());
    drv.PatternImage();
    ASSERT_TRUE(drv.Build(kGralvik).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.host().LiveAllocations(), 8u);
    const auto lines = schemekit::DestroySchemeLines(drv);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "BBMgrGRALVIK: dtor");
    EXPECT_EQ(lines[1], "BadBlockMgr: dtor");
    EXPECT_EQ(drv.host().LiveAllocations(), 0u);
}

struct TableCase {
    const char* title;
    std::vector<u32> bad;
    std::vector<u8> table;
    std::vector<std::pair<u32, u32>> moved;  // logical -> physical
};

const TableCase kTables[] = {
    {"NoBadBlock", {}, {0x81, 0x7E, 0x00, 0x00}, {}},
    {"TwoUserBlocks",
     {7, 500},
     {0x81, 0x7E, 0x02, 0x00, 0x07, 0x00, 0xFD, 0x03, 0xF4, 0x01, 0xFC, 0x03},
     {{7, 1021}, {500, 1020}}},
    {"BadRbaBlockPassedOver",
     {7, 1021},
     {0x81, 0x7E, 0x02, 0x00, 0x07, 0x00, 0xFC, 0x03, 0xFD, 0x03, 0x00, 0x00},
     {{7, 1020}}},
    {"BadRbaBlocksKeepNoReplacement",
     {3, 1003, 1004},
     {0x81, 0x7E, 0x01, 0x00, 0x03, 0x00, 0xFD, 0x03, 0xEB, 0x03, 0x00, 0x00, 0xEC, 0x03, 0x00, 0x00},
     {{3, 1021}}},
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.title; }

class GralvikTable : public ::testing::TestWithParam<TableCase> {};

// Both table blocks carry the socket's page in page 0 and the image in page
// 1; listed blocks go to their replacements, all others stay themselves.
TEST_P(GralvikTable, TablePagesAndMap) {
    const TableCase& c = GetParam();
    SchemeDriver drv(Chip());
    drv.Sockets(0x3).Bad(0, c.bad).Bad(1, {9}).PatternImage();
    ASSERT_TRUE(drv.Build(kGralvik).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);

    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.blocks, 1024u);
    EXPECT_EQ(pass.generated_pages[0], 2u);
    const std::vector<u8> want = ExpectedPage(c.table);
    EXPECT_EQ(reloctest::GeneratedPage(pass, 0, 1022, 0), want);
    EXPECT_EQ(reloctest::GeneratedPage(pass, 0, 1023, 0), want);
    EXPECT_TRUE(reloctest::GeneratedPage(pass, 0, 1023, 1).empty());
    EXPECT_EQ(reloctest::GeneratedPage(pass, 1, 1022, 0),
              ExpectedPage({0x81, 0x7E, 0x01, 0x00, 0x09, 0x00, 0xFD, 0x03}));

    for (u32 b = 0; b < 1024; ++b) {
        if (b >= 1002 && b < 1022) continue;  // not in the selection
        u32 want_phys = b;
        for (const auto& m : c.moved) {
            if (m.first == b) want_phys = m.second;
        }
        EXPECT_EQ(pass.phys[0][b], want_phys) << b;
    }
    EXPECT_EQ(pass.phys[1][9], 1021u);
}

INSTANTIATE_TEST_SUITE_P(Lists, GralvikTable, ::testing::ValuesIn(kTables),
                         [](const auto& info) { return std::string(info.param.title); });

TEST(GralvikLayout, AreasLogAndSelection) {
    SchemeDriver drv(Chip());
    drv.PatternImage();
    ASSERT_TRUE(drv.Build(kGralvik).ok());
    EXPECT_TRUE(drv.LogHas("Device Total Blocks=1024, Reserved Area Blocks = 20"));
    EXPECT_TRUE(drv.LogHas("User Block Start=0"));
    for (u32 b = 990; b < 1024; ++b) EXPECT_EQ(drv.host().SectorSelected(1, b), b < 1002 || b >= 1022) << b;
    EXPECT_EQ(drv.scheme()->NumBlocksProgGet(), 1024u);
    EXPECT_EQ(drv.scheme()->NumBlocksReadGet(), 1024u);
    std::array<u32, 4> phys{};
    EXPECT_EQ(drv.TranslateStep(1024, phys).call.code, 40u);

    SchemeDriver big(Chip(2048));
    big.PatternImage();
    ASSERT_TRUE(big.Build(kGralvik).ok());
    EXPECT_TRUE(big.LogHas("Device Total Blocks=2048, Reserved Area Blocks = 40"));
    EXPECT_FALSE(big.host().SectorSelected(1, 2006));
    EXPECT_TRUE(big.host().SectorSelected(1, 2005));
    EXPECT_TRUE(big.host().SectorSelected(1, 2046));
}

// Chips scanned later with fewer bad blocks get no stale entries.
TEST(GralvikLayout, RebuiltOnTheNextScan) {
    SchemeDriver drv(Chip());
    drv.Sockets(0x1).Bad(0, {7, 500}).PatternImage();
    ASSERT_TRUE(drv.Build(kGralvik).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    ASSERT_TRUE(drv.Run("rescan", [](BadBlockMgr& s) {
                       s.NewDevicesNotify();
                       s.ReportBadBlock(0x1, 8);
                       EXPECT_EQ(s.BadBlocksReadNotify(), 0);
                   }).ok());
    const ProgramPass pass = drv.Program(1022, 1);
    EXPECT_EQ(reloctest::GeneratedPage(pass, 0, 1022, 0),
              ExpectedPage({0x81, 0x7E, 0x01, 0x00, 0x08, 0x00, 0xFD, 0x03}));
    EXPECT_EQ(drv.Translate(7)[0], 7u);
    EXPECT_EQ(drv.Translate(500)[0], 500u);
    EXPECT_EQ(drv.Translate(8)[0], 1021u);
}

// A bad table block fails the socket; the RBA's 20 blocks serve as many
// user bad blocks as the limit allows; a chip below 1,024 blocks has no
// RBA, so that any bad block fails its socket in the base check.
TEST(GralvikFailures, SocketFailures) {
    struct Case {
        const char* title;
        u32 blocks;
        std::vector<u32> bad;
        const char* line;  // null: the socket stays
    };
    std::vector<u32> nineteen, twenty, rbaStart;
    for (u32 b = 10; b < 29; ++b) nineteen.push_back(b);
    twenty = nineteen;
    twenty.push_back(29);
    rbaStart = nineteen;
    rbaStart.push_back(1002);
    const Case cases[] = {
        {"TableBlock", 1024, {1022}, "Not enough blocks for bad block table area 1022 on DUT3 \n"},
        {"LastTableBlock", 1024, {5, 1023}, "Not enough blocks for bad block table area 1023 on DUT3 \n"},
        {"NineteenUserBlocks", 1024, nineteen, nullptr},
        // The RBA's first block serves the twentieth (it failed the socket
        // before, though the limit allows 20).
        {"TwentyUserBlocks", 1024, twenty, nullptr},
        // The walk ends before the bad RBA first block, which is never
        // programmed (it failed the socket before).
        {"NineteenUserBlocksAndTheRbaStart", 1024, rbaStart, nullptr},
        {"NoRba", 512, {5}, "To many bad blocks on Skt3, need:2 blocks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        SchemeDriver drv(Chip(c.blocks));
        drv.Sockets(0x3).Bad(1, c.bad).PatternImage();
        ASSERT_TRUE(drv.Build(kGralvik).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        if (!c.line) {
            EXPECT_EQ(drv.FailedDuts(), 0);
            EXPECT_EQ(drv.Translate(28)[1], 1003u);
            EXPECT_EQ(drv.Translate(29)[1], c.bad.back() == 29 ? 1002u : 29u);
            continue;
        }
        EXPECT_TRUE(drv.LogHas(c.line));
        EXPECT_EQ(drv.FailedDuts(), 0x2);
        ASSERT_NE(drv.FirstFailure(1), nullptr);
        EXPECT_EQ(drv.FirstFailure(1)->op, AlgorithmTypes::DEV_OP_READ);
        EXPECT_EQ(drv.FirstFailure(1)->value, 1u);
    }
}

TEST(GralvikFailures, RefusedChips) {
    struct Case {
        const char* title;
        u32 blocks;
        u32 image;
        const char* message;
    } cases[] = {
        {"ImageBeyondChip", 1024, 1025, "Image blks exceed device blks"},
        {"OneBlock", 1, 1, "RBA area exceeds device size."},
        {"TwoBlocks", 2, 2, "UBA start block is in RBA area."},
        {"ThreeBlocks", 3, 3, nullptr},
    };
    for (const auto& c : cases) {
        Geometry g = Chip(c.blocks);
        g.image_blocks = c.image;
        g.bad_max = 0;
        SchemeDriver drv(g);
        const auto step = drv.Build(kGralvik);
        if (!c.message) {
            EXPECT_TRUE(step.ok()) << c.title << ": " << step.message();
            continue;
        }
        EXPECT_EQ(step.call.code, 553u) << c.title;
        EXPECT_EQ(step.message(), c.message) << c.title;
    }
}

TEST(GralvikFailures, ShortOfMemory) {
    schemekit::ExpectInitializeShortOfMemory(kGralvik, 4 * 1024, 3, "Allocation of GRALVIK tables failed.");
    schemekit::ExpectInitializeShortOfMemory(kGralvik, kPageBytes, 2, "Allocation of GRALVIK tables failed.");

    // A chip whose map would need more than 4 GB: its size in bytes would
    // wrap to a few bytes, too short for the map.
    Geometry g = Chip(0x40000001u);
    g.image_blocks = 2;
    SchemeDriver drv(g);
    const auto step = drv.Build(kGralvik);
    EXPECT_EQ(step.call.code, 553u);
    EXPECT_EQ(step.message(), "Allocation of GRALVIK tables failed.");
    EXPECT_EQ(drv.host().LiveAllocations(), 0u);
}

TEST(GralvikJob, WholeJob) {
    enginetest::EngineJob job;
    job.Options({{"Bad block handling type", kGralvik}});
    job.FactoryBad(0, {2}).PatternImage(4);
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 1021, 2, 0));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 2, 2, 0));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 3, 3, 63));
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
