// The checked multi-partition schemes (Generic 0x74, X-Loader 0x72, NFC
// 0x81): the host's selection holds exactly the partitions' data blocks,
// data is laid onto the good blocks of its partition, a socket whose
// partition runs out of reserve fails, and the options are checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QmpOptions.h"
#include "support/SchemeDriver.h"

namespace {

using mpftest::kUnused;
using mpftest::Partition;
using mpftest::SetPartitions;
using schemetest::Geometry;
using schemetest::kNoBlock;
using schemetest::SchemeDriver;

const u32 kSchemes[] = {0x74, 0x72, 0x81};

const std::vector<Partition> kTwoParts = {{0, 99, 90}, {100, 1023, 900}};

TEST(GenericMpf, SelectionHoldsExactlyThePartitionsData) {
    struct Case {
        std::vector<Partition> parts;
        // Half-open ranges: {0, 90} stands for blocks 0 to 89.
        std::vector<std::pair<u32, u32>> selected;
    };
    // A Length that fills its partition is accepted and leaves no reserve (1000 to 1023 holds 24
    // blocks), and a Start equal to the device size passes with a Length of 0.
    const Case cases[] = {
        {kTwoParts, {{0, 90}, {100, 1000}}},
        {{}, {}},
        {{{4, 9, 2}}, {{4, 6}}},
        // Partition 2 unused ends nothing here: partition 3's data is selected.
        {{{0, 9, 5}, {kUnused, kUnused, 0}, {20, 29, 3}}, {{0, 5}, {20, 23}}},
        {{{1000, 1023, 24}}, {{1000, 1024}}},
        {{{1024, 1024, 0}}, {}},
    };
    for (u32 id : kSchemes) {
        for (const Case& c : cases) {
            SchemeDriver drv(Geometry::Small());
            SetPartitions(drv, c.parts);
            // The second Build runs only when the first has failed, to fetch its text, because
            // gtest evaluates streamed arguments on failure alone.
            ASSERT_TRUE(drv.Build(id).ok()) << drv.Build(id).message();
            EXPECT_EQ(mpftest::Selection(drv, 1024), mpftest::Expected(1024, c.selected)) << std::hex << id;
            // The partitions narrow the program selection but not the erase list, which keeps all
            // 1024 blocks.
            for (u32 b = 0; b < 1024; ++b) ASSERT_TRUE(drv.host().SectorSelected(0, b)) << "erase list " << b;
        }
    }
}

TEST(GenericMpf, DataSkipsBadBlocksInsideItsPartition) {
    for (u32 id : kSchemes) {
        SchemeDriver drv(Geometry::Small());
        SetPartitions(drv, kTwoParts);
        drv.Bad(0, {5, 6, 120}).Bad(2, {99, 100}).PatternImage();
        ASSERT_TRUE(drv.Build(id).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), 0);
        struct Expect {
            u32 logical;
            u32 dut0;
            u32 dut2;
        };
        // Each partition counts bad blocks from its own Start. On DUT index 2 blocks 99 and 100
        // are bad: logical 99 skips both and runs over End to 101, and logical 100, the first of
        // partition 1, lands on 101 as well. The two do not clash, since 99 is reserve and is not
        // programmed. In the same way 1023 yields 1024, one past the chip's last block, again for
        // a reserve block.
        const Expect want[] = {{0, 0, 0},     {4, 4, 4},     {5, 7, 5},       {89, 91, 89},
                               {97, 99, 97},  {98, 100, 98}, {99, 101, 101},  {100, 100, 101},
                               {119, 119, 120}, {120, 121, 121}, {999, 1000, 1000}, {1023, 1024, 1024}};
        for (const Expect& e : want) {
            const auto phys = drv.Translate(e.logical);
            EXPECT_EQ(phys[0], e.dut0) << e.logical;
            EXPECT_EQ(phys[1], e.logical) << e.logical;
            EXPECT_EQ(phys[2], e.dut2) << e.logical;
        }
        const auto pass = drv.Program();
        ASSERT_TRUE(pass.step.ok()) << pass.step.message();
        EXPECT_EQ(pass.blocks, 1024u);
        for (u32 d = 0; d < 4; ++d) {
            EXPECT_EQ(pass.blocks_written[d], 990u);
            EXPECT_EQ(pass.moved_pages[d] + pass.generated_pages[d] + pass.skipped_pages[d], 0u);
        }
        EXPECT_EQ(pass.phys[0][90], kNoBlock);  // reserve: not selected
        EXPECT_EQ(pass.phys[0][89], 91u);
    }
}

TEST(GenericMpf, UnusedPartitionsLeaveEveryBlockUnmapped) {
    SchemeDriver drv(Geometry::Small());
    SetPartitions(drv, {{4, 9, 2}});
    drv.Bad(1, {7});
    ASSERT_TRUE(drv.Build(0x74).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    for (u32 b : {0u, 3u, 10u, 1023u}) {
        for (u32 p : drv.Translate(b)) EXPECT_EQ(p, kNoBlock) << b;
    }
    EXPECT_EQ(drv.Translate(4)[1], 4u);
    EXPECT_EQ(drv.Translate(7)[1], 8u);
    EXPECT_EQ(drv.Translate(9)[1], 10u);  // the reserve's last block runs past End

    SchemeDriver none(Geometry::Small());
    SetPartitions(none, {});
    // With no partitions there is no data to place, so a bad block on every socket neither shifts
    // a block nor fails a socket.
    none.BadOnAll({3});
    ASSERT_TRUE(none.Build(0x74).ok());
    ASSERT_TRUE(none.PowerUp().ok());
    EXPECT_EQ(none.FailedDuts(), 0);
    for (u32 b : {0u, 3u, 1023u}) {
        for (u32 p : none.Translate(b)) EXPECT_EQ(p, kNoBlock) << b;
    }
}

TEST(GenericMpf, PartitionShortOfReserveFailsItsSocketOnly) {
    for (u32 id : kSchemes) {
        Geometry g = Geometry::Small();
        g.bad_max = 40;
        SchemeDriver drv(g);
        SetPartitions(drv, kTwoParts);
        // DUT index 0 loses blocks 1 to 11 and keeps 89 good blocks for partition 0's 90. Index 3
        // loses 200 and 101 to 125, 26 in all, which leaves partition 1 with 898 for 900. These
        // two sockets make up the mask 0x9.
        drv.BadRun(0, 1, 11).Bad(3, {200}).BadRun(3, 101, 25);
        ASSERT_TRUE(drv.Build(id).ok());
        // Running out of reserve fails the socket and not the step, so power-up still returns ok.
        const auto up = drv.PowerUp();
        ASSERT_TRUE(up.ok()) << up.message();
        EXPECT_EQ(drv.FailedDuts(), 0x9);
        // The log numbers sockets from the other end: index 0 is DUT4 and index 3 is DUT1.
        EXPECT_TRUE(drv.LogHas("Not enough blocks in partition 0 on DUT4 \n"));
        EXPECT_TRUE(drv.LogHas("Not enough blocks in partition 1 on DUT1 \n"));
        ASSERT_NE(drv.FirstFailure(0), nullptr);
        EXPECT_EQ(drv.FirstFailure(0)->op, 6u);
        EXPECT_EQ(drv.FirstFailure(0)->dutMask, 0x1u);
        EXPECT_EQ(drv.FirstFailure(0)->address, 0u);
        EXPECT_EQ(drv.FirstFailure(0)->value, 1u);
        // The failed socket's map is still built.
        EXPECT_EQ(drv.Translate(0)[0], 0u);
        EXPECT_EQ(drv.Translate(1)[0], 12u);
    }
}

TEST(GenericMpf, OptionErrors) {
    struct Case {
        const char* what;
        std::vector<Partition> parts;
        const char* remove;  // an option taken out of the job
        u32 code;
        const char* message;
    };
    // The options are required up to partition 16, even where a partition is unused. With 1024
    // blocks, 1000 + 25 reaches 1025 and is refused. 16 + 0xFFFFFFF0 wraps to 0 in 32 bits, so a
    // test of the sum alone would let that Length through.
    const Case cases[] = {
        {"missing", kTwoParts, "QMP Partition 2 End", 553, "Missing parameter: QMP Partition 2 End"},
        {"missing last", kTwoParts, "QMP Partition 16 Length", 553, "Missing parameter: QMP Partition 16 Length"},
        {"end beyond", {{0, 1025, 10}}, nullptr, 553, "Partition End Address exceeds device size."},
        {"start beyond", {{1025, 1023, 0}}, nullptr, 553, "Partition Start Address is invalid value."},
        {"start negative", {{0x80000000u, 1023, 0}}, nullptr, 553, "Partition Start Address is invalid value."},
        {"length beyond", {{1000, 1023, 25}}, nullptr, 553, "Partition Length is invalid value."},
        {"length wraps", {{16, 1023, 0xFFFFFFF0u}}, nullptr, 553, "Partition Length is invalid value."},
        {"second checked", {{0, 99, 90}, {100, 1023, 1000}}, nullptr, 553, "Partition Length is invalid value."},
    };
    for (const Case& c : cases) {
        SchemeDriver drv(Geometry::Small());
        SetPartitions(drv, c.parts);
        if (c.remove) drv.host().RemoveOption(c.remove);
        const auto step = drv.Build(0x74);
        EXPECT_FALSE(step.ok()) << c.what;
        EXPECT_EQ(step.call.code, c.code) << c.what;
        EXPECT_EQ(step.message(), c.message) << c.what;
    }
}

TEST(GenericMpf, EndAtDeviceSizeRaisesAtPowerUp) {
    SchemeDriver drv(Geometry::Small());
    // End is inclusive, so 1023 is the last valid one. Build refuses 1025 but accepts 1024; the
    // assertion in power-up stops that value, with code 32 instead of 553.
    SetPartitions(drv, {{0, 1024, 10}});
    ASSERT_TRUE(drv.Build(0x74).ok());
    const auto up = drv.PowerUp();
    EXPECT_FALSE(up.ok());
    EXPECT_EQ(up.call.code, 32u);
    EXPECT_EQ(up.message(), "assert failed: endPart<m_dev_blocks");
}

TEST(GenericMpf, MarkTables) {
    struct Case {
        u32 id;
        u32 main_words;
        u8 width;
        // Reported apart from the table: for 2048 words of 8 bits, 0x74 and 0x72 give false
        // although the table is filled.
        bool has;
        std::vector<u16> table;
    };
    // On an 8-bit bus 0x81 has a longer table, with its second mark at entry 53 and the end code
    // 15 at 54. On 16 bits it has the same 7 entries as 0x74, with the second mark at entry 5.
    std::vector<u16> nfc8(55, 0);
    nfc8[0] = 3;
    nfc8[53] = 3;
    nfc8[54] = 15;
    const Case cases[] = {
        {0x74, 16, 8, true, {3, 0, 0, 0, 0, 3, 15}},
        {0x74, 512, 16, true, {1, 0, 0, 0, 0, 1, 15}},
        {0x74, 2048, 8, false, {3, 0, 0, 0, 0, 3, 15}},
        {0x72, 2048, 8, false, {3, 0, 0, 0, 0, 3, 15}},
        {0x81, 2048, 8, true, nfc8},
        {0x81, 1024, 16, true, {1, 0, 0, 0, 0, 1, 15}},
    };
    for (const Case& c : cases) {
        Geometry g = Geometry::Small();
        g.main_words = c.main_words;
        g.width = c.width;
        SchemeDriver drv(g);
        SetPartitions(drv, {{0, 9, 5}});
        ASSERT_TRUE(drv.Build(c.id).ok()) << c.id;
        bool has = false;
        EXPECT_EQ(mpftest::MarkTable(drv, &has), c.table) << c.id;
        EXPECT_EQ(has, c.has) << c.id;
    }
}

TEST(GenericMpf, OtherBusWidthsAreRefused) {
    for (u32 id : kSchemes) {
        Geometry g = Geometry::Small();
        g.width = 32;
        SchemeDriver drv(g);
        SetPartitions(drv, {{0, 9, 5}});
        const auto step = drv.Build(id);
        EXPECT_FALSE(step.ok());
        EXPECT_EQ(step.call.code, 553u);
        EXPECT_EQ(step.message(), "device data width specified niether 16 nor 8!?");
    }
}

TEST(GenericMpf, OnlyNfcAsksForTheZeroFill) {
    for (u32 id : kSchemes) {
        SchemeDriver drv(Geometry::Small());
        SetPartitions(drv, {{0, 9, 5}});
        ASSERT_TRUE(drv.Build(id).ok());
        // Starts at a value that is neither answer, so a call that does not happen fails the
        // comparison.
        int fill = -1;
        drv.Run("fill", [&](BadBlockMgr& s) { fill = s.FillBadBlocksWithZeros(); });
        EXPECT_EQ(fill, id == 0x81 ? 1 : 0) << id;
    }
}

}  // namespace
