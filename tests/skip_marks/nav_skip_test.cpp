// Navigation and boot-block skip schemes: Dunmoor Navigation Skip (0x17),
// Caldrin Navigation large blocks (0x96) and ZOR File System for VK9L3C
// (0x92).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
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
using skipmarks::Codes;
using Codemap = std::map<u32, u16>;

// Runs three navigation and boot-block skip schemes through a SchemeDriver and compares where
// their blocks land. The parameterised suite puts all three through one layout, since they skip
// bad blocks alike and differ there only in name, destructor line and special-mark support. The
// NavSkipTables tests read the mark tables of the two schemes that have one and check that a
// rejected bus width leaves none behind. The remaining tests cover bad leading blocks, where a
// scheme's own PowerUp check may follow the base check.
constexpr u32 kDunmoor = 0x17;
constexpr u32 kCaldrin = 0x96;
constexpr u32 kZor = 0x92;

struct NavCase {
    u32 id;
    const char* name;
    // The exact line written on destruction, including the tab in the ZOR entry.
    const char* dtor;
    // What HasSpecialBBmark() must answer for the scheme.
    bool special;
};

const NavCase kNavCases[] = {
    {kDunmoor, "Dunmoor Navigation Skip", "BBMgr_Dunmoor_Nav_Skip: dtor", false},
    {kCaldrin, "Caldrin Navigation large blocks", "BBMgr_Caldrin_Nav_Skip: dtor", true},
    {kZor, "ZOR File System for VK9L3C", "BBMgr_ZOR_VK9L3C:\tdtor", true},
};

// GoogleTest finds this by argument-dependent lookup and prints the scheme's name for a failing
// case; otherwise it would dump the struct's bytes.
void PrintTo(const NavCase& c, std::ostream* os) { *os << c.name; }

class NavSkip : public ::testing::TestWithParam<NavCase> {};

TEST_P(NavSkip, SkipLayoutInGangMode) {
    const NavCase& c = GetParam();
    SchemeDriver drv(Geometry::Small());
    // DUT 0 has two adjacent bad blocks, DUT 1 two separate ones and DUT 3 one near the end, while
    // DUT 2 stays good.
    drv.Bad(0, {5, 6}).Bad(1, {3, 11}).Bad(3, {1003}).PatternImage();
    ASSERT_TRUE(drv.Build(c.id).ok());
    EXPECT_TRUE(drv.LogHas(std::string("Bad blocking scheme = ") + c.name));
    EXPECT_EQ(drv.scheme()->HasSpecialBBmark(), c.special);
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);

    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.blocks, 1004u);
    // Each bad block passed moves the rest up by one. On DUT 1, logical 3 meets bad block 3 and
    // goes to 4; logical 10 would then go to 11, which is bad too, so it lands on 12. On DUT 3
    // nothing moves until logical 1003, which goes to 1004.
    const struct {
        u32 logical, dut0, dut1, dut3;
    } rows[] = {{0, 0, 0, 0}, {3, 3, 4, 3}, {5, 7, 6, 5}, {10, 12, 12, 10}, {1002, 1004, 1004, 1002},
                {1003, 1005, 1005, 1004}};
    for (const auto& r : rows) {
        EXPECT_EQ(pass.phys[0][r.logical], r.dut0) << r.logical;
        EXPECT_EQ(pass.phys[1][r.logical], r.dut1) << r.logical;
        EXPECT_EQ(pass.phys[3][r.logical], r.dut3) << r.logical;
    }
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(pass.image_pages[d], 1004u * 2) << d;
        // The counters are unsigned, so a zero sum means that none of the three kinds of page
        // occurred.
        EXPECT_EQ(pass.generated_pages[d] + pass.moved_pages[d] + pass.skipped_pages[d], 0u) << d;
    }
    EXPECT_EQ(drv.Read().phys[1][10], 12u);
    std::array<u32, 4> phys;
    // Two bad blocks put logical 1021 on physical 1023, the last block. Logical 1022 finds no
    // block left and raises.
    EXPECT_TRUE(drv.TranslateStep(1021, phys).ok());
    EXPECT_EQ(phys[1], 1023u);
    EXPECT_EQ(drv.TranslateStep(1022, phys).call.code, 40u);

    plat::DebugChannel::Clear();
    // Building another scheme destroys the current one, whose destructor lines come first in the
    // channel.
    drv.Build(0x00);
    auto lines = plat::DebugChannel::Lines();
    // Keeps just the destructor lines. With fewer than two lines, resize adds empty strings and
    // the comparison fails cleanly.
    lines.resize(2);
    EXPECT_EQ(lines, (std::vector<std::string>{c.dtor, "BadBlockMgr: dtor"}));
    EXPECT_EQ(drv.host().LiveAllocations(), 0u);
}

// IdName builds the test names from the id member, giving id17, id96 and id92; they must be unique
// within the suite.
INSTANTIATE_TEST_SUITE_P(Schemes, NavSkip, ::testing::ValuesIn(kNavCases),
                         skipmarks::IdName<::testing::TestParamInfo<NavCase>>);

TEST(NavSkipTables, FixedTablesByBusWidth) {
    const struct {
        u32 id;
        u8 width;
        // Bounds the read: 64 covers indexes 0 to 63 and 7 covers 0 to 6, so the highest code in
        // each map is the last entry read.
        u32 read;  // entries the engine can reach
        Codemap codes;
    } cases[] = {
        {kCaldrin, 8, 64, {{5, 3}, {63, 15}}},
        {kZor, 8, 7, {{0, 3}, {1, 3}, {5, 3}, {6, 15}}},
        {kZor, 16, 7, {{0, 3}, {1, 3}, {5, 3}, {6, 15}}},
    };
    for (const auto& c : cases) {
        Geometry g = Geometry::Small();
        g.width = c.width;
        SchemeDriver drv(g);
        ASSERT_TRUE(drv.Build(c.id).ok());
        const u16* t = drv.scheme()->GetSpecialBBmark();
        // Codes() drops zero entries, so equality also proves that every index not in the map
        // holds zero.
        EXPECT_EQ(Codes(t, c.read), c.codes) << c.id << " x" << int(c.width);
        ASSERT_TRUE(drv.Run("Initialize", [](BadBlockMgr& s) { s.Initialize(); }).ok());
        // Initialize must keep the table made during the build: the same pointer, and still a
        // single allocation.
        EXPECT_EQ(drv.scheme()->GetSpecialBBmark(), t);
        EXPECT_EQ(drv.host().LiveAllocations(), 1u);
    }
}

TEST(NavSkipTables, WidthErrorsLeaveNoTable) {
    const struct {
        u32 id;
        u8 width;
        const char* message;
    } cases[] = {
        {kCaldrin, 16, "device data width specified niether 16 nor 8!?"},
        {kCaldrin, 32, "device data width specified niether 16 nor 8!?"},
        {kZor, 32, "device\tdata width specified niether 16\tnor\t8!?"},
    };
    for (const auto& c : cases) {
        Geometry g = Geometry::Small();
        g.width = c.width;
        SchemeDriver drv(g);
        const auto step = drv.Build(c.id);
        EXPECT_EQ(step.call.code, 553u);
        EXPECT_EQ(step.message(), c.message);
        // The raise still leaves a scheme object in the driver to ask, unlike the registry's own
        // construction errors.
        EXPECT_EQ(drv.scheme()->GetSpecialBBmark(), nullptr);
        EXPECT_EQ(drv.host().LiveAllocations(), 0u);
    }
}

// Bad blocks 0 and 1 fail the socket in the base check, yet its logical
// block 0 would land on physical block 2.
TEST(DunmoorNavSkip, LeadingBadBlocksShiftBlockZero) {
    SchemeDriver drv(Geometry::Small());
    drv.Bad(2, {0, 1});
    ASSERT_TRUE(drv.Build(kDunmoor).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    // Bit d stands for DUT index d, so 0x4 is DUT 2. PowerUp itself succeeds because other sockets
    // remain.
    EXPECT_EQ(drv.FailedDuts(), 0x4);
    EXPECT_EQ(drv.LogAbout(2).back(), "Block 0 is bad on Skt2");
    EXPECT_EQ(drv.Translate(0)[2], 2u);
}

TEST(ZorVk9l3c, BadFileSystemBlocksFailTheirSocket) {
    SchemeDriver drv(Geometry::Small());
    drv.Bad(1, {1, 7}).Bad(3, {0}).PatternImage();
    ASSERT_TRUE(drv.Build(kZor).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    // Bits 1 and 3: DUT 1 for bad block 1, DUT 3 for bad block 0. Bad block 7 is listed but draws
    // no failure line.
    EXPECT_EQ(drv.FailedDuts(), 0xA);
    // Three numberings meet here: DUT index 1 is logged as Skt3 (4 minus the index) and as DUT2
    // (counted from 1).
    EXPECT_EQ(drv.LogAbout(1), (std::vector<std::string>{"Skt3 bad blocks= < 2> 1, 7,", "\tIFBS block of DUT2\tis bad\n"}));
    // Block 0 is failed twice: by the base check and as the MBBS block.
    EXPECT_EQ(drv.LogAbout(3), (std::vector<std::string>{"Skt1 bad blocks= < 1> 0,", "Block 0 is bad on Skt1",
                                                         "\tMBBS block of DUT4\tis bad\n"}));
    ASSERT_EQ(drv.FailReports().size(), 3u);
    // In order of arrival: the base check on DUT 3, then the scheme's own checks on DUT 1 and DUT
    // 3.
    const struct {
        u8 mask;
        u32 value;
    } reports[] = {{0x8, 1}, {0x2, 0}, {0x8, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(drv.FailReports()[i].op, 6u);
        EXPECT_EQ(drv.FailReports()[i].dutMask, reports[i].mask);
        EXPECT_EQ(drv.FailReports()[i].address, 0u);
        EXPECT_EQ(drv.FailReports()[i].value, reports[i].value);
    }
    // Translation still answers for the failed socket, whereas the program pass below places
    // nothing on it.
    EXPECT_EQ(drv.Translate(1)[1], 2u);
    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.phys[1][1], kNoBlock);  // failed: no longer active
    EXPECT_EQ(pass.phys[0][1], 1u);
    EXPECT_EQ(pass.blocks_written[2], 1004u);
}

// Block 0 bad everywhere: the base check already leaves no socket, and its
// answer comes back at once, without MBBS lines.
TEST(ZorVk9l3c, NoSocketLeftAfterTheBaseCheck) {
    SchemeDriver drv(Geometry::Small());
    drv.BadOnAll({0});
    ASSERT_TRUE(drv.Build(kZor).ok());
    const auto step = drv.PowerUp();
    EXPECT_EQ(step.call.code, 553u);
    EXPECT_EQ(step.message(), "unexpected number or position of bad blocks see eventlog");
    // One report per socket. A run that went on to the scheme's own check would add more.
    EXPECT_EQ(drv.FailReports().size(), 4u);
    for (const auto& line : drv.EventLog()) EXPECT_EQ(line.find("MBBS"), std::string::npos) << line;
}

}  // namespace
