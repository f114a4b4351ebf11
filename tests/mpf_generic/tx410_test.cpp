// The XOR-remapped QMP scheme (0x56): options, selection and skip walk in
// the remapped block space, map entries turned back into physical blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QmpOptions.h"
#include "kernel/DebugChannel.h"
#include "support/SchemeDriver.h"

namespace {

using mpftest::Partition;
using mpftest::SetPartitions;
using schemetest::Geometry;
using schemetest::SchemeDriver;

// Checks how scheme 0x56 translates, selects and rejects blocks when the chip is counted in groups
// of 32 blocks from the top down. Partition bounds and logical blocks are remapped numbers, while
// bad blocks go in and translations come out as physical ones. The partition options are set
// before Build, which checks them, and PowerUp follows Build wherever a translation or a failed
// socket is examined.
constexpr u32 kTx410 = 0x56;

// 128 KiB of main data per block, as the chip; no image is needed for the
// translation.
Geometry ChipBlocks(u32 blocks = 1024) {
    Geometry g;
    g.blocks = blocks;
    g.image_blocks = 1;
    return g;
}

// The expected pairs equal an XOR with the block count less 32, which reverses the groups but
// keeps the order inside each: with 1024 blocks, 500 ^ 992 = 532. The start offset is 512 MiB less
// the chip size, so 128 MiB gives 0x18000000 and 512 MiB gives zero.
TEST(Tx410Broadcom, WindowBaseAndTransformByChipSize) {
    struct Case {
        u32 blocks;
        const char* debug;
        std::vector<std::pair<u32, u32>> remappedToPhys;
    };
    const Case cases[] = {
        {1024,
         "m_dev_blocks = 1024, m_dwStartOffset = 0x18000000",
         {{0, 992}, {31, 1023}, {32, 960}, {500, 532}, {992, 0}, {1023, 31}}},
        {2048, "m_dev_blocks = 2048, m_dwStartOffset = 0x10000000", {{0, 2016}, {32, 1984}, {2047, 31}}},
        {4096, "m_dev_blocks = 4096, m_dwStartOffset = 0x   0", {{0, 4064}, {4095, 31}}},
    };
    for (const Case& c : cases) {
        SchemeDriver drv(ChipBlocks(c.blocks));
        SetPartitions(drv, {{0, c.blocks - 1, c.blocks}});
        // Other builds print the same kind of line, so the channel is emptied first for the count
        // of one to hold.
        plat::DebugChannel::Clear();
        ASSERT_TRUE(drv.Build(kTx410).ok()) << c.blocks;
        EXPECT_EQ(plat::DebugChannel::Count(c.debug), 1u) << c.debug;
        ASSERT_TRUE(drv.PowerUp().ok());
        for (const auto& rp : c.remappedToPhys) {
            for (u32 p : drv.Translate(rp.first)) EXPECT_EQ(p, rp.second) << c.blocks << " " << rp.first;
        }
    }
}

TEST(Tx410Broadcom, BadBlocksAreSkippedInRemappedOrder) {
    SchemeDriver drv(ChipBlocks());
    SetPartitions(drv, {{0, 99, 90}, {100, 1023, 900}});
    drv.Bad(0, {993}).Bad(1, {1023, 992}).Bad(2, {5, 960});
    ASSERT_TRUE(drv.Build(kTx410).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    struct Expect {
        u32 logical;
        u32 phys[4];
    };
    // On DUT index 1 physical 992 and 1023 are remapped 0 and 31. Logical 0 therefore moves to
    // remapped 1 (993), and logical 30 passes both bad blocks to reach remapped 32, physical 960.
    // Logical 100 starts partition 1 afresh, so bad blocks in partition 0 do not shift it.
    const Expect want[] = {
        {0, {992, 993, 992, 992}},     {1, {994, 994, 993, 993}},     {29, {1022, 1022, 1021, 1021}},
        {30, {1023, 960, 1022, 1022}}, {31, {960, 961, 1023, 1023}},  {32, {961, 962, 961, 960}},
        {100, {900, 900, 900, 900}},   {992, {0, 0, 0, 0}},           {1018, {26, 26, 27, 26}},
    };
    for (const Expect& e : want) {
        const auto phys = drv.Translate(e.logical);
        for (u32 d = 0; d < 4; ++d) EXPECT_EQ(phys[d], e.phys[d]) << "L" << e.logical << " DUT index " << d;
    }
}

TEST(Tx410Broadcom, SelectionCountsInRemappedBlocks) {
    SchemeDriver drv(ChipBlocks());
    SetPartitions(drv, {{0, 99, 90}, {100, 1023, 900}});
    ASSERT_TRUE(drv.Build(kTx410).ok());
    // The second range ends at 100 + 900 = 1000, leaving each partition's reserve unselected.
    EXPECT_EQ(mpftest::Selection(drv, 1024), mpftest::Expected(1024, {{0, 90}, {100, 1000}}));
    // Starts true so that the check below proves the call cleared it.
    bool has = true;
    EXPECT_TRUE(mpftest::MarkTable(drv, &has).empty());
    EXPECT_FALSE(has);
}

TEST(Tx410Broadcom, PartitionShortOfReserveNamesTheDut) {
    SchemeDriver drv(ChipBlocks());
    SetPartitions(drv, {{0, 99, 90}, {100, 1023, 900}});
    // Partition 0 spans 100 blocks and needs 90, so an eleventh bad block is one too many. The
    // message counts sockets the other way round: DUT index 3 is DUT1.
    drv.BadRun(3, 993, 11);  // remapped 1 to 11, all in partition 1
    ASSERT_TRUE(drv.Build(kTx410).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x8);
    EXPECT_TRUE(drv.LogHas("Not enough blocks in partition 0 on DUT1 \n"));
    ASSERT_NE(drv.FirstFailure(3), nullptr);
    EXPECT_EQ(drv.FirstFailure(3)->op, 6u);
    EXPECT_EQ(drv.FirstFailure(3)->dutMask, 0x8u);
}

TEST(Tx410Broadcom, OptionErrors) {
    {
        SchemeDriver drv(ChipBlocks());
        SetPartitions(drv, {{0, 1030, 10}});
        const auto step = drv.Build(kTx410);
        EXPECT_EQ(step.call.code, 553u);
        EXPECT_EQ(step.message(), "Partition End Address exceeds device size.");
    }
    {
        SchemeDriver drv(ChipBlocks());
        SetPartitions(drv, {{0, 99, 90}});
        drv.host().RemoveOption("QMP Partition 3 Start");
        const auto step = drv.Build(kTx410);
        EXPECT_EQ(step.call.code, 553u);
        EXPECT_EQ(step.message(), "Missing parameter: QMP Partition 3 Start");
    }
    {
        SchemeDriver drv(ChipBlocks());
        // An end equal to the block count passes Build, unlike 1030 above, and is only caught by
        // the assertion at power-up.
        SetPartitions(drv, {{0, 1024, 10}});
        ASSERT_TRUE(drv.Build(kTx410).ok());
        const auto up = drv.PowerUp();
        EXPECT_EQ(up.call.code, 32u);
        EXPECT_EQ(up.message(), "assert failed: endPart<m_dev_blocks");
    }
}

}  // namespace
