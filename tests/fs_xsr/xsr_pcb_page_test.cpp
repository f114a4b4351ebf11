// The XSR control pages and the choice of control and replacement blocks
// that every GBBM scheme shares.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ecc/Hamming.h"
#include "schemes/fs/shared/XsrPcbPage.h"

namespace {

using Entry = BadBlockMgr::BadBlkTable;

// 1,024 blocks, UBA 0, unlocked area from 100, RBA 1000..1023.
XsrPcbPage::Areas Areas() { return XsrPcbPage::Areas{1024, 1024, 0, 1000, 24, 100}; }

// Builds a bad block list with each replacement at 0; AssignBlocks fills in the replacements in
// place.
std::vector<Entry> List(std::initializer_list<u32> blocks) {
    std::vector<Entry> v;
    for (u32 b : blocks) v.push_back(Entry{b, 0});
    return v;
}

// The fields are device blocks, image blocks, UBA start, RBA start, RBA size and unlocked start.
// Some cases break several rules at once, so the order of the checks matters: a UBA start of 1024
// is also past the RBA start, yet the device size message must win. For the RBA end, 1010 + 24 =
// 1034 is too far and 990 + 24 = 1014 falls short of 1024.
TEST(XsrPcbPage, AreaChecksInOrder) {
    struct Case {
        XsrPcbPage::Areas a;
        const char* message;
    } cases[] = {
        {{1024, 1025, 0, 1000, 24, 100}, "Image blks exceed device blks"},
        {{1024, 1024, 1024, 1000, 24, 100}, "UBA area exceeds device size."},
        {{1024, 1024, 0, 1010, 24, 100}, "RBA area exceeds device size."},
        {{1024, 1024, 0, 990, 24, 100}, "RBA area is not at the end of the device"},
        {{1024, 1024, 1000, 1000, 24, 1000}, "UBA start block is in RBA area."},
        {{1024, 1024, 10, 1000, 24, 5}, "Start of second partition is below UBA start"},
        {{1024, 1024, 0, 1000, 24, 1000}, "Start of second partition overlaps with RBA area"},
    };
    for (const Case& c : cases) {
        const char* got = XsrPcbPage::AreaError(c.a);
        ASSERT_NE(got, nullptr) << c.message;
        EXPECT_STREQ(got, c.message);
    }
    EXPECT_EQ(XsrPcbPage::AreaError(Areas()), nullptr);
    // The unlocked area may start at the UBA start.
    EXPECT_EQ(XsrPcbPage::AreaError({1024, 1024, 10, 1000, 24, 10}), nullptr);
    // A start and size that wrap around 2^32 do not pass as small.
    EXPECT_STREQ(XsrPcbPage::AreaError({1024, 1024, 0, 0xFFFFFFF0u, 0x420, 100}), "RBA area exceeds device size.");
}

// Control blocks are chosen first and replacements come from what is left between them. With 5,
// 150, 1003, 1021 and 1023 bad, the top block falls to 1022 and the bottoms are 1000 and 1001.
// Block 5 is below 100, so it searches down from 1022, passes bad 1021 and takes 1020; block 150
// searches up and takes 1002.
TEST(XsrPcbPage, ControlAndReplacementBlocks) {
    struct Case {
        std::vector<Entry> list;
        u32 bottoms, tops;
        std::vector<u32> bottom, top, replace;
    } cases[] = {
        // No bad block: the RBA start and the last block.
        {{}, 2, 1, {1000, 1001}, {1023}, {}},
        {{}, 4, 2, {1000, 1001, 1002, 1003}, {1023, 1022}, {}},
        // A bad RBA start moves every bottom block up by one.
        {List({1000}), 2, 1, {1001, 1002}, {1023}, {1000}},
        // Locked-area blocks from the top down, unlocked ones from the
        // bottom up; RBA blocks are passed over and replace themselves.
        {List({5, 150, 1003, 1021, 1023}), 2, 1, {1000, 1001}, {1022}, {1020, 1002, 1003, 1021, 1023}},
        {List({5, 6, 150, 1002}), 4, 2, {1000, 1001, 1003, 1004}, {1023, 1022}, {1021, 1020, 1005, 1002}},
    };
    for (std::size_t n = 0; n < sizeof cases / sizeof cases[0]; ++n) {
        Case& c = cases[n];
        // Sized for the largest case, four bottom and two top control blocks. Only the first
        // c.bottoms and c.tops entries are compared.
        u32 bottom[4] = {};
        u32 top[2] = {};
        ASSERT_TRUE(XsrPcbPage::AssignBlocks(c.list.data(), static_cast<u32>(c.list.size()), Areas(), c.bottoms,
                                             bottom, c.tops, top))
            << n;
        EXPECT_EQ(std::vector<u32>(bottom, bottom + c.bottoms), c.bottom) << n;
        EXPECT_EQ(std::vector<u32>(top, top + c.tops), c.top) << n;
        std::vector<u32> replace;
        // The replacements are read back from the list itself, in list order, so a case's expected
        // values line up with its bad blocks.
        for (const Entry& e : c.list) replace.push_back(e.replace_blk);
        EXPECT_EQ(replace, c.replace) << n;
    }
}

TEST(XsrPcbPage, ReplacementRangesThatMeetOverflow) {
    // RBA 1020..1023: two bottom and one top control block leave one block.
    const XsrPcbPage::Areas a{1024, 1024, 0, 1020, 4, 100};
    // The control blocks take 1020, 1021 and 1023, which leaves 1022. One bad block gets it; a
    // second, even from the other area, finds the two searches meeting and the call returns false.
    u32 bottom[4], top[2];
    std::vector<Entry> one = List({5});
    EXPECT_TRUE(XsrPcbPage::AssignBlocks(one.data(), 1, a, 2, bottom, 1, top));
    EXPECT_EQ(one[0].replace_blk, 1022u);
    std::vector<Entry> two = List({5, 150});
    EXPECT_FALSE(XsrPcbPage::AssignBlocks(two.data(), 2, a, 2, bottom, 1, top));
    // Every RBA block bad: the searches leave the RBA, never the chip.
    std::vector<Entry> all = List({1020, 1021, 1022, 1023});
    // With no good block in the RBA not even the control blocks can be placed, so the call must
    // fail rather than pick a block outside it.
    EXPECT_FALSE(XsrPcbPage::AssignBlocks(all.data(), 4, a, 2, bottom, 1, top));
}

TEST(XsrPcbPage, HeaderAndMapBytes) {
    std::vector<u8> page(2048, 0xFF);
    // The block number is stored in 16 bits, low byte first, so 0x12345 becomes 45 23 and its
    // upper part is dropped. The header is 20 bytes long including its zeros; byte 20 must stay
    // 0xFF.
    XsrPcbPage::WriteHeader(page.data(), XsrPcbPage::kUnlockedSignature, 0x12345);
    const u8 head[20] = {'U', 'L', 'O', 'C', 'K', 'P', 'C', 'H', 1, 0, 0x45, 0x23, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(page.data(), head, sizeof head));
    EXPECT_EQ(page[20], 0xFF);

    // 130 locked-area entries run over into sector 1; the unlocked entry and
    // the RBA entry are in neither this map nor its count.
    std::vector<Entry> list;
    // Replacements run from 1022 down to 893, so the later ones fall below the RBA start of 1000
    // and give negative offsets. This makes the test cover the 16-bit wrap as well as the step
    // into the second sector.
    for (u32 b = 1; b <= 130; ++b) list.push_back(Entry{b, 1023 - b});
    list.push_back(Entry{250, 1001});
    list.push_back(Entry{1005, 1005});
    std::fill(page.begin(), page.end(), 0xFF);
    // Lists the bad blocks from 0 up to 200 and stores each replacement as an offset from 1000.
    // The return value is the number of entries that belong in the map, here 130.
    EXPECT_EQ(XsrPcbPage::WriteMap(page.data(), 4, list.data(), static_cast<u32>(list.size()), 0, 200, 1000), 130u);
    for (u32 s = 0; s < 4; ++s) {
        const u8* sec = page.data() + 512 * s;
        EXPECT_EQ(std::vector<u8>(sec, sec + 4), (std::vector<u8>{0xFE, 0xFC, 0x01, 0x00})) << s;
    }
    // entry 0: block 1 -> 1022 (offset 22); entry 126 fills sector 0.
    EXPECT_EQ(std::vector<u8>(page.begin() + 4, page.begin() + 8), (std::vector<u8>{1, 0, 22, 0}));
    // A sector holds a 4-byte head and 127 entries of 4 bytes, 4 + 127 * 4 = 512. Entry 126 is
    // therefore the last one in sector 0 and starts at byte 508.
    EXPECT_EQ(page[4 + 4 * 126], 127);
    // entry 127 (block 128 -> 895, offset -105, FF97 in 16 bits) opens sector 1.
    EXPECT_EQ(std::vector<u8>(page.begin() + 516, page.begin() + 520), (std::vector<u8>{128, 0, 0x97, 0xFF}));
    // Sector 1 takes the remaining 130 - 127 = 3 entries, so its fourth slot and the first slot of
    // sector 2 stay blank.
    EXPECT_EQ(page[512 + 4 + 4 * 3], 0xFF);
    EXPECT_EQ(page[1024 + 4], 0xFF);

    // One sector only: the entries past its room are counted, not written.
    std::vector<u8> small(528, 0xEE);
    // The count is still 130 although one sector holds 127, which lets a caller notice that the
    // map did not fit. Byte 512, just past the sector, must keep its old value.
    EXPECT_EQ(XsrPcbPage::WriteMap(small.data(), 1, list.data(), static_cast<u32>(list.size()), 0, 200, 1000), 130u);
    EXPECT_EQ(small[512], 0xEE);
    EXPECT_EQ(XsrPcbPage::CountInArea(list.data(), static_cast<u32>(list.size()), 200, 1000), 1u);
}

TEST(XsrPcbPage, PartitionAndOkruPagesFill512Bytes) {
    std::vector<XsrPcbPage::PartitionRecord> recs;
    // The head and each record take 16 bytes, so 512 bytes have room for (512 - 16) / 16 = 31
    // records. The 40 given here are cut to 31, and the stored count is 31 too.
    for (u32 r = 0; r < 40; ++r) recs.push_back({r + 1, 0x100 + r, 10 * r, 0x01020304});
    std::vector<u8> page(600, 0xEE);
    XsrPcbPage::WritePartition(page.data(), recs.data(), 40);
    EXPECT_EQ(0, std::memcmp(page.data(), "XSRPARTI", 8));
    EXPECT_EQ(std::vector<u8>(page.begin() + 8, page.begin() + 16), (std::vector<u8>{0x00, 0x10, 0x01, 0x00, 31, 0, 0, 0}));
    EXPECT_EQ(page[16], 1);
    EXPECT_EQ(page[20], 0x00);
    EXPECT_EQ(page[21], 0x01);
    // The second field of record 0, 0x100, is stored low byte first at bytes 20 and 21.
    EXPECT_EQ(std::vector<u8>(page.begin() + 508, page.begin() + 512), (std::vector<u8>{4, 3, 2, 1}));
    EXPECT_EQ(page[512], 0xEE);

    std::vector<u8> none(512, 0xFF);
    // With no records the list pointer may be null. The head is still written with a count of 0,
    // and the record area stays as it was.
    XsrPcbPage::WritePartition(none.data(), nullptr, 0);
    EXPECT_EQ(none[12], 0);
    EXPECT_EQ(none[16], 0xFF);

    // Two 4-byte numbers and two texts of 252 bytes make exactly 512. The first text fills bytes 8
    // to 259, the second 260 to 511.
    u8 t1[252], t2[252];
    std::memset(t1, 'a', sizeof t1);
    std::memset(t2, 'b', sizeof t2);
    std::vector<u8> okru(600, 0xEE);
    XsrPcbPage::WriteOkru(okru.data(), 0x11223344, 0x55, t1, t2);
    EXPECT_EQ(std::vector<u8>(okru.begin(), okru.begin() + 8), (std::vector<u8>{0x44, 0x33, 0x22, 0x11, 0x55, 0, 0, 0}));
    EXPECT_EQ(okru[8], 'a');
    EXPECT_EQ(okru[259], 'a');
    EXPECT_EQ(okru[260], 'b');
    EXPECT_EQ(okru[511], 'b');
    EXPECT_EQ(okru[512], 0xEE);
}

TEST(XsrPcbPage, SpareForms) {
    std::vector<u8> sector(512, 0xFF);
    sector[3] = 0xFE;  // one cleared bit
    EccGen3(sector.data(), false);
    // Copied because ecc_gen is shared and a later EccGen3 call overwrites it. The cleared bit in
    // the sector gives a code that is not all zero, so the code bytes can be told from the zero
    // bytes that follow them.
    const u8 e0 = ecc_gen[0], e1 = ecc_gen[1], e2 = ecc_gen[2];
    ASSERT_FALSE(e0 == 0 && e1 == 0 && e2 == 0);
    u8 spare[16];
    // Form A starts with a three-byte address, low byte first: 0xFA02 gives 02 FA 00. Form B has
    // no address, so its marker and code move three bytes forward.
    XsrPcbPage::WriteSmallSpare(spare, sector.data(), XsrPcbPage::FORM_A, 0xFA00 + 2);
    const std::vector<u8> a = {0x02, 0xFA, 0x00, 0xFE, 0xFF, 0xFF, e0, e1, e2, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::vector<u8>(spare, spare + 16), a);
    XsrPcbPage::WriteSmallSpare(spare, sector.data(), XsrPcbPage::FORM_B, 0);
    const std::vector<u8> b = {0xFE, 0xFF, 0xFF, e0, e1, e2, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::vector<u8>(spare, spare + 16), b);
    // The buffer still holds form B, so the check for 16 bytes of 0xFF shows that form C
    // overwrites the old contents instead of leaving them.
    XsrPcbPage::WriteSmallSpare(spare, sector.data(), XsrPcbPage::FORM_C, 0);
    EXPECT_EQ(std::vector<u8>(spare, spare + 16), std::vector<u8>(16, 0xFF));

    std::vector<u8> large(64, 0xFF);
    // The large form marks byte 5 of the whole spare once, while the word bus form marks byte 5 of
    // each 16-byte chunk, here bytes 5 and 21.
    XsrPcbPage::WriteLargeSpare(large.data(), 64);
    EXPECT_EQ(large[5], 0xFE);
    EXPECT_EQ(std::count(large.begin(), large.end(), 0xFF), 63);
    std::vector<u8> wide(32, 0xFF);
    XsrPcbPage::WriteWordBusSpare(wide.data(), 32);
    EXPECT_EQ(wide[5], 0xFE);
    EXPECT_EQ(wide[21], 0xFE);
    EXPECT_EQ(std::count(wide.begin(), wide.end(), 0xFF), 30);
}

TEST(XsrPcbPage, ComposedPagesStayInsideThePage) {
    std::vector<u8> src(2048 + 64, 0x11);
    for (u32 i = 0; i < 16; ++i) src[2048 + i] = static_cast<u8>(0xA0 + i);
    std::vector<u8> out(2048 + 64, 0xFF);
    // The index picks the place in the output, not in the source: the first 512 source bytes go to
    // sector 2 at byte 1024, and the first spare chunk to chunk 3 at 2048 + 48. PutSectorCode
    // works on what is already in the output, so it must follow PutSector.
    XsrPcbPage::PutSector(out.data(), 2, src.data(), 2048);
    XsrPcbPage::PutChunk(out.data(), 3, src.data(), 2048, 2112);
    XsrPcbPage::PutSectorCode(out.data(), 2, 2048, 2112);
    EXPECT_EQ(out[1024], 0x11);
    EXPECT_EQ(out[1023], 0xFF);
    EXPECT_EQ(out[2048 + 48], 0xA0);
    EXPECT_EQ(out[2048 + 63], 0xAF);
    // Sector 2 is a copy of the first source sector, so the code computed from the source must
    // match the one stored at bytes 8 to 10 of chunk 2.
    EccGen3(src.data(), true);
    EXPECT_EQ(out[2048 + 32 + 8], ecc_gen[0]);
    EXPECT_EQ(out[2048 + 32 + 10], ecc_gen[2]);
    // Sectors and chunks beyond the page are left out.
    std::vector<u8> small(528, 0xEE);
    // On a 512 + 16 byte page, sector 1 would start at 512 and chunk 1 at 528, both past their
    // areas. All three calls must leave the 528 bytes untouched.
    XsrPcbPage::PutSector(small.data(), 1, src.data(), 512);
    XsrPcbPage::PutChunk(small.data(), 1, src.data(), 512, 528);
    XsrPcbPage::PutSectorCode(small.data(), 1, 512, 528);
    EXPECT_EQ(std::count(small.begin(), small.end(), 0xEE), 528);
}

}  // namespace
