// Skip in Partitions with Table (0xB7): pairs of blocks skipped whole, the
// failure of a partition that runs out of blocks, and the map table pages
// patched per socket with their BCH-8 sector codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "ecc/BCH_8bits_m13.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using schemekit::OtherPage;
using schemetest::Geometry;
using schemetest::kNoBlock;
using schemetest::PageRecord;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

constexpr u32 kScheme = 0xB7;

// 256 blocks of two pages with a 4,096-byte main area (eight sectors and
// chunks), so that every table field lies in the page.
Geometry WidePages(u32 pagesPerBlock = 2, u32 blocks = 256, u32 imageBlocks = 80) {
    Geometry g;
    g.blocks = blocks;
    g.image_blocks = imageBlocks;
    g.pages_per_blk = pagesPerBlock;
    g.main_words = 4096;
    g.spare_words = 128;
    return g;
}

// Table partition 64.. (the default start), data of length blocks, free area
// of 16 blocks: partition 1 may use blocks 64 .. 239.
void Layout(SchemeDriver& drv, u32 length, u32 t = 64, u32 freeBlocks = 16) {
    drv.Option("SPWT:Table Partition Start Block", t)
        .Option("SPWT:Table Partition Block Number", length)
        .Option("SPWT:Free Block Numer", freeBlocks);
}

u32 Field(const std::vector<u8>& page, u32 at) { return u32(page[at]) | u32(page[at + 1]) << 8; }

// True when sector s's chunk (after a main area of mainBytes) carries the code of
// the sector and chunk bytes 0..2 as the page holds them.
bool SectorCodeMatches(const std::vector<u8>& page, u32 s, u32 mainBytes = 4096) {
    const u32 chunk = mainBytes + 16 * s;
    std::vector<u8> msg(page.begin() + 512 * s, page.begin() + 512 * (s + 1));
    msg.insert(msg.end(), page.begin() + chunk, page.begin() + chunk + 3);
    u8 parity[13];
    BCH_8bits_m13::SectorParity(msg.data(), parity, 515);
    return std::vector<u8>(parity, parity + 13) == std::vector<u8>(page.begin() + chunk + 3, page.begin() + chunk + 16);
}

TEST(SkipPartitionTable, PairsSkipWholeAndCountLostBlocks) {
    struct Case {
        std::vector<u32> bad;
        std::vector<std::pair<u32, u32>> map;  // logical -> physical
        u32 lost;
    };
    const Case cases[] = {
        {{}, {{0, 0}, {63, 63}, {64, 64}, {70, 70}, {213, 213}}, 0},
        {{70, 71}, {{69, 69}, {70, 72}, {71, 73}, {72, 74}}, 2},
        {{71}, {{70, 72}, {71, 73}, {213, 215}}, 2},
        {{70, 71, 72}, {{70, 74}, {71, 75}, {72, 76}}, 4},
        {{73, 74}, {{72, 76}, {73, 77}, {74, 78}}, 4},
        // Below the table partition: partition 0 moves on, partition 1 starts
        // again at its own start, and nothing is counted lost.
        {{10}, {{9, 9}, {10, 12}, {11, 13}, {62, 64}, {64, 64}}, 0},
    };
    for (const Case& c : cases) {
        SchemeDriver drv(WidePages());
        Layout(drv, 150);
        drv.Bad(1, c.bad).PatternImage();
        ASSERT_TRUE(drv.Build(kScheme).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), 0);
        for (const auto& m : c.map) {
            const auto phys = drv.Translate(m.first);
            EXPECT_EQ(phys[1], m.second) << "logical " << m.first << " bad " << c.bad.size();
            EXPECT_EQ(phys[0], m.first);
        }
        // The counts as the target reads them from a table page.
        const ProgramPass pass = drv.Program(64, 1);
        ASSERT_TRUE(pass.step.ok()) << pass.step.message();
        const PageRecord* rec = OtherPage(pass, 1, 64, 0);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(Field(rec->bytes, 3288), c.lost);
        EXPECT_EQ(Field(rec->bytes, 3284), 256u - 64u - c.lost);
    }
}

TEST(SkipPartitionTable, SelectionAndBlockCounts) {
    SchemeDriver drv(WidePages(2, 256, 250));
    Layout(drv, 150, 8);
    ASSERT_TRUE(drv.Build(kScheme).ok());
    for (u32 b = 0; b < 12; ++b) EXPECT_EQ(drv.host().SectorSelected(1, b), b >= 8) << b;
    EXPECT_EQ(drv.scheme()->NumBlocksProgGet(), 240u);
    EXPECT_EQ(drv.scheme()->NumBlocksReadGet(), 240u);
    EXPECT_TRUE(drv.LogHas(
        "Partition 1 nStart Block = 0x8, Length = 0x96, Free Block Num = 0x10, Data Start block = 0x70\n"));
    EXPECT_TRUE(drv.LogHas(
        "Partition 0 nStart Block = 0x0, Length = 0x0, Free Block Num = 0x10, Data Start block = 0x70\n"));
    ASSERT_TRUE(drv.PowerUp().ok());
    std::array<u32, 4> phys{};
    EXPECT_EQ(drv.TranslateStep(256, phys).call.code, u32(ERR_BLOCK_RANGE));
}

TEST(SkipPartitionTable, PartitionOutOfBlocksFailsThatSocketOnly) {
    struct Case {
        u32 length;
        std::vector<u32> bad;  // on DUT index 1
        u8 failed;
    };
    // One bad block in each of n pairs from block 100 on.
    auto pairs = [](u32 n) {
        std::vector<u32> v;
        for (u32 i = 0; i < n; ++i) v.push_back(100 + 2 * i + (i % 2));
        return v;
    };
    // The data may run on into the free area, but not past the chip.
    const Case cases[] = {
        {176, {}, 0x0},        // exactly 64 .. 239
        {176, pairs(8), 0x0},  // logical 239 on block 255
        {176, pairs(9), 0x2},  // ... on block 257
        {177, {}, 0xF},        // one block past the partition's limit
        {3776, {}, 0xF},       // the default length, far past the chip
    };
    for (const Case& c : cases) {
        SchemeDriver drv(WidePages());
        Layout(drv, c.length);
        drv.Bad(1, c.bad);
        ASSERT_TRUE(drv.Build(kScheme).ok());
        const auto up = drv.PowerUp();
        ASSERT_TRUE(up.ok()) << up.message();
        EXPECT_EQ(drv.FailedDuts(), c.failed) << c.length;
        EXPECT_EQ(drv.LogHas("Not enough blocks in partition 1 on DUT3 \n"), c.failed != 0) << c.length;
        EXPECT_EQ(drv.LogHas("Not enough blocks in partition 1 on DUT4 \n"), c.failed == 0xF) << c.length;
        if (!c.failed) continue;
        const auto* f = drv.FirstFailure(1);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->op, u32(AlgorithmTypes::DEV_OP_READ));
        EXPECT_EQ(f->value, 1u);
    }
}

TEST(SkipPartitionTable, TablePagesPatchedPerSocket) {
    SchemeDriver drv(WidePages());
    Layout(drv, 150);
    drv.Bad(1, {70, 71, 113}).PatternImage();
    ASSERT_TRUE(drv.Build(kScheme).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(64, 10);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    // Blocks 64 .. 71, both pages, on every socket; 72 and 73 are the image's.
    for (u32 d = 0; d < 4; ++d) EXPECT_EQ(pass.generated_pages[d], 16u) << d;
    EXPECT_EQ(pass.image_pages[0], 4u);

    // The model: the image page with the fields of the socket's map put in,
    // and the codes of the changed sectors.
    const auto& image = drv.host().Image();
    const u32 pageBytes = drv.geometry().PageBytes();
    for (u32 blk = 64; blk < 72; ++blk) {
        for (u32 page = 0; page < 2; ++page) {
            const u32 listed = 112 + 16 * ((blk - 64) / 2);  // D + 16 (f + q P/2), f = 0
            for (u32 d = 0; d < 2; ++d) {
                const PageRecord* rec = OtherPage(pass, d, blk, page);
                ASSERT_NE(rec, nullptr) << blk << "/" << page;
                const u32 from = (blk * 2 + page) * pageBytes;
                std::vector<u8> want(image.begin() + from, image.begin() + from + pageBytes);
                auto put = [&want](u32 at, u32 v) {
                    want[at] = static_cast<u8>(v);
                    want[at + 1] = static_cast<u8>(v >> 8);
                    want[at + 2] = 0;
                    want[at + 3] = 0;
                };
                std::vector<u32> coded;
                if (page == 1) {
                    for (u32 n = 0; n < 8; ++n) put(16 + 4 * n, drv.Translate(listed + 2 * n)[d]);
                    coded = {0};
                } else {
                    for (u32 n = 0; n < 24; ++n) put(12 + 4 * n, drv.Translate(64 + 2 * n)[d]);
                    for (u32 n = 0; n < 8; ++n) put(1208 + 4 * n, drv.Translate(listed + 2 * n)[d]);
                    put(1804, drv.Translate(blk & ~1u)[d]);
                    put(3284, d == 1 ? 188 : 192);
                    put(3288, d == 1 ? 4 : 0);
                    coded = {0, 2, 3, 6};
                }
                for (u32 s : coded) {
                    EXPECT_TRUE(SectorCodeMatches(rec->bytes, s)) << blk << "/" << page << " sector " << s;
                    for (u32 i = 3; i < 16; ++i) want[4096 + 16 * s + i] = rec->bytes[4096 + 16 * s + i];
                }
                EXPECT_EQ(rec->bytes, want) << "DUT index " << d << " block " << blk << " page " << page;
            }
        }
    }
    // DUT index 1's own map: pairs 70/71 and 112/113 lost.
    const PageRecord* dut1 = OtherPage(pass, 1, 64, 0);
    ASSERT_NE(dut1, nullptr);
    EXPECT_EQ(Field(dut1->bytes, 12 + 4 * 3), 72u);  // map[70]
    EXPECT_EQ(Field(dut1->bytes, 1208), 116u);       // map[112]
    EXPECT_EQ(Field(OtherPage(pass, 0, 64, 0)->bytes, 1208), 112u);
}

TEST(SkipPartitionTable, FieldsKeepTheLowSixteenBits) {
    SchemeDriver drv(WidePages());
    Layout(drv, 150);
    drv.Option("SPWT:Data Partition Start Block", 250).PatternImage();
    ASSERT_TRUE(drv.Build(kScheme).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(64, 1);
    ASSERT_TRUE(pass.step.ok());
    const PageRecord* rec = OtherPage(pass, 0, 64, 1);
    ASSERT_NE(rec, nullptr);
    // map[250], map[252], map[254]: free-area pairs; from 256 on unmapped
    // (all ones), written as FF FF 00 00.
    const std::vector<u8> want = {250, 0, 0, 0, 252, 0, 0, 0, 254, 0, 0, 0, 0xFF, 0xFF, 0, 0};
    EXPECT_EQ(std::vector<u8>(rec->bytes.begin() + 16, rec->bytes.begin() + 32), want);
}

// 128 pages per block: blocks T+6 and T+7 hold the table up to page pair 43;
// the even page of pair 43 in them is the last table page with the free
// area's pairs, every sector coded.
TEST(SkipPartitionTable, LastTablePageListsTheFreeAreasPairs) {
    SchemeDriver drv(WidePages(128, 128, 16));
    Layout(drv, 90, 8);
    drv.Bad(2, {117}).PatternImage();
    ASSERT_TRUE(drv.Build(kScheme).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(14, 1);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.generated_pages[0], 88u);
    EXPECT_EQ(pass.image_pages[0], 40u);
    for (u32 d : {0u, 2u}) {
        const PageRecord* last = OtherPage(pass, d, 14, 86);
        ASSERT_NE(last, nullptr);
        // Free area 112 .. 127: eight pairs, one lost on DUT index 2.
        const u32 pairs = d == 2 ? 7 : 8;
        EXPECT_EQ(Field(last->bytes, 2256), pairs);
        for (u32 j = 0; j < pairs; ++j) {
            const u32 want = 112 + 2 * j + (d == 2 && j >= 2 ? 2 : 0);
            EXPECT_EQ(Field(last->bytes, 2260 + 4 * j), want) << d << " " << j;
        }
        for (u32 s = 0; s < 8; ++s) EXPECT_TRUE(SectorCodeMatches(last->bytes, s)) << s;
        // Another table page keeps the image's bytes at 2,256.
        const PageRecord* other = OtherPage(pass, d, 14, 84);
        ASSERT_NE(other, nullptr);
        const u32 at = (14 * 128 + 84) * 4224 + 2256;
        EXPECT_EQ(Field(other->bytes, 2256), u32(drv.host().Image()[at]) | u32(drv.host().Image()[at + 1]) << 8);
        EXPECT_EQ(OtherPage(pass, d, 14, 88), nullptr);
    }
}

// 64 pages per block: blocks T+6 and T+7 are patched on every page pair,
// and no page is the last table page. A 2,048-byte main area has four
// sectors and no room for the counts.
TEST(SkipPartitionTable, SixtyFourPagesPatchEveryPairOfTheLastBlocks) {
    Geometry g;
    g.blocks = 256;
    g.image_blocks = 72;
    SchemeDriver drv(g);
    Layout(drv, 150);
    drv.PatternImage();
    ASSERT_TRUE(drv.Build(kScheme).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(70, 2);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.generated_pages[0], 128u);
    EXPECT_EQ(pass.image_pages[0], 0u);
    // Odd page 63 of block 71: f = 31, q = 3, P/2 = 32: map[112 + 16 * 127],
    // a logical block beyond the chip, unmapped.
    const PageRecord* odd = OtherPage(pass, 0, 71, 63);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(Field(odd->bytes, 16), 0xFFFFu);
    EXPECT_TRUE(SectorCodeMatches(odd->bytes, 0, 2048));

    const PageRecord* even = OtherPage(pass, 0, 70, 0);
    ASSERT_NE(even, nullptr);
    EXPECT_EQ(Field(even->bytes, 1804), 70u);
    for (u32 s : {0u, 2u, 3u}) EXPECT_TRUE(SectorCodeMatches(even->bytes, s, 2048)) << s;
    // Sector 1's chunk is the image's, and nothing lies past the main area.
    const auto& image = drv.host().Image();
    const u32 at = 70 * 64 * 2112;
    EXPECT_TRUE(std::equal(image.begin() + at + 2064, image.begin() + at + 2080, even->bytes.begin() + 2064));
    EXPECT_EQ(even->bytes.size(), 2112u);
}

}  // namespace
