// Skip aliases and fixed-block skip variants: Skip with Atmel BBM Largepage
// (0xB5), Skip BCH24-EC (0xFB), Block 0 Only (0xD1) and Skip with Check
// image ECC (0xFE).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "TestHelpers.h"
#include "kernel/DebugChannel.h"
#include "support/SchemeDriver.h"

namespace {

using schemetest::Geometry;
using schemetest::kNoBlock;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

constexpr u32 kAtmel = 0xB5;
constexpr u32 kBch24 = 0xFB;
constexpr u32 kBlock0Only = 0xD1;
constexpr u32 kCheckEcc = 0xFE;

std::vector<u32> Range(u32 from, u32 n) {
    std::vector<u32> v;
    for (u32 i = 0; i < n; ++i) v.push_back(from + i);
    return v;
}

std::vector<std::string> DebugFrom(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : plat::DebugChannel::Lines())
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

struct AliasCase {
    u32 id;
    const char* name;
    std::vector<std::string> dtor;
};

const AliasCase kAliases[] = {
    {kAtmel, "Skip with Atmel BBM Largepage", {"BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
    {kBch24, "Skip BCH24-EC", {"BBMgr_Skip_BCH24EC: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
};

void PrintTo(const AliasCase& c, std::ostream* os) { *os << c.name; }

class SkipAlias : public ::testing::TestWithParam<AliasCase> {};

// The plain skip layout of number 1 under another number.
TEST_P(SkipAlias, BehavesAsSkipBadBlocks) {
    const AliasCase& c = GetParam();
    SchemeDriver drv(Geometry::Small());
    drv.Bad(0, {5, 6}).Bad(2, {0}).Bad(3, Range(100, 21)).PatternImage();
    ASSERT_TRUE(drv.Build(c.id).ok());
    EXPECT_TRUE(drv.LogHas(std::string("Bad blocking scheme = ") + c.name));
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0xC);
    EXPECT_EQ(drv.LogAbout(2).back(), "Block 0 is bad on Skt2");
    EXPECT_EQ(drv.LogAbout(3).back(), "To many bad blocks on Skt1, need:22 blocks");

    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.blocks, 1004u);
    EXPECT_EQ(pass.phys[0][5], 7u);
    EXPECT_EQ(pass.phys[0][1003], 1005u);
    EXPECT_EQ(pass.phys[1][1003], 1003u);
    EXPECT_EQ(pass.image_pages[0], 1004u * 2);
    std::array<u32, 4> phys;
    EXPECT_EQ(drv.TranslateStep(1022, phys).call.code, 40u);

    plat::DebugChannel::Clear();
    drv.Build(0x00);
    auto lines = plat::DebugChannel::Lines();
    lines.resize(c.dtor.size());
    EXPECT_EQ(lines, c.dtor);
}

INSTANTIATE_TEST_SUITE_P(Aliases, SkipAlias, ::testing::ValuesIn(kAliases),
                         skipmarks::IdName<::testing::TestParamInfo<AliasCase>>);

// ---- Block 0 Only ----

TEST(Block0Only, NarrowsTheProgramSelectionToBlockZero) {
    SchemeDriver drv(Geometry::Small());
    drv.host().SetSectorSelected(1, 0, false);
    drv.host().SetSectorSelected(0, 500, false);
    drv.Bad(1, {0, 1}).PatternImage();
    plat::DebugChannel::Clear();
    ASSERT_TRUE(drv.Build(kBlock0Only).ok());
    EXPECT_TRUE(drv.LogHas("Bad blocking scheme = Block 0 Only"));
    EXPECT_EQ(DebugFrom("BBMgr_Block0OnlyType: construct").size(), 1u);
    EXPECT_EQ(DebugFrom("*******StdNand was built at ").size(), 1u);

    EXPECT_TRUE(drv.host().SectorSelected(1, 0));
    for (u32 b : {1u, 2u, 511u, 1022u}) EXPECT_FALSE(drv.host().SectorSelected(1, b)) << b;
    EXPECT_TRUE(drv.host().SectorSelected(1, 1023));  // left as the user had it
    EXPECT_FALSE(drv.host().SectorSelected(0, 500));  // the erase list is not touched
    EXPECT_TRUE(drv.host().SectorSelected(0, 1));
    EXPECT_EQ(drv.host().SectorSelectUpdates(), 1u);

    ASSERT_TRUE(drv.PowerUp().ok());
    // The base checks run: block 0 bad fails the socket.
    EXPECT_EQ(drv.FailedDuts(), 0x2);
    EXPECT_EQ(drv.Translate(0)[1], 2u);

    // With the last block deselected, only block 0 is programmed.
    drv.host().SetSectorSelected(1, 1023, false);
    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.blocks, 1024u);
    for (int d : {0, 2, 3}) {
        EXPECT_EQ(pass.blocks_written[d], 1u) << d;
        EXPECT_EQ(pass.phys[d][0], 0u) << d;
    }

    plat::DebugChannel::Clear();
    drv.Build(0x00);
    auto lines = plat::DebugChannel::Lines();
    lines.resize(3);
    EXPECT_EQ(lines, (std::vector<std::string>{"BBMgr_Block0OnlyType: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}));
}

// The last block left selected: a socket with a bad block has no good block
// for it (its skip count passes the chip's end), so there it translates to
// itself and gets no page; the other sockets take it on their last block.
TEST(Block0Only, LastBlockLeftSelectedIsWithheldWhereItHasNoGoodBlock) {
    SchemeDriver drv(Geometry::Small());
    drv.Bad(0, {700}).Bad(1, {1023}).PatternImage();
    ASSERT_TRUE(drv.Build(kBlock0Only).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.Translate(1023), (std::array<u32, 4>{1023, 1023, 1023, 1023}));
    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(drv.FailedDuts(), 0);
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(pass.phys[d][0], 0u) << d;
        EXPECT_EQ(pass.blocks_written[d], d < 2 ? 1u : 2u) << d;
        EXPECT_EQ(pass.skipped_pages[d], d < 2 ? 2u : 0u) << d;
        EXPECT_EQ(pass.image_pages[d], 2 * pass.blocks_written[d]) << d;
    }
    // Blocks beyond the chip are still refused.
    std::array<u32, 4> phys{};
    EXPECT_EQ(drv.TranslateStep(1024, phys).call.code, 40u);
}

// ---- Skip with Check image ECC ----

TEST(SkipCheckImageEcc, BlockZeroStaysOnBlockZero) {
    SchemeDriver drv(Geometry::Small());
    drv.Option("Required good block area: Start block", 0).Option("Required good block area: Number of blocks", 10);
    drv.Bad(0, {0}).Bad(1, {0, 3}).Bad(2, {10}).PatternImage();
    ASSERT_TRUE(drv.Build(kCheckEcc).ok());
    EXPECT_TRUE(drv.LogHas("Bad blocking scheme = Skip with Check image ECC"));
    EXPECT_TRUE(drv.scheme()->NeedBBMStyleErase());
    ASSERT_TRUE(drv.PowerUp().ok());
    // A bad block 0 fails nothing; block 3 in the required area does; block
    // 10 is just past it.
    EXPECT_EQ(drv.FailedDuts(), 0x2);
    EXPECT_EQ(drv.LogAbout(1).back(), "Bad block in Required good block area on Skt3");
    ASSERT_EQ(drv.FailReports().size(), 1u);
    EXPECT_EQ(drv.FailReports()[0].dutMask, 0x2);
    EXPECT_EQ(drv.FailReports()[0].address, 0u);
    EXPECT_EQ(drv.FailReports()[0].value, 1u);

    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.blocks, 1004u);
    const struct {
        u32 logical, dut0, dut2, dut3;
    } rows[] = {{0, 0, 0, 0}, {1, 2, 1, 1}, {9, 10, 9, 9}, {10, 11, 11, 10}, {1003, 1004, 1004, 1003}};
    for (const auto& r : rows) {
        EXPECT_EQ(pass.phys[0][r.logical], r.dut0) << r.logical;
        EXPECT_EQ(pass.phys[2][r.logical], r.dut2) << r.logical;
        EXPECT_EQ(pass.phys[3][r.logical], r.dut3) << r.logical;
    }
    EXPECT_EQ(pass.phys[1][0], kNoBlock);
    // Block 0 goes to 0 on every socket, the failed one included.
    EXPECT_EQ(drv.Translate(0), (std::array<u32, 4>{0, 0, 0, 0}));
    std::array<u32, 4> phys{};
    EXPECT_EQ(drv.TranslateStep(1023, phys).call.code, 40u);

    plat::DebugChannel::Clear();
    drv.Build(0x00);
    auto lines = plat::DebugChannel::Lines();
    lines.resize(3);
    EXPECT_EQ(lines, (std::vector<std::string>{"BBMgr_Skip_with_Check_image_ECC: dtor", "BBMgr_Skip: dtor",
                                               "BadBlockMgr: dtor"}));
}

TEST(SkipCheckImageEcc, TooManyBadBlocksCutsTheList) {
    SchemeDriver drv(Geometry::Small());
    drv.Bad(3, Range(200, 25)).Bad(0, Range(300, 20));
    ASSERT_TRUE(drv.Build(kCheckEcc).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x8);
    EXPECT_EQ(drv.LogAbout(3).back(), "To many bad blocks on Skt1, need:22 blocks");
    EXPECT_EQ(drv.Listed(3), Range(200, 20));
    EXPECT_EQ(drv.Listed(0), Range(300, 20));
    EXPECT_EQ(drv.Translate(1003)[0], 1023u);
}

TEST(SkipCheckImageEcc, NoSocketLeftIsAnError) {
    SchemeDriver drv(Geometry::Small());
    drv.Sockets(0x1).Bad(0, Range(1, 21));
    ASSERT_TRUE(drv.Build(kCheckEcc).ok());
    const auto step = drv.PowerUp();
    EXPECT_EQ(step.call.code, 553u);
    EXPECT_EQ(step.message(), "unexpected number or position of bad blocks see eventlog");
}

}  // namespace
