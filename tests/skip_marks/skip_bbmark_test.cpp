// The skip scheme with a special bad-block mark (0x3C) and the shared
// option builder of mark tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "TestHelpers.h"
#include "kernel/DebugChannel.h"
#include "schemes/shared/MarkTableBuilder.h"
#include "support/SchemeDriver.h"

namespace {

using schemetest::Geometry;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;
using skipmarks::Codes;
using Builder = SpecialMarkTableBuilder;
using Codemap = std::map<u32, u16>;

constexpr u32 kBBMark = 0x3C;

struct BBMarkCase {
    const char* name;
    u8 width;
    u32 offset;
    int masks;  // -1: option absent
    Codemap codes;
};

const BBMarkCase kBBMarkCases[] = {
    {"Narrow_Offset2_Masks1", 8, 2, 1, {{0, 3}, {2, 3}, {5, 3}, {31, 15}}},
    {"Narrow_MasksIgnored", 8, 9, 2, {{0, 3}, {5, 3}, {9, 3}, {31, 15}}},
    {"Wide_Offset3_ClearedAfterwards", 16, 3, 0, {{0, 1}, {5, 1}, {31, 15}}},
    {"Wide_Offset7_Masks2", 16, 7, 2, {{0, 5}, {5, 5}, {7, 5}, {31, 15}}},
    {"Wide_Offset7_Masks1", 16, 7, 1, {{0, 3}, {5, 3}, {7, 3}, {31, 15}}},
    {"Wide_MasksAbsent", 16, 12, -1, {{0, 1}, {5, 1}, {12, 1}, {31, 15}}},
    {"Wide_Masks4_NoCode", 16, 7, 4, {{31, 15}}},
    // The end code's entry and anything beyond the table stay untouched.
    {"Narrow_Offset31_KeepsTheEnd", 8, 31, 0, {{0, 3}, {5, 3}, {31, 15}}},
    {"Wide_OffsetFarBeyond", 16, 40000, 0, {{0, 1}, {5, 1}, {31, 15}}},
};

void PrintTo(const BBMarkCase& c, std::ostream* os) { *os << c.name; }

class BBMarkTable : public ::testing::TestWithParam<BBMarkCase> {};

TEST_P(BBMarkTable, IsBuiltFromTheOptions) {
    const BBMarkCase& c = GetParam();
    Geometry g = Geometry::Small();
    g.width = c.width;
    SchemeDriver drv(g);
    drv.Option("Bad Block Marker Offset", c.offset);
    if (c.masks >= 0) drv.Option("Bad Block Mark Masks", static_cast<u32>(c.masks));
    ASSERT_TRUE(drv.Build(kBBMark).ok());
    EXPECT_TRUE(drv.scheme()->HasSpecialBBmark());
    const u16* t = drv.scheme()->GetSpecialBBmark();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Codes(t, 32), c.codes);
    EXPECT_EQ(drv.host().LiveAllocations(), 1u);  // the table, host memory
}

INSTANTIATE_TEST_SUITE_P(Options, BBMarkTable, ::testing::ValuesIn(kBBMarkCases),
                         [](const ::testing::TestParamInfo<BBMarkCase>& i) { return std::string(i.param.name); });

// The options are read once per object: a second set-up keeps the table.
TEST(BBMarkScheme, SecondInitializeKeepsTheTable) {
    SchemeDriver drv(Geometry::Small());
    drv.Option("Bad Block Marker Offset", 2);
    ASSERT_TRUE(drv.Build(kBBMark).ok());
    const u16* first = drv.scheme()->GetSpecialBBmark();
    drv.Option("Bad Block Marker Offset", 9).Option("Bad Block Mark Masks", 2);
    ASSERT_TRUE(drv.Run("Initialize", [](BadBlockMgr& s) { s.Initialize(); }).ok());
    EXPECT_EQ(drv.scheme()->GetSpecialBBmark(), first);
    EXPECT_EQ(Codes(first, 32), (Codemap{{0, 3}, {2, 3}, {5, 3}, {31, 15}}));
}

TEST(BBMarkScheme, OptionAndWidthErrorsLeaveNoTable) {
    {
        SchemeDriver drv(Geometry::Small());
        const auto step = drv.Build(kBBMark);
        EXPECT_EQ(step.call.code, 553u);
        EXPECT_EQ(step.message(), "Missing parameter: Bad Block Marker Offset");
        EXPECT_NE(step.call.text.find("BBMgr_Skip_BBMark.cpp"), std::string::npos) << step.call.text;
        EXPECT_EQ(drv.scheme()->GetSpecialBBmark(), nullptr);
        // Given the option now, the next set-up builds the table.
        drv.Option("Bad Block Marker Offset", 2);
        ASSERT_TRUE(drv.Run("Initialize", [](BadBlockMgr& s) { s.Initialize(); }).ok());
        EXPECT_EQ(Codes(drv.scheme()->GetSpecialBBmark(), 32), (Codemap{{0, 3}, {2, 3}, {5, 3}, {31, 15}}));
    }
    {
        Geometry g = Geometry::Small();
        g.width = 32;
        SchemeDriver drv(g);
        drv.Option("Bad Block Marker Offset", 2);
        const auto step = drv.Build(kBBMark);
        EXPECT_EQ(step.call.code, 553u);
        EXPECT_EQ(step.message(), "device data width specified niether 16 nor 8!?");
        EXPECT_EQ(drv.scheme()->GetSpecialBBmark(), nullptr);
        EXPECT_EQ(drv.host().LiveAllocations(), 0u);
    }
}

// Plain skip layout per socket; 3 shifts logical 10 onto 11, which is bad too.
TEST(BBMarkScheme, SkipsTheBadBlocksOfEachSocket) {
    SchemeDriver drv(Geometry::Small());
    drv.Option("Bad Block Marker Offset", 2).Bad(0, {3, 11}).Bad(2, {0}).Bad(3, {1000}).PatternImage();
    ASSERT_TRUE(drv.Build(kBBMark).ok());
    EXPECT_TRUE(drv.LogHas("Bad blocking scheme = Skip with Specail Bad Block Mark"));
    ASSERT_TRUE(drv.PowerUp().ok());
    // The base checks: block 0 bad fails the socket.
    EXPECT_EQ(drv.FailedDuts(), 0x4);
    EXPECT_EQ(drv.LogAbout(2).back(), "Block 0 is bad on Skt2");

    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.blocks, 1004u);
    const struct {
        u32 logical, dut0, dut1, dut3;
    } rows[] = {{2, 2, 2, 2}, {3, 4, 3, 3}, {9, 10, 9, 9}, {10, 12, 10, 10}, {999, 1001, 999, 999},
                {1000, 1002, 1000, 1001}, {1003, 1005, 1003, 1004}};
    for (const auto& r : rows) {
        EXPECT_EQ(pass.phys[0][r.logical], r.dut0) << r.logical;
        EXPECT_EQ(pass.phys[1][r.logical], r.dut1) << r.logical;
        EXPECT_EQ(pass.phys[3][r.logical], r.dut3) << r.logical;
    }
    for (int d : {0, 1, 3}) EXPECT_EQ(pass.image_pages[d], 1004u * 2);
    EXPECT_EQ(drv.Read().phys[0][10], 12u);

    // Beyond the walked blocks: 40 even for the failed socket.
    std::array<u32, 4> phys;
    EXPECT_EQ(drv.TranslateStep(1022, phys).call.code, 40u);

    plat::DebugChannel::Clear();
    drv.Build(0x00);
    auto lines = plat::DebugChannel::Lines();
    lines.resize(2);
    EXPECT_EQ(lines, (std::vector<std::string>{"BBMgr_Skip_BBMark: dtor", "BadBlockMgr: dtor"}));
    EXPECT_EQ(drv.host().LiveAllocations(), 0u);
}

// ---- the shared option builder ----

struct BuilderCase {
    const char* name;
    Builder::Variant variant;
    u32 word_bytes;
    u32 main_words;
    int valid, offset, masks;  // -1: option absent
    Codemap codes;
};

const BuilderCase kBuilderCases[] = {
    {"Narrow2k_NotValid", Builder::Variant::Shared(64), 1, 2048, 0, 2, 1, {{0, 3}, {63, 15}}},
    {"Narrow2k_Valid_Offset2", Builder::Variant::Shared(64), 1, 2048, 1, 2, -1, {{0, 3}, {2, 3}, {63, 15}}},
    {"Narrow512_HasEntry5", Builder::Variant::Shared(16), 1, 512, 1, 9, 2, {{0, 3}, {5, 3}, {9, 3}, {15, 15}}},
    {"Wide256_Valid_Masks2", Builder::Variant::Shared(64), 2, 256, 1, 2, 2, {{0, 5}, {2, 5}, {5, 5}, {63, 15}}},
    {"Wide256_Valid_Masks1", Builder::Variant::Shared(64), 2, 256, 1, 2, 1, {{0, 3}, {2, 3}, {5, 3}, {63, 15}}},
    {"Wide1k_Valid_MasksOther", Builder::Variant::Shared(64), 2, 1024, 1, 2, 7, {{0, 1}, {2, 1}, {63, 15}}},
    {"Wide1k_NotValid_MasksIgnored", Builder::Variant::Shared(64), 2, 1024, 0, 2, 2, {{0, 1}, {63, 15}}},
    {"AllAbsent", Builder::Variant::Shared(64), 1, 2048, -1, -1, -1, {{0, 3}, {63, 15}}},
    {"OffsetOnTheEnd", Builder::Variant::Shared(64), 1, 2048, 1, 63, -1, {{0, 3}, {63, 15}}},
    {"OffsetBeyondTheTable", Builder::Variant::Shared(16), 2, 1024, 1, 5000, 2, {{0, 5}, {15, 15}}},
    {"SmallPageAt5_Narrow512", Builder::Variant::SmallPageAt5(64), 1, 512, 1, 7, -1, {{5, 3}, {7, 3}, {63, 15}}},
    {"SmallPageAt5_Narrow2k", Builder::Variant::SmallPageAt5(64), 1, 2048, 0, 7, -1, {{0, 3}, {63, 15}}},
    {"SmallPageAt5_Wide256", Builder::Variant::SmallPageAt5(64), 2, 256, 1, 7, 2, {{0, 5}, {5, 5}, {7, 5}, {63, 15}}},
    {"Mx51_NoMasks", Builder::Variant::Mx51(), 2, 256, 1, 150, 2, {{0, 1}, {5, 1}, {150, 1}, {199, 15}}},
    {"OneEntry_OnlyTheEnd", Builder::Variant::Shared(1), 1, 512, 1, 0, -1, {{0, 15}}},
};

void PrintTo(const BuilderCase& c, std::ostream* os) { *os << c.name; }

class SharedBuilder : public ::testing::TestWithParam<BuilderCase> {};

TEST_P(SharedBuilder, FillsTheVariantsEntries) {
    const BuilderCase& c = GetParam();
    SchemeDriver drv(Geometry::Small());
    if (c.valid >= 0) drv.Option("Special BB Mark Valid", static_cast<u32>(c.valid));
    if (c.offset >= 0) drv.Option("Bad Block Marker Offset", static_cast<u32>(c.offset));
    if (c.masks >= 0) drv.Option("Bad Block Mark Masks", static_cast<u32>(c.masks));
    u16* table = nullptr;
    ASSERT_TRUE(Builder::BuildFromOptions(&drv.host(), table, c.variant, c.word_bytes, c.main_words));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(Codes(table, c.variant.entries), c.codes);
    EXPECT_EQ(drv.host().LiveAllocations(), 1u);

    // Built once: a second call keeps the table and reads nothing.
    u16* const first = table;
    drv.Option("Special BB Mark Valid", 1).Option("Bad Block Marker Offset", 0);
    EXPECT_TRUE(Builder::BuildFromOptions(&drv.host(), table, c.variant, c.word_bytes, c.main_words));
    EXPECT_EQ(table, first);
    EXPECT_EQ(Codes(table, c.variant.entries), c.codes);

    Builder::Release(&drv.host(), table);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(drv.host().LiveAllocations(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Variants, SharedBuilder, ::testing::ValuesIn(kBuilderCases),
                         [](const ::testing::TestParamInfo<BuilderCase>& i) { return std::string(i.param.name); });

TEST(SharedBuilderErrors, WidthRaisesAndNoRoomGivesNoTable) {
    SchemeDriver drv(Geometry::Small());
    u16* table = nullptr;
    const auto shared = drv.host().Call("build", [&] {
        return Builder::BuildFromOptions(&drv.host(), table, Builder::Variant::Shared(64), 4, 2048) ? 1u : 0u;
    });
    EXPECT_TRUE(shared.raised);
    EXPECT_EQ(shared.code, 553u);
    EXPECT_NE(shared.text.find("device data width specified niether 16 nor 8!?"), std::string::npos);
    const auto mx51 = drv.host().Call("build", [&] {
        return Builder::BuildFromOptions(&drv.host(), table, Builder::Variant::Mx51(), 4, 2048) ? 1u : 0u;
    });
    EXPECT_NE(mx51.text.find("device data width specified neither 16 nor 8!?"), std::string::npos);
    EXPECT_EQ(table, nullptr);

    // N = 0 leaves no room for the end code: no table, and nothing written.
    EXPECT_FALSE(Builder::BuildFromOptions(&drv.host(), table, Builder::Variant::Shared(0), 1, 2048));
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(drv.host().LiveAllocations(), 0u);
    // The options are read all the same.
    const auto& asked = drv.host().OptionsAsked();
    for (const char* name : {"Special BB Mark Valid", "Bad Block Marker Offset", "Bad Block Mark Masks"})
        EXPECT_NE(std::find(asked.begin(), asked.end(), name), asked.end()) << name;
}

}  // namespace
