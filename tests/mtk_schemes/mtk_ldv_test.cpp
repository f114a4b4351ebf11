// MTK LDV/RA4/NM7 Style (0xB2): the three formats of "Feature set" with
// FDM 4 and FDM 5 maps, the FOTA record pages, code block tables, ex-header
// record, region header pages and FDM 5 mapping tables, per socket; and its
// V306 release (0xB9) with B- and U-images and ex-header records patched in
// place.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "MtkSupport.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using mtktest::Bytes;
using mtktest::ImageBuilder;
using mtktest::kBlockBytes;
using mtktest::kNotUsed;
using mtktest::kPage;
using mtktest::Le16;
using mtktest::Le32;
using mtktest::LdvOptions;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

constexpr u32 kLdv = 0xB2;
constexpr u32 kV306 = 0xB9;
// Marks expected at byte 4 of a 16-byte list row: ENFB in the checked rows of partitions with
// attribute 0x01, RESB in that of the partition with 0x02.
const std::vector<u8> kEnfb = {'E', 'N', 'F', 'B'};
const std::vector<u8> kResb = {'R', 'E', 'S', 'B'};

// Format 3, FDM 4: partitions from block 2, the FS area from logical 16 and
// physical 16 (one region) with two data blocks; the map table in page 1 of
// block 15, so that page 0 of block 15 is the pattern page.
LdvOptions Format3() {
    LdvOptions o;
    o.feature = 3;
    o.mapOffset = 15 * kBlockBytes + kPage;
    o.fsStart = 16;
    o.fsPhys = 16;
    o.fsPhysNum = 256;
    // Each entry gives start, size, attribute and, where present, the span in blocks. 0x09 on
    // partition 2 leads to a block table and an ENFB mark, 0x02 on partition 3 to a RESB mark and
    // no table. Logical 12 to 15 belong to no partition, so block 15 can carry the map and the
    // pattern page without being selected.
    o.parts = {{2, 2}, {4, 2}, {6, 2, 0x09}, {8, 2, 0x02}, {10, 1}, {11, 1}};
    return o;
}

ImageBuilder Format3Image() {
    ImageBuilder img(19);
    // Read by slot within the region, the words 2, 0, 1 match the placement the layout test
    // expects: physical 16 takes logical 16 + 2 = 18 (the region header), physical 17 takes
    // logical 16 and physical 18 takes logical 17.
    img.Le32(15, 1, 0, 2).Le32(15, 1, 4, 0).Le32(15, 1, 8, 1);
    return img;
}

TEST(MtkLdv, Format3Fdm4Layout) {
    SchemeDriver drv(mtktest::Chip(19));
    mtktest::Ldv(drv, Format3());
    drv.Image(Format3Image().bytes()).Bad(0, {1, 30}).Bad(2, {5, 9, 12}).Bad(3, {5, 9, 12, 14});
    ASSERT_TRUE(drv.Build(kLdv).ok());
    EXPECT_TRUE(mtktest::DebugHas("BBMgr_MTK_LDV: Initialize"));
    const auto& h = drv.host();
    EXPECT_FALSE(h.SectorSelected(1, 0));
    EXPECT_FALSE(h.SectorSelected(1, 1));
    EXPECT_TRUE(h.SectorSelected(1, 18));
    for (u32 b : {12u, 15u, 19u, 1023u}) EXPECT_FALSE(h.SectorSelected(1, b)) << b;
    EXPECT_EQ(h.SectorSelectUpdates(), 9u);

    ASSERT_TRUE(drv.PowerUp().ok());
    // The gap before the FS area is mapped but not programmed: on DUT index
    // 3 it reaches past the FS start (logical 15 on block 17), which fails
    // no socket while the last code block programmed (11, on block 11) lies
    // below it.
    EXPECT_EQ(drv.FailedDuts(), 0);
    const struct {
        u32 logical;
        std::array<u32, 4> phys;
    } rows[] = {{2, {0, 0, 0, 0}}, {3, {2, 1, 1, 1}}, {11, {10, 9, 11, 11}}, {15, {14, 13, 16, 17}},
                {16, {17, 17, 17, 17}}, {17, {18, 18, 18, 18}}, {18, {16, 16, 16, 16}}, {19, {1023, 1023, 1023, 1023}}};
    for (const auto& r : rows) EXPECT_EQ(drv.Translate(r.logical), r.phys) << r.logical;
}

TEST(MtkLdv, ProgrammedCodeBlockOnTheFsStartFailsTheSocket) {
    // The last partition runs up to the FS area: on DUT index 0 logical 15
    // is programmed on block 16, the FS start and region 0's header.
    LdvOptions o = Format3();
    // Size 5 makes the partition cover logical 11 to 15, so logical 15 is now programmed. With 3,
    // 5 and 7 bad, good block 13 is physical 16, which region 0's header needs as well.
    o.parts.back().size = 5;
    SchemeDriver drv(mtktest::Chip(19));
    mtktest::Ldv(drv, o);
    drv.Image(Format3Image().bytes()).Bad(0, {3, 5, 7});
    ASSERT_TRUE(drv.Build(kLdv).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x1);
    EXPECT_TRUE(drv.LogHas("FS Image start after 16, on DUT4, currently 16 \n"));
    // Index 1 has no bad blocks, so logical 15 stays at 15 - 2 = 13, clear of the FS start, and
    // the socket passes.
    EXPECT_EQ(drv.Translate(15)[1], 13u);
}

TEST(MtkLdv, FsAreaLimitCountsThePhysicalArea) {
    // Two data blocks in one region leave room for 242 bad blocks in
    // physical 16..271; block 272 lies outside the area.
    SchemeDriver drv(mtktest::Chip(19, 260));
    mtktest::Ldv(drv, Format3());
    // Index 0 has bad blocks 17 to 258, exactly the 242 allowed, and its bad block 272 must not be
    // counted. Index 1 has 17 to 259, one too many. The limit fits 256 blocks less 2 data blocks
    // and the 12 that the region header adds to its bad block count.
    drv.Image(Format3Image().bytes()).BadRun(0, 17, 242).Bad(0, {272}).BadRun(1, 17, 243);
    ASSERT_TRUE(drv.Build(kLdv).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x2);
    EXPECT_TRUE(drv.LogHas("Found too many bad blocks in FS area: 243, on DUT3, max allowed is 242 \n"));
    // Block 16 holds the header and the bad run ends at 258, so the two data blocks take 259 and
    // 260.
    EXPECT_EQ(drv.Translate(17)[0], 260u);
}

TEST(MtkLdv, Format3Pages) {
    SchemeDriver drv(mtktest::Chip(19));
    mtktest::Ldv(drv, Format3());
    const ImageBuilder img = Format3Image();
    // Bad block 1 shifts the code blocks but lies outside the FS area; bad block 30 lies inside it
    // and moves no programmed block. The two therefore show up in different pages.
    drv.Image(img.bytes()).Bad(0, {1, 30});
    ASSERT_TRUE(drv.Build(kLdv).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(0, 19);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();

    const auto* boot = schemekit::OtherPage(pass, 0, 2, 0);
    ASSERT_NE(boot, nullptr);
    // The boot page holds eight records of 64 bytes, each with block entries as halfwords from
    // byte 48. Only entry 1, at byte 50, is filled: partition 0's second block, logical 3, which
    // bad block 1 pushes to physical 2. The bytes in front of it stay as in the image.
    for (u32 r = 0; r < 8; ++r) {
        EXPECT_EQ(Le16(boot->bytes, 64 * r + 50), 2u);
        for (u32 j = 2; j <= 6; ++j) EXPECT_EQ(Le16(boot->bytes, 64 * r + 48 + 2 * j), 0u);
        EXPECT_EQ(Bytes(boot->bytes, 64 * r, 50), Bytes(img.Page(2, 0), 64 * r, 50));
    }
    EXPECT_TRUE(mtktest::OrdinarySpareOk(boot->bytes));

    // The list page: rows for partitions 1..10, partition 2's block at 8.
    const auto* list = schemekit::OtherPage(pass, 0, 4, 3);
    ASSERT_NE(list, nullptr);
    // Row n stands for partition n + 1, except that row 0 repeats partition 2's block. With bad
    // block 1 in front, partitions 2 to 5 start at logical 6, 8, 10 and 11, which are physical 5,
    // 7, 9 and 10.
    const std::vector<u32> values = {5, 5, 7, 9, 10, 0, 0, 0, 0, 0};
    for (u32 n = 0; n < 10; ++n) EXPECT_EQ(Le32(list->bytes, 8 + 16 * n), values[n]) << n;
    EXPECT_EQ(Bytes(list->bytes, 8 + 16 + 4, 4), kEnfb);
    EXPECT_EQ(Bytes(list->bytes, 8 + 32 + 4, 4), kResb);
    EXPECT_EQ(Bytes(list->bytes, 12, 4), Bytes(img.Page(4, 3), 12, 4));
    // The count covers the rows of partitions 1 to 5, row 0 included.
    EXPECT_EQ(Le32(list->bytes, 160), 5u);
    EXPECT_TRUE(mtktest::OrdinarySpareOk(list->bytes));

    const auto* table = schemekit::OtherPage(pass, 0, 6, 0);
    ASSERT_NE(table, nullptr);
    // Block table entries are the physical block plus one: partition 2 lies on 5 and 6, so the
    // table reads 6 and 7. It has one word per block of the partition, and the image's bytes go on
    // from byte 8.
    EXPECT_EQ(Le32(table->bytes, 0), 6u);
    EXPECT_EQ(Le32(table->bytes, 4), 7u);
    EXPECT_EQ(Bytes(table->bytes, 8, 8), Bytes(img.Page(6, 0), 8, 8));
    EXPECT_EQ(schemekit::OtherPage(pass, 0, 6, 1), nullptr);
    EXPECT_EQ(schemekit::OtherPage(pass, 0, 8, 0), nullptr) << "a reserved partition has no table";

    // The region header is the pattern page with bad blocks + 12.
    const auto* header = schemekit::OtherPage(pass, 0, 18, 0);
    ASSERT_NE(header, nullptr);
    // The value is 13 because only bad block 30 counts towards the region: 1 + 12. It stands as a
    // little-endian word at bytes 64 and 320 of the main area and again at spare byte 4.
    std::vector<u8> want = img.Page(15, 0);
    for (u32 at : {64u, 320u})
        for (u32 i = 0; i < 4; ++i) want[at + i] = i == 0 ? 13 : 0;
    EXPECT_EQ(Bytes(header->bytes, 0, 2048), Bytes(want, 0, 2048));
    EXPECT_EQ(Le32(header->bytes, 2048 + 4), 13u);
    // One 4-byte code per 512-byte sector, 16 spare bytes apart. It is computed over the patched
    // data, so a code taken over from the image's pattern page would not match.
    for (u32 i = 0; i < 4; ++i) {
        u8 ecc[4];
        GetECCVal(header->bytes.data() + 512 * i, ecc);
        EXPECT_EQ(Bytes(header->bytes, 2048 + 8 + 16 * i, 4), std::vector<u8>(ecc, ecc + 4)) << i;
    }
    const auto* other = schemekit::OtherPage(pass, 1, 18, 0);
    ASSERT_NE(other, nullptr);
    // Index 1 has no bad blocks and gets the bare 12, which shows that the header is built for
    // each socket.
    EXPECT_EQ(Le32(other->bytes, 64), 12u);
}

// Format 2 without an FS area: spans from partition 2 on.
LdvOptions Format2() {
    LdvOptions o;
    o.feature = 2;
    // The fourth value is the span: partition 3 starts 40 blocks after partition 2's first block,
    // and partition 4 starts 7 after partition 3's. Partitions without one follow the previous
    // partition directly.
    o.parts = {{0, 2}, {2, 2}, {4, 2, 0, 40}, {6, 2, 0, 7}, {8, 2, 1}, {10, 1}, {11, 1}, {12, 1}};
    return o;
}

TEST(MtkLdv, Format2SpansAndRecordPages) {
    SchemeDriver drv(mtktest::Chip(13));
    mtktest::Ldv(drv, Format2());
    const ImageBuilder img(13);
    // Bad block 1 on index 0 lies in front of the spans and shifts everything behind it. Bad block
    // 45 on index 1 lies inside partition 3's span and must shift only that partition's second
    // block.
    drv.Image(img.bytes()).Bad(0, {1}).Bad(1, {45});
    ASSERT_TRUE(drv.Build(kLdv).ok());
    EXPECT_FALSE(drv.host().SectorSelected(1, 13));
    ASSERT_TRUE(drv.PowerUp().ok());
    // Spans count physical blocks, bad ones included. On index 1 partition 3 starts at 4 + 40 = 44
    // and, as 45 is bad, continues on 46; partition 4 still starts at 44 + 7 = 51.
    const struct {
        u32 logical;
        std::array<u32, 2> phys;
    } rows[] = {{1, {2, 1}},   {3, {4, 3}},   {4, {5, 4}},   {5, {6, 5}},   {6, {45, 44}},
                {7, {46, 46}}, {8, {52, 51}}, {9, {53, 52}}, {10, {54, 53}}, {12, {56, 55}}};
    for (const auto& r : rows) {
        const auto t = drv.Translate(r.logical);
        EXPECT_EQ((std::array<u32, 2>{t[0], t[1]}), r.phys) << r.logical;
    }
    const ProgramPass pass = drv.Program(0, 13);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();

    const auto* header = schemekit::OtherPage(pass, 0, 2, 0);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->bytes, mtktest::ListHeader(img.Page(2, 0))) << "the list header keeps the image's spare";

    const auto* space = schemekit::OtherPage(pass, 0, 2, 1);
    ASSERT_NE(space, nullptr);
    // Six entries, for partitions 2 to 7.
    EXPECT_EQ(Le32(space->bytes, 4), 6u);
    EXPECT_EQ(Bytes(space->bytes, 0, 4), Bytes(img.Page(2, 1), 0, 4));
    // Each entry is first block, last block and end of span. Partition 2 lies on 5 and 6 and may
    // run up to 44, the block before partition 3's start at 45. Without a span the end equals the
    // last block.
    const std::vector<std::array<u32, 3>> entries = {{5, 6, 44}, {45, 46, 51}, {52, 53, 53},
                                                     {54, 54, 54}, {55, 55, 55}, {56, 56, 56}};
    for (u32 n = 0; n < entries.size(); ++n) {
        for (u32 f = 0; f < 3; ++f) EXPECT_EQ(Le32(space->bytes, 8 + 12 * n + 4 * f), entries[n][f]) << n;
    }
    // The unused entries up to byte 128 are cleared to zero instead of keeping the image's bytes.
    // The insert area at 128 to 143 is left at 0xFF, as this layout has no special image.
    for (u32 at = 8 + 12 * 6; at < 128; ++at) EXPECT_EQ(space->bytes[at], 0) << at;
    EXPECT_EQ(mtktest::FirstOtherThan(space->bytes, 0xFF, 128, 144), 144u);
    EXPECT_EQ(mtktest::FirstOtherThan(space->bytes, 0x00, 144, 268), 268u);
    EXPECT_TRUE(mtktest::SpaceSumOk(space->bytes));
    EXPECT_TRUE(mtktest::OrdinarySpareOk(space->bytes));

    const auto* list = schemekit::OtherPage(pass, 1, 2, 2);
    ASSERT_NE(list, nullptr);
    // In format 2 row 0 belongs to partition 2, so the six filled rows are the start blocks of
    // partitions 2 to 7 on index 1. Partition 4, with attribute 0x01, is in row 2, hence the ENFB
    // mark at byte 8 + 32 + 4.
    const std::vector<u32> values = {4, 44, 51, 53, 54, 55, 0, 0, 0, 0};
    for (u32 n = 0; n < 10; ++n) EXPECT_EQ(Le32(list->bytes, 8 + 16 * n), values[n]) << n;
    EXPECT_EQ(Bytes(list->bytes, 8 + 32 + 4, 4), kEnfb);
    EXPECT_EQ(Le32(list->bytes, 160), 6u);

    const auto* table = schemekit::OtherPage(pass, 0, 8, 0);
    ASSERT_NE(table, nullptr);
    // Partition 4 lies on 52 and 53 here; the table again stores each block plus one.
    EXPECT_EQ(Le32(table->bytes, 0), 53u);
    EXPECT_EQ(Le32(table->bytes, 4), 54u);
    EXPECT_EQ(schemekit::OtherPage(pass, 0, 2, 3), nullptr);
}

TEST(MtkLdv, PartitionRunningPastItsSpanFailsTheSocket) {
    // Format 2, a span of two blocks for partition 2: on DUT index 0 its
    // bad block 5 pushes its second block onto partition 3's first.
    LdvOptions o = Format2();
    o.parts[2].maxBlks = 2;
    SchemeDriver drv(mtktest::Chip(13));
    mtktest::Ldv(drv, o);
    drv.PatternImage().Bad(0, {5});
    ASSERT_TRUE(drv.Build(kLdv).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x1);
    EXPECT_TRUE(drv.LogHas("Blocks overlap at block 6, on DUT4 \n"));
}

TEST(MtkLdv, SocketFailedWithASpanBeyondTheChipDoesNotStopTheOthers) {
    // Partition 3 lies 1,010 blocks after partition 2's start: past the
    // chip on DUT index 0 (ten bad blocks in front), which fails the FS start
    // check; DUT index 1 is programmed on.
    LdvOptions o;
    o.feature = 2;
    o.mapOffset = 9 * kBlockBytes + kPage;
    o.fsStart = 8;
    o.fsPhys = 1016;
    o.fsPhysNum = 256;
    // On index 0 partition 2 starts at 14 and partition 3 would start at 14 + 1010 = 1024, one
    // past the last block. On index 1 it starts at 4 + 1010 = 1014 and ends at 1015, just below
    // the FS start 1016.
    o.parts = {{0, 2}, {2, 2}, {4, 2, 0, 1010}, {6, 2}};
    ImageBuilder img(10);
    img.Le32(9, 1, 0, 0);
    SchemeDriver drv(mtktest::Chip(10));
    mtktest::Ldv(drv, o);
    drv.Sockets(0x3).Image(img.bytes()).BadRun(0, 0, 10);
    ASSERT_TRUE(drv.Build(kLdv).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x1);
    // The block that would fall past the chip is given as 1023, so the failed socket's address
    // stays within the chip while the other one is programmed.
    EXPECT_EQ(drv.Translate(7)[0], 1023u);
    EXPECT_EQ(drv.Translate(7)[1], 1015u);
    EXPECT_EQ(drv.Translate(8)[1], 1016u);
    const ProgramPass pass = drv.Program(0, 9);
    EXPECT_TRUE(pass.step.ok()) << pass.step.message();
}

// Format 1 with FDM 5: partitions 0..4 are code (3 directly after 2), the FS
// disk is partition 5 (block 8: the descriptor, 9 the mapping-table block,
// 10 and 11 data); the block table in block 20; the ex-header record in
// blocks 1 and 2 straddles pages 0 and 1.
constexpr u32 kTablePos = 20 * 4 * 2048;  // main-area bytes before block 20

LdvOptions Format1(u32 lastAttr = 0x01) {
    LdvOptions o;
    o.fmd = 0x500;
    o.ecc = 2;
    o.feature = 1;
    o.mapOffset = kTablePos;
    // The two halves name the blocks that hold the ex-header record, 1 and 2.
    o.exBlock = (2u << 16) | 1u;
    // The record starts at byte 2020 of page 0. It is 32 words long, so 28 bytes end page 0 and
    // 100 bytes start page 1; record byte 32 is therefore byte 4 of page 1.
    o.exAddr = 2048 - 28;
    o.parts = {{0, 1}, {1, 2}, {3, 1}, {4, 2}, {6, 2, lastAttr}, {8, 4, 0x04}};
    return o;
}

ImageBuilder Format1Image() {
    ImageBuilder img(21);
    // Entry j of the table is j itself, which maps each of the 60 blocks to its own number.
    for (u32 j = 0; j < 60; ++j) img.Le32(20, 0, 4 + 4 * j, j);
    const u32 desc[8] = {1, 2, 10, 2, 0, 2, 0, 64};
    for (u32 i = 0; i < 8; ++i) img.Le32(8, 0, 4 * i, desc[i]);
    // Each word holds a block number above its low byte and the group in the low byte. Group 0
    // gets blocks 100, 101, 102, 104, 106 and 108, group 1 gets 103, 105, 107 and 109. The tests
    // place the data and mapping-table blocks within group 0.
    const u32 groups[10] = {0, 0, 0, 1, 0, 1, 0, 1, 0, 1};
    for (u32 i = 0; i < 10; ++i) img.Le32(8, 0, 48 + 4 * i, ((100 + i) << 8) | groups[i]);
    return img;
}

TEST(MtkLdv, Format1Fdm5Maps) {
    SchemeDriver drv(mtktest::Chip(21));
    mtktest::Ldv(drv, Format1());
    // Index 1 loses both first data blocks, index 2 loses the first one and its first replacement.
    // Index 3 keeps 100 and 101 but loses 104, 106 and 108 of group 0, and is expected to fail for
    // want of a remap block.
    drv.Image(Format1Image().bytes()).Bad(1, {2, 100, 101}).Bad(2, {100, 102}).Bad(3, {104, 106, 108});
    ASSERT_TRUE(drv.Build(kLdv).ok());
    EXPECT_FALSE(drv.host().SectorSelected(1, 8));
    EXPECT_TRUE(drv.host().SectorSelected(1, 9));
    EXPECT_TRUE(mtktest::DebugHas("m_region_num = 1 "));
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x8);
    EXPECT_TRUE(drv.LogHas("Found too many bad blocks on DUT1, Can not allocate FS remap block \n"));
    // A bad data block moves to the next good block of group 0. On index 1 logical 10 and 11 go to
    // 102 and 104; on index 2 logical 10 skips bad 102 and takes 104, while logical 11 stays on
    // 101. The descriptor, logical 8, is not programmed and gives 1023.
    const struct {
        u32 logical;
        std::array<u32, 3> phys;
    } rows[] = {{0, {0, 0, 0}},    {1, {1, 1, 1}},       {2, {2, 3, 2}},       {3, {3, 4, 3}},
                {4, {9, 10, 9}},   {5, {10, 11, 10}},   {7, {12, 13, 12}},    {9, {108, 108, 108}},
                {10, {100, 102, 104}}, {11, {101, 104, 101}}, {8, {1023, 1023, 1023}}};
    for (const auto& r : rows) {
        const auto t = drv.Translate(r.logical);
        EXPECT_EQ((std::array<u32, 3>{t[0], t[1], t[2]}), r.phys) << r.logical;
    }
}

TEST(MtkLdv, Format1Fdm5Pages) {
    SchemeDriver drv(mtktest::Chip(21));
    mtktest::Ldv(drv, Format1());
    const ImageBuilder img = Format1Image();
    drv.Image(img.bytes()).Bad(1, {2, 100, 101}).Bad(2, {100, 102});
    ASSERT_TRUE(drv.Build(kLdv).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(0, 12);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();

    // Mapping table: the ordinal of each replaced data block and the next
    // ordinal of group 0 at size - 16.
    const struct {
        u32 dut;
        u32 at0, at2, at48;
    } maps[] = {{1, 1, 2, 3}, {2, 2, Le16(img.Page(9, 0), 2), 3}};
    for (const auto& m : maps) {
        const auto* p = schemekit::OtherPage(pass, m.dut, 9, 0);
        ASSERT_NE(p, nullptr) << m.dut;
        EXPECT_EQ(Le16(p->bytes, 0), m.at0);
        EXPECT_EQ(Le16(p->bytes, 2), m.at2);
        EXPECT_EQ(Le16(p->bytes, 48), m.at48);
        EXPECT_EQ(Bytes(p->bytes, 4, 44), Bytes(img.Page(9, 0), 4, 44));
        // Second layout, table page: 3-byte halves at 8, the spare's own code
        // at 14.
        u8 ecc[3];
        make_ecc_256_ECC2(ecc, p->bytes.data());
        EXPECT_EQ(Bytes(p->bytes, 2048 + 8, 3), std::vector<u8>(ecc, ecc + 3));
        u8 own[2];
        make_ecc_8_ECC2(own, p->bytes.data() + 2048);
        EXPECT_EQ(Bytes(p->bytes, 2048 + 14, 2), std::vector<u8>(own, own + 2));
    }
    // Index 0 has no bad blocks, so no entry changes and the page's main area equals the image's.
    const auto* untouched = schemekit::OtherPage(pass, 0, 9, 0);
    ASSERT_NE(untouched, nullptr);
    EXPECT_EQ(Bytes(untouched->bytes, 0, 2048), Bytes(img.Page(9, 0), 0, 2048));
    EXPECT_EQ(schemekit::OtherPage(pass, 0, 9, 1), nullptr) << "the table has 64 bytes";

    // Record pages in partition 2's first block, with table positions.
    const auto* list = schemekit::OtherPage(pass, 1, 3, 2);
    ASSERT_NE(list, nullptr);
    // Rows start with partition 2, whose own block is given as 0. On index 1 partitions 3 and 4
    // start at 10 and 12; the FS partition behind them gets no row value. The count of 3 at byte
    // 160 includes partition 2's row.
    const std::vector<u32> values = {0, 10, 12, 0};
    for (u32 n = 0; n < values.size(); ++n) EXPECT_EQ(Le32(list->bytes, 8 + 16 * n), values[n]) << n;
    EXPECT_EQ(Bytes(list->bytes, 8 + 32 + 4, 4), kEnfb);
    EXPECT_EQ(Le32(list->bytes, 160), 3u);
    const auto* space = schemekit::OtherPage(pass, 1, 3, 1);
    ASSERT_NE(space, nullptr);
    // This page leaves partition 2 out, so its count is 2, one less than the list's. Partition 3
    // lies on 10 and 11, partition 4 starts at 12 and the next entry is zero.
    EXPECT_EQ(Le32(space->bytes, 4), 2u);
    EXPECT_EQ(Le32(space->bytes, 8), 10u);
    EXPECT_EQ(Le32(space->bytes, 12), 11u);
    EXPECT_EQ(Le32(space->bytes, 20), 12u);
    EXPECT_EQ(Le32(space->bytes, 32), 0u);

    // Ex-header record: the first 28 bytes end page 0, the rest (with the
    // socket's block values at record bytes 32..75) starts page 1, in both
    // ex-header blocks, from block 1's bytes.
    for (u32 blk : {1u, 2u}) {
        const auto* head = schemekit::OtherPage(pass, 1, blk, 0);
        const auto* tail = schemekit::OtherPage(pass, 1, blk, 1);
        ASSERT_NE(head, nullptr);
        ASSERT_NE(tail, nullptr);
        EXPECT_EQ(Bytes(head->bytes, 2020, 28), Bytes(img.Page(1, 0), 2020, 28)) << blk;
        EXPECT_EQ(Bytes(tail->bytes, 0, 4), Bytes(img.Page(1, 1), 0, 4)) << blk;
        // Partition 1 lies on blocks 1 and 3 here, as block 2 is bad. Its first block stands at
        // record byte 32 and its last at 36 and again at 72, which are bytes 4, 8 and 44 of this
        // page.
        EXPECT_EQ(Le32(tail->bytes, 4), 1u);
        EXPECT_EQ(Le32(tail->bytes, 8), 3u);
        EXPECT_EQ(Bytes(tail->bytes, 12, 32), Bytes(img.Page(1, 1), 12, 32));
        EXPECT_EQ(Le32(tail->bytes, 44), 3u);
        EXPECT_EQ(Bytes(tail->bytes, 48, 52), Bytes(img.Page(1, 1), 48, 52));
        // The record ends at byte 100 of page 1. Behind it each block keeps its own image data,
        // while the record in both blocks comes from block 1.
        EXPECT_EQ(Bytes(tail->bytes, 100, 1948), Bytes(img.Page(blk, 1), 100, 1948));
        EXPECT_EQ(schemekit::OtherPage(pass, 1, blk, 2), nullptr);
    }

    // Boot header: no entries (partition 1 starts at block 1); bytes 24..27
    // of each record XORed with the XOR of the record's 32 words.
    const u32 x = mtktest::StraddlingRecordXor(schemekit::OtherPage(pass, 1, 1, 0)->bytes,
                                               schemekit::OtherPage(pass, 1, 1, 1)->bytes);
    const auto* boot = schemekit::OtherPage(pass, 1, 0, 0);
    ASSERT_NE(boot, nullptr);
    for (u32 r = 0; r < 8; ++r) {
        EXPECT_EQ(Le32(boot->bytes, 64 * r + 24), Le32(img.Page(0, 0), 64 * r + 24) ^ x);
        EXPECT_EQ(Le16(boot->bytes, 64 * r + 50), 0u);
    }
}

TEST(MtkLdv, Format1UImageIsListedOnlyInTheSpaceInsert) {
    SchemeDriver drv(mtktest::Chip(21));
    // 0x11 adds the U-image bit 0x10 to the last code partition and keeps 0x01. Its blocks 11 and
    // 12 then leave the normal entries and appear as first and last block at bytes 128 and 132, so
    // both counts drop by one: list 3 to 2, space 2 to 1.
    mtktest::Ldv(drv, Format1(0x11));
    drv.Image(Format1Image().bytes());
    ASSERT_TRUE(drv.Build(kLdv).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(3, 1);
    const auto* list = schemekit::OtherPage(pass, 0, 3, 2);
    const auto* space = schemekit::OtherPage(pass, 0, 3, 1);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(Le32(list->bytes, 8 + 32), 0u);
    EXPECT_EQ(Le32(list->bytes, 160), 2u);
    EXPECT_EQ(Le32(space->bytes, 4), 1u);
    EXPECT_EQ(Le32(space->bytes, 20), 0u);
    EXPECT_EQ(Le32(space->bytes, 128), 11u);
    EXPECT_EQ(Le32(space->bytes, 132), 12u);
    EXPECT_EQ(mtktest::FirstOtherThan(space->bytes, 0xFF, 136, 144), 144u);
}

TEST(MtkLdv, Format1Fdm4CodeAndSockets) {
    // Partitions 0..3 contiguous: partition 3 lies five good blocks after
    // partition 2's last block.
    LdvOptions o;
    o.feature = 1;
    o.parts = {{0, 1}, {1, 2}, {3, 1}, {4, 2}, {6, 1}};
    SchemeDriver drv(mtktest::Chip(7));
    mtktest::Ldv(drv, o);
    drv.PatternImage().Bad(1, {6});
    ASSERT_TRUE(drv.Build(kLdv).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.Translate(3), (std::array<u32, 4>{3, 3, 3, 3}));
    // The gap counts good blocks, unlike the spans of format 2. On index 1, with 6 bad, blocks 4,
    // 5, 7, 8 and 9 stay free and partition 3 starts at 10 instead of 9.
    EXPECT_EQ(drv.Translate(4), (std::array<u32, 4>{9, 10, 9, 9}));
    EXPECT_EQ(drv.Translate(6), (std::array<u32, 4>{11, 12, 11, 11}));

    // Attribute 0x20: the block table of partition 4 starts on page 1.
    LdvOptions t = o;
    t.parts.push_back({7, 3, 0x21});
    SchemeDriver drv3(mtktest::Chip(8));
    mtktest::Ldv(drv3, t);
    const ImageBuilder img3(8);
    drv3.Image(img3.bytes());
    ASSERT_TRUE(drv3.Build(kLdv).ok());
    ASSERT_TRUE(drv3.PowerUp().ok());
    const ProgramPass pass = drv3.Program(7, 1);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(schemekit::OtherPage(pass, 0, 7, 0), nullptr);
    const auto* table = schemekit::OtherPage(pass, 0, 7, 1);
    ASSERT_NE(table, nullptr);
    // The new partition lies on 12, 13 and 14, and its entries are one higher: 13, 14, 15. Three
    // words fill 12 bytes, after which the image's bytes go on.
    EXPECT_EQ(Le32(table->bytes, 0), 13u);
    EXPECT_EQ(Le32(table->bytes, 8), 15u);
    EXPECT_EQ(Bytes(table->bytes, 12, 4), Bytes(img3.Page(7, 1), 12, 4));
    EXPECT_EQ(schemekit::OtherPage(pass, 0, 7, 2), nullptr);

    // FDM 4 has no FS layout in format 1: every socket is refused with the
    // cause (format 1 gives no FS start to check against).
    LdvOptions fs;
    fs.feature = 1;
    fs.parts = {{0, 1}, {1, 4, 0x04}};
    SchemeDriver drv2(mtktest::Chip(7));
    mtktest::Ldv(drv2, fs);
    // Two sockets are enabled, so the refusal must be logged exactly twice.
    drv2.Sockets(0x3).PatternImage();
    ASSERT_TRUE(drv2.Build(kLdv).ok());
    drv2.PowerUp();
    EXPECT_EQ(drv2.FailedDuts(), 0x3);
    const auto& log = drv2.EventLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Format 3 does not use FMD4x \n"), 2);
    // A search from the end that may only match at position 0 tests for a prefix.
    const auto startCheck = [](const std::string& l) { return l.rfind("FS Image", 0) == 0; };
    EXPECT_EQ(std::count_if(log.begin(), log.end(), startCheck), 0);
}

TEST(MtkLdv, SixteenBitBusBuildsPagesSwappedInPairs) {
    schemetest::Geometry g = mtktest::Chip(13);
    // 1024 main and 32 spare words of 16 bits keep the page at 2048 + 64 bytes, so the byte
    // offsets used for the 8-bit chip still hold.
    g.width = 16;
    g.main_words = 1024;
    g.spare_words = 32;
    SchemeDriver drv(g);
    mtktest::Ldv(drv, Format2());
    drv.PatternImage().Bad(0, {1});
    ASSERT_TRUE(drv.Build(kLdv).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(2, 1);
    const auto* list = schemekit::OtherPage(pass, 0, 2, 2);
    ASSERT_NE(list, nullptr);
    // Block value 5 of partition 2 at logical bytes 8..11, count 6 at 160.
    EXPECT_EQ(Bytes(list->bytes, 8, 4), (std::vector<u8>{0, 5, 0, 0}));
    EXPECT_EQ(Bytes(list->bytes, 160, 4), (std::vector<u8>{0, 6, 0, 0}));
    const auto* header = schemekit::OtherPage(pass, 0, 2, 0);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(Bytes(header->bytes, 0, 4), (std::vector<u8>{'T', 'M', '_', 'K'}));
}

TEST(MtkLdv, OptionErrors) {
    const struct {
        const char* what;
        LdvOptions o;
        const char* message;
    } rows[] = {
        {"no partitions", [] { LdvOptions o = Format2(); o.parts.clear(); return o; }(),
         "Image Error: Number of Partitions set to 0."},
        {"seventeen partitions", [] { LdvOptions o = Format2(); o.parts.resize(17, {13, 1}); return o; }(),
         "Image Error: Number of Partitions exceeds 16."},
        {"format 0", [] { LdvOptions o = Format2(); o.feature = 4; return o; }(),
         "Image Error: Feature set names no format."},
        {"start beyond the chip", [] { LdvOptions o = Format2(); o.parts[3].start = 1025; return o; }(),
         "Partition Address exceeds device size."},
        {"U-image before the last", [] { LdvOptions o = Format1(); o.parts[2].attr = 0x10; return o; }(),
         "U-Image is not the last code image"},
        {"ex-header beyond its block", [] { LdvOptions o = Format1(); o.exAddr = 4 * 2048 - 100; return o; }(),
         "Ex-Header Addr exceeds the block."},
        // Outside the code partitions an ex-header block is not mapped or
        // not selected: its pages would never be written.
        {"ex-header block behind the FS disk", [] { LdvOptions o = Format1(); o.exBlock = (13u << 16) | 1u; return o; }(),
         "Ex-Header Block is not in a code partition."},
        {"FS regions beyond the chip", [] { LdvOptions o = Format3(); o.fsPhys = 900; o.fsPhysNum = 512; return o; }(),
         "Partition Address exceeds device size."},
        {"code partition behind the FS area", [] { LdvOptions o = Format3(); o.parts[4].start = 600; return o; }(),
         "Partition Address exceeds device size."},
        {"code partition beyond the blocks walked",
         [] { LdvOptions o = Format2(); o.parts[7].start = 1010; return o; }(), "Partition Address exceeds device size."},
    };
    for (const auto& r : rows) {
        SchemeDriver drv(mtktest::Chip(21));
        mtktest::Ldv(drv, r.o);
        drv.Image(r.o.fmd == 0x500 ? Format1Image().bytes() : Format3Image().bytes());
        const auto built = drv.Build(kLdv);
        EXPECT_EQ(built.call.code, 553u) << r.what;
        EXPECT_EQ(built.message(), r.message) << r.what;
    }
    // "Partition Start" at the chip's end passes.
    LdvOptions o = Format2();
    o.parts[7].start = 1024;
    o.parts[7].size = 0;
    SchemeDriver drv(mtktest::Chip(13));
    mtktest::Ldv(drv, o);
    drv.PatternImage();
    EXPECT_TRUE(drv.Build(kLdv).ok());
}

// V306, format 1 with FDM 4 and no FS partition: all eight partitions are
// code; partition 5 is a U-image in front of the B-image partition 7.
LdvOptions V306Format1() {
    LdvOptions o;
    o.feature = 1;
    o.exBlock = (2u << 16) | 1u;
    o.exAddr = 2048 - 28;
    // 0x80 marks the B-image and 0x10 the U-image; 0x01 is set on both. The U-image is not the
    // last partition, which is accepted here because only a B-image and the plain code partition 6
    // come after it.
    o.parts = {{0, 1}, {1, 2}, {3, 1}, {4, 1}, {5, 1}, {6, 1, 0x11}, {7, 1}, {8, 2, 0x81}};
    return o;
}

TEST(MtkLdvV306, UImageInFrontOfTheBImage) {
    SchemeDriver drv(mtktest::Chip(10));
    mtktest::Ldv(drv, V306Format1());
    const ImageBuilder img(10);
    drv.Image(img.bytes());
    // Cleared so that the check for a missing initialize line sees only the output of this build.
    plat::DebugChannel::Clear();
    ASSERT_TRUE(drv.Build(kV306).ok());
    EXPECT_FALSE(mtktest::DebugHas("BBMgr_MTK_LDV: Initialize"));
    // Eight code partitions and the final update make nine; without an FS area there is none for a
    // region.
    EXPECT_EQ(drv.host().SectorSelectUpdates(), 9u);
    ASSERT_TRUE(drv.PowerUp().ok());
    // Five blocks kept free in front of partition 3; all else is code.
    EXPECT_EQ(drv.Translate(3)[0], 3u);
    EXPECT_EQ(drv.Translate(4)[0], 9u);
    EXPECT_EQ(drv.Translate(9)[0], 14u);
    const ProgramPass pass = drv.Program(0, 10);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();

    const auto* list = schemekit::OtherPage(pass, 0, 3, 2);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Le32(list->bytes, 8), 0u);
    EXPECT_EQ(Le32(list->bytes, 24), 9u);
    EXPECT_EQ(Le32(list->bytes, 40), 10u);
    EXPECT_EQ(Bytes(list->bytes, 56, 16), Bytes(img.Page(3, 2), 56, 16)) << "the U-image's row is the image's";
    EXPECT_EQ(Le32(list->bytes, 72), 12u);
    EXPECT_EQ(Le32(list->bytes, 88), 0u) << "the B-image is not listed";
    EXPECT_EQ(Bytes(list->bytes, 92, 4), kEnfb);
    // Partitions 2, 3, 4 and 6 are counted. The U-image and the B-image are left out, although the
    // B-image's row still carries its mark.
    EXPECT_EQ(Le32(list->bytes, 160), 4u);

    const auto* space = schemekit::OtherPage(pass, 0, 3, 1);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(Le32(space->bytes, 4), 3u);
    // Three words per partition, from partition 3 on. The U-image, partition 5, leaves a gap of
    // three zeros in front of partition 6, and the count of 3 does not include it.
    const std::vector<u32> entries = {9, 9, 9, 10, 10, 10, 0, 0, 0, 12, 12, 12, 0};
    for (u32 i = 0; i < entries.size(); ++i) EXPECT_EQ(Le32(space->bytes, 8 + 4 * i), entries[i]) << i;
    // First and last block of the U-image, 11 and 11, then of the B-image, 13 and 14.
    const std::vector<u32> insert = {11, 11, 13, 14};
    for (u32 i = 0; i < insert.size(); ++i) EXPECT_EQ(Le32(space->bytes, 128 + 4 * i), insert[i]) << i;
    EXPECT_TRUE(mtktest::SpaceSumOk(space->bytes));

    // Each ex-header block's own record, patched: partition 1's values at
    // record bytes 32, 36 and 72 (bytes 4, 8 and 44 of page 1).
    for (u32 blk : {1u, 2u}) {
        const auto* head = schemekit::OtherPage(pass, 0, blk, 0);
        const auto* tail = schemekit::OtherPage(pass, 0, blk, 1);
        ASSERT_NE(head, nullptr);
        ASSERT_NE(tail, nullptr);
        EXPECT_EQ(Bytes(head->bytes, 0, 2048), Bytes(img.Page(blk, 0), 0, 2048)) << blk;
        EXPECT_TRUE(mtktest::OrdinarySpareOk(head->bytes));
        std::vector<u8> want = img.Page(blk, 1);
        // Pairs of page offset and value: partition 1 starts on block 1 and ends on block 2, and
        // the last block is stored twice. The expected page is built from this block's own image,
        // so block 2 must not receive block 1's record.
        for (const auto& f : {std::array<u32, 2>{4, 1}, {8, 2}, {44, 2}})
            for (u32 i = 0; i < 4; ++i) want[f[0] + i] = static_cast<u8>(f[1] >> (8 * i));
        EXPECT_EQ(Bytes(tail->bytes, 0, 2048), Bytes(want, 0, 2048)) << blk;
        EXPECT_EQ(schemekit::OtherPage(pass, 0, blk, 2), nullptr);
    }
    // The boot header takes block 1's patched record.
    const u32 x = mtktest::StraddlingRecordXor(schemekit::OtherPage(pass, 0, 1, 0)->bytes,
                                               schemekit::OtherPage(pass, 0, 1, 1)->bytes);
    const auto* boot = schemekit::OtherPage(pass, 0, 0, 0);
    ASSERT_NE(boot, nullptr);
    EXPECT_EQ(Le32(boot->bytes, 64 + 24), Le32(img.Page(0, 0), 64 + 24) ^ x);
}

TEST(MtkLdvV306, SpecialImagesOutOfPlace) {
    const struct {
        const char* what;
        std::vector<mtktest::LdvPart> parts;
        const char* message;
    } rows[] = {
        {"B-image on partition 3 of 6", {{0, 1}, {1, 1}, {2, 1}, {3, 1, 0x80}, {4, 1}, {5, 1}},
         "B-Image is not the last code image"},
        {"U-image on partition 2, no B-image last", {{0, 1}, {1, 1}, {2, 1, 0x10}, {3, 1}, {4, 1}},
         "U-Image is not the last code image"},
    };
    for (const auto& r : rows) {
        LdvOptions o = V306Format1();
        o.parts = r.parts;
        SchemeDriver drv(mtktest::Chip(10));
        mtktest::Ldv(drv, o);
        drv.PatternImage();
        const auto built = drv.Build(kV306);
        EXPECT_EQ(built.call.code, 553u) << r.what;
        EXPECT_EQ(built.message(), r.message) << r.what;
    }
}

TEST(MtkLdvV306, Fdm5MapsAsTheLdvScheme) {
    SchemeDriver drv(mtktest::Chip(21));
    mtktest::Ldv(drv, Format1());
    // The same bad blocks as in the LDV page test, so the maps and the mapping table of index 1
    // must come out the same: ordinals 1 and 2 used, 3 next. Index 3 has no bad blocks here and
    // must match index 0.
    drv.Image(Format1Image().bytes()).Bad(1, {2, 100, 101}).Bad(2, {100, 102});
    ASSERT_TRUE(drv.Build(kV306).ok());
    // One update per region, one per code partition and a final one.
    EXPECT_EQ(drv.host().SectorSelectUpdates(), 7u);
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.Translate(4), (std::array<u32, 4>{9, 10, 9, 9}));
    EXPECT_EQ(drv.Translate(10), (std::array<u32, 4>{100, 102, 104, 100}));
    EXPECT_EQ(drv.Translate(9), (std::array<u32, 4>{108, 108, 108, 108}));
    const ProgramPass pass = drv.Program(9, 1);
    const auto* p = schemekit::OtherPage(pass, 1, 9, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Le16(p->bytes, 0), 1u);
    EXPECT_EQ(Le16(p->bytes, 48), 3u);
}

}  // namespace
