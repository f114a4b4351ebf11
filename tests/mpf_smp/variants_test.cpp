// The SMP variants: boot-block copies in the first partition (0x78), the
// same layout without copies (0x95) and the paired special range (0xD7).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SmpJob.h"
#include "nand/NandChip.h"
#include "support/EngineFixture.h"
#include "support/SchemeTestKit.h"

namespace {

using mpfsmp::Deselected;
using mpfsmp::Join;
using mpfsmp::MarkTable;
using mpfsmp::Partition;
using mpfsmp::Range;
using mpfsmp::SetPartitions;
using mpfsmp::Table;
using schemetest::Geometry;
using schemetest::kNoBlock;
using schemetest::SchemeDriver;

constexpr u32 kOmap = 0x78;
constexpr u32 kNoOmap = 0x95;
constexpr u32 kV21 = 0xD7;

// Partition 1 = blocks 2 .. 5, partition 2 = blocks 8 .. 15 with 6 of data;
// blocks 0, 1, 6, 7 and 16 on lie outside both.
const std::vector<Partition> kBoot = {{2, 5, 2}, {8, 15, 6}};

// The two schemes use partition 1 (blocks 2 .. 5, length 2) differently: 0x78 selects 2 .. 4 and
// holds End back as a spare, while 0x95 selects the whole of 2 .. 5, so the length of 2 decides
// neither selection. Partition 2 follows its length under both: 8 + 6 = 14, which drops 14 and 15.
TEST(SmpVariantsSelection, TheOmapPairKeepsTheFirstTailAndTheGapsSelected) {
    struct Case {
        u32 scheme;
        std::vector<u32> deselected;
    };
    const Case cases[] = {
        {kOmap, {5, 14, 15}},  // the first partition's End, then partition 2's tail
        {kNoOmap, {14, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scheme);
        SchemeDriver drv(Geometry::Small());
        SetPartitions(drv, kBoot);
        drv.PatternImage();
        ASSERT_TRUE(drv.Build(c.scheme).ok());
        EXPECT_EQ(Deselected(drv), c.deselected);
        EXPECT_EQ(drv.host().SectorSelectUpdates(), 1u);
        ASSERT_TRUE(drv.PowerUp().ok());
        // Blocks outside the partitions stay selected without a physical
        // block: they translate to themselves (all ones would make the engine
        // fail every socket) and no socket gets their pages.
        for (u32 b : {0u, 1u, 6u, 7u, 16u, 1023u}) {
            for (u32 p : drv.Translate(b)) EXPECT_EQ(p, b) << b;
        }
        for (u32 p : drv.Translate(1024)) EXPECT_EQ(p, kNoBlock);
        const auto pass = drv.Program(0, 17);
        ASSERT_TRUE(pass.step.ok()) << pass.step.message();
        // The pass runs over logical 0 .. 16. Deselected blocks such as 14 and 15 are not in this
        // count, which comes from selected blocks that have no physical block.
        EXPECT_EQ(pass.skipped_pages[1], 5u * drv.geometry().pages_per_blk);  // 0, 1, 6, 7, 16
        EXPECT_FALSE(drv.scheme()->HasSpecialBBmark());
        EXPECT_EQ(drv.scheme()->GetSpecialBBmark(), nullptr);
        EXPECT_EQ(drv.host().LiveAllocations(), 4u);  // the maps only
    }
}

TEST(SmpVariantsOmap, TheFirstPartitionHoldsCopiesOfImageBlockZero) {
    SchemeDriver drv(Geometry::Small());
    SetPartitions(drv, kBoot);
    drv.Bad(1, {3}).PatternImage();
    ASSERT_TRUE(drv.Build(kOmap).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    const auto pass = drv.Program(0, 16);
    ASSERT_TRUE(pass.step.ok());
    // Logical 2, 3 and 4 take the good blocks of 2 .. 5 in ascending order, so a bad block 3 moves
    // logical 3 to 4 and logical 4 to 5.
    const u32 dut0[] = {2, 3, 4};
    const u32 dut1[] = {2, 4, 5};  // block 3 bad: the spare End takes the last copy
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(pass.phys[0][2 + i], dut0[i]);
        EXPECT_EQ(pass.phys[1][2 + i], dut1[i]);
    }
    EXPECT_EQ(pass.phys[0][5], kNoBlock);  // deselected
    // Every page of the partition's logical blocks is image block 0's; the
    // selected blocks before it have no physical block and get no page.
    const u32 ppb = drv.geometry().pages_per_blk;
    const u32 bytes = drv.geometry().PageBytes();
    u32 copies = 0;
    for (const auto& rec : pass.others) {
        ASSERT_LE(rec.logical, 4u);
        ASSERT_GE(rec.logical, 2u);
        ASSERT_EQ(rec.bytes.size(), bytes);
        for (u32 j = 0; j < bytes; ++j) ASSERT_EQ(rec.bytes[j], SchemeDriver::PatternByte(rec.page, j)) << j;
        if (rec.logical >= 2) ++copies;
    }
    EXPECT_EQ(copies, 4u * 3 * ppb);
    EXPECT_EQ(pass.generated_pages[2], 3u * ppb);  // logical 2 .. 4
    // Partition 2 comes from the image 1:1; blocks 0, 1, 6 and 7 are skipped.
    EXPECT_EQ(pass.image_pages[0], 6u * ppb);
    // The 16 blocks of the pass add up: 3 generated, 6 from the image, 4 skipped and 3 deselected
    // (5, 14 and 15).
    EXPECT_EQ(pass.skipped_pages[0], 4u * ppb);
    EXPECT_EQ(pass.phys[0][8], 8u);
}

TEST(SmpVariantsOmap, ASecondBadBlockInTheFirstPartitionFailsTheSocket) {
    SchemeDriver drv(Geometry::Small());
    SetPartitions(drv, kBoot);
    // Partition 1 has four blocks for three copies, so it can lose one. With 2 and 4 bad just 3
    // and 5 are left.
    drv.Bad(2, {2, 4});
    ASSERT_TRUE(drv.Build(kOmap).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    // The number in this text is not the socket index: index 2 prints as DUT2, but index 0 prints
    // as DUT4 in the V21 test below, which fits four minus the index.
    mpfsmp::ExpectSocketFailed(drv, 2, "Not enough blocks in partition 0 on DUT2 \n");
}

TEST(SmpVariantsOmap, AnImageShorterThanOneBlockLeavesTheRestOfTheCopyErased) {
    SchemeDriver drv(Geometry::Small());
    SetPartitions(drv, kBoot);
    // Three bytes end inside page 0, so the rest of that page and the later pages must be filled
    // with 0xFF, which leaves NAND cells erased.
    drv.Image({1, 2, 3});
    ASSERT_TRUE(drv.Build(kOmap).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const auto pass = drv.Program(2, 1);
    ASSERT_TRUE(pass.step.ok());
    ASSERT_FALSE(pass.others.empty());
    for (const auto& rec : pass.others) {
        std::vector<u8> want(drv.geometry().PageBytes(), 0xFF);
        if (rec.page == 0) std::copy_n(std::vector<u8>{1, 2, 3}.begin(), 3, want.begin());
        EXPECT_EQ(rec.bytes, want) << rec.page;
    }
}

TEST(SmpVariantsOmap, AWorkSpaceSmallerThanOneBlockIsRefused) {
    SchemeDriver drv(Geometry::Small());
    SetPartitions(drv, kBoot);
    // One byte short of a block is the largest size that must fail. It is set before Build because
    // the refusal is expected there, not at power-up or while programming.
    drv.host().SetWorkSpaceSize(drv.geometry().PageBytes() * drv.geometry().pages_per_blk - 1);
    const auto built = drv.Build(kOmap);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.call.code, 545u);
    EXPECT_EQ(built.message(), "Workspace too small for the boot block copy.");
}

TEST(SmpVariantsNoOmap, TheFirstPartitionIsProgrammedWholeFromTheImage) {
    SchemeDriver drv(Geometry::Small());
    SetPartitions(drv, kBoot);
    drv.Bad(0, {4}).PatternImage();
    ASSERT_TRUE(drv.Build(kNoOmap).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    const auto pass = drv.Program(0, 16);
    ASSERT_TRUE(pass.step.ok());
    // Logical 5 has no block left in the partition: it stays on its own
    // block and is not programmed on DUT 4, which stays in the job.
    const u32 dut0[] = {2, 3, 5, 5};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(pass.phys[0][2 + i], dut0[i]) << i;
        EXPECT_EQ(pass.phys[3][2 + i], 2 + i) << i;
    }
    const u32 ppb = drv.geometry().pages_per_blk;
    // Subtracting a socket without bad blocks cancels the gaps 0, 1, 6 and 7, which both sockets
    // skip, and leaves one block: logical 5.
    EXPECT_EQ(pass.skipped_pages[0] - pass.skipped_pages[3], ppb);
    EXPECT_EQ(pass.generated_pages[0], 0u);
    EXPECT_EQ(pass.moved_pages[0], 0u);
    EXPECT_EQ(pass.phys[0][14], kNoBlock);
}

// A whole engine job with kBoot's partitions and block 4 bad on DUT 1.
void BootJob(enginetest::EngineJob& job, u32 scheme) {
    job.Sockets(0x3);
    job.Options({{"Bad block handling type", scheme}});
    const u32 ppb = enginetest::kPagesPerBlock;
    job.Option("SMP Partition Number", 2);
    // The option names count partitions from 1, kBoot from 0. The values are in pages, and End is
    // the last page of the last block: block 5 gives 5 * ppb + ppb - 1, one page before block 6. A
    // plain 5 * ppb would leave just the first page of that block inside the partition.
    for (u32 i = 0; i < 2; ++i) {
        const std::string base = "SMP Partition " + std::to_string(i + 1) + " ";
        job.Option(base + "Start", kBoot[i].start * ppb).Option(base + "End", kBoot[i].end * ppb + ppb - 1);
        job.Option(base + "Length", kBoot[i].length * ppb);
    }
    job.FactoryBad(0, {4});
    job.PatternImage(16);
}

TEST(SmpVariantsOmap, AWholeJobPutsTheCopiesOnGoodBlocksAndLeavesTheGapsUnwritten) {
    enginetest::EngineJob job;
    BootJob(job, kOmap);
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    const u32 copies[2][3] = {{2, 3, 5}, {2, 3, 4}};
    for (int d = 0; d < 2; ++d) {
        for (u32 b : copies[d]) {
            for (u32 page : {0u, enginetest::kPagesPerBlock - 1}) {
                EXPECT_TRUE(schemekit::HoldsImagePage(job, d, b, 0, page)) << d << " " << b;
            }
        }
        for (u32 b : {0u, 1u, 6u, 7u}) EXPECT_TRUE(job.Chip(d)->PageErased(b, 0)) << d << " " << b;
        EXPECT_TRUE(schemekit::HoldsImagePage(job, d, 8, 8, 0)) << d;
    }
    // Block 5 is the spare, and a socket without bad blocks has no use for it, so it must still be
    // erased after the job.
    EXPECT_TRUE(job.Chip(1)->PageErased(5, 0));
    schemekit::ExpectNothingLeft(job);
}

TEST(SmpVariantsNoOmap, AWholeJobLeavesUnmappedBlocksUnwrittenAndEverySocketIn) {
    enginetest::EngineJob job;
    BootJob(job, kNoOmap);

    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    // DUT 1: logical 4 on block 5, logical 5 (pushed past End) nowhere.
    const std::pair<u32, u32> dut0[] = {{2, 2}, {3, 3}, {5, 4}, {8, 8}, {13, 13}};
    // Each pair is the physical block first and the image block second, so {5, 4} means that block
    // 5 holds image block 4.
    for (const auto& r : dut0) EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, r.first, r.second, 0)) << r.first;
    for (u32 b = 2; b < 6; ++b) EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, b, b, 0)) << b;
    for (int d = 0; d < 2; ++d) {
        for (u32 b : {0u, 1u, 6u, 7u, 14u, 15u}) EXPECT_TRUE(job.Chip(d)->PageErased(b, 0)) << d << " " << b;
    }
    schemekit::ExpectNothingLeft(job);
}

TEST(SmpVariantsV21, TheSpecialRangeIsLaidOutOnPairsOfAdjacentGoodBlocks) {
    struct Case {
        const char* what;
        u32 rangeStart, rangeEnd;  // 0, 0: the defaults
        std::vector<u32> bad;
        std::vector<std::pair<u32, u32>> rows;  // logical -> physical on DUT index 0
    };
    // Inside the range, logical blocks are paired from its start, and a pair goes to two adjacent
    // good blocks. If either is bad, the search moves on by two: in 10 .. 19 with 13 bad, logical
    // 12 and 13 go to 14 and 15, and good block 12 stays unused. The shift of two carries on
    // behind the range (20 -> 22), where skipping is block by block again: in the row with 30 bad,
    // logical 28 would land on 30 and goes to 31.
    const Case cases[] = {
        {"defaults: beyond this chip, plain skipping", 0, 0, {13}, {{12, 12}, {13, 14}, {14, 15}}},
        {"range 10 .. 19, bad 12 and 13", 10, 19, {12, 13, 30},
         {{11, 11}, {12, 14}, {13, 15}, {18, 20}, {19, 21}, {20, 22}, {27, 29}, {28, 31}, {29, 32}}},
        {"a bad second block moves the pair", 10, 19, {13}, {{12, 14}, {13, 15}, {19, 21}, {20, 22}}},
        {"pairs from an odd block", 11, 18, {14}, {{10, 10}, {11, 11}, {12, 12}, {13, 15}, {14, 16}, {18, 20}, {19, 21}}},
        {"range outside every partition", 200, 209, {13}, {{12, 12}, {13, 14}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Geometry g = Geometry::Small();
        SchemeDriver drv(g);
        SetPartitions(drv, {{1, 99, 80}, {100, 199, 80}, {205, 300, 80}});
        if (c.rangeEnd) {
            drv.Option("SWP: Special Range Start Block", c.rangeStart);
            drv.Option("SWP: Special Range End Block", c.rangeEnd);
        }
        drv.Bad(0, c.bad);
        const auto built = drv.Build(kV21);
        ASSERT_TRUE(built.ok()) << built.message();
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), 0);
        for (const auto& r : c.rows) EXPECT_EQ(drv.Translate(r.first)[0], r.second) << r.first;
        EXPECT_EQ(drv.Translate(13)[1], 13u);
        // Selection and table as the plain scheme.
        EXPECT_EQ(Deselected(drv), Join(Join(Join(Range(0, 0), Range(81, 99)), Range(180, 204)), Range(285, 1023)));
        EXPECT_EQ(MarkTable(drv), Table(64, {{0, 3}}));
    }
}

TEST(SmpVariantsV21, PairsThatRunOutOfGoodBlocksFailTheSocket) {
    // Two bad blocks in a tail of two pass the count, but each wastes a pair:
    // the last data pair would land past End.
    SchemeDriver drv(Geometry::Small());
    SetPartitions(drv, {{1, 20, 18}});
    drv.Option("SWP: Special Range Start Block", 1).Option("SWP: Special Range End Block", 18);
    // Logical 1 and 2 go to 3 and 4 because 2 is bad, then logical 3 and 4 go to 7 and 8 because 5
    // is bad. The shift is now four, so 16 lands on 20, which is End, and 17 would need 21.
    drv.Bad(0, {2, 5});
    ASSERT_TRUE(drv.Build(kV21).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    mpfsmp::ExpectSocketFailed(drv, 0, "Not enough blocks in partition 0 on DUT4 \n");
    EXPECT_EQ(drv.Translate(1)[0], 3u);
    EXPECT_EQ(drv.Translate(16)[0], 20u);
    EXPECT_EQ(drv.Translate(17)[0], kNoBlock);
    EXPECT_EQ(drv.Translate(17)[1], 17u);
}

TEST(SmpVariantsV21, ASecondInitializeWithoutTheRangeOptionsTakesTheDefaults) {
    SchemeDriver drv(Geometry::Small());
    SetPartitions(drv, {{1, 99, 80}});
    drv.Option("SWP: Special Range Start Block", 10).Option("SWP: Special Range End Block", 19);
    drv.Bad(0, {13});
    ASSERT_TRUE(drv.Build(kV21).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.Translate(12)[0], 14u);
    drv.host().RemoveOption("SWP: Special Range Start Block");
    drv.host().RemoveOption("SWP: Special Range End Block");
    // Initialize runs again on the same scheme object, so a range left over from the first run
    // would still apply if it were not set back. Logical 12 tells the two apart: 14 with the old
    // range, 12 under plain skipping.
    ASSERT_TRUE(drv.Run("Initialize", [](BadBlockMgr& s) { s.Initialize(); }).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.Translate(12)[0], 12u);
    EXPECT_EQ(drv.Translate(13)[0], 14u);
}

TEST(SmpVariantsV21, AnOddSpecialRangeIsRefusedBeforeAnyPartitionOption) {
    SchemeDriver drv(Geometry::Small());
    SetPartitions(drv, {{1, 99, 80}});
    // Both ends belong to the range, so 10 .. 18 is nine blocks and cannot be split into pairs.
    drv.Option("SWP: Special Range Start Block", 10).Option("SWP: Special Range End Block", 18);
    const auto built = drv.Build(kV21);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.call.code, 553u);
    EXPECT_EQ(built.message(), "The special Range must have even number of blocks!");
    const auto& asked = drv.host().OptionsAsked();
    // The host records the options the scheme asks for. The partition count missing from that list
    // shows that the range is checked before the partitions are read.
    EXPECT_EQ(std::find(asked.begin(), asked.end(), "SMP Partition Number"), asked.end());
}

TEST(SmpVariantsLifecycle, EachDestructorNamesItsSchemeAndFreesItsMemory) {
    struct Case {
        u32 scheme;
        const char* line;
        // Allocations alive after power-up. 0x78 and 0x95 have one fewer than 0x42 and 0xD7, in
        // keeping with the null GetSpecialBBmark of those two in the first test.
        std::size_t live;
    };
    const Case cases[] = {
        {0x42, "BBMgr_SkipMPF: dtor", 5},
        {kOmap, "BBMgr_SkipMPF_OMAP: dtor", 4},
        {kNoOmap, "BBMgr_SkipMPF_No_OMAP: dtor", 4},
        {kV21, "BBMgr_SkipMPF_V21: dtor", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SchemeDriver drv(Geometry::Small());
        SetPartitions(drv, kBoot);
        ASSERT_TRUE(drv.Build(c.scheme).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.host().LiveAllocations(), c.live);
        const auto lines = schemekit::DestroySchemeLines(drv);
        EXPECT_EQ(drv.host().LiveAllocations(), 0u);
        ASSERT_GE(lines.size(), 2u);
        // C++ destroys the derived part before its base, so the variant's line must come before
        // that of BBMgr_Skip.
        EXPECT_EQ(lines[0], c.line);
        EXPECT_EQ(lines[1], "BBMgr_Skip: dtor");
    }
}

}  // namespace
