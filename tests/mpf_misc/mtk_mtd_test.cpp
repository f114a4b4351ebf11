// MTK_MTD_MP (0xD5): packed partitions placed from their own physical starts,
// counted in good blocks of the whole chip; the deselection of image blocks
// outside every partition (no physical block) and the translations past the
// chip, which name the chip's block count for the engine to fail that socket.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "kernel/DebugChannel.h"
#include "support/SchemeDriver.h"

namespace {

using schemetest::Geometry;
using schemetest::kNoBlock;
using schemetest::SchemeDriver;

constexpr u32 kMtd = 0xD5;
constexpr u32 kBlockBytes = 131072;  // 2,048 bytes x 64 pages

// The chip's own pages, with an image of only 8 blocks.
Geometry EightBlockImage() {
    Geometry g;
    g.image_blocks = 8;
    return g;
}

void Partition(SchemeDriver& drv, int i, u32 startBytes, u32 sizeBytes) {
    drv.Option("Partition " + std::to_string(i) + " Physical Start", startBytes);
    drv.Option("Partition " + std::to_string(i) + " Data Size", sizeBytes);
}

bool DebugHas(const std::string& line) {
    for (const auto& l : plat::DebugChannel::Lines())
        if (l == line) return true;
    return false;
}

TEST(MtkMtdMp, PackedPartitionsGoToTheirPhysicalStarts) {
    SchemeDriver drv(EightBlockImage());
    Partition(drv, 0, 0, 2 * kBlockBytes);
    Partition(drv, 1, 100 * kBlockBytes, 3 * kBlockBytes);
    drv.Bad(2, {1}).PatternImage();
    ASSERT_TRUE(drv.Build(kMtd).ok());
    EXPECT_TRUE(drv.LogHas("Partition #0: PhyStartBlock#0, DataStartBlock#0, DataBlocks#2\n"));
    EXPECT_TRUE(drv.LogHas("Partition #1: PhyStartBlock#100, DataStartBlock#2, DataBlocks#3\n"));
    EXPECT_TRUE(drv.LogHas("Please note data blocks should be continuously allocated, NO padding data!!!!\n"));
    EXPECT_TRUE(drv.LogHas("Please note FW >= 5.35.00 required!!!!\n"));
    for (u32 b = 0; b < 8; ++b) EXPECT_EQ(drv.host().SectorSelected(1, b), b < 5) << b;
    ASSERT_TRUE(drv.PowerUp().ok());

    const auto pass = drv.Program();
    ASSERT_TRUE(pass.step.ok());
    EXPECT_EQ(pass.blocks, 8u);
    const u32 dut0[] = {0, 1, 100, 101, 102};
    const u32 dut2[] = {0, 2, 101, 102, 103};  // every bad block below counts
    for (u32 b = 0; b < 5; ++b) {
        EXPECT_EQ(pass.phys[0][b], dut0[b]) << b;
        EXPECT_EQ(pass.phys[2][b], dut2[b]) << b;
    }
    EXPECT_EQ(pass.phys[0][5], kNoBlock);
    EXPECT_EQ(pass.blocks_written[0], 5u);
    EXPECT_EQ(pass.generated_pages[0], 0u);
}

TEST(MtkMtdMp, SizesTruncateAndUnusedPartitionsKeepTheirDataBlocks) {
    SchemeDriver drv(EightBlockImage());
    // Partition 0 has no physical start: unused, yet its 2 data blocks
    // (2.5 blocks' worth, truncated) come before partition 1's data.
    drv.Option("Partition 0 Data Size", 2 * kBlockBytes + kBlockBytes / 2);
    Partition(drv, 1, 100 * kBlockBytes + 5, 2 * kBlockBytes - 1);
    ASSERT_TRUE(drv.Build(kMtd).ok());
    EXPECT_TRUE(drv.LogHas("Partition #1: PhyStartBlock#100, DataStartBlock#2, DataBlocks#1\n"));
    for (u32 b = 0; b < 8; ++b) EXPECT_EQ(drv.host().SectorSelected(1, b), b == 2) << b;
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.Translate(2), (std::array<u32, 4>{100, 100, 100, 100}));

    plat::DebugChannel::Clear();
    // A read of the whole chip asks for them too: no physical block, no raise.
    EXPECT_EQ(drv.Translate(0), (std::array<u32, 4>{kNoBlock, kNoBlock, kNoBlock, kNoBlock}));
    EXPECT_TRUE(DebugHas("blk = #0, doesn't belongs to any partition!"));
    EXPECT_EQ(drv.Translate(3), (std::array<u32, 4>{kNoBlock, kNoBlock, kNoBlock, kNoBlock}));
}

TEST(MtkMtdMp, TranslationsPastTheChipNameTheChipsEndWithoutARaise) {
    struct Case {
        u32 start;  // bytes
        u32 blk;
        bool onChip;
    };
    const Case cases[] = {
        {1023 * kBlockBytes, 0, true},
        {1023 * kBlockBytes, 1, false},
        // Far past the chip: never wraps round to its first blocks.
        {0xFFFE0000u, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        SchemeDriver drv(EightBlockImage());
        Partition(drv, 0, c.start, 3 * kBlockBytes);
        ASSERT_TRUE(drv.Build(kMtd).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        std::array<u32, 4> phys{};
        const auto step = drv.TranslateStep(c.blk, phys);
        EXPECT_TRUE(step.ok()) << step.message();
        EXPECT_EQ(phys[0], c.onChip ? 1023u : 1024u);
    }
    // A bad block below the target pushes the last block off the chip on
    // its socket only.
    SchemeDriver drv(EightBlockImage());
    Partition(drv, 0, 1023 * kBlockBytes, kBlockBytes);
    drv.Sockets(0x3).Bad(0, {7});
    ASSERT_TRUE(drv.Build(kMtd).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.Translate(0), (std::array<u32, 4>{1024, 1023, 1023, 1023}));
}

TEST(MtkMtdMp, ASocketAlreadyFailedDoesNotStopTheOthers) {
    // DUT index 1 fails the power-up check (block 0 bad); its bad block
    // pushes the partition's last block past the chip there, while DUT
    // index 0 is programmed on.
    SchemeDriver drv(EightBlockImage());
    Partition(drv, 0, 1020 * kBlockBytes, 4 * kBlockBytes);
    drv.Sockets(0x3).Bad(1, {0}).PatternImage();
    ASSERT_TRUE(drv.Build(kMtd).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x2);
    plat::DebugChannel::Clear();
    std::array<u32, 4> phys{};
    const auto step = drv.TranslateStep(3, phys);
    EXPECT_TRUE(step.ok()) << step.message();
    EXPECT_EQ(phys[0], 1023u);
    EXPECT_TRUE(DebugHas("blk = #3, dut = #1, translated_block_nums#1024 OVER RANGE as >= #1024 blcks"));
    const auto pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.blocks_written[0], 4u);
    EXPECT_EQ(pass.phys[0][3], 1023u);
}

}  // namespace
