// The KOV boot-area schemes without an on-chip table, "KOV No Map style"
// (0x7F) and its Config variant (0xA9): bad blocks of the data part move to
// the reserve pool at the top of the boot area, counted downward.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "kernel/DebugChannel.h"
#include "support/SchemeDriver.h"

namespace {

using schemetest::Geometry;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

// This chip's page geometry (2,048 + 64 words, 64 pages): A = 512, R = 32.
// The image is kept to a few blocks.
Geometry Kov(u32 badMax = 20, u32 imageBlocks = 4) {
    Geometry g;
    g.bad_max = badMax;
    g.image_blocks = imageBlocks;
    return g;
}

std::vector<u32> Range(u32 from, u32 n) {
    std::vector<u32> v;
    for (u32 i = 0; i < n; ++i) v.push_back(from + i);
    return v;
}

struct MapCase {
    const char* what;
    std::vector<u32> bad;  // DUT index 0; DUT index 1 has none
    std::vector<std::pair<u32, u32>> moved;  // logical -> physical on DUT index 0
};

TEST(KovNoMap, DataPartBadBlocksTakeReserveBlocksFromTheTop) {
    const MapCase cases[] = {
        {"one bad, top reserve bad", {10, 511}, {{10, 510}}},
        {"reserve bad between", {10, 20, 510}, {{10, 511}, {20, 509}}},
        {"pool walked down past bad ones", {10, 20, 509, 510, 511}, {{10, 508}, {20, 507}}},
        {"bad blocks above the boot area do not count", {10, 600, 1000}, {{10, 511}}},
        {"last data block", {479}, {{479, 511}}},
    };
    for (u32 id : {0x7Fu, 0xA9u}) {
        for (const MapCase& c : cases) {
            SCOPED_TRACE(std::to_string(id) + ": " + c.what);
            SchemeDriver drv(Kov());
            drv.Sockets(0x3).Bad(0, c.bad);
            ASSERT_TRUE(drv.Build(id).ok());
            ASSERT_TRUE(drv.PowerUp().ok());
            EXPECT_EQ(drv.FailedDuts(), 0);
            for (u32 blk : {1u, 9u, 11u, 21u, 300u, 478u, 479u}) {
                u32 want = blk;
                for (const auto& m : c.moved) want = m.first == blk ? m.second : want;
                const auto phys = drv.Translate(blk);
                EXPECT_EQ(phys[0], want) << blk;
                EXPECT_EQ(phys[1], blk) << blk;
            }
            for (const auto& m : c.moved) EXPECT_EQ(drv.Translate(m.first)[0], m.second);
        }
    }
}

// 480 logical blocks here; everything from the pool on is out of the
// program/verify/read selection (not the erase list) after Initialize.
TEST(KovNoMap, CountsSelectionAndPasses) {
    for (u32 id : {0x7Fu, 0xA9u}) {
        SCOPED_TRACE(id);
        {
            SchemeDriver drv(Kov(20, 1024));
            ASSERT_TRUE(drv.Build(id).ok());
            ASSERT_TRUE(drv.Run("counts", [](BadBlockMgr& s) {
                               EXPECT_EQ(s.NumBlocksProgGet(), 480u);
                               EXPECT_EQ(s.NumBlocksReadGet(), 480u);
                           }).ok());
            EXPECT_TRUE(drv.host().SectorSelected(1, 479));
            EXPECT_FALSE(drv.host().SectorSelected(1, 480));
            EXPECT_FALSE(drv.host().SectorSelected(1, 1023));
            EXPECT_TRUE(drv.host().SectorSelected(0, 480));
            EXPECT_GE(drv.host().SectorSelectUpdates(), 1u);
        }
        SchemeDriver drv(Kov(20, 4));
        drv.Sockets(0x5).Bad(2, {2, 510}).PatternImage();
        ASSERT_TRUE(drv.Build(id).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        const ProgramPass pass = drv.Program();
        ASSERT_TRUE(pass.step.ok()) << pass.step.message();
        EXPECT_EQ(pass.blocks, 4u);
        EXPECT_EQ(pass.phys[2], (std::vector<u32>{0, 1, 511, 3}));
        EXPECT_EQ(pass.phys[0], (std::vector<u32>{0, 1, 2, 3}));
        EXPECT_EQ(pass.image_pages[2], 4u * 64);
        const ProgramPass read = drv.Read();
        EXPECT_EQ(read.phys[2][2], 511u);
        EXPECT_EQ(read.image_pages[2], 4u * 64);
        std::array<u32, 4> phys;
        EXPECT_EQ(drv.TranslateStep(512, phys).call.code, 40u);  // beyond the map
    }
}

struct CheckCase {
    const char* what;
    u32 id;
    bool allowance;  // "# of Allowable Bad Blocks in Boot Area" set
    u32 allowed;
    std::vector<u32> bad;  // DUT index 1
    const char* line;      // the socket message, null: none
};

// A socket whose data-part bad blocks the pool cannot serve fails alone,
// after the variant's own line or with its own; the other sockets keep
// their maps and the power-up goes on.
TEST(KovNoMap, SocketChecks) {
    const std::vector<u32> thirtyThreeInData = Range(100, 33);
    std::vector<u32> mixed = Range(100, 31);
    mixed.push_back(600);
    mixed.push_back(700);
    std::vector<u32> sixInArea = Range(100, 5);
    sixInArea.push_back(500);
    for (u32 b : Range(600, 10)) sixInArea.push_back(b);
    std::vector<u32> poolShort = Range(100, 20);  // 20 in the data part, 13 of the 32 pool blocks bad
    for (u32 b : Range(490, 13)) poolShort.push_back(b);
    const CheckCase cases[] = {
        {"33 listed, all in the data part", 0x7F, false, 0, thirtyThreeInData,
         "Too many bad blocks in SKT3 (33 bad blks)"},
        {"33 listed, two above the area", 0x7F, false, 0, mixed, "Too many bad blocks in SKT3 (33 bad blks)"},
        {"32 listed", 0x7F, false, 0, Range(100, 32), nullptr},
        {"16 listed, the Config variant counts 6 in the area", 0x7F, false, 0, sixInArea, nullptr},
        {"Config: 6 in the area against 5", 0xA9, true, 5, sixInArea,
         "Too many bad blocks in Boot Storage Area of SKT3 (6 bad blks)"},
        {"Config: 6 in the area against 6", 0xA9, true, 6, sixInArea, nullptr},
        {"Config: the pool's size without the option", 0xA9, false, 0, mixed, nullptr},
        {"Config: 33 against the pool", 0xA9, false, 0, thirtyThreeInData,
         "Too many bad blocks in Boot Storage Area of SKT3 (33 bad blks)"},
        {"Config: 33 allowed, all in the data part", 0xA9, true, 33, thirtyThreeInData,
         "Too many bad blocks in Device on SKT3"},
        {"Config: 33 allowed, 20 in the data part and 13 in the pool", 0xA9, true, 33, poolShort,
         "Too many bad blocks in Device on SKT3"},
        {"Config: 32 allowed, 20 in the data part and 12 in the pool", 0xA9, true, 32,
         std::vector<u32>(poolShort.begin(), poolShort.end() - 1), nullptr},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver drv(Kov(40));
        drv.Bad(1, c.bad).Bad(3, {7});
        if (c.allowance) drv.Option("# of Allowable Bad Blocks in Boot Area", c.allowed);
        ASSERT_TRUE(drv.Build(c.id).ok());
        const auto step = drv.PowerUp();
        EXPECT_TRUE(step.ok()) << step.message();
        EXPECT_EQ(drv.Translate(7)[3], 511u);
        std::vector<std::string> about;
        for (const auto& line : drv.LogAbout(1)) {
            if (line.rfind("Skt3 bad blocks=", 0) != 0) about.push_back(line);
        }
        if (!c.line) {
            EXPECT_TRUE(about.empty());
            EXPECT_EQ(drv.FailedDuts(), 0);
            continue;
        }
        EXPECT_EQ(about, (std::vector<std::string>{c.line}));
        EXPECT_EQ(drv.FailedDuts(), 0x2);
        ASSERT_NE(drv.FirstFailure(1), nullptr);
        EXPECT_EQ(drv.FirstFailure(1)->op, 6u);
        EXPECT_EQ(drv.FirstFailure(1)->dutMask, 0x2);
        EXPECT_EQ(drv.FailReports().size(), 1u);
    }
}

// The base checks come first: with this chip's limit of 20 a socket with 21
// bad blocks fails there, and the scheme maps the 20 listed ones.
TEST(KovNoMap, BaseChecksStillFailSockets) {
    SchemeDriver drv(Kov());
    drv.BadRun(0, 100, 21).Bad(1, {0});
    ASSERT_TRUE(drv.Build(0x7F).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x3);
    EXPECT_TRUE(drv.LogHas("To many bad blocks on Skt4, need:22 blocks"));
    EXPECT_TRUE(drv.LogHas("Block 0 is bad on Skt3"));
    EXPECT_EQ(drv.Translate(119)[0], 492u);
    EXPECT_EQ(drv.Translate(120)[0], 120u);
}

struct GeometryCase {
    u32 mainWords, pages, blocks;
    bool ok;
    u32 logical;
};

// The table's rows; a geometry it does not hold, or a boot area larger than
// the chip, is refused while the scheme is built.
TEST(KovNoMap, PageGeometryChoosesTheBootArea) {
    const GeometryCase cases[] = {
        {512, 32, 1024, true, 992}, {2048, 64, 1024, true, 480}, {4096, 64, 1024, true, 240},
        {2048, 128, 1024, false, 0}, {512, 64, 1024, false, 0},  {512, 32, 512, false, 0},
        {2048, 64, 512, true, 480},
    };
    for (u32 id : {0x7Fu, 0xA9u}) {
        for (const GeometryCase& c : cases) {
            SCOPED_TRACE(std::to_string(id) + ": " + std::to_string(c.mainWords) + "/" + std::to_string(c.pages) +
                         " on " + std::to_string(c.blocks));
            Geometry g;
            g.main_words = c.mainWords;
            g.pages_per_blk = c.pages;
            g.blocks = c.blocks;
            g.image_blocks = 1024;
            SchemeDriver drv(g);
            const u32 live = LM_Phapi::PoolLiveCount();
            const auto step = drv.Build(id);
            if (!c.ok) {
                EXPECT_EQ(step.call.code, 40u);
                EXPECT_EQ(step.message(), "Device with these parameters is not found in table");
                EXPECT_EQ(LM_Phapi::PoolLiveCount(), live);
                continue;
            }
            ASSERT_TRUE(step.ok()) << step.message();
            ASSERT_TRUE(drv.Run("count", [&](BadBlockMgr& s) { EXPECT_EQ(s.NumBlocksProgGet(), c.logical); }).ok());
        }
    }
}

TEST(KovNoMap, DestructorLines) {
    const std::pair<u32, const char*> cases[] = {{0x7F, "BBMgrKOV_No_Map: dtor"},
                                                 {0xA9, "BBMgrKOV_No_Map_Config: dtor"}};
    for (const auto& c : cases) {
        SchemeDriver drv(Kov());
        ASSERT_TRUE(drv.Build(c.first).ok());
        plat::DebugChannel::Clear();
        drv.Build(0x01);
        auto lines = plat::DebugChannel::Lines();
        lines.resize(std::min<std::size_t>(lines.size(), 2));
        EXPECT_EQ(lines, (std::vector<std::string>{c.second, "BadBlockMgr: dtor"}));
    }
}

}  // namespace
