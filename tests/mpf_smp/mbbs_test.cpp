// The multi-bad-block-scheme partitions (0xF3): three groups with their own
// bad-block rule, the host's selection, the socket failures, the option
// errors and the special mark table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SmpJob.h"
#include "support/SchemeTestKit.h"

namespace {

using mpfsmp::Deselected;
using mpfsmp::Join;
using mpfsmp::MarkTable;
using mpfsmp::Range;
using mpfsmp::Table;
using schemetest::Geometry;
using schemetest::kNoBlock;
using schemetest::SchemeDriver;

// Runs scheme 0xF3 through a simulated driver and checks what the host and the sockets see. A test
// writes partitions as options, plants bad blocks by DUT index, then calls Build, which reads the
// options and makes the selection, and PowerUp, which checks the sockets against their bad blocks.
// Translate and Program follow, because the in-place and paired rules do not show in the
// translation and need the count of withheld pages. Option errors surface at Build, except a
// partition that runs off the device, which stops PowerUp. A socket short of good blocks is no
// error of the step: PowerUp succeeds and that socket alone is marked failed.
constexpr u32 kMbbs = 0xF3;

// In blocks, as the options give them.
struct Part {
    u32 start;
    // Blocks of data. {12, 8, 10} selects 12 .. 19 and leaves 20 and 21 as the tail.
    u32 length;
    // Blocks taken on the device, tail included, so the last one is start + size - 1: 21 for {12,
    // 8, 10}. A size below length is refused at Build.
    u32 size;
};
// Holds a place in a list: SetParts writes no option for it, so the partitions after it keep their
// numbers.
constexpr Part kUndefined{kNoBlock, 0, 0};

// The position in the list is the partition's number in the option name, counted from 0, and the
// values go out in blocks without conversion. Here the scheme finds its partitions by the options
// that exist; no count is written, which is why a hole can be tested at all.
void SetParts(SchemeDriver& drv, const std::vector<Part>& parts) {
    for (std::size_t n = 0; n < parts.size(); ++n) {
        if (parts[n].start == kNoBlock) continue;
        const std::string base = "ALG_MBBS: Partition " + std::to_string(n) + " ";
        drv.Option(base + "Start", parts[n].start).Option(base + "Length", parts[n].length);
        drv.Option(base + "Size", parts[n].size);
    }
}

// 0 .. 3, 4 .. 11, 12 .. 21 (8 of data), 22 .. 31 (5 of data).
const std::vector<Part> kFour = {{0, 4, 4}, {4, 8, 8}, {12, 8, 10}, {22, 5, 10}};

// One bad block per group, each on a different socket, so a rule that leaked to a neighbour would
// show in that neighbour's column. With no boundary options set, partition 0 follows the first
// rule, partition 1 the second and partitions 2 and 3 the third.
TEST(MbbsLayout, EachGroupKeepsItsOwnRulePerSocket) {
    SchemeDriver drv(Geometry::Small());
    SetParts(drv, kFour);
    drv.Bad(1, {1}).Bad(0, {7}).Bad(3, {13}).PatternImage();
    ASSERT_TRUE(drv.Build(kMbbs).ok());
    // Partitions 0 and 1 have no tail. Partition 2 gives up 20 and 21; partition 3 holds data in
    // 22 .. 26, so its tail 27 .. 31 runs on into the rest of the device.
    EXPECT_EQ(Deselected(drv), Join(Range(20, 21), Range(27, 1023)));
    EXPECT_EQ(drv.host().SectorSelectUpdates(), 18u);
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    // One logical block and its expected physical block by DUT index, so the column for "DUT 4" is
    // dut[3]. There block 13 is bad: 13 moves to 14 and 19 to 20. Logical 21 would need 22, which
    // belongs to partition 3, and so keeps its own number.
    struct Row {
        u32 logical;
        u32 dut[4];
    };
    // A block not programmed on a socket translates to its own block of the
    // chip there (the pass below shows its page withheld): all ones would make
    // the engine fail the socket.
    const Row rows[] = {
        // Group 1: in place, block 1 not programmed on DUT 2.
        {0, {0, 0, 0, 0}},
        {1, {1, 1, 1, 1}},
        {3, {3, 3, 3, 3}},
        // Group 2: pair (6, 7) not programmed on DUT 1.
        {5, {5, 5, 5, 5}},
        {6, {6, 6, 6, 6}},
        {7, {7, 7, 7, 7}},
        {8, {8, 8, 8, 8}},
        {11, {11, 11, 11, 11}},
        // Group 3: skipped inside the partition, never past its End.
        {12, {12, 12, 12, 12}},
        {13, {13, 13, 13, 14}},
        {19, {19, 19, 19, 20}},
        {21, {21, 21, 21, 21}},  // past End on DUT 4: deselected tail
        {22, {22, 22, 22, 22}},
        {32, {32, 32, 32, 32}},  // outside the data: deselected
        {1024, {kNoBlock, kNoBlock, kNoBlock, kNoBlock}},
    };
    for (const Row& r : rows) {
        const auto phys = drv.Translate(r.logical);
        for (u32 d = 0; d < 4; ++d) EXPECT_EQ(phys[d], r.dut[d]) << r.logical << " DUT index " << d;
    }
    EXPECT_TRUE(drv.scheme()->BBMDisturbBlankCheck());
    // The count covers the whole device although only 25 blocks are selected; leaving blocks out
    // is the work of the selection, not of this number.
    EXPECT_EQ(drv.scheme()->NumBlocksProgGet(), 1024u);

    // A page is withheld only from the sockets that do not program the block.
    const auto pass = drv.Program(0, 32);
    // The counts below mean nothing after a failed step, so the test stops here in that case.
    ASSERT_TRUE(pass.step.ok());
    const u32 ppb = drv.geometry().pages_per_blk;
    // Only the bad block itself is withheld in group 1, while the one bad block 7 in group 2 costs
    // its partner 6 as well.
    EXPECT_EQ(pass.skipped_pages[1], ppb);      // block 1
    EXPECT_EQ(pass.skipped_pages[0], 2 * ppb);  // blocks 6, 7
    EXPECT_EQ(pass.skipped_pages[2], 0u);
    EXPECT_EQ(pass.image_pages[2], 25u * ppb);  // 32 blocks less 20, 21, 27 .. 31
    // One block fewer than the socket without bad blocks, since block 1 is withheld and not moved
    // elsewhere.
    EXPECT_EQ(pass.image_pages[1], 24u * ppb);
}

// Same partitions as the default layout, but each boundary option names the last partition of its
// group, so partition 1 changes from paired to in place and partition 2 from skipping to paired.
TEST(MbbsLayout, TheBoundaryOptionsMoveTheGroups) {
    // Partitions 0 and 1 in group 1, 2 in group 2, 3 in group 3.
    SchemeDriver drv(Geometry::Small());
    SetParts(drv, kFour);
    drv.Option("ALG_MBBS: BBS 0 partition", 1).Option("ALG_MBBS: BBS 1 partition", 2);
    drv.Bad(0, {7, 13, 25}).PatternImage();
    ASSERT_TRUE(drv.Build(kMbbs).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    // Only partition 3 still moves data: its block 25 is bad, so 25 goes to 26 and 26 to 27.
    // Blocks 7, 12 and 13 translate to themselves whether programmed or not, which is why the
    // program pass is needed as well.
    const std::pair<u32, u32> rows[] = {{6, 6}, {7, 7}, {8, 8}, {12, 12}, {13, 13},
                                        {14, 14}, {24, 24}, {25, 26}, {26, 27}};
    for (const auto& r : rows) EXPECT_EQ(drv.Translate(r.first)[0], r.second) << r.first;
    // Block 7 in place and the pair (12, 13) are withheld from DUT 1.
    const auto pass = drv.Program(0, 32);
    ASSERT_TRUE(pass.step.ok());
    // Blocks 7, 12 and 13. Under the default boundaries the count would be two, the pair (6, 7),
    // with 13 moved instead of withheld. Block 25 adds nothing because its data moves on.
    EXPECT_EQ(pass.skipped_pages[0], 3 * drv.geometry().pages_per_blk);
    EXPECT_EQ(pass.skipped_pages[1], 0u);
}

// The three groups fail on different conditions: the first needs one good block, the second one
// pair with both blocks good, the third at least as many good blocks as it has data.
TEST(MbbsCheck, ASocketThatCannotHoldAPartitionFails) {
    struct Case {
        const char* what;
        std::vector<Part> parts;
        int dut;
        std::vector<u32> bad;
        std::string line;  // "" = the socket passes
    };
    // Group 2 of kFour has the pairs (4, 5), (6, 7), (8, 9) and (10, 11); bad blocks 4, 7, 9 and
    // 10 hit all four, and without 10 the last pair survives. Partition 2 has a tail of two and
    // partition 3 a tail of five, so three and six bad blocks are one too many. The log counts
    // sockets the other way round from the index: SKT is 4 - dut.
    const Case cases[] = {
        {"group 1 without a good block", {{1, 3, 3}, {4, 8, 8}}, 0, {1, 2, 3},
         "Not enough blocks in partition 0 on SKT 4 \n"},
        {"group 2 without a good pair", kFour, 2, {4, 7, 9, 10}, "Not enough blocks in partition 1 on SKT 2 \n"},
        {"group 2 with one good pair", kFour, 2, {4, 7, 9}, ""},
        {"group 3 short of tail", kFour, 3, {13, 14, 15}, "Not enough blocks in partition 2 on SKT 1 \n"},
        {"group 3 bad blocks as many as the tail", kFour, 3, {13, 14}, ""},
        {"a later group 3 partition", kFour, 1, Range(22, 27), "Not enough blocks in partition 3 on SKT 3 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver drv(Geometry::Small());
        SetParts(drv, c.parts);
        drv.Bad(c.dut, c.bad);
        ASSERT_TRUE(drv.Build(kMbbs).ok());
        const auto up = drv.PowerUp();
        // PowerUp must succeed even in the failing cases: the shortage drops one socket and the
        // job goes on with the others.
        ASSERT_TRUE(up.ok()) << up.message();
        if (c.line.empty()) {
            EXPECT_EQ(drv.FailedDuts(), 0);
            continue;
        }
        mpfsmp::ExpectSocketFailed(drv, c.dut, c.line);
    }
}

TEST(MbbsSelection, GapsRunFromTheDataEndBeforeThem) {
    struct Case {
        const char* what;
        std::vector<Part> parts;
        std::vector<u32> deselected;
    };
    // In the first case partition 1 ends at 19 but holds data only to 14, so the gap starts at 15.
    // With no partition defined nothing is deselected, in contrast to scheme 0x42, where a
    // partition number of zero deselects the whole device.
    const Case cases[] = {
        {"size equal to length", {{0, 10, 10}, {10, 5, 10}}, Range(15, 1023)},
        {"first partition from block 4", {{4, 2, 4}}, Join(Range(0, 3), Range(6, 1023))},
        // An undefined partition between two defined ones takes nothing of
        // the later one, and no gap runs below block 0.
        {"hole at partition 1", {{0, 4, 10}, kUndefined, {100, 10, 20}}, Join(Range(4, 99), Range(110, 1023))},
        {"hole at partition 0", {kUndefined, {50, 10, 20}}, Join(Range(0, 49), Range(60, 1023))},
        {"no partition", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver drv(Geometry::Small());
        SetParts(drv, c.parts);
        ASSERT_TRUE(drv.Build(kMbbs).ok());
        EXPECT_EQ(Deselected(drv), c.deselected);
        EXPECT_TRUE(drv.host().Problems().empty());
    }
    // All sixteen defined: partition 15's own step takes the rest of the device.
    std::vector<Part> sixteen;
    std::vector<u32> out;
    // Partition n covers 20n .. 20n + 19 with a tail of four; the last one holds data in 300 ..
    // 315 and ends at 319. All option numbers 0 .. 15 are in use, so no undefined partition is
    // left to close the list.
    for (u32 n = 0; n < 16; ++n) {
        sixteen.push_back({n * 20, 16, 20});
        out = Join(out, Range(n * 20 + 16, n * 20 + 19));
    }
    SchemeDriver drv(Geometry::Small());
    SetParts(drv, sixteen);
    ASSERT_TRUE(drv.Build(kMbbs).ok());
    EXPECT_EQ(Deselected(drv), Join(out, Range(320, 1023)));
}

TEST(MbbsOptions, BadOptionsAreRefused) {
    struct Case {
        const char* what;
        std::vector<Part> parts;
        u32 bbs0, bbs1;  // kNoBlock: option absent
        bool atPowerUp;
        u32 code;
        std::string message;
    };
    const Case cases[] = {
        {"data larger than the partition", {{0, 11, 10}}, kNoBlock, kNoBlock, false, 553,
         "Partition size too small for data."},
        {"partitions 1 and 2 overlap", {{0, 4, 4}, {4, 4, 4}, {7, 4, 4}}, kNoBlock, kNoBlock, false, 553,
         "Partition overlap."},
        {"partitions 0 and 1 overlap", {{0, 4, 8}, {4, 4, 4}}, kNoBlock, kNoBlock, false, 0, ""},
        {"boundaries out of order", kFour, 2, 1, false, 553, "BBS Partition index error."},
        {"boundary beyond partition 15", kFour, 1, 16, false, 553, "BBS Partition index error."},
        {"odd size in group 2", {{0, 4, 4}, {4, 7, 7}}, kNoBlock, kNoBlock, false, 553,
         "BBS 2 must be aligned to 2."},
        {"group 3 past the device", {{0, 4, 4}, {4, 4, 4}, {1000, 10, 30}}, kNoBlock, kNoBlock, true, 32,
         "assert failed: endPart<m_dev_blocks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver drv(Geometry::Small());
        SetParts(drv, c.parts);
        if (c.bbs0 != kNoBlock) drv.Option("ALG_MBBS: BBS 0 partition", c.bbs0);
        if (c.bbs1 != kNoBlock) drv.Option("ALG_MBBS: BBS 1 partition", c.bbs1);
        schemekit::ExpectOptionOutcome(drv, kMbbs, {c.atPowerUp, c.code, c.message});
    }
}

TEST(MbbsMarkTable, OneCodePerSpareByteFromTheMarkOptions) {
    schemekit::ExpectMarkTables(kMbbs,
                                {
                                    {"x8 2 KiB", 2048, 64, 8, 0, 0, 0, Table(64, {{0, 3}})},
                                    {"x8 2 KiB, offset 2", 2048, 64, 8, 1, 2, 0, Table(64, {{0, 3}, {2, 3}})},
                                    {"x8 512", 512, 16, 8, 0, 0, 0, Table(16, {{0, 3}, {5, 3}})},
                                    {"x16 2 KiB, masks 1", 1024, 32, 16, 1, 6, 1, Table(64, {{0, 3}, {6, 3}})},
                                },
                                [](SchemeDriver& drv) { SetParts(drv, kFour); });

    Geometry g = Geometry::Small();
    g.width = 32;
    SchemeDriver drv(g);
    SetParts(drv, kFour);
    const auto built = drv.Build(kMbbs);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.call.code, 553u);
    EXPECT_EQ(built.message(), "device data width specified niether 16 nor 8!?");
}

TEST(MbbsLifecycle, ASecondInitializeKeepsItsMemoryAndTheDestructorFreesIt) {
    SchemeDriver drv(Geometry::Small());
    SetParts(drv, kFour);
    ASSERT_TRUE(drv.Build(kMbbs).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.host().LiveAllocations(), 9u);  // four maps, four bad maps, the table
    const u16* table = drv.scheme()->GetSpecialBBmark();
    // Initialize is called directly on the live scheme. An unchanged pointer and count show that
    // it neither allocates a second table nor drops the maps made at power-up.
    ASSERT_TRUE(drv.Run("Initialize", [](BadBlockMgr& s) { s.Initialize(); }).ok());
    EXPECT_EQ(drv.scheme()->GetSpecialBBmark(), table);
    EXPECT_EQ(drv.host().LiveAllocations(), 9u);

    const auto lines = schemekit::DestroySchemeLines(drv);
    EXPECT_EQ(drv.host().LiveAllocations(), 0u);
    // Guards the indexing below. Destructors run from the derived class to its bases, so the order
    // of the lines follows the class chain.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "BBMgr_MBBS_MPF: dtor");
    EXPECT_EQ(lines[1], "BBMgr_Qualcomm: dtor");
    EXPECT_EQ(lines[2], "BBMgr_Skip: dtor");
}

}  // namespace
