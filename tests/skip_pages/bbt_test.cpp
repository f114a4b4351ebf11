// Skip BBT (0xF7): block 0 of every chip holds the socket's translation
// table, the image goes onto the good blocks after it.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "SkipPagesSupport.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using schemetest::Geometry;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;
using skippages::Bytes;

constexpr u32 kBbt = 0xF7;

// The chip's blocks and pages of 2,048 + 64 bytes, but two pages per block,
// so that a whole image stays small; the table (1,005 entries) is page 0.
Geometry TwoPageBlocks() {
    Geometry g;
    g.pages_per_blk = 2;
    return g;
}

u32 Entry(const std::vector<u8>& page, u32 i) { return u32(page[2 * i]) << 8 | page[2 * i + 1]; }

TEST(SkipBbt, TablePageListsEachSocketsBlocks) {
    SchemeDriver drv(TwoPageBlocks());
    drv.Bad(0, {5}).Bad(2, {1, 2}).PatternImage();
    ASSERT_TRUE(drv.Build(kBbt).ok());
    ASSERT_TRUE(drv.PowerUp().ok());

    // Logical j goes to the skip position of j + 1; the table block 1,003 to
    // block 0.
    const struct {
        u32 logical;
        std::array<u32, 4> phys;
    } rows[] = {{0, {1, 1, 3, 1}}, {3, {4, 4, 6, 4}}, {4, {6, 5, 7, 5}}, {1002, {1004, 1003, 1005, 1003}},
                {1003, {0, 0, 0, 0}}};
    for (const auto& r : rows) EXPECT_EQ(drv.Translate(r.logical), r.phys) << r.logical;

    const ProgramPass pass = drv.Program(1003, 1);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    const auto* dut0 = schemekit::OtherPage(pass, 0, 1003, 0);
    const auto* dut1 = schemekit::OtherPage(pass, 1, 1003, 0);
    ASSERT_NE(dut0, nullptr);
    ASSERT_NE(dut1, nullptr);
    EXPECT_EQ(dut0->phys, 0u);
    EXPECT_EQ(Bytes(dut0->bytes, 0, 14), (std::vector<u8>{0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 6, 0, 7}));
    EXPECT_EQ(Entry(dut1->bytes, 5), 5u);
    EXPECT_EQ(Entry(dut0->bytes, 1003), 1004u);
    EXPECT_EQ(Bytes(dut0->bytes, 2008, 2), (std::vector<u8>{0, 0}));  // the table block itself
    EXPECT_EQ(skippages::FirstOtherThan(dut0->bytes, 0xFF, 2010, 2112), 2112u);
    for (u32 d = 0; d < 4; ++d) {
        const auto* rec = schemekit::OtherPage(pass, d, 1003, 0);
        ASSERT_NE(rec, nullptr);
        for (u32 j = 0; j < 1004; ++j) {
            const u32 want = j == 1003 ? 0 : drv.Translate(j)[d];
            ASSERT_EQ(Entry(rec->bytes, 1 + j), want) << "DUT index " << d << " entry " << 1 + j;
        }
        const auto* page1 = schemekit::OtherPage(pass, d, 1003, 1);
        ASSERT_NE(page1, nullptr);
        EXPECT_EQ(page1->bytes, std::vector<u8>(2112, 0xFF));
    }
    EXPECT_NE(Entry(schemekit::OtherPage(pass, 2, 1003, 0)->bytes, 1), Entry(dut0->bytes, 1));
}

// A short image: the table block is logical block 7, later pages of block 0
// are erased, and entries beyond the image that the chip has no block for
// are marked unmapped instead of ending the power-up.
TEST(SkipBbt, ShortImageAndEntriesBeyondTheChip) {
    SchemeDriver drv(skippages::Chip(8));
    drv.BadRun(2, 100, 20).PatternImage();
    ASSERT_TRUE(drv.Build(kBbt).ok());
    const auto up = drv.PowerUp();
    ASSERT_TRUE(up.ok()) << up.message();
    EXPECT_EQ(drv.FailedDuts(), 0);
    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    for (u32 d = 0; d < 4; ++d) {
        EXPECT_EQ(pass.phys[d][7], 0u);
        EXPECT_EQ(pass.phys[d][6], 7u);
        EXPECT_EQ(pass.generated_pages[d], 64u);
    }
    const auto* table = schemekit::OtherPage(pass, 2, 7, 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(Entry(table->bytes, 8), 0u);
    EXPECT_EQ(Entry(table->bytes, 9), 9u);
    EXPECT_EQ(Entry(table->bytes, 1003), 1023u);  // skip position of 1,003
    EXPECT_EQ(Entry(table->bytes, 1004), 0xFFFFu);  // 1,004 would be block 1,024
    for (u32 page = 1; page < 64; ++page) {
        const auto* rec = schemekit::OtherPage(pass, 2, 7, page);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(skippages::FirstOtherThan(rec->bytes, 0xFF, 0, 2112), 2112u) << page;
    }
}

TEST(SkipBbt, PartitionEndBlockLeavesTheSelectionButTheTableBlockStays) {
    SchemeDriver drv(TwoPageBlocks());
    drv.Option("Special partition end block", 0x10000u + 900).PatternImage();
    ASSERT_TRUE(drv.Build(kBbt).ok());
    EXPECT_TRUE(drv.host().SectorSelected(1, 899));
    EXPECT_FALSE(drv.host().SectorSelected(1, 900));
    EXPECT_FALSE(drv.host().SectorSelected(1, 1023));
    EXPECT_TRUE(drv.host().SectorSelected(1, 1003));
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.blocks_written[0], 901u);
    EXPECT_EQ(pass.phys[0][1003], 0u);
}

TEST(SkipBbt, FailedSocketsAndATableThatDoesNotFit) {
    SchemeDriver drv(TwoPageBlocks());
    drv.Bad(1, {0}).BadRun(3, 50, 22);
    ASSERT_TRUE(drv.Build(kBbt).ok());
    const auto up = drv.PowerUp();
    ASSERT_TRUE(up.ok()) << up.message();
    EXPECT_EQ(drv.FailedDuts(), 0xA);

    // 16-byte main areas take 8 entries a page: 1,005 entries need 126
    // pages, a block has 2.
    SchemeDriver small(Geometry::Small());
    const auto built = small.Build(kBbt);
    EXPECT_EQ(built.call.code, 553u);
    EXPECT_EQ(built.message(), "BBT does not fit into one block.");
}

}  // namespace
