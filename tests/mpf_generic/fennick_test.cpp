// The Fennick partition schemes (0xBE, 0xDD, 0x99): the QMP layout with a
// 64-entry mark table and the DUT in the partition check's line; V2 leaves
// the pages after a partition's valid-page count unprogrammed, the MLC
// scheme leaves erased pages out of the program pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "QmpOptions.h"
#include "kernel/DebugChannel.h"
#include "support/SchemeDriver.h"

namespace {

using mpftest::kUnused;
using mpftest::Partition;
using mpftest::SetPartitions;
using schemetest::Geometry;
using schemetest::kNoBlock;
using schemetest::SchemeDriver;

constexpr u32 kFennick = 0xBE;
constexpr u32 kFennickV2 = 0xDD;
constexpr u32 kSkipMlc = 0x99;
const u32 kFamily[] = {kFennick, kFennickV2, kSkipMlc};

// Each entry is first block, last block (inclusive) and number of data blocks, so partition 0
// keeps 10 blocks in reserve (100 - 90) and partition 1 keeps 24 (924 - 900).
const std::vector<Partition> kTwoParts = {{0, 99, 90}, {100, 1023, 900}};

TEST(FennickMpf, QmpLayoutWithItsSelection) {
    for (u32 id : kFamily) {
        SchemeDriver drv(Geometry::Small());
        SetPartitions(drv, kTwoParts);
        drv.Bad(0, {5, 6, 120}).PatternImage();
        ASSERT_TRUE(drv.Build(id).ok()) << id;
        EXPECT_EQ(mpftest::Selection(drv, 1024), mpftest::Expected(1024, {{0, 90}, {100, 1000}})) << id;
        ASSERT_TRUE(drv.PowerUp().ok());
        // Pairs of logical block and the physical block expected on DUT index 0. Blocks 5 and 6
        // are bad there, so 5 moves to 7 and the shift of two lasts to the end of partition 0,
        // where 98 and 99 run on into partition 1's blocks. Those two are reserve and not
        // selected, so no data collides with block 100, where the mapping starts afresh.
        const std::pair<u32, u32> dut0[] = {{4, 4}, {5, 7}, {97, 99}, {98, 100}, {99, 101},
                                            {100, 100}, {119, 119}, {120, 121}, {999, 1000}};
        for (const auto& lp : dut0) {
            const auto phys = drv.Translate(lp.first);
            EXPECT_EQ(phys[0], lp.second) << id << " L" << lp.first;
            EXPECT_EQ(phys[1], lp.first) << id << " L" << lp.first;
        }
        const auto pass = drv.Program();
        ASSERT_TRUE(pass.step.ok()) << pass.step.message();
        EXPECT_EQ(pass.blocks_written[0], 990u) << id;
        EXPECT_EQ(pass.phys[0][5], 7u);
    }
}

TEST(FennickMpf, UnusedPartitionEndsTheSelectionButNotTheCheck) {
    for (u32 id : kFamily) {
        Geometry g = Geometry::Small();
        g.bad_max = 30;
        SchemeDriver drv(g);
        SetPartitions(drv, {{0, 99, 90}, {kUnused, kUnused, 0}, {200, 299, 90}});
        // Blocks 250 to 260 go bad, one more than the ten in reserve: 89 good blocks are left for
        // 90 of data. Partition 2 is checked although the unused partition 1 keeps its data out of
        // the selection.
        drv.BadRun(1, 250, 11);
        ASSERT_TRUE(drv.Build(id).ok()) << id;
        EXPECT_EQ(mpftest::Selection(drv, 1024), mpftest::Expected(1024, {{0, 90}})) << id;
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), 0x2) << id;
        // The log counts sockets downwards from four, so DUT index 1 appears as DUT3. Partitions
        // count from 0 here, while the option names count from 1.
        EXPECT_TRUE(drv.LogHas("Not enough blocks in partition 2 on DUT3 \n")) << id;
        EXPECT_EQ(drv.Translate(250)[1], 261u);
        EXPECT_EQ(drv.Translate(150)[1], kNoBlock);
    }
}

TEST(FennickMpf, SixtyFourEntryMarkTable) {
    struct Case {
        u32 main_words;
        u8 width;
        // The offset counts only when valid is 1: offset 2 with valid 0 leaves entry 0 alone, with
        // valid 1 it marks entry 2 as well. On a 16-bit bus masks changes the code: 1 gives 3, 2
        // gives 5 and 7 gives 1.
        u32 valid, offset, masks;
        std::vector<std::pair<u32, u16>> codes;  // all other entries before 63 are 0
    };
    // Pages of 512 main bytes (512 words of 8 bits or 256 of 16) get a mark at entry 5 besides
    // entry 0; pages of 2048 bytes do not.
    const Case cases[] = {
        {2048, 8, 0, 2, 0, {{0, 3}}},
        {2048, 8, 1, 2, 0, {{0, 3}, {2, 3}}},
        {512, 8, 0, 0, 0, {{0, 3}, {5, 3}}},
        {256, 16, 1, 9, 2, {{0, 5}, {5, 5}, {9, 5}}},
        {1024, 16, 1, 9, 1, {{0, 3}, {9, 3}}},
        {1024, 16, 1, 9, 7, {{0, 1}, {9, 1}}},
        // An offset at the end code or beyond the table marks nothing.
        {2048, 8, 1, 63, 0, {{0, 3}}},
        {2048, 8, 1, 100000, 0, {{0, 3}}},
    };
    for (u32 id : kFamily) {
        for (const Case& c : cases) {
            Geometry g = Geometry::Small();
            g.main_words = c.main_words;
            g.width = c.width;
            SchemeDriver drv(g);
            SetPartitions(drv, {{0, 9, 5}});
            drv.Option("Special BB Mark Valid", c.valid)
                .Option("Bad Block Marker Offset", c.offset)
                .Option("Bad Block Mark Masks", c.masks);
            ASSERT_TRUE(drv.Build(id).ok()) << id;
            std::vector<u16> want(64, 0);
            // Entry 63 holds the end code, and no case lists it, so an offset of 63 must leave the
            // 15 in place.
            want[63] = 15;
            for (const auto& ic : c.codes) want[ic.first] = ic.second;
            bool has = false;
            EXPECT_EQ(mpftest::MarkTable(drv, &has), want) << id << " offset " << c.offset;
            EXPECT_TRUE(has);
        }
    }
}

TEST(FennickMpf, OptionErrors) {
    for (u32 id : kFamily) {
        SchemeDriver drv(Geometry::Small());
        SetPartitions(drv, {{0, 2000, 5}});
        const auto step = drv.Build(id);
        EXPECT_EQ(step.call.code, 553u);
        EXPECT_EQ(step.message(), "Partition End Address exceeds device size.");

        Geometry g = Geometry::Small();
        g.width = 32;
        SchemeDriver wide(g);
        SetPartitions(wide, {{0, 9, 5}});
        EXPECT_EQ(wide.Build(id).message(), "device data width specified niether 16 nor 8!?");
    }
}

// Five partitions of ten blocks; partition 5 holds three data blocks.
std::vector<Partition> FiveParts(u32 length5) {
    // Partition 4 is all data without reserve, so block 39, just before partition 5, is selected.
    // The case without data needs this to notice pages skipped in the wrong partition.
    return {{0, 9, 5}, {10, 19, 5}, {20, 29, 5}, {30, 39, 10}, {40, 49, length5}};
}

TEST(FennickMpfV2, ValidPageCountsAreReadFromPartitionFiveToTheFirstUnused) {
    struct Case {
        std::vector<Partition> parts;
        std::vector<u32> asked;
    };
    std::vector<Partition> six = FiveParts(3);
    six.push_back({50, 59, 5});
    std::vector<Partition> gap = six;
    gap[2] = {kUnused, kUnused, 0};
    // The unused partition 3 stops the search before it gets to 5, so no count is asked for
    // although 5 and 6 are in use.
    const Case cases[] = {{six, {5, 6}}, {gap, {}}, {FiveParts(3), {5}}};
    for (const Case& c : cases) {
        SchemeDriver drv(Geometry::Small());
        SetPartitions(drv, c.parts);
        for (u32 n = 1; n <= 16; ++n) drv.Option("QMP Partition " + std::to_string(n) + " validpagecnt", 1);
        ASSERT_TRUE(drv.Build(kFennickV2).ok());
        std::vector<u32> asked;
        for (const std::string& name : drv.host().OptionsAsked()) {
            unsigned n = 0;
            char rest[32] = {};
            // Start, End and Length share the prefix, so the word after the number has to match.
            // The width of 31 leaves room in rest for the terminating zero.
            if (std::sscanf(name.c_str(), "QMP Partition %u %31s", &n, rest) == 2 && std::string(rest) == "validpagecnt") {
                asked.push_back(n);
            }
        }
        EXPECT_EQ(asked, c.asked);
    }

    SchemeDriver missing(Geometry::Small());
    SetPartitions(missing, six);
    missing.Option("QMP Partition 5 validpagecnt", 1);
    const auto step = missing.Build(kFennickV2);
    EXPECT_EQ(step.call.code, 553u);
    EXPECT_EQ(step.message(), "Missing parameter: QMP Partition 6 validpagecnt");
}

TEST(FennickMpfV2, PagesAfterTheValidCountAreNotProgrammed) {
    struct Case {
        const char* what;
        u32 length5;
        u32 valid;
        u32 block;         // the block whose pages are left out
        u32 first_skipped;  // kNoBlock: none
    };
    // The count works as the index of the last page to keep, from partition 5's start at 64 pages
    // per block. 130 is 2 * 64 + 2: block 42 keeps pages 0 to 2 and skips 61. 191 is the last page
    // of block 42 and 100 lies in block 41, before the last data block, so neither skips anything.
    // In the last case (0 - 1) * 64 wraps to 0xFFFFFFC0, two below the count, so without the
    // exception for an empty partition block 39 would lose pages.
    const Case cases[] = {
        {"three blocks, 130 pages", 3, 130, 42, 3},
        {"count inside the first page", 1, 0, 40, 1},
        {"count at the block's end", 3, 191, 42, kNoBlock},
        {"count below the earlier blocks", 3, 100, 42, kNoBlock},
        // Without data the rule has no block; Start - 1 is partition 4's.
        {"no data", 0, 0xFFFFFFC2u, 39, kNoBlock},
    };
    for (const Case& c : cases) {
        Geometry g = Geometry::Small();
        g.pages_per_blk = 64;
        g.image_blocks = 64;
        SchemeDriver drv(g);
        SetPartitions(drv, FiveParts(c.length5));
        drv.Option("QMP Partition 5 validpagecnt", c.valid).PatternImage();
        ASSERT_TRUE(drv.Build(kFennickV2).ok()) << c.what;
        ASSERT_TRUE(drv.PowerUp().ok());
        const auto pass = drv.Program(0, 64);
        ASSERT_TRUE(pass.step.ok()) << pass.step.message();
        const u32 skipped = c.first_skipped == kNoBlock ? 0 : 64 - c.first_skipped;
        for (u32 d = 0; d < 4; ++d) EXPECT_EQ(pass.skipped_pages[d], skipped) << c.what;
        for (const auto& rec : pass.others) EXPECT_EQ(rec.logical, c.block) << c.what;
        const auto read = drv.Read(0, 64);
        ASSERT_TRUE(read.step.ok());
        EXPECT_EQ(read.skipped_pages[0], 0u) << c.what;
    }
}

TEST(SkipMpfMlc, ErasedPagesAreLeftOutOfTheProgramPassOnly) {
    Geometry g = Geometry::Small();
    g.image_blocks = 8;
    const u32 pageBytes = g.PageBytes();
    std::vector<u8> image(std::size_t(8) * g.pages_per_blk * pageBytes);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = SchemeDriver::PatternByte(u32(i / pageBytes), u32(i % pageBytes));
    auto page = [&](u32 n) { return image.begin() + std::size_t(n) * pageBytes; };
    std::fill(page(7), page(8), 0xFF);  // block 3, page 1
    std::fill(page(8), page(9), 0xFF);  // block 4, page 0 with one spare byte 0xFE
    // One byte other than 0xFF, even at the end of the spare area, means the page is not erased
    // and has to be programmed.
    image[std::size_t(8) * pageBytes + pageBytes - 1] = 0xFE;

    SchemeDriver drv(g);
    SetPartitions(drv, {{0, 19, 8}});
    // With block 2 bad, DUT index 2 holds logical block 3 in physical block 4, while the skip
    // message names the logical number.
    drv.Bad(2, {2}).Image(image);
    ASSERT_TRUE(drv.Build(kSkipMlc).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    for (u32 op : {3u, 10u, 13u}) {
        drv.host().SetCurOperation(op);
        // Without clearing, the line logged under operation 3 could be counted again under 10 and
        // 13, where no page may be skipped.
        plat::DebugChannel::Clear();
        const auto pass = drv.Program(0, 8);
        ASSERT_TRUE(pass.step.ok()) << pass.step.message();
        for (u32 d = 0; d < 4; ++d) {
            EXPECT_EQ(pass.skipped_pages[d], op == 3 ? 1u : 0u) << op;
            EXPECT_EQ(pass.image_pages[d], op == 3 ? 15u : 16u) << op;
        }
        EXPECT_EQ(plat::DebugChannel::Count("Page Skip on Blk = 3, Page = 1"), op == 3 ? 1u : 0u);
        EXPECT_EQ(pass.phys[2][3], 4u);
    }
}

}  // namespace
