// Whole program jobs of the MediaTek file-transfer, FDM 4.5 and LDV schemes
// on the real engine, with bad blocks of our choosing on each socket, checked
// on the chips: a socket the job passes has no page programmed twice, no
// block holding two logical blocks, and the image's blocks where the layout
// puts them; a socket the layout cannot serve is failed alone. Every job
// takes the chip's whole image, padded with 0xFF as the host hands it: the
// tests carry Slow, out of the emulated PowerPC run (the scheme driver tests
// build the same pages there).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "MtkEngineSupport.h"
#include "MtkSupport.h"
#include "support/EngineFixture.h"
#include "support/SchemeTestKit.h"

namespace {

using enginetest::EngineJob;
using enginetest::kPageBytes;
using enginetest::kPagesPerBlock;
using mtktest::ChipSurvey;
using mtktest::ImageBuilder;
using mtktest::kNoBlock;

ImageBuilder EngineImage(u32 blocks) { return ImageBuilder(blocks, kPageBytes, kPagesPerBlock); }

// A layout: the scheme, its options and image, the logical blocks whose
// image pages must lie on every passed chip (where bad blocks put them), and
// those the layout leaves out (never on a chip).
struct Layout {
    const char* name;
    u32 scheme;
    u32 imageBlocks;
    std::function<void(EngineJob&)> options;
    std::function<ImageBuilder()> image;
    std::vector<u32> laid;
    std::vector<u32> left;
    bool lastBlockFree = true;  // the layout puts nothing on the chip's last block
    // Pages the scheme generates (logical block, page): on the chip, in the
    // block that holds the logical block's other pages, and not the image's.
    std::vector<std::pair<u32, u32>> generated = {};
};

// The file-transfer layout: code partitions 0..2 in blocks 0..7 (1 mapped),
// the gap 8..15, the FS partition of two regions (physical 16..271 and
// 272..527) with four data blocks (logical 16..19, numbered 0, 1, 250, 300:
// the last two in region 1), the region headers 20, 21 and the number table
// 22.
Layout FileTrans() {
    return {"file transfer", 0x63, 23,
            [](EngineJob& job) { mtktest::Partitions(job, {{0, 3, 1, 0}, {3, 3, 1, 1}, {6, 2, 1, 0}, {16, 512, 0, 4}}); },
            [] {
                ImageBuilder img = EngineImage(23);
                const u32 numbers[4] = {0, 1, 250, 300};
                for (u32 j = 0; j < 4; ++j) img.Le32(22, 0, 4 * j, numbers[j]);
                img.GoodMarks();
                return img;
            },
            {1, 3, 7, 16, 19, 20, 21},
            {8, 15, 22},
            true,
            {{0, 0}, {3, 0}, {3, kPagesPerBlock - 1}, {20, 0}, {21, 0}}};
}

// The FDM 4.5 layouts: partitions 0..3 in blocks 0..7 (partition 3 of
// CodeFlag code3), the FS partition at 64 with two data blocks (64, 65), the
// region header 66, the number table 67.
std::function<void(EngineJob&)> Fdm45Options(u32 code3, u32 version, u32 feature) {
    return [=](EngineJob& job) {
        mtktest::Partitions(job, {{0, 2, 1, 0}, {2, 2, 1, 1}, {4, 2, 1, 0, 40}, {6, 2, code3, 2}, {64, 256, 0, 0, 2}}, true);
        job.Option("Version", version).Option("Feature set", feature);
    };
}

ImageBuilder Fdm45Image() {
    ImageBuilder img = EngineImage(68);
    img.Le32(67, 0, 0, 0).Le32(67, 0, 4, 1).GoodMarks();
    return img;
}

// FDM 4.5 with the code layout of the file-transfer scheme ("Feature set"
// 1): the code partitions from block 0 on.
Layout Fdm45() {
    return {"FDM 4.5", 0x9D, 68, Fdm45Options(1, 2, 1), Fdm45Image,
            {1, 3, 4, 7, 64, 65, 66},
            {8, 63, 67},
            true,
            {{0, 0}, {2, 0}, {2, kPagesPerBlock - 1}, {66, 0}}};
}

// LDV format 2 with code spans (partition 3 forty blocks after partition
// 2's start, partition 4 seven after partition 3's), no FS area.
Layout LdvFormat2(u32 scheme) {
    return {"LDV format 2", scheme, 13,
            [](EngineJob& job) {
                mtktest::LdvOptions o;
                o.feature = 2;
                o.parts = {{0, 2}, {2, 2}, {4, 2, 0, 40}, {6, 2, 0, 7}, {8, 2, 1}, {10, 1}, {11, 1}, {12, 1}};
                mtktest::Ldv(job, o);
            },
            [] {
                ImageBuilder img = EngineImage(13);
                img.GoodMarks();
                return img;
            },
            {1, 3, 5, 6, 7, 9, 12},
            {},
            true,
            {{0, 0}, {2, 0}, {2, 1}, {2, 2}, {8, 0}}};
}

// FDM 4.5 with code spans ("Feature set" 0): partitions 0 and 1 from block 0,
// partition 2 with a span of 40, partition 3 of CodeFlag 2 (not part of the
// run from partition 2, so not mapped).
Layout Fdm45Spans() {
    return {"FDM 4.5 spans, CodeFlag 2 partition", 0x9D, 68, Fdm45Options(2, 1, 0), Fdm45Image,
            {1, 3, 4, 5, 64, 65, 66},
            {6, 7, 67},
            true,
            {{0, 0}, {2, 0}, {2, 1}, {2, 2}, {66, 0}}};
}

// LDV format 1 with FDM 5: code partitions 0..4 in blocks 0..7, the FS disk
// partition 5 at 8..11 (8 the region descriptor, 9 its mapping table, 10 and
// 11 data from entries 100 and 101, two replacement groups or groups), the
// block table in block 20 after it.
Layout LdvFormat1Fdm5(u32 scheme, u32 groups = 2) {
    return {"LDV format 1, FDM 5", scheme, 21,
            [](EngineJob& job) {
                mtktest::LdvOptions o;
                o.fmd = 0x500;
                o.ecc = 2;
                o.feature = 1;
                o.mapOffset = 20 * kPagesPerBlock * 2048;
                o.exBlock = (2u << 16) | 1u;
                o.exAddr = 2048 - 28;
                o.parts = {{0, 1}, {1, 2}, {3, 1}, {4, 2}, {6, 2, 0x01}, {8, 4, 0x04}};
                mtktest::Ldv(job, o);
            },
            [groups] {
                ImageBuilder img = EngineImage(21);
                for (u32 j = 0; j < 200; ++j) img.Le32(20, 0, 4 + 4 * j, j);
                const u32 desc[8] = {1, groups, 10, 2, 0, 2, 0, 64};
                for (u32 i = 0; i < 8; ++i) img.Le32(8, 0, 4 * i, desc[i]);
                const u32 groups[10] = {0, 0, 0, 1, 0, 1, 0, 1, 0, 1};
                for (u32 i = 0; i < 10; ++i) img.Le32(8, 0, 48 + 4 * i, ((100 + i) << 8) | groups[i]);
                img.GoodMarks();
                return img;
            },
            {0, 3, 4, 5, 7, 9, 10, 11},
            {8, 12, 13, 19, 20},
            true,
            {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {3, 2}, {6, 0}, {9, 0}}};
}

// Partition 2 of two blocks at block 4 with a span of 1,010 blocks: the
// next partition (logical 6..11) lies on the chip's last ten blocks, and
// past the chip's end where they hold more than four bad blocks. No FS area.
Layout SpanToTheEnd(const char* name, u32 scheme, std::function<void(EngineJob&)> options) {
    return {name, scheme, 12, std::move(options),
            [] {
                ImageBuilder img = EngineImage(12);
                img.GoodMarks();
                return img;
            },
            {1, 3, 4, 6, 11},
            {},
            false};
}

Layout Fdm45SpanToTheEnd() {
    return SpanToTheEnd("FDM 4.5 span to the chip's end", 0x9D, [](EngineJob& job) {
        mtktest::Partitions(job, {{0, 2, 1, 0}, {2, 2, 1, 1}, {4, 2, 1, 0, 1010}, {6, 6, 1, 0}, {mtktest::kNotUsed, 0, 0, 0}},
                            true);
        job.Option("Version", 1).Option("Feature set", 0);
    });
}

// The same with LDV format 2 (partitions from 0).
Layout LdvSpanToTheEnd(u32 scheme) {
    return SpanToTheEnd("LDV format 2 span to the chip's end", scheme, [](EngineJob& job) {
        mtktest::LdvOptions o;
        o.feature = 2;
        o.parts = {{0, 2}, {2, 2}, {4, 2, 0, 1010}, {6, 6}};
        mtktest::Ldv(job, o);
    });
}

// LDV format 3 with FDM 4 and its FS regions from physical block fsPhys,
// the last at block 1000: 23 data blocks (logical 16..38) in region 0, the
// region headers from logical 39, the map table in page 1 of block 15. With
// one region the data blocks fill the chip's last blocks, and one bad block
// there pushes the last past the chip's end.
Layout LdvFsToTheEnd(u32 regions) {
    return {"LDV format 3 FS region at the chip's end", 0xB2, 41,
            [regions](EngineJob& job) {
                mtktest::LdvOptions o;
                o.feature = 3;
                o.mapOffset = 15 * enginetest::kBlockBytes + kPageBytes;
                o.fsStart = 16;
                o.fsPhys = 1000 - 256 * (regions - 1);
                o.fsPhysNum = 256 * regions;
                o.parts = {{2, 2}, {4, 2}, {6, 2, 0x09}, {8, 2, 0x02}, {10, 1}, {11, 1}};
                mtktest::Ldv(job, o);
            },
            [] {
                ImageBuilder img = EngineImage(41);
                img.Le32(15, 1, 0, 23);
                for (u32 j = 0; j < 23; ++j) img.Le32(15, 1, 4 + 4 * j, j);
                img.GoodMarks();
                return img;
            },
            {2, 11, 16, 37, 38, 39},
            {12, 15},
            false};
}

// LDV format 3 with FDM 4: partitions from block 2 to 11, the gap 12..15
// before the FS area (not selected), the FS region at logical and physical
// 16 with two data blocks (16, 17), the region header 18, the map table in
// page 1 of block 15. With unused, partition 2 is not used (its blocks 6
// and 7 are a gap).
Layout LdvFormat3(u32 scheme, bool unused = false) {
    return {unused ? "LDV format 3, partition 2 not used" : "LDV format 3", scheme, 19,
            [unused](EngineJob& job) {
                mtktest::LdvOptions o;
                o.feature = 3;
                o.mapOffset = 15 * enginetest::kBlockBytes + kPageBytes;
                o.fsStart = 16;
                o.fsPhys = 16;
                o.fsPhysNum = 256;
                o.parts = {{2, 2}, {4, 2}, {6, 2, 0x09}, {8, 2, 0x02}, {10, 1}, {11, 1}};
                if (unused) o.parts[2] = {mtktest::kNotUsed, 0};
                mtktest::Ldv(job, o);
            },
            [] {
                ImageBuilder img = EngineImage(19);
                img.Le32(15, 1, 0, 2).Le32(15, 1, 4, 0).Le32(15, 1, 8, 1).GoodMarks();
                return img;
            },
            {2, 3, 9, 11, 16, 17, 18},
            {0, 1, 12, 15},
            true,
            unused ? std::vector<std::pair<u32, u32>>{{2, 0}, {4, kPagesPerBlock - 1}, {18, 0}}
                   : std::vector<std::pair<u32, u32>>{{2, 0}, {4, kPagesPerBlock - 1}, {6, 0}, {18, 0}}};
}

struct Case {
    const char* what;
    std::array<std::vector<u32>, 4> bad;
    u8 failed;
    const char* line = nullptr;  // the event-log line of the failure
    u32 badMax = 0;              // "BB: max allowed" (0: the chip's own)
};

void RunCases(const Layout& layout, const std::vector<Case>& cases) {
    const ImageBuilder img = layout.image();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(layout.name) + ": " + c.what);
        EngineJob job;
        job.Option("Bad block handling type", layout.scheme);
        layout.options(job);
        if (c.badMax) job.Option("BB: max allowed", c.badMax);
        for (int d = 0; d < 4; ++d) job.FactoryBad(d, c.bad[static_cast<std::size_t>(d)]);
        job.Image(mtktest::Padded(img.bytes()));
        const ::testing::AssertionResult ran = schemekit::RanWholeJob(job);
        EXPECT_TRUE(ran);
        if (!ran) continue;
        EXPECT_EQ(job.Failed(), c.failed);
        if (c.line) {
            EXPECT_TRUE(job.LogHas(c.line)) << c.line;
        }
        for (u32 L : layout.left) EXPECT_FALSE(job.Host().SectorSelected(1, L)) << "logical " << L;
        for (const auto& f : job.FailReports()) EXPECT_EQ(f.op, AlgorithmTypes::DEV_OP_READ);
        for (int d = 0; d < 4; ++d) {
            if ((job.Failed() >> d) & 1) continue;
            const ChipSurvey s(job, d, img.bytes(), layout.imageBlocks);
            EXPECT_TRUE(s.Sound());
            for (u32 L : layout.laid) EXPECT_NE(s.PhysOf(L), kNoBlock) << "DUT " << d << ", logical " << L;
            for (u32 L : layout.left) EXPECT_EQ(s.PhysOf(L), kNoBlock) << "DUT " << d << ", logical " << L;
            for (const auto& g : layout.generated) {
                const u32 phys = s.PhysOf(g.first);
                const std::size_t at = (std::size_t(g.first) * kPagesPerBlock + g.second) * kPageBytes;
                const std::vector<u8> image(img.bytes().begin() + static_cast<std::ptrdiff_t>(at),
                                            img.bytes().begin() + static_cast<std::ptrdiff_t>(at + kPageBytes));
                ASSERT_NE(phys, kNoBlock) << "DUT " << d << ", logical " << g.first;
                EXPECT_EQ(job.Chip(d)->PageProgramCount(phys, g.second), 1u) << "DUT " << d << ", " << g.first << "/" << g.second;
                EXPECT_NE(job.Chip(d)->PageBytes(phys, g.second), image) << "DUT " << d << ", " << g.first << "/" << g.second;
            }
            if (layout.lastBlockFree) {
                EXPECT_FALSE(s.Programmed(enginetest::kBlocks - 1)) << "DUT " << d;
            }
        }
        schemekit::ExpectNothingLeft(job);
    }
}

// Blocks the layout leaves without a physical block are taken out of the
// selection: not programmed on the chip's last block (nor anywhere), and no
// socket fails for them.
TEST(MtkEngineJob, SlowBlocksOutsideTheLayoutStayOffTheChip) {
    const std::vector<Case> cases = {
        {"good chips", {}, 0},
        {"bad blocks inside the layout", {{{1}, {5}, {3, 9}, {65, 600}}}, 0},
        {"block 0 bad: the socket is failed alone", {{{}, {0}, {}, {}}}, 0x2},
    };
    RunCases(Fdm45Spans(), cases);
    RunCases(LdvFormat1Fdm5(0xB2), cases);
    RunCases(LdvFormat1Fdm5(0xB9), cases);
}

// A chip the job passed reads back with the same scheme: the blocks the
// layout leaves out, parked on the chip's last block by the translation,
// come back erased rather than as a copy of that block.
TEST(MtkEngineJob, SlowBlocksOutsideTheLayoutReadBackErased) {
    for (const Layout& layout : {Fdm45Spans(), LdvFormat1Fdm5(0xB2)}) {
        SCOPED_TRACE(layout.name);
        EngineJob job;
        job.Option("Bad block handling type", layout.scheme);
        layout.options(job);
        job.FactoryBad(1, {5});
        job.Image(mtktest::Padded(layout.image().bytes()));
        ASSERT_TRUE(schemekit::RanWholeJob(job));
        ASSERT_EQ(job.Failed(), 0);
        // Data on the last block, as another layout or a bad block leaves it.
        std::vector<u8> data(kPageBytes, 0x5A);
        for (int d : {0, 1}) job.Chip(d)->SetPageBytes(enginetest::kBlocks - 1, 0, data.data());
        for (const char* op : {"PowerUp", "IDCheck"}) ASSERT_FALSE(job.Call(op).raised) << op;
        for (int d : {0, 1}) {
            EngineJob::SelectReadSocket(d);
            std::vector<u8> read(std::size_t(layout.imageBlocks) * enginetest::kBlockBytes, 0x00);
            const plat::CallResult r = job.ReadInto(read);
            ASSERT_FALSE(r.raised) << r.text;
            for (u32 L : layout.left)
                EXPECT_TRUE(std::all_of(read.begin() + std::ptrdiff_t(L) * enginetest::kBlockBytes,
                                        read.begin() + std::ptrdiff_t(L + 1) * enginetest::kBlockBytes,
                                        [](u8 b) { return b == 0xFF; }))
                    << "DUT " << d << ", logical " << L;
        }
        EXPECT_FALSE(job.Call("PowerDown").raised);
        schemekit::ExpectNothingLeft(job);
    }
}

// An FS region ends at the chip's end: a socket whose bad blocks push a
// data block or a region's header past it is failed alone.
TEST(MtkEngineJob, SlowFsRegionsEndAtTheChipsEnd) {
    RunCases(LdvFsToTheEnd(1), {
        {"good chips", {}, 0},
        {"a bad block in the region", {{{}, {1005}, {}, {}}}, 0x2,
         "FS block 22 does not fit in the FS area, on DUT3 \n"},
    });
    RunCases(LdvFsToTheEnd(2), {
        {"good chips", {}, 0},
        {"region 1's blocks on the chip all bad (a higher limit)",
         {{{}, {}, {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011,
                    1012, 1013, 1014, 1015, 1016, 1017, 1018, 1019, 1020, 1021, 1022, 1023}, {}}},
         0x4, "FS region 1 has no good block for its header, on DUT2 \n", 30},
    });
}

// A socket whose bad blocks push a block of the layout past the chip's end
// is failed alone; the others are programmed on.
TEST(MtkEngineJob, SlowASocketPushedPastTheChipsEndIsFailedAlone) {
    const std::vector<Case> spans = {
        {"good chips", {}, 0},
        {"four bad blocks at the end", {{{}, {1015, 1016, 1017, 1018}, {}, {}}}, 0},
        {"six bad blocks at the end", {{{}, {}, {1014, 1015, 1016, 1017, 1018, 1020}, {}}}, 0x4,
         "Logical block 10 lies beyond the chip, on DUT2 \n"},
    };
    RunCases(Fdm45SpanToTheEnd(), spans);
    RunCases(LdvSpanToTheEnd(0xB2), spans);
    RunCases(LdvSpanToTheEnd(0xB9), spans);
}

// The FS area must start behind the last code block the job programs: a
// socket whose bad blocks push it onto the FS start is failed, one whose
// bad blocks push only the gap before the FS area (not programmed) there
// is not.
TEST(MtkEngineJob, SlowCodeRunningIntoTheFsAreaFailsTheSocket) {
    const std::vector<Case> cases = {
        {"good chips", {}, 0},
        {"the gap pushed past the FS start", {{{}, {5, 9, 12, 14}, {}, {}}}, 0},
        {"the last code block on the FS start", {{{}, {}, {1, 3, 5, 7, 9, 12, 13}, {}}}, 0x4,
         "FS Image start after 16, on DUT2, currently 16 \n"},
    };
    RunCases(LdvFormat3(0xB2), cases);
    RunCases(LdvFormat3(0xB9), cases);
}

// A partition not used (Start all ones) between used ones ends no gap: the
// blocks after it, the FS area's included, stay selected and are written.
TEST(MtkEngineJob, SlowPartitionNotUsedKeepsTheLaterBlocksSelected) {
    const std::vector<Case> cases = {
        {"good chips", {}, 0},
        {"bad blocks in the code area and the FS region", {{{}, {3, 9}, {17}, {}}}, 0},
    };
    RunCases(LdvFormat3(0xB2, true), cases);
    RunCases(LdvFormat3(0xB9, true), cases);
}

// A region without replacement groups cannot replace a bad data block: only
// the socket with one is failed.
TEST(MtkEngineJob, SlowRegionWithoutReplacementsFailsOnlyTheSocketThatNeedsOne) {
    for (u32 scheme : {0xB2u, 0xB9u}) {
        RunCases(LdvFormat1Fdm5(scheme, 0), {
            {"good chips", {}, 0},
            {"a bad data block", {{{}, {100}, {}, {}}}, 0x2,
             "Found too many bad blocks on DUT3, Can not replace FS data block \n"},
        });
    }
}

// Bad blocks at the chip's ends, at the layout's own boundaries (partition
// and span ends, FS region starts and ends, region headers, reserve and
// mapping-table entries) and up to the limit are served on every socket; a
// bad block 0, or one over the limit, fails that socket alone.
TEST(MtkEngineJob, SlowBadBlocksAtTheBoundariesAndTheLimit) {
    std::vector<u32> limit;
    for (u32 b = 400; b < 420; ++b) limit.push_back(b);
    std::vector<u32> over = limit;
    over.push_back(420);
    const struct {
        Layout layout;
        std::vector<u32> boundaries;
    } rows[] = {
        {FileTrans(), {2, 3, 5, 16, 271, 272, 273, 527}},
        {Fdm45(), {1, 2, 7, 64, 65, 319, 320}},
        {Fdm45Spans(), {1, 3, 4, 5, 44, 45, 64}},
        {LdvFormat3(0xB2), {1, 2, 3, 11, 16, 17, 271}},
        {LdvFormat3(0xB9), {1, 2, 3, 11, 16, 17, 271}},
        {LdvFormat2(0xB2), {1, 5, 44, 45, 51, 52}},
        {LdvFormat2(0xB9), {1, 5, 44, 45, 51, 52}},
        {LdvFormat1Fdm5(0xB2), {1, 7, 9, 100, 108, 109}},
        {LdvFormat1Fdm5(0xB9), {1, 7, 9, 100, 108, 109}},
    };
    for (const auto& r : rows) {
        RunCases(r.layout, {
            {"the last block, the boundaries, the limit", {{{1023}, r.boundaries, {}, limit}}, 0},
            {"block 0, one over the limit", {{{}, {0}, over, {}}}, 0x6},
        });
    }
}

}  // namespace
