// Skip schemes with refused and limited block ranges: Skip_Marisko (0x58),
// Skip with Required Good Blocks (0x5E) and Skip within PrivateArea (0x6B).
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "TestHelpers.h"
#include "kernel/DebugChannel.h"
#include "support/SchemeDriver.h"

namespace {

using schemetest::Geometry;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;
using skipmarks::Codes;
using Codemap = std::map<u32, u16>;

constexpr u32 kMarisko = 0x58;
constexpr u32 kRGB = 0x5E;
constexpr u32 kPRA = 0x6B;

// The chip's block count with 64 spare bytes (the large-page layout these
// schemes insist on) and tiny main areas.
Geometry LargeSpare(u8 width = 8) {
    Geometry g = Geometry::Small();
    g.spare_words = 64;
    g.width = width;
    return g;
}

bool DebugHas(const std::string& line) {
    for (const auto& l : plat::DebugChannel::Lines())
        if (l == line) return true;
    return false;
}

TEST(RefusedRange, MariskoFailsTheSocketsOfABadBlockBelowTen) {
    SchemeDriver drv(LargeSpare());
    drv.Bad(0, {9}).Bad(2, {9, 30}).Bad(1, {10}).PatternImage();
    ASSERT_TRUE(drv.Build(kMarisko).ok());
    EXPECT_TRUE(drv.LogHas("Bad blocking scheme = Skip_Marisko"));
    plat::DebugChannel::Clear();
    ASSERT_TRUE(drv.PowerUp().ok());

    ASSERT_EQ(drv.FailReports().size(), 2u);
    const u8 masks[] = {0x1, 0x4};
    for (int i = 0; i < 2; ++i) {
        const auto& f = drv.FailReports()[i];
        EXPECT_EQ(f.op, 6u);
        EXPECT_EQ(f.dutMask, masks[i]);
        EXPECT_EQ(f.address, 0x9800u);
        EXPECT_EQ(f.value, 0u);
    }
    EXPECT_TRUE(DebugHas("BBMgr_Skip_Marisko::ReportBadBlock() ERROR:  badblk#9 found within the block#0~#9 is not allowed"));
    EXPECT_EQ(drv.FailedDuts(), 0x5);
    EXPECT_EQ(drv.Listed(0), std::vector<u32>{});
    EXPECT_EQ(drv.Listed(2), std::vector<u32>{30});
    EXPECT_EQ(drv.Listed(1), std::vector<u32>{10});

    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.blocks, 1004u);
    EXPECT_EQ(pass.phys[1][9], 9u);
    EXPECT_EQ(pass.phys[1][10], 11u);
    EXPECT_EQ(pass.phys[3][10], 10u);
    EXPECT_EQ(pass.image_pages[1], 1004u * 2);
}

struct RgbCase {
    const char* name;
    u32 start, count;
    u32 bad;
    bool refused;
};

const RgbCase kRgbCases[] = {
    {"EmptyRangeRefusesNothing", 100, 0, 100, false},
    {"FirstBlock", 100, 5, 100, true},
    {"LastBlock", 100, 5, 104, true},
    {"JustPastTheEnd", 100, 5, 105, false},
    {"JustBefore", 100, 5, 99, false},
};

void PrintTo(const RgbCase& c, std::ostream* os) { *os << c.name; }

class RgbRange : public ::testing::TestWithParam<RgbCase> {};

TEST_P(RgbRange, RefusesExactlyTheRequiredBlocks) {
    const RgbCase& c = GetParam();
    SchemeDriver drv(LargeSpare());
    drv.Option("Required good block area: Start block", c.start)
        .Option("Required good block area: Number of blocks", c.count)
        .Bad(3, {c.bad});
    plat::DebugChannel::Clear();
    ASSERT_TRUE(drv.Build(kRGB).ok());
    EXPECT_TRUE(DebugHas("RequiredGood Block start=#" + std::to_string(c.start) +
                         ", Number of Required good block=#" + std::to_string(c.count)));
    ASSERT_TRUE(drv.PowerUp().ok());
    if (c.refused) {
        EXPECT_EQ(drv.FailedDuts(), 0x8);
        ASSERT_EQ(drv.FailReports().size(), 1u);
        EXPECT_EQ(drv.FailReports()[0].address, (c.bad << 12) + 0x800);
        EXPECT_EQ(drv.Listed(3), std::vector<u32>{});
        EXPECT_TRUE(DebugHas("BBMgr_Skip_RGB::ReportBadBlock() ERROR:  badblk#" + std::to_string(c.bad) +
                             " found within the block#100~#104 is not allowed"));
    } else {
        EXPECT_EQ(drv.FailedDuts(), 0);
        EXPECT_EQ(drv.Listed(3), std::vector<u32>{c.bad});
        EXPECT_EQ(drv.Translate(c.bad)[3], c.bad + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Range, RgbRange, ::testing::ValuesIn(kRgbCases),
                         [](const ::testing::TestParamInfo<RgbCase>& i) { return std::string(i.param.name); });

// The last socket refused: the scan's answer makes the engine raise.
TEST(RefusedRange, NoSocketLeftIsAnErrorOfTheScan) {
    SchemeDriver drv(LargeSpare());
    drv.Sockets(0x2).Bad(1, {3});
    ASSERT_TRUE(drv.Build(kMarisko).ok());
    const auto step = drv.PowerUp();
    EXPECT_EQ(step.call.code, 553u);
    EXPECT_EQ(step.message(), "Unknown error calling ReportBadBlock");
}

// The skip rule of all three, counted on every socket: a block that a bad
// one pushes past the chip's end raises 40, whichever socket it is.
TEST(RefusedRange, TranslationBeyondTheChipRaises) {
    for (u32 id : {kMarisko, kRGB, kPRA}) {
        SCOPED_TRACE(id);
        SchemeDriver drv(LargeSpare());
        drv.Option("Required good block area: Start block", 1)
            .Option("Required good block area: Number of blocks", 2)
            .Option("Blocks of Private Area", 1004)
            .Bad(3, {500});
        ASSERT_TRUE(drv.Build(id).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        std::array<u32, 4> phys{};
        ASSERT_TRUE(drv.TranslateStep(1022, phys).ok());
        EXPECT_EQ(phys, (std::array<u32, 4>{1022, 1022, 1022, 1023}));
        EXPECT_EQ(drv.TranslateStep(1023, phys).call.code, 40u);
    }
}

struct TableCase {
    u32 id;
    u8 width;
    Codemap codes;
};

TEST(RefusedRange, MarkTablesAreHandedOutButNotUsed) {
    const TableCase cases[] = {
        {kMarisko, 8, {{5, 4}, {21, 4}, {37, 4}, {53, 4}, {63, 15}}},
        {kMarisko, 16, {{0, 1}, {63, 15}}},
        {kRGB, 8, {{5, 3}, {63, 15}}},
        {kRGB, 16, {{0, 1}, {63, 15}}},
    };
    for (const TableCase& c : cases) {
        SchemeDriver drv(LargeSpare(c.width));
        drv.Option("Required good block area: Start block", 1).Option("Required good block area: Number of blocks", 2);
        ASSERT_TRUE(drv.Build(c.id).ok()) << c.id;
        EXPECT_FALSE(drv.scheme()->HasSpecialBBmark());
        EXPECT_EQ(Codes(drv.scheme()->GetSpecialBBmark(), 64), c.codes) << c.id << " x" << int(c.width);
        // A second set-up keeps the table.
        const u16* first = drv.scheme()->GetSpecialBBmark();
        ASSERT_TRUE(drv.Run("Initialize", [](BadBlockMgr& s) { s.Initialize(); }).ok());
        EXPECT_EQ(drv.scheme()->GetSpecialBBmark(), first);

        plat::DebugChannel::Clear();
        drv.Build(0x00);
        EXPECT_EQ(drv.host().LiveAllocations(), 0u);
        EXPECT_TRUE(DebugHas(c.id == kMarisko ? "BBMgr_Skip_Marisko: dtor" : "BBMgr_Skip_RGB: dtor"));
    }
}

struct ErrorCase {
    const char* name;
    u32 id;
    Geometry geometry;
    std::vector<std::pair<const char*, u32>> options;
    std::string message;
};

std::vector<ErrorCase> ErrorCases() {
    Geometry smallSpare = LargeSpare();
    smallSpare.spare_words = 16;
    Geometry wide32 = LargeSpare();
    wide32.width = 32;
    const std::pair<const char*, u32> start{"Required good block area: Start block", 1};
    const std::pair<const char*, u32> count{"Required good block area: Number of blocks", 2};
    const std::pair<const char*, u32> pra{"Blocks of Private Area", 100};
    const std::string small = "Only Large page devices supportted by this BBM now";
    return {
        {"MariskoSmallSpare", kMarisko, smallSpare, {}, small},
        {"RgbSmallSpare", kRGB, smallSpare, {start, count}, small},
        {"PraSmallSpare", kPRA, smallSpare, {pra}, small},
        {"RgbNoStart", kRGB, LargeSpare(), {count}, "Missed Special Feature 'Required good block area: Start block'"},
        {"RgbNoCount", kRGB, LargeSpare(), {start}, "Missed Special Feature 'Required good block area: Number of blocks'"},
        {"PraNoSize", kPRA, LargeSpare(), {}, "Missed Special Feature 'Blocks of Private Area'"},
        {"PraOverRange", kPRA, LargeSpare(), {{"Blocks of Private Area", 1005}}, "the value of 'Blocks of Private Area' is over range!"},
        {"MariskoWidth", kMarisko, wide32, {}, "device data width specified niether 16 nor 8!?"},
    };
}

TEST(RefusedRange, OptionAndGeometryErrors) {
    for (const ErrorCase& c : ErrorCases()) {
        SchemeDriver drv(c.geometry);
        for (const auto& o : c.options) drv.Option(o.first, o.second);
        const auto step = drv.Build(c.id);
        EXPECT_EQ(step.call.code, 553u) << c.name;
        EXPECT_EQ(step.message(), c.message) << c.name;
        if (drv.scheme()) {
            EXPECT_EQ(drv.scheme()->GetSpecialBBmark(), nullptr) << c.name;
        }
        drv.Build(0x00);
        EXPECT_EQ(drv.host().LiveAllocations(), 0u) << c.name;
    }
}

TEST(PrivateArea, LimitsTheImageToTheArea) {
    {
        // 1,004 = 1,024 blocks less the limit of 20: the largest area.
        SchemeDriver drv(LargeSpare());
        drv.Option("Blocks of Private Area", 1004);
        plat::DebugChannel::Clear();
        ASSERT_TRUE(drv.Build(kPRA).ok());
        EXPECT_TRUE(drv.LogHas("Bad blocking scheme = Skip Bad Blocks within PrivateArea"));
        EXPECT_TRUE(DebugHas("BBMgr_Skip_PRA::Initialize ()"));
        EXPECT_TRUE(DebugHas("Blocks of Private Area=#1004"));
        EXPECT_EQ(drv.Program().blocks, 1004u);
    }
    Geometry g = LargeSpare();
    g.image_blocks = 8;
    SchemeDriver drv(g);
    drv.Option("Blocks of Private Area", 10).Bad(0, {3}).Bad(1, {0}).PatternImage();
    ASSERT_TRUE(drv.Build(kPRA).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x2);  // the base checks: block 0 bad
    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.blocks, 8u);
    EXPECT_EQ(pass.phys[0][2], 2u);
    EXPECT_EQ(pass.phys[0][7], 8u);
    EXPECT_EQ(pass.phys[2][7], 7u);

    // Ten private blocks on an image of more: the last one passes the
    // area's end on a socket with a bad block before it.
    Geometry big = LargeSpare();
    SchemeDriver drv2(big);
    drv2.Option("Blocks of Private Area", 10).Bad(0, {3}).PatternImage();
    ASSERT_TRUE(drv2.Build(kPRA).ok());
    ASSERT_TRUE(drv2.PowerUp().ok());
    const ProgramPass p2 = drv2.Program();
    EXPECT_EQ(p2.blocks, 10u);
    EXPECT_EQ(p2.phys[0][9], 10u);

    plat::DebugChannel::Clear();
    drv2.Build(0x00);
    EXPECT_TRUE(DebugHas("BBMgr_Skip_PRA: dtor"));
}

}  // namespace
