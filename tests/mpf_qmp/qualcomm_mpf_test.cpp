// The QMP partition scheme (0x1A): the host's selection, the per-socket maps,
// the partition check, the option errors and the special mark table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "QmpJob.h"
#include "support/SchemeTestKit.h"

namespace {

using mpfqmp::Deselected;
using mpfqmp::Join;
using mpfqmp::kUnused;
using mpfqmp::MarkTable;
using mpfqmp::Partition;
using mpfqmp::Range;
using mpfqmp::SetPartitions;
using mpfqmp::Table;
using schemetest::Geometry;
using schemetest::kNoBlock;
using schemetest::SchemeDriver;

constexpr u32 kQmp = 0x1A;

// Two partitions over the whole chip: [0, 99] with 90 data blocks and
// [100, 1023] with 900.
const std::vector<Partition> kTwo = {{0, 99, 90}, {100, 1023, 900}};

// Each case stops after Build, with no power-up and no bad blocks, so the selection comes from the
// partition options alone. With kTwo, partition 1's data ends at 0 + 90, which drops 90 to 99, and
// partition 2's ends at 100 + 900, which drops 1000 to 1023.
TEST(QualcommMpfSelection, DeselectsEverythingOutsideThePartitionsData) {
    struct Case {
        const char* what;
        std::vector<Partition> parts;
        std::vector<u32> deselected;
    };
    // Sixteen partitions of 60 blocks, 50 of data each, the last ending at 959.
    std::vector<Partition> sixteen;
    std::vector<u32> sixteenOut;
    // Partition i keeps its first 50 blocks and gives up the last ten: i = 1 covers 60 to 119 and
    // loses 110 to 119. The ranges must be joined in ascending order, because Deselected walks the
    // blocks upwards and the vectors are compared element by element.
    for (u32 i = 0; i < 16; ++i) {
        sixteen.push_back({i * 60, i * 60 + 59, 50});
        sixteenOut = Join(sixteenOut, Range(i * 60 + 50, i * 60 + 59));
    }
    // The last partition ends at 15 * 60 + 59 = 959, so the remaining blocks of the 1024 follow as
    // one range.
    sixteenOut = Join(sixteenOut, Range(960, 1023));
    const Case cases[] = {
        {"two partitions", kTwo, Join(Range(90, 99), Range(1000, 1023))},
        {"first partition from block 4", {{4, 99, 90}}, Join(Range(0, 3), Range(94, 1023))},
        {"sixteen partitions, tail after the last", sixteen, sixteenOut},
        {"none used", {}, {}},
        // Partition 2 unused ends the table: partition 3's blocks go as well.
        {"hole at partition 2", {{0, 99, 90}, mpfqmp::kNoPartition, {200, 299, 50}}, Range(90, 1023)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver drv(Geometry::Small());
        SetPartitions(drv, c.parts);
        // The Build in the failure message runs only if the first one failed, as gtest evaluates
        // streamed text on failure alone. A passing case is therefore built once before the
        // updates are counted.
        ASSERT_TRUE(drv.Build(kQmp).ok()) << drv.Build(kQmp).message();
        EXPECT_EQ(Deselected(drv), c.deselected);
        // The count is 16 even for the case without partitions, so it follows the sixteen table
        // entries and not the number in use.
        EXPECT_EQ(drv.host().SectorSelectUpdates(), 16u);
        // The erase list stays whole.
        for (u32 b : c.deselected) EXPECT_TRUE(drv.host().SectorSelected(0, b)) << b;
        EXPECT_TRUE(drv.host().Problems().empty());
    }
}

// A step deselects from the end of one partition's data up to the next Start or the device end.
// Here 0 + 150 lies past 100, and 100 + 925 = 1025 lies past 1024, so those steps drop nothing
// while the other steps still work. In the last case 0xFFFFFF00 + 0x200 wraps to 0x100, yet the
// whole device goes, since all its blocks lie below that Start.
TEST(QualcommMpfSelection, StepsThatWouldCountBackwardsDeselectNothing) {
    struct Case {
        const char* what;
        std::vector<Partition> parts;
        std::vector<u32> deselected;
    };
    const Case cases[] = {
        // Partition 1's data runs past partition 2's Start (they overlap).
        {"data past next start", {{0, 199, 150}, {100, 1023, 900}}, Range(1000, 1023)},
        // Start + Length past the device end (End at the device size, which
        // power-up refuses): no block beyond it is named.
        {"data past device end", {{0, 99, 90}, {100, 1024, 925}}, Range(90, 99)},
        // A Start so large that Start + Length wraps in 32 bits.
        {"wrapping start", {{0xFFFFFF00u, 0xFFFFFFFFu, 0x200}}, Range(0, 1023)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver drv(Geometry::Small());
        SetPartitions(drv, c.parts);
        ASSERT_TRUE(drv.Build(kQmp).ok());
        EXPECT_EQ(Deselected(drv), c.deselected);
        EXPECT_TRUE(drv.host().Problems().empty());
    }
}

TEST(QualcommMpfLayout, DataSkipsTheBadBlocksOfItsPartitionOnEachSocket) {
    SchemeDriver drv(Geometry::Small());
    SetPartitions(drv, kTwo);
    // Only DUT indices 0 and 2 get bad blocks; 1 and 3 serve as the control, where each logical
    // block must map to itself.
    drv.Bad(0, {5, 6, 120}).Bad(2, {99});
    ASSERT_TRUE(drv.Build(kQmp).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    struct Row {
        u32 logical;
        u32 dut0;
        u32 dut2;
    };
    // A block moves up by the number of bad blocks met so far in its own partition: on DUT index
    // 0, block 5 skips 5 and 6 and lands on 7, while 100 starts afresh at partition 2's Start.
    // Reserve blocks have entries too, and these may run past the partition or the device: 99
    // gives 101 and 1023 gives 1024. Those logical blocks are deselected, so the program pass does
    // not use such entries.
    const Row rows[] = {{0, 0, 0},     {4, 4, 4},     {5, 7, 5},     {97, 99, 97}, {98, 100, 98},
                        {99, 101, 100}, {100, 100, 100}, {119, 119, 119}, {120, 121, 120}, {1022, 1023, 1022},
                        {1023, 1024, 1023}};
    for (const Row& r : rows) {
        const auto phys = drv.Translate(r.logical);
        EXPECT_EQ(phys[0], r.dut0) << r.logical;
        EXPECT_EQ(phys[1], r.logical) << r.logical;
        EXPECT_EQ(phys[2], r.dut2) << r.logical;
        EXPECT_EQ(phys[3], r.logical) << r.logical;
    }
    // Both counts stay at the device size, although 34 blocks are deselected and some are bad.
    EXPECT_EQ(drv.scheme()->NumBlocksProgGet(), 1024u);
    EXPECT_EQ(drv.scheme()->NumBlocksReadGet(), 1024u);

    // The program pass walks only the selected blocks and takes their pages
    // from the image 1:1; no logical block lands on a bad block.
    drv.PatternImage();
    const auto pass = drv.Program();
    ASSERT_TRUE(pass.step.ok());
    // The 90 and 900 data blocks of the two partitions, without their reserves.
    EXPECT_EQ(pass.blocks_written[0], 990u);
    EXPECT_EQ(pass.phys[0][5], 7u);
    // Block 90 is the first of partition 1's reserve, so it is deselected and the pass gives it no
    // physical block.
    EXPECT_EQ(pass.phys[0][90], kNoBlock);
    // The last data block of partition 2 moves by one for bad block 120; the two bad blocks of
    // partition 1 do not add to it.
    EXPECT_EQ(pass.phys[0][999], 1000u);
    EXPECT_EQ(pass.phys[1][999], 999u);
    EXPECT_EQ(pass.moved_pages[0] + pass.generated_pages[0], 0u);
    for (u32 L = 0; L < 1024; ++L) {
        for (u32 bad : {5u, 6u, 120u}) EXPECT_NE(pass.phys[0][L], bad) << L;
    }
}

TEST(QualcommMpfLayout, UnusedAndUncoveredBlocksAreNotMapped) {
    SchemeDriver drv(Geometry::Small());
    SetPartitions(drv, {{4, 99, 90}});
    ASSERT_TRUE(drv.Build(kQmp).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    // One block from each end of both uncovered ranges, below Start 4 and above End 99.
    for (u32 b : {0u, 3u, 100u, 1023u}) {
        for (u32 p : drv.Translate(b)) EXPECT_EQ(p, kNoBlock) << b;
    }
    EXPECT_EQ(drv.Translate(4)[3], 4u);
    // Beyond the device nothing is read from the map.
    for (u32 p : drv.Translate(5000)) EXPECT_EQ(p, kNoBlock);

    // Without partitions nothing is deselected and nothing mapped: every
    // block answers itself and no socket gets a page of it.
    SchemeDriver none(Geometry::Small());
    SetPartitions(none, {});
    none.PatternImage();
    ASSERT_TRUE(none.Build(kQmp).ok());
    ASSERT_TRUE(none.PowerUp().ok());
    for (u32 b : {0u, 512u, 1023u}) {
        for (u32 p : none.Translate(b)) EXPECT_EQ(p, b) << b;
    }
    EXPECT_EQ(none.FailedDuts(), 0);
    // All blocks are still selected here, so the pass does walk these eight; each socket must
    // count all their pages as skipped and none as written.
    const auto pass = none.Program(0, 8);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    for (u32 d = 0; d < 4; ++d) {
        EXPECT_EQ(pass.blocks_written[d], 0u) << d;
        EXPECT_EQ(pass.skipped_pages[d], 8 * none.geometry().pages_per_blk) << d;
    }
}

// Both partitions cover 10 to 20. Partition 2 lays its blocks out from its own Start: 10 stays, 12
// skips the bad block to 13, and its last block, 30, ends up one past its End.
TEST(QualcommMpfLayout, LaterPartitionsEntriesStandWhereRangesOverlap) {
    SchemeDriver drv(Geometry::Small());
    SetPartitions(drv, {{0, 20, 10}, {10, 30, 10}});
    drv.Bad(1, {12});
    ASSERT_TRUE(drv.Build(kQmp).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.Translate(10)[1], 10u);
    EXPECT_EQ(drv.Translate(12)[1], 13u);
    EXPECT_EQ(drv.Translate(30)[1], 31u);
}

// A partition's reserve is its size less its Length: 100 - 90 = 10 for the first of kTwo and 924 -
// 900 = 24 for the second. A socket fails only when its bad blocks inside the range exceed that,
// so ten pass and eleven fail, and 200 to 224 make 25 against 24. The log counts partitions from 0
// and sockets downwards: DUT index 0 is SKT 4 and index 3 is SKT 1.
TEST(QualcommMpfPartitionCheck, ASocketShortOfReserveFailsAndTheOthersGoOn) {
    struct Case {
        const char* what;
        std::vector<Partition> parts;
        int dut;
        std::vector<u32> bad;
        std::string line;  // "" = the socket passes
    };
    std::vector<u32> eleven = Range(1, 11);
    const Case cases[] = {
        {"eleven bad in a reserve of ten", kTwo, 0, eleven, "Not enough blocks in partition 0 on SKT 4 \n"},
        {"ten bad in a reserve of ten", kTwo, 0, Range(1, 10), ""},
        {"partition 2 on DUT 3", kTwo, 2, Range(200, 224), "Not enough blocks in partition 1 on SKT 2 \n"},
        // Partition 3 is checked although partition 2's step took it out.
        {"partition after a hole", {{0, 99, 90}, mpfqmp::kNoPartition, {200, 209, 10}}, 3, {205},
         "Not enough blocks in partition 2 on SKT 1 \n"},
        // Bad blocks outside every partition do not count.
        {"outside the partitions", {{4, 99, 90}}, 1, {1, 2, 3, 100, 101, 102, 103, 104, 105, 106, 107, 108}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Geometry g = Geometry::Small();
        // The largest case has 25 bad blocks, so none reaches this figure and the partition check
        // is what decides.
        g.bad_max = 40;
        SchemeDriver drv(g);
        SetPartitions(drv, c.parts);
        drv.Bad(c.dut, c.bad);
        ASSERT_TRUE(drv.Build(kQmp).ok());
        const auto up = drv.PowerUp();
        // A socket short of reserve is dropped from the job, but the power-up step itself still
        // succeeds.
        ASSERT_TRUE(up.ok()) << up.message();
        if (c.line.empty()) {
            EXPECT_EQ(drv.FailedDuts(), 0);
            continue;
        }
        // FailedDuts is a bit mask, so DUT index 2 alone gives 4.
        EXPECT_EQ(drv.FailedDuts(), 1u << c.dut);
        EXPECT_TRUE(drv.LogHas(c.line));
        const auto* f = drv.FirstFailure(static_cast<u32>(c.dut));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->op, 6u);
        EXPECT_EQ(f->dutMask, 1u << c.dut);
        EXPECT_EQ(f->address, 0u);
        EXPECT_EQ(f->value, 1u);
        // The failed socket's map is still built.
        EXPECT_NE(drv.Translate(c.parts[0].start)[c.dut], kNoBlock);
    }
}

// Errors come in two stages. Build raises 553 for a missing option, an End above the device size
// or a Length that does not fit; power-up raises 32 from an assert. The boundary is the End: 1025
// fails in Build, while 1024 passes it and is refused at power-up, since the last block is 1023.
TEST(QualcommMpfOptions, ErrorsNameTheFirstBadOption) {
    struct Case {
        const char* what;
        std::vector<Partition> parts;
        const char* removed;  // option left out, or null
        bool atPowerUp;
        u32 code;
        std::string message;
    };
    const Case cases[] = {
        {"missing end", kTwo, "QMP Partition 3 End", false, 553, "Missing parameter: QMP Partition 3 End"},
        {"missing first start", kTwo, "QMP Partition 1 Start", false, 553, "Missing parameter: QMP Partition 1 Start"},
        {"missing last length", kTwo, "QMP Partition 16 Length", false, 553,
         "Missing parameter: QMP Partition 16 Length"},
        {"end beyond the device", {{0, 1025, 90}}, nullptr, false, 553, "Partition End Address exceeds device size."},
        {"end at the device size", {{0, 1024, 90}}, nullptr, true, 32, "assert failed: endPart<m_dev_blocks"},
        // Data that cannot fit in its partition is selected with no block.
        {"data longer than the partition", {{0, 99, 101}}, nullptr, false, 553, "Partition Length is invalid value."},
        {"end before start", {{0, 99, 90}, {300, 200, 50}}, nullptr, false, 553,
         "Partition Length is invalid value."},
        {"negative start", {{0x80000000u, 10, 5}}, nullptr, true, 32, "assert failed: logBlock>=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver drv(Geometry::Small());
        SetPartitions(drv, c.parts);
        // The removal has to follow SetPartitions, which sets all 48 options and would put the
        // missing one back.
        if (c.removed) drv.host().RemoveOption(c.removed);
        schemekit::ExpectOptionOutcome(drv, kQmp, {c.atPowerUp, c.code, c.message});
    }
}

TEST(QualcommMpfOptions, AnEndBeyondTheDeviceStopsTheReadingThere) {
    SchemeDriver drv(Geometry::Small());
    SetPartitions(drv, {{0, 99, 90}, {100, 2000, 900}});
    ASSERT_FALSE(drv.Build(kQmp).ok());
    const auto& asked = drv.host().OptionsAsked();
    // End 2000 is refused only after the Length of the same partition has been read, so partition
    // 2 is asked for in full and partition 3 not at all.
    EXPECT_NE(std::find(asked.begin(), asked.end(), "QMP Partition 2 Length"), asked.end());
    EXPECT_EQ(std::find(asked.begin(), asked.end(), "QMP Partition 3 Start"), asked.end());
    // Nothing deselected and no maps: the raise came first.
    EXPECT_TRUE(Deselected(drv).empty());
}

TEST(QualcommMpfMarkTable, OneEntryPerSpareByteWithTheOptionsPositions) {
    // Each row gives main words, spare words, bus width, the valid flag, the offset and the masks.
    // On x16 a spare word makes two entries, so 32 words give 64. Entry 0 is set in every row, the
    // offset's entry only with the valid flag, and entry 5 on 512-byte pages. The code is 3 on x8;
    // on x16 the masks pick it: 1 gives 3, 2 gives 5 and 9 gives 1.
    schemekit::ExpectMarkTables(kQmp,
                                {
                                    {"x8 2 KiB, offset 2", 2048, 64, 8, 1, 2, 0, Table(64, {{0, 3}, {2, 3}})},
                                    {"x8 2 KiB, not valid", 2048, 64, 8, 0, 2, 0, Table(64, {{0, 3}})},
                                    {"x8 512, entry 5", 512, 16, 8, 0, 0, 0, Table(16, {{0, 3}, {5, 3}})},
                                    {"x16 512, masks 1", 256, 8, 16, 1, 3, 1, Table(16, {{0, 3}, {3, 3}, {5, 3}})},
                                    {"x16 2 KiB, masks 2", 1024, 32, 16, 1, 7, 2, Table(64, {{0, 5}, {7, 5}})},
                                    {"x16, other masks", 1024, 32, 16, 1, 7, 9, Table(64, {{0, 1}, {7, 1}})},
                                    // An offset on or past the end code is left out.
                                    {"offset at the end", 2048, 64, 8, 1, 63, 0, Table(64, {{0, 3}})},
                                    {"offset far out", 2048, 64, 8, 1, 100000, 0, Table(64, {{0, 3}})},
                                },
                                [](SchemeDriver& drv) { SetPartitions(drv, kTwo); });
}

TEST(QualcommMpfMarkTable, TheMarkOptionsAreOptional) {
    SchemeDriver drv(Geometry::Small());
    SetPartitions(drv, kTwo);
    ASSERT_TRUE(drv.Build(kQmp).ok());
    // Without the three options only entry 0 is marked, as when the offset is not valid. The
    // scheme still asks for each of them, and their absence raises nothing, unlike a missing
    // partition option.
    EXPECT_EQ(MarkTable(drv), Table(4, {{0, 3}}));
    const auto& asked = drv.host().OptionsAsked();
    for (const char* o : {"Special BB Mark Valid", "Bad Block Marker Offset", "Bad Block Mark Masks"}) {
        EXPECT_NE(std::find(asked.begin(), asked.end(), o), asked.end()) << o;
    }
}

TEST(QualcommMpfLifecycle, ASecondInitializeKeepsTableAndMapsAndTheDestructorFreesThem) {
    SchemeDriver drv(Geometry::Small());
    SetPartitions(drv, kTwo);
    drv.Bad(0, {5});
    ASSERT_TRUE(drv.Build(kQmp).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.host().LiveAllocations(), 5u);  // four maps and the table
    // Kept to compare addresses: a table freed and allocated again could leave the allocation
    // count at five.
    const u16* table = drv.scheme()->GetSpecialBBmark();
    ASSERT_TRUE(drv.Run("Initialize", [](BadBlockMgr& s) { s.Initialize(); }).ok());
    EXPECT_EQ(drv.scheme()->GetSpecialBBmark(), table);
    EXPECT_EQ(drv.host().LiveAllocations(), 5u);
    // No second power-up runs, so this entry must have survived Initialize: block 5 is bad on DUT
    // index 0 and still maps to 6.
    EXPECT_EQ(drv.Translate(5)[0], 6u);

    const auto lines = schemekit::DestroySchemeLines(drv);
    EXPECT_EQ(drv.host().LiveAllocations(), 0u);
    // C++ runs destructors from the derived class to its bases, which fixes the order of these
    // lines; further lines may follow them.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "BBMgr_QualcommMPF: dtor");
    EXPECT_EQ(lines[1], "BBMgr_Qualcomm: dtor");
    EXPECT_EQ(lines[2], "BBMgr_Skip: dtor");
}

}  // namespace
