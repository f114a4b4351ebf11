// The SMP partition scheme (0x42): page options to blocks, the host's
// selection, the per-socket maps, the partition check, the option errors and
// the special mark table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SmpJob.h"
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

// Runs scheme 0x42 through a simulated driver, from page options to the blocks a socket programs.
// Build reads the partitions, converts them to blocks, checks them and deselects what holds no
// data; PowerUp then makes a map per socket from its bad blocks and fails a socket whose partition
// cannot hold its data. Tests that look only at options or selection stop after Build, while those
// on Translate or failed sockets need PowerUp too. Most write their partitions in blocks through
// SetPartitions; tests of rounding, limits and the count set raw options.
constexpr u32 kSmp = 0x42;

// [0, 99] with 90 data blocks, [100, 1023] with 900.
const std::vector<Partition> kTwo = {{0, 99, 90}, {100, 1023, 900}};

// SetPartitions multiplies whole blocks, so it cannot produce a Length that ends inside a block;
// the raw page values are written here instead.
TEST(SmpPartitionOptions, PagesBecomeBlocksStartAndEndDownLengthUp) {
    struct Case {
        u32 start, end, length;  // pages
        std::vector<u32> deselected;
    };
    // 64-page blocks: Length 128 is two blocks, 129 three.
    const Case cases[] = {
        {64, 64 * 9 + 10, 128, Join(Join({0}, Range(3, 9)), Range(10, 1023))},
        {65, 64 * 9, 129, Join(Join({0}, Range(4, 9)), Range(10, 1023))},
        {0, 64 * 10 - 1, 64 * 10, Range(10, 1023)},
        {0, 63, 0, Range(0, 1023)},
    };
    // Start 65 still lies in block 1 and End 576 in block 9. Length 129 needs a third block, so
    // data fills 1 .. 3 and the tail begins at 4; with Length 128 it begins at 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        SchemeDriver drv;  // 64 pages per block; no image is built
        drv.Option("SMP Partition Number", 1).Option("SMP Partition 1 Start", c.start);
        drv.Option("SMP Partition 1 End", c.end).Option("SMP Partition 1 Length", c.length);
        ASSERT_TRUE(drv.Build(kSmp).ok());
        auto out = Deselected(drv);
        auto want = c.deselected;
        // The lists are joined from ranges; sorting the expected one keeps the comparison
        // independent of the order in which a case names them.
        std::sort(want.begin(), want.end());
        EXPECT_EQ(out, want);
    }
}

TEST(SmpPartitionSelection, TailsAndEverythingOutsideThePartitionsGo) {
    struct Case {
        const char* what;
        std::vector<Partition> parts;
        std::vector<u32> deselected;
    };
    std::vector<Partition> full;
    std::vector<u32> fullOut;
    // Twenty-eight partitions are the most the scheme takes. Each covers 36 blocks with a tail of
    // six, so partition 1 gives up 30 .. 35, and the last one ends at 1007, leaving 1008 .. 1023
    // outside.
    for (u32 i = 0; i < 28; ++i) {
        full.push_back({i * 36, i * 36 + 35, 30});
        fullOut = Join(fullOut, Range(i * 36 + 30, i * 36 + 35));
    }
    fullOut = Join(fullOut, Range(28 * 36, 1023));
    // Length 0 is legal and gives up the whole partition: {0, 9, 0} deselects 0 .. 9. Adjacent
    // partitions without a gap, as in kTwo, lose just their tails and whatever follows the last
    // data block.
    const Case cases[] = {
        {"two partitions", kTwo, Join(Range(90, 99), Range(1000, 1023))},
        {"gaps before, between and after", {{4, 9, 4}, {20, 29, 10}},
         Join(Join(Join(Range(0, 3), Range(8, 9)), Range(10, 19)), Range(30, 1023))},
        {"tail 0", {{0, 9, 10}}, Range(10, 1023)},
        {"length 0", {{0, 9, 0}, {10, 19, 5}}, Join(Range(0, 9), Range(15, 1023))},
        {"twenty-eight partitions", full, fullOut},
        {"no partition", {}, Range(0, 1023)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver drv(Geometry::Small());
        SetPartitions(drv, c.parts);
        const auto built = drv.Build(kSmp);
        ASSERT_TRUE(built.ok()) << built.message();
        EXPECT_EQ(Deselected(drv), c.deselected);
        // The whole selection reaches the host in a single update, however many partitions there
        // are.
        EXPECT_EQ(drv.host().SectorSelectUpdates(), 1u);
        // The host's flag reads the other way round from the scheme's use of it: it is set for the
        // blocks that are left out.
        for (u32 b : c.deselected) EXPECT_TRUE(drv.host().SectorSelected(0, b)) << b;
        EXPECT_TRUE(drv.host().Problems().empty());
    }
}

// The list of options the host was asked for is the evidence here. The name of the count option
// does not contain the searched text, so it cannot trip the check.
TEST(SmpPartitionSelection, NoOptionOfAPartitionIsReadWhenTheNumberIsZero) {
    SchemeDriver drv(Geometry::Small());
    drv.Option("SMP Partition Number", 0);
    ASSERT_TRUE(drv.Build(kSmp).ok());
    for (const auto& o : drv.host().OptionsAsked()) EXPECT_EQ(o.find("SMP Partition 1"), std::string::npos) << o;
    ASSERT_TRUE(drv.PowerUp().ok());
    // Without partitions no logical block has a place on any socket, and PowerUp still succeeds.
    for (u32 b : {0u, 500u, 1023u}) {
        for (u32 p : drv.Translate(b)) EXPECT_EQ(p, kNoBlock);
    }
}

// Skipping stays inside a partition: bad blocks in the first must not shift the second, and a
// block that no longer fits before End maps to kNoBlock. Blocks 200 .. 299 belong to no partition
// and map nowhere.
TEST(SmpPartitionLayout, DataSkipsTheBadBlocksOfItsPartitionOnEachSocket) {
    SchemeDriver drv(Geometry::Small());
    SetPartitions(drv, {{0, 99, 90}, {100, 199, 90}, {300, 1023, 700}});
    drv.Bad(0, {5, 6, 100, 120}).Bad(2, {99}).Bad(3, Range(190, 199));
    ASSERT_TRUE(drv.Build(kSmp).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    struct Row {
        u32 logical;
        u32 dut0, dut2, dut3;
    };
    // On index 0 blocks 5 and 6 are bad, so 5 goes to 7 and 97 to 99, and 98 and 99 find no place.
    // The second partition starts afresh: 100 goes to 101, 118 to 119, and 119 to 121 past the bad
    // 120. The map covers tails as well as data, which is why 99 on index 3 still has a block.
    const Row rows[] = {
        {0, 0, 0, 0},         {4, 4, 4, 4},         {5, 7, 5, 5},         {97, 99, 97, 97},
        {99, kNoBlock, kNoBlock, 99},   {100, 101, 100, 100}, {118, 119, 118, 118}, {119, 121, 119, 119},
        {199, kNoBlock, 199, kNoBlock}, {200, kNoBlock, kNoBlock, kNoBlock},        {299, kNoBlock, kNoBlock, kNoBlock},
        {300, 300, 300, 300}, {1023, 1023, 1023, 1023},
    };
    for (const Row& r : rows) {
        const auto phys = drv.Translate(r.logical);
        EXPECT_EQ(phys[0], r.dut0) << r.logical;
        // Index 1 has no bad block, so it maps each block of a partition to itself and the gap to
        // nothing.
        EXPECT_EQ(phys[1], r.logical < 200 || r.logical >= 300 ? r.logical : kNoBlock) << r.logical;
        EXPECT_EQ(phys[2], r.dut2) << r.logical;
        EXPECT_EQ(phys[3], r.dut3) << r.logical;
    }
    // Beyond the device nothing is read from the map.
    for (u32 p : drv.Translate(5000)) EXPECT_EQ(p, kNoBlock);
    EXPECT_EQ(drv.scheme()->NumBlocksProgGet(), 1024u);
    EXPECT_EQ(drv.scheme()->NumBlocksReadGet(), 1024u);

    // The program pass walks only the selected blocks, from the image 1:1,
    // and no logical block lands on a bad block.
    drv.PatternImage();
    // Called without a range, so the pass covers the device and relies on the selection to leave
    // out the tails and the gap.
    const auto pass = drv.Program();
    ASSERT_TRUE(pass.step.ok());
    EXPECT_EQ(pass.blocks_written[1], 90u + 90u + 700u);
    // Logical 90 is the first block of the tail and is not walked, so it stays kNoBlock in the
    // pass. The last data block, 89, lands two blocks on because of 5 and 6.
    EXPECT_EQ(pass.phys[0][90], kNoBlock);
    EXPECT_EQ(pass.phys[0][89], 91u);
    // Data shifts on the chip, not in the image: every page written comes from the image page of
    // its own logical block.
    EXPECT_EQ(pass.moved_pages[0] + pass.generated_pages[0], 0u);
    for (u32 L = 0; L < 1024; ++L) {
        for (u32 bad : {5u, 6u, 100u, 120u}) EXPECT_NE(pass.phys[0][L], bad) << L;
    }
}

// The limit is exact: a partition holds its data as long as its bad blocks number no more than its
// tail, wherever they lie.
TEST(SmpPartitionCheck, ASocketShortOfTailFailsAndTheOthersGoOn) {
    struct Case {
        const char* what;
        std::vector<Partition> parts;
        int dut;
        std::vector<u32> bad;
        std::string line;  // "" = the socket passes
        u32 lastData;      // physical block of the partition's last data block (none past End)
    };
    // With 1 .. 10 bad, 90 good blocks remain and logical 89 ends on 99; with 1 .. 11 bad there
    // are 89 and it has no place. The second partition has 924 blocks for 900 of data, so 25 bad
    // blocks are one more than its tail. As in the socket lines of 0xF3, the DUT number in the log
    // is 4 - dut.
    const Case cases[] = {
        {"eleven bad in a tail of ten", kTwo, 0, Range(1, 11), "Not enough blocks in partition 0 on DUT4 \n", kNoBlock},
        {"ten bad in a tail of ten", kTwo, 0, Range(1, 10), "", 99},
        {"ten bad at the end of the tail", kTwo, 1, Range(90, 99), "", 89},
        {"tail 0 with one bad block", {{0, 9, 10}}, 2, {9}, "Not enough blocks in partition 0 on DUT2 \n", kNoBlock},
        {"second partition", kTwo, 3, Range(200, 224), "Not enough blocks in partition 1 on DUT1 \n", 89},
        {"length 0 never fails", {{1, 10, 0}}, 1, Range(1, 10), "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Geometry g = Geometry::Small();
        // Above the 25 bad blocks of the largest case.
        g.bad_max = 40;
        SchemeDriver drv(g);
        SetPartitions(drv, c.parts);
        drv.Bad(c.dut, c.bad);
        ASSERT_TRUE(drv.Build(kSmp).ok());
        const auto up = drv.PowerUp();
        // A short partition is a socket failure, not a failed step, so PowerUp has to succeed in
        // every case.
        ASSERT_TRUE(up.ok()) << up.message();
        const u32 lastLogical = c.parts[0].length ? c.parts[0].start + c.parts[0].length - 1 : 9;
        // A partition of length 0 has no last data block to compare. The block looked up is that
        // of the first partition even when the second one is short.
        if (c.parts[0].length) {
            EXPECT_EQ(drv.Translate(lastLogical)[c.dut], c.lastData);
        }
        if (c.line.empty()) {
            EXPECT_EQ(drv.FailedDuts(), 0);
            continue;
        }
        mpfsmp::ExpectSocketFailed(drv, c.dut, c.line);
    }
}

TEST(SmpPartitionOptions, ErrorsNameTheFirstBadOption) {
    struct Case {
        const char* what;
        std::vector<Partition> parts;
        const char* removed;  // option left out, or null
        bool atPowerUp;
        u32 code;
        std::string message;
    };
    const Case cases[] = {
        {"missing number", kTwo, "SMP Partition Number", false, 553, "Missing parameter: SMP Partition Number"},
        {"missing end", kTwo, "SMP Partition 2 End", false, 553, "Missing parameter: SMP Partition 2 End"},
        {"missing first length", kTwo, "SMP Partition 1 Length", false, 553,
         "Missing parameter: SMP Partition 1 Length"},
        {"end beyond the device", {{0, 1025, 90}}, nullptr, false, 553, "Partition End Address exceeds device size."},
        {"end at the device size", {{0, 1023, 90}, {1000, 1023, 2}}, nullptr, false, 0, ""},
        {"data larger than the partition", {{0, 9, 11}}, nullptr, false, 553, "Partition size too small for data."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver drv(Geometry::Small());
        SetPartitions(drv, c.parts);
        if (c.removed) drv.host().RemoveOption(c.removed);
        schemekit::ExpectOptionOutcome(drv, kSmp, {c.atPowerUp, c.code, c.message});
    }
}

// Two pages per block make End page 2048 block 1024, one past the last block, 1023. Build lets it
// through, and PowerUp raises code 32 from its assertion instead of the 553 of the option errors.
TEST(SmpPartitionOptions, AnEndBlockAtTheDeviceSizePassesInitializeAndStopsTheScan) {
    SchemeDriver drv(Geometry::Small());
    drv.Option("SMP Partition Number", 1).Option("SMP Partition 1 Start", 0);
    drv.Option("SMP Partition 1 End", 1024 * 2).Option("SMP Partition 1 Length", 20);
    const auto built = drv.Build(kSmp);
    ASSERT_TRUE(built.ok()) << built.message();
    EXPECT_TRUE(drv.host().Problems().empty());  // no block past the device was named
    const auto up = drv.PowerUp();
    ASSERT_FALSE(up.ok());
    EXPECT_EQ(up.call.code, 32u);
    EXPECT_EQ(up.message(), "assert failed: endPart<m_dev_blocks");
}

// No partition option is set, so had the scheme tried to read partition 1 first, the message would
// have named a missing parameter instead of the count.
TEST(SmpPartitionOptions, MoreThanTwentyEightPartitionsAreRefusedBeforeAnyIsRead) {
    SchemeDriver drv(Geometry::Small());
    drv.Option("SMP Partition Number", 29);
    const auto built = drv.Build(kSmp);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.call.code, 553u);
    EXPECT_EQ(built.message(), "SMP Partition Number 29 exceeds the 28 partitions supported.");
    EXPECT_TRUE(Deselected(drv).empty());
}

// The end is checked once all three options of a partition have been read: Length of partition 2
// is asked for, Start of partition 3 is not. The empty selection shows that nothing is deselected
// before the whole list has passed, not even the tail of the valid partition 1.
TEST(SmpPartitionOptions, ReadingStopsAtThePartitionWhoseEndIsBeyondTheDevice) {
    SchemeDriver drv(Geometry::Small());
    SetPartitions(drv, {{0, 99, 90}, {100, 2000, 900}, {2001, 2002, 1}});
    ASSERT_FALSE(drv.Build(kSmp).ok());
    const auto& asked = drv.host().OptionsAsked();
    EXPECT_NE(std::find(asked.begin(), asked.end(), "SMP Partition 2 Length"), asked.end());
    EXPECT_EQ(std::find(asked.begin(), asked.end(), "SMP Partition 3 Start"), asked.end());
    EXPECT_TRUE(Deselected(drv).empty());
}

TEST(SmpPartitionMarkTable, SixtyFourCodesByBusWidthAndTheMarkOptions) {
    schemekit::ExpectMarkTables(kSmp,
                                {
                                    {"x8 2 KiB, valid offset 5", 2048, 64, 8, 1, 5, 0, Table(64, {{0, 3}, {5, 3}})},
                                    {"x8 2 KiB, not valid", 2048, 64, 8, 0, 5, 0, Table(64, {{0, 3}})},
                                    {"x8 512, entry 5", 512, 16, 8, 0, 0, 0, Table(64, {{0, 3}, {5, 3}})},
                                    {"x8 2 KiB, masks ignored", 2048, 64, 8, 1, 2, 2, Table(64, {{0, 3}, {2, 3}})},
                                    {"x16 512, masks 1", 256, 8, 16, 1, 3, 1, Table(64, {{0, 3}, {3, 3}, {5, 3}})},
                                    {"x16 2 KiB, masks 2", 1024, 32, 16, 1, 7, 2, Table(64, {{0, 5}, {7, 5}})},
                                    {"x16 2 KiB, no masks", 1024, 32, 16, 1, 7, 0, Table(64, {{0, 1}, {7, 1}})},
                                    // An offset past the table writes nothing, the end code stays.
                                    {"offset beyond the table", 2048, 64, 8, 1, 5000, 0, Table(64, {{0, 3}})},
                                },
                                [](SchemeDriver& drv) { SetPartitions(drv, kTwo); });
}

// The width decides the codes of the table, and one that is neither 8 nor 16 ends Build with an
// error.
TEST(SmpPartitionMarkTable, ABusNeitherEightNorSixteenBitsWideIsRefused) {
    Geometry g = Geometry::Small();
    g.width = 32;
    SchemeDriver drv(g);
    SetPartitions(drv, kTwo);
    const auto built = drv.Build(kSmp);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.call.code, 553u);
    EXPECT_EQ(built.message(), "device data width specified niether 16 nor 8!?");
}

TEST(SmpPartitionLifecycle, ASecondInitializeKeepsTheTableAndTheDestructorFreesEverything) {
    SchemeDriver drv(Geometry::Small());
    SetPartitions(drv, kTwo);
    drv.Option("Special BB Mark Valid", 1).Option("Bad Block Marker Offset", 2);
    drv.Bad(0, {5});
    ASSERT_TRUE(drv.Build(kSmp).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.host().LiveAllocations(), 5u);  // four maps and the table
    const u16* table = drv.scheme()->GetSpecialBBmark();
    // Changed between the two calls on purpose: a table filled again would carry its second mark
    // at entry 7, but it must stay at entry 2.
    drv.Option("Bad Block Marker Offset", 7);
    ASSERT_TRUE(drv.Run("Initialize", [](BadBlockMgr& s) { s.Initialize(); }).ok());
    EXPECT_EQ(drv.scheme()->GetSpecialBBmark(), table);
    EXPECT_EQ(MarkTable(drv), Table(64, {{0, 3}, {2, 3}}));
    EXPECT_EQ(drv.host().LiveAllocations(), 5u);
    // The map from PowerUp outlives the second Initialize: block 5 is bad on this socket, so its
    // data still goes to 6.
    EXPECT_EQ(drv.Translate(5)[0], 6u);

    const auto lines = schemekit::DestroySchemeLines(drv);
    EXPECT_EQ(drv.host().LiveAllocations(), 0u);
    // Needed before lines[0] and lines[1] are read; the derived destructor logs first, then its
    // base.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "BBMgr_SkipMPF: dtor");
    EXPECT_EQ(lines[1], "BBMgr_Skip: dtor");
}

}  // namespace
