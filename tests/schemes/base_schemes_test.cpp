// The base schemes None (0x00), Skip (0x01, and 0xB5 under its own record)
// and Qualcomm (0x06), each a table of cases over the scheme driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "kernel/DebugChannel.h"
#include "support/SchemeDriver.h"

namespace {

using schemetest::Geometry;
using schemetest::kNoBlock;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

std::vector<u32> Range(u32 from, u32 n) {
    std::vector<u32> v;
    for (u32 i = 0; i < n; ++i) v.push_back(from + i);
    return v;
}

struct SkipLike {
    u32 id;
    const char* name;
    std::vector<std::string> dtor;  // debug lines of the destructor chain
};

const SkipLike kSkipLike[] = {
    {0x01, "Skip Bad Blocks", {"BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
    {0xB5, "Skip with Atmel BBM Largepage", {"BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
    {0x06, "Qualcomm MSM6100 style", {"BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
};

void PrintTo(const SkipLike& s, std::ostream* os) { *os << s.name; }

class SkipSchemes : public ::testing::TestWithParam<SkipLike> {};

// Bad blocks {5, 6} on one socket, none on another: logical 5 lands on 7 and
// 1,003 on 1,005 there, each block on itself on the other, and all 1,004
// logical blocks are programmed with their own image pages.
TEST_P(SkipSchemes, LaysTheImageOntoTheGoodBlocks) {
    SchemeDriver drv(Geometry::Small());
    drv.Sockets(0x3).Bad(0, {5, 6}).PatternImage();
    ASSERT_TRUE(drv.Build(GetParam().id).ok());
    EXPECT_TRUE(drv.LogHas(std::string("Bad blocking scheme = ") + GetParam().name));
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);

    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.blocks, 1004u);
    const struct {
        u32 logical, dut0, dut1;
    } rows[] = {{0, 0, 0}, {4, 4, 4}, {5, 7, 5}, {6, 8, 6}, {1003, 1005, 1003}};
    for (const auto& r : rows) {
        EXPECT_EQ(pass.phys[0][r.logical], r.dut0) << r.logical;
        EXPECT_EQ(pass.phys[1][r.logical], r.dut1) << r.logical;
        EXPECT_EQ(pass.phys[2][r.logical], kNoBlock);  // socket not in the job
    }
    for (int d = 0; d < 2; ++d) {
        EXPECT_EQ(pass.blocks_written[d], 1004u);
        EXPECT_EQ(pass.image_pages[d], 1004u * 2);
        EXPECT_EQ(pass.generated_pages[d] + pass.moved_pages[d] + pass.skipped_pages[d], 0u);
    }
    const ProgramPass read = drv.Read();
    EXPECT_EQ(read.blocks, 1004u);
    EXPECT_EQ(read.phys[0][1003], 1005u);
    EXPECT_EQ(read.image_pages[0], 1004u * 2);

    plat::DebugChannel::Clear();
    drv.Build(0x00);  // destroys the scheme first
    auto lines = plat::DebugChannel::Lines();
    lines.resize(std::min(lines.size(), GetParam().dtor.size()));
    EXPECT_EQ(lines, GetParam().dtor);
}

// Twenty bad blocks (the limit) still take every logical block; twenty-one
// fail the socket while the others go on.
TEST_P(SkipSchemes, TheLimitDecidesWhichSocketsGoOn) {
    SchemeDriver drv(Geometry::Small());
    drv.Bad(0, Range(100, 20)).Bad(1, Range(1003, 21)).PatternImage();
    ASSERT_TRUE(drv.Build(GetParam().id).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x2);
    ASSERT_NE(drv.FirstFailure(1), nullptr);
    EXPECT_EQ(drv.FirstFailure(1)->op, 6u);
    // The summary's first piece (the rest of the list follows in pieces of
    // its own), then the failure.
    EXPECT_EQ(drv.LogAbout(1),
              (std::vector<std::string>{"Skt3 bad blocks= <21> 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012,",
                                        "To many bad blocks on Skt3, need:22 blocks"}));

    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.phys[0][99], 99u);
    EXPECT_EQ(pass.phys[0][100], 120u);
    EXPECT_EQ(pass.phys[0][1003], 1023u);
    EXPECT_EQ(pass.blocks_written[0], 1004u);
    EXPECT_EQ(pass.blocks_written[1], 0u);  // failed: no longer active
    EXPECT_EQ(pass.blocks_written[2], 1004u);
}

// Beyond the walked blocks the translation leaves the chip and raises,
// whether or not the socket is active.
TEST_P(SkipSchemes, TranslationBeyondTheChipRaises) {
    SchemeDriver drv(Geometry::Small());
    drv.Bad(3, {10});
    ASSERT_TRUE(drv.Build(GetParam().id).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    std::array<u32, 4> phys;
    EXPECT_TRUE(drv.TranslateStep(1022, phys).ok());
    EXPECT_EQ(phys[3], 1023u);
    EXPECT_EQ(drv.TranslateStep(1023, phys).call.code, 40u);
    drv.Sockets(0x1);
    EXPECT_EQ(drv.TranslateStep(1023, phys).call.code, 40u);
}

INSTANTIATE_TEST_SUITE_P(Base, SkipSchemes, ::testing::ValuesIn(kSkipLike),
                         [](const ::testing::TestParamInfo<SkipLike>& i) {
                             char n[8];
                             std::snprintf(n, sizeof n, "id%02X", i.param.id);
                             return std::string(n);
                         });

TEST(SkipScheme, LimitAtOrAboveTheChipLeavesNothingToProgram) {
    Geometry g = Geometry::Small();
    g.bad_max = 1024;
    SchemeDriver drv(g);
    ASSERT_TRUE(drv.Build(0x01).ok());
    EXPECT_EQ(drv.Program().blocks, 0u);
}

// None lays every block 1:1 and fails no socket, whatever its marks.
TEST(NoneScheme, OneToOneWhateverTheMarks) {
    SchemeDriver drv(Geometry::Small());
    drv.Bad(0, {0, 5}).Bad(1, Range(1, 40)).PatternImage();
    drv.Option("Required good block area: Start block", 0).Option("Required good block area: Number of blocks", 10);
    ASSERT_TRUE(drv.Build(0x00).ok());
    EXPECT_TRUE(drv.LogHas("Bad blocking scheme = None"));
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    EXPECT_TRUE(drv.FailReports().empty());

    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.blocks, 1024u);
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(pass.blocks_written[d], 1024u);
        EXPECT_EQ(pass.image_pages[d], 2048u);
        for (u32 b : {0u, 5u, 40u, 1023u}) EXPECT_EQ(pass.phys[d][b], b);
    }
    EXPECT_EQ(drv.Read().blocks, 1024u);

    plat::DebugChannel::Clear();
    drv.Build(0x01);
    EXPECT_EQ(plat::DebugChannel::Count("BBMgr_None: dtor"), 1u);
}

TEST(NoneScheme, ProgramCountIsBoundedByTheChip) {
    Geometry g = Geometry::Small();
    g.image_blocks = 2000;
    SchemeDriver drv(g);
    ASSERT_TRUE(drv.Build(0x00).ok());
    ASSERT_TRUE(drv.Run("counts", [](BadBlockMgr& s) {
                       EXPECT_EQ(s.NumBlocksProgGet(), 1024u);
                       EXPECT_EQ(s.NumBlocksReadGet(), 2000u);
                   }).ok());
}

TEST(NoneScheme, MarkerOffsetOption) {
    struct Case {
        bool set;
        u32 value;
        u32 mainWords;
        bool ok;
        u32 offset;
    };
    const Case cases[] = {
        {false, 0, 2048, true, 0}, {true, 1, 2048, true, 48}, {true, 2, 2048, true, 0},
        {true, 0, 2048, true, 0},  {true, 1, 16, false, 0},   {true, 2, 16, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " on " + std::to_string(c.mainWords));
        Geometry g = Geometry::Small();
        g.main_words = c.mainWords;
        SchemeDriver drv(g);
        if (c.set) drv.Option("Bad Block Marker Offset", c.value);
        const u32 live = LM_Phapi::PoolLiveCount();
        const auto step = drv.Build(0x00);
        EXPECT_EQ(step.ok(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(step.message(), "Invalid setting for \"BB Marker Offset\"");
            EXPECT_EQ(LM_Phapi::PoolLiveCount(), live);  // the slot went back
            continue;
        }
        EXPECT_EQ(drv.MarkOffset(), c.offset);
    }
}

}  // namespace
