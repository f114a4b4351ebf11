// QMP version 2.1 partitions with a data offset (0x73) and the Pelquist V610
// variant (0xB6): selection, maps, partition and block-7 checks, option
// errors, mark table and lifecycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "QmpJob.h"
#include "support/SchemeTestKit.h"

namespace {

using mpfqmp::Deselected;
using mpfqmp::Join;
using mpfqmp::MarkTable;
using mpfqmp::Partition;
using mpfqmp::Range;
using mpfqmp::Table;
using schemetest::Geometry;
using schemetest::kNoBlock;
using schemetest::SchemeDriver;

constexpr u32 kV21 = 0x73;
constexpr u32 kPq = 0xB6;
// Words of one block with the spare area counted in. Passed as the data offset, it moves the data
// by exactly one image block; an offset such as 1000, which is no whole number of blocks, is
// refused in ErrorsInReadingOrder.
constexpr u32 kBlockWords = (2048 + 64) * 64;  // 135,168

// The options of n partitions numbered from 0 and the data offset in bus words.
void SetV21(SchemeDriver& drv, const std::vector<Partition>& parts, u32 offsetWords, u32 n = 0) {
    // An n of 0 means one set of options per listed partition. With an empty list the count
    // written stays 0, which is how the "zero partitions" case gets its error.
    if (n == 0) n = static_cast<u32>(parts.size());
    drv.Option("QMP Max Partitions", n).Option("QMP Data Offset", offsetWords);
    for (u32 i = 0; i < n; ++i) {
        // Numbers past the end of the list get the unused partition, so a larger n still leaves no
        // option missing: three parts with n = 4 make partition 3 unused.
        const Partition p = i < parts.size() ? parts[i] : mpfqmp::kNoPartition;
        const std::string base = "QMP Partition " + std::to_string(i) + " ";
        drv.Option(base + "Start", p.start).Option(base + "End", p.end).Option(base + "Length", p.length);
    }
}

// End is inclusive. Partition 0 has 100 blocks for 90 of data, a reserve of 10; partition 1 has
// 924 blocks for 900, a reserve of 24. The bad blocks in the tests below are counted against these
// reserves.
const std::vector<Partition> kTwo = {{0, 99, 90}, {100, 1023, 900}};

// Turns the blocks expected to stay selected into the list Deselected() is compared with. The
// result is in ascending order, and the comparison depends on that order.
std::vector<u32> Complement(const std::vector<u32>& selected, u32 blocks) {
    std::vector<u32> out;
    for (u32 b = 0; b < blocks; ++b) {
        if (std::find(selected.begin(), selected.end(), b) == selected.end()) out.push_back(b);
    }
    return out;
}

// With an offset of one block, partition data starts one image block after Start but is still
// placed from Start on: image blocks 1 to 90 go to good blocks from 0, and 101 to 1000 to good
// blocks from 100. Both schemes must give the same map here.
TEST(QmpV21Layout, DataAfterTheOffsetLandsOnTheGoodBlocksFromStart) {
    for (u32 id : {kV21, kPq}) {
        SCOPED_TRACE(id);
        SchemeDriver drv;
        SetV21(drv, kTwo, kBlockWords);
        drv.Bad(0, {105}).Bad(1, {150, 151});
        const auto built = drv.Build(id);
        ASSERT_TRUE(built.ok()) << built.message();
        EXPECT_EQ(Deselected(drv), Complement(Join(Range(1, 90), Range(101, 1000)), 1024));
        // One selection update is expected although two partitions are set, unlike the variants in
        // variants_test.cpp, where the schemes that push updates push 16.
        EXPECT_EQ(drv.host().SectorSelectUpdates(), 1u);
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), 0);
        // DUT index 3 has no bad block, so it shows the bare shift: image block L lands on L - 1
        // at both ends of both partitions.
        EXPECT_EQ(drv.Translate(1)[3], 0u);
        EXPECT_EQ(drv.Translate(90)[3], 89u);
        EXPECT_EQ(drv.Translate(101)[3], 100u);
        EXPECT_EQ(drv.Translate(1000)[3], 999u);
        // Image block 106 is the sixth data block of partition 1: 105 is bad on DUT index 0.
        EXPECT_EQ(drv.Translate(105)[0], 104u);
        EXPECT_EQ(drv.Translate(106)[0], 106u);
        // Image block 151 belongs on 150, but 150 and 151 are bad on DUT index 1, so it moves to
        // 152. The shift of two lasts to the end of the partition: 1000 goes to 999 + 2 = 1001,
        // while the single bad block of DUT index 0 gives 999 + 1 = 1000.
        EXPECT_EQ(drv.Translate(151)[1], 152u);
        EXPECT_EQ(drv.Translate(1000)[1], 1001u);
        EXPECT_EQ(drv.Translate(1000)[0], 1000u);
    }
    // Partition 0's first logical block maps below block 0 (never selected):
    // without a physical block it answers itself.
    SchemeDriver drv;
    SetV21(drv, kTwo, kBlockWords);
    ASSERT_TRUE(drv.Build(kV21).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.Translate(0)[0], 0u);
    // Block 100 lies between the selected ranges 1 to 90 and 101 to 1000, so it is deselected. Its
    // answer is still one block before partition 1's start, 100 - 1 = 99, although 99 belongs to
    // partition 0.
    EXPECT_EQ(drv.Translate(100)[0], 99u);
}

TEST(QmpV21Layout, WithoutOffsetAndWithUnusedPartitions) {
    SchemeDriver drv(Geometry::Small());
    // Partition 1 is unused between two used ones and partition 3 is unused at the end, so neither
    // may stop the walk or select blocks. Partition 2 fills its ten blocks completely: a Length
    // equal to the partition's size is accepted when there is no offset.
    SetV21(drv, {{10, 19, 5}, mpfqmp::kNoPartition, {40, 49, 10}}, 0, 4);
    drv.Bad(2, {12});
    ASSERT_TRUE(drv.Build(kV21).ok());
    EXPECT_EQ(Deselected(drv), Complement(Join(Range(10, 14), Range(40, 49)), 1024));
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.Translate(12)[2], 13u);
    EXPECT_EQ(drv.Translate(12)[0], 12u);
    // Outside every partition: no physical block, so the block answers itself.
    for (u32 p : drv.Translate(20)) EXPECT_EQ(p, 20u);
    EXPECT_EQ(drv.FailedDuts(), 0);
}

// A socket passes while the good blocks of a partition still cover its Length. Eleven bad blocks
// in partition 0 of kTwo leave 89 for 90 and fail; ten leave exactly 90 and pass. The number in
// the messages runs against the index: DUT index 1 is DUT3, index 3 is DUT1.
TEST(QmpV21Checks, PartitionAndBlock7Failures) {
    struct Case {
        const char* what;
        u32 id;
        std::vector<Partition> parts;
        int dut;
        std::vector<u32> bad;
        std::vector<std::string> lines;  // in order; empty = the socket passes
    };
    // Partition 1 has 90 blocks for 80 of data, so the bad blocks 20 to 30 leave 79 and fail it.
    // The two partitions after partition 0 are also why a bad block 7 is reported twice.
    const std::vector<Partition> three = {{0, 9, 8}, {10, 99, 80}, {100, 1023, 900}};
    const Case cases[] = {
        {"v2.1 short of reserve", kV21, kTwo, 1, Range(1, 11), {"Not enough blocks in partition 0 on DUT3 \n"}},
        {"v2.1 reserve just enough", kV21, kTwo, 1, Range(1, 10), {}},
        {"pq block 7 once per later partition", kPq, three, 2, {7}, {"Block#7 is bad on DUT2 \n",
                                                                       "Block#7 is bad on DUT2 \n"}},
        {"pq block 7 with partition 0 alone", kPq, {{0, 9, 8}}, 2, {7}, {}},
        // No check for partition 0: three bad blocks in a reserve of two.
        {"pq partition 0 unchecked", kPq, three, 0, {1, 2, 3}, {}},
        {"pq partition 1 short", kPq, three, 3, Range(20, 30), {"Not enough blocks in partition 1 on DUT1 \n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver drv(Geometry::Small());
        SetV21(drv, c.parts, 0);
        drv.Bad(c.dut, c.bad);
        ASSERT_TRUE(drv.Build(c.id).ok());
        // A socket that fails the check does not make the power-up step itself fail; the result
        // has to be read from the failed mask and the event log.
        ASSERT_TRUE(drv.PowerUp().ok());
        if (c.lines.empty()) {
            EXPECT_EQ(drv.FailedDuts(), 0);
            continue;
        }
        EXPECT_EQ(drv.FailedDuts(), 1u << c.dut);
        std::vector<std::string> got;
        // Only the two kinds of check lines are kept, so other log output cannot disturb the
        // comparison, while repeats and order still count.
        for (const auto& l : drv.EventLog()) {
            if (l.rfind("Block#7", 0) == 0 || l.rfind("Not enough", 0) == 0) got.push_back(l);
        }
        EXPECT_EQ(got, c.lines);
        const auto* f = drv.FirstFailure(static_cast<u32>(c.dut));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->op, 6u);
        EXPECT_EQ(f->value, 1u);
    }
}

// Partition 0 has no reserve here: eight data blocks in eight blocks, one of them bad on DUT index
// 0. No socket may fail, since this scheme does not check partition 0, and the data after block 3
// must not move up.
TEST(QmpV21Layout, PelquistPartition0IsOneToOneWithBadBlocksLeftOut) {
    SchemeDriver drv(Geometry::Small());
    SetV21(drv, {{0, 7, 8}}, 0);
    drv.Bad(0, {3}).PatternImage();
    ASSERT_TRUE(drv.Build(kPq).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    // Block 3 is unmapped on DUT 1: it answers itself there and gets no
    // page, while every other socket programs it.
    const auto pass = drv.Program(0, 8);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    for (u32 L = 0; L < 8; ++L) {
        // The translation cannot show the withheld block, because block 3 answers 3 on DUT index 0
        // as well. The page and block counts below have to prove it.
        for (u32 d = 0; d < 4; ++d) EXPECT_EQ(pass.phys[d][L], L) << d << " " << L;
    }
    const u32 ppb = drv.geometry().pages_per_blk;
    // Comparing two sockets cancels the pages skipped on both, leaving exactly one block of pages
    // that DUT index 0 skips and DUT index 1 gets from the image.
    EXPECT_EQ(pass.skipped_pages[0] - pass.skipped_pages[1], ppb);
    EXPECT_EQ(pass.image_pages[1] - pass.image_pages[0], ppb);
    EXPECT_EQ(pass.blocks_written[0], 7u);
    EXPECT_EQ(pass.blocks_written[1], 8u);
}

TEST(QmpV21Options, ErrorsInReadingOrder) {
    struct Case {
        const char* what;
        u32 id;
        std::vector<Partition> parts;
        u32 offset;
        const char* removed;
        u32 count;  // "QMP Max Partitions", 0 = the number of partitions given
        bool atPowerUp;
        u32 code;
        std::string message;
    };
    // End 1025 is refused with 553 while building, but 1024 gets through and only trips the assert
    // at power-up, so the last usable End is 1023. A full partition is accepted without an offset,
    // as 40 to 49 with Length 10 above, yet refused here with an offset of one block.
    const Case cases[] = {
        {"no partitions", kV21, kTwo, 0, "QMP Max Partitions", 0, false, 553, "Missing parameter: QMP Max Partitions"},
        {"zero partitions", kV21, {}, 0, nullptr, 0, false, 553, "Image Error: Number of Partitions set to 0."},
        {"no offset", kV21, kTwo, 0, "QMP Data Offset", 0, false, 553, "Missing parameter: QMP Data Offset"},
        {"offset not a block", kV21, kTwo, 1000, nullptr, 0, false, 553,
         "This algorithm only supports data beginning at a block offset."},
        {"partition 0 start", kPq, kTwo, 0, "QMP Partition 0 Start", 0, false, 553,
         "Missing parameter: QMP Partition 0 Start"},
        {"partition 1 length", kV21, kTwo, 0, "QMP Partition 1 Length", 0, false, 553,
         "Missing parameter: QMP Partition 1 Length"},
        {"end beyond the device", kV21, {{0, 1025, 90}}, 0, nullptr, 0, false, 553,
         "Partition End Address exceeds device size."},
        // Data that cannot fit between Start and End, with the offset.
        {"length past end", kV21, {{0, 99, 100}}, kBlockWords, nullptr, 0, false, 553,
         "Partition Length is invalid value."},
        {"pq length past end", kPq, {{0, 7, 9}}, 0, nullptr, 0, false, 553, "Partition Length is invalid value."},
        {"more partitions than blocks", kV21, kTwo, 0, nullptr, 5000, false, 553,
         "Image Error: Number of Partitions exceeds the device's blocks."},
        {"end at the device size", kV21, {{1000, 1024, 10}}, 0, nullptr, 0, true, 32,
         "assert failed: endPart<m_dev_blocks"},
        {"pq partition 0 end at the device size", kPq, {{1000, 1024, 10}}, 0, nullptr, 0, true, 32,
         "assert failed: endPart<m_dev_blocks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver drv;
        SetV21(drv, c.parts, c.offset);
        // This replaces the count but adds no partition options. With 5000, the count has to be
        // refused before partition 2 is read, or the message would be about its missing Start.
        if (c.count) drv.Option("QMP Max Partitions", c.count);
        if (c.removed) drv.host().RemoveOption(c.removed);
        const auto built = drv.Build(c.id);
        if (c.atPowerUp) {
            // The build must succeed first, otherwise an error raised too early would pass for the
            // one expected at power-up.
            ASSERT_TRUE(built.ok()) << built.message();
        }
        const auto failed = c.atPowerUp ? drv.PowerUp() : built;
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.call.code, c.code);
        EXPECT_EQ(failed.message(), c.message);
    }
}

TEST(QmpV21MarkTable, DefaultAndOptionPositions) {
    struct Case {
        const char* what;
        u32 id;
        u32 main_words, spare_words;
        u8 width;
        int position;  // -1 = option absent
        std::vector<u16> table;
    };
    // Position 6 on a 16-bit bus becomes entry 3 for 0x73 but stays 6 for 0xB6. With 512-word
    // pages entry 5 is always marked, and a position only adds to it. Position 63 falls on the
    // table's closing entry and 1 << 30 lies beyond the table; both leave the default.
    const Case cases[] = {
        {"x8 2 KiB position 2", kV21, 2048, 64, 8, 2, Table(64, {{0, 3}, {2, 3}})},
        {"x8 2 KiB default", kV21, 2048, 64, 8, -1, Table(64, {{0, 3}})},
        {"x8 512 default", kV21, 512, 16, 8, -1, Table(64, {{5, 3}})},
        {"x8 512 position 0 keeps 5", kPq, 512, 16, 8, 0, Table(64, {{0, 3}, {5, 3}})},
        {"x16 position 6 halved", kV21, 1024, 32, 16, 6, Table(64, {{0, 1}, {3, 1}})},
        {"x16 position 6 itself", kPq, 1024, 32, 16, 6, Table(64, {{0, 1}, {6, 1}})},
        {"position on the end code", kV21, 2048, 64, 8, 63, Table(64, {{0, 3}})},
        {"position far out", kPq, 2048, 64, 8, 1 << 30, Table(64, {{0, 3}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Geometry g;
        g.pages_per_blk = 2;
        g.main_words = c.main_words;
        g.spare_words = c.spare_words;
        g.width = c.width;
        SchemeDriver drv(g);
        SetV21(drv, kTwo, 0);
        // An absent option differs from position 0: with 512-word pages the first marks entry 5
        // alone, the second entries 0 and 5.
        if (c.position >= 0) drv.Option("BB Mark position", static_cast<u32>(c.position));
        ASSERT_TRUE(drv.Build(c.id).ok());
        EXPECT_TRUE(drv.scheme()->HasSpecialBBmark());
        EXPECT_EQ(MarkTable(drv), c.table);
    }
}

TEST(QmpV21MarkTable, ABusNeitherEightNorSixteenBitsWideIsRefused) {
    for (u32 id : {kV21, kPq}) {
        SCOPED_TRACE(id);
        Geometry g = Geometry::Small();
        g.width = 32;
        SchemeDriver drv(g);
        SetV21(drv, kTwo, 0);
        const auto built = drv.Build(id);
        ASSERT_FALSE(built.ok());
        EXPECT_EQ(built.call.code, 553u);
        EXPECT_EQ(built.message(), "device data width specified niether 16 nor 8!?");
        // A refused build may leave no scheme at all, so the pointer is tested before the table is
        // asked for.
        EXPECT_EQ(drv.scheme() ? drv.scheme()->GetSpecialBBmark() : nullptr, nullptr);
    }
}

TEST(QmpV21Lifecycle, DestructorLinesAndHostMemory) {
    const std::pair<u32, const char*> rows[] = {{kV21, "BBMgr_QualcommMPF_21: dtor"},
                                                {kPq, "BBMgr_PQ_V610_04: dtor"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.second);
        SchemeDriver drv(Geometry::Small());
        SetV21(drv, kTwo, 0);
        ASSERT_TRUE(drv.Build(r.first).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        // A second Initialize keeps the maps and the table.
        const u16* table = drv.scheme()->GetSpecialBBmark();
        // A repeated Initialize must neither allocate again nor replace the table: the same
        // pointer and five live allocations show both.
        ASSERT_TRUE(drv.Run("Initialize", [](BadBlockMgr& s) { s.Initialize(); }).ok());
        EXPECT_EQ(drv.scheme()->GetSpecialBBmark(), table);
        EXPECT_EQ(drv.host().LiveAllocations(), 5u);
        const auto lines = schemekit::DestroySchemeLines(drv);
        EXPECT_EQ(drv.host().LiveAllocations(), 0u);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], r.second);
        EXPECT_EQ(lines[1], "BBMgr_Qualcomm: dtor");
    }
    // An Initialize that raised leaves nothing behind either.
    SchemeDriver drv(Geometry::Small());
    SetV21(drv, kTwo, 0);
    // Partition 0 is complete, so reading gets as far as partition 1 before Initialize raises.
    drv.host().RemoveOption("QMP Partition 1 End");
    ASSERT_FALSE(drv.Build(kV21).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    // The result of this build is not checked; what matters is that no host allocation of the
    // failed scheme is still live after it.
    drv.Build(0x00);
    EXPECT_EQ(drv.host().LiveAllocations(), 0u);
}

}  // namespace
