// FlashFX Pro 3.3 for BCM5892 (0xD0): the FlashFX 3.3 header pages with a
// tag, sector codes and a tag code in their spare area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FfxTestSupport.h"

namespace {

using schemetest::ProgramPass;
using schemetest::SchemeDriver;

// Compares the spare area that the scheme writes into page 0 of its header block with one rebuilt
// in the test. SwEcc and Stored give the reference code, first checked against hand-worked
// sectors; ExpectSpare then lays the tag bytes, sector codes and tag code over the image's
// pattern, guided by a Layout. A driver is built and powered up before it is programmed. Further
// cases move the codes by option and try a page size that is refused.
constexpr u32 kBcm = 0xD0;

// The driver's code as its definition reads: set bit a = 8i + j adds a to
// the low half and 4095 - a to the high half, by XOR.
u32 SwEcc(const u8* data) {
    u32 lo = 0, hi = 0;
    for (u32 a = 0; a < 4096; ++a) {
        if ((data[a / 8] >> (a % 8)) & 1) {
            // Positions cancel under XOR, so a sector of all ones gives 0 in both halves, just as
            // a sector of all zeros does.
            lo ^= a;
            hi ^= 4095 - a;
        }
    }
    return lo | hi << 12;
}

// The spare area holds the complement of the code, low byte first: bit 0 alone gives r = 0xFFF000,
// stored as FF 0F 00.
std::vector<u8> Stored(u32 r) {
    return {static_cast<u8>(~r), static_cast<u8>(~(r >> 8)), static_cast<u8>(~(r >> 16))};
}

TEST(DatalightV33Bcm5892, TheReferenceCodeMeetsTheWorkedExamples) {
    std::vector<u8> s(512, 0xFF);
    EXPECT_EQ(Stored(SwEcc(s.data())), (std::vector<u8>{0xFF, 0xFF, 0xFF}));
    s.assign(512, 0);
    s[0] = 0x01;
    EXPECT_EQ(Stored(SwEcc(s.data())), (std::vector<u8>{0xFF, 0x0F, 0x00}));
    s[0] = 0;
    s[511] = 0x80;
    EXPECT_EQ(Stored(SwEcc(s.data())), (std::vector<u8>{0x00, 0xF0, 0xFF}));
}

struct Layout {
    const char* what;
    schemetest::Geometry geo;
    std::vector<std::pair<u32, u8>> tag;  // spare byte, value
    // Number of leading spare bytes the tag code covers, image bytes between the tags included.
    u32 tag_length;
    u32 ecc_pos;
};

// Fits only page 0 of block 1,022, whose pattern it rebuilds. All comparisons use logical byte
// order, so a 16-bit page is swapped back first.
void ExpectSpare(const Layout& l, const std::vector<u8>& stored) {
    const u32 main = l.geo.main_words * (l.geo.width / 8);
    const u32 spare = l.geo.spare_words * (l.geo.width / 8);
    const std::vector<u8> page = l.geo.width == 16 ? ffxtest::PairSwapped(stored) : stored;
    ASSERT_EQ(page.size(), main + spare);
    EXPECT_EQ(std::string(page.begin(), page.begin() + 8), "dBBM5.00");
    // The image's spare bytes, to be overwritten where the driver looks.
    std::vector<u8> want(spare);
    const std::vector<u8> image = [&] {
        std::vector<u8> p(main + spare);
        for (u32 j = 0; j < p.size(); ++j) p[j] = SchemeDriver::PatternByte(1022 * l.geo.pages_per_blk, j);
        return l.geo.width == 16 ? ffxtest::PairSwapped(p) : p;
    }();
    for (u32 i = 0; i < spare; ++i) want[i] = image[main + i];
    for (const auto& t : l.tag) want[t.first] = t.second;
    for (u32 m = 0; m < main / 512; ++m) {
        const std::vector<u8> code = Stored(SwEcc(page.data() + 512 * m));
        for (u32 i = 0; i < 3; ++i) want[l.ecc_pos + 3 * m + i] = code[i];
    }
    std::vector<u8> work(528, 0xFF);
    // The tag code is taken once the tags are in place. Bytes past tag_length stay FF and add
    // nothing, as the XOR of their positions is 0 for lengths of 8 and 32.
    for (u32 i = 0; i < l.tag_length; ++i) work[i] = want[i];
    const u32 r2 = SwEcc(work.data());
    const u32 e = l.ecc_pos + 3 * (main / 512);
    if (e < spare) want[e] = static_cast<u8>(~r2);
    // Shifting by 12 takes the low byte of the high half. With four sector codes from 32 the pair
    // sits at 44 and 45; from 51 it would need 63 and 64, so the second byte is dropped.
    if (e + 1 < spare) want[e + 1] = static_cast<u8>(~(r2 >> 12));
    for (u32 i = 0; i < spare; ++i) EXPECT_EQ(page[main + i], want[i]) << "spare byte " << i;
}

TEST(DatalightV33Bcm5892, SpareAreaOfTheHeaderPage) {
    schemetest::Geometry small = ffxtest::SmallPageChip();
    const Layout rows[] = {
        {"2,048-byte pages", ffxtest::Chip(), {{1, 0x0F}, {2, 0x42}, {3, 0x64}, {4, 0xD9}, {5, 0x12}}, 32, 32},
        {"512-byte pages", small, {{0, 0x42}, {1, 0x64}, {2, 0xD9}, {3, 0x12}, {4, 0x0F}}, 8, 8},
        {"16-bit bus", ffxtest::Chip(16), {{1, 0x0F}, {2, 0x42}, {3, 0x64}, {4, 0xD9}, {5, 0x12}}, 32, 32},
    };
    for (const Layout& l : rows) {
        SCOPED_TRACE(l.what);
        SchemeDriver drv(l.geo);
        drv.PatternImage();
        ASSERT_TRUE(drv.Build(kBcm).ok());
        EXPECT_TRUE(drv.LogHas("ECC result store from #" + std::to_string(l.ecc_pos) + " byte of spare area, 0 based.\n"));
        ASSERT_TRUE(drv.PowerUp().ok());
        const ProgramPass pass = drv.Program(1022, 1);
        ASSERT_TRUE(pass.step.ok()) << pass.step.message();
        const std::vector<u8> page = ffxtest::GeneratedPage(pass, 1, 1022, 0);
        ExpectSpare(l, page);
        // The sectors after the 152-byte header are FF: their codes FF FF FF.
        if (l.geo.main_words == 2048) {
            for (u32 i = 35; i < 44; ++i) EXPECT_EQ(page[2048 + i], 0xFF) << i;
        }
        // Another request gives the same bytes; page 1 is the image's.
        const ProgramPass again = drv.Program(1022, 1);
        EXPECT_EQ(ffxtest::GeneratedPage(again, 1, 1022, 0), page);
        EXPECT_EQ(again.image_pages[1], 1u);
    }
}

TEST(DatalightV33Bcm5892, EccPositionOption) {
    SchemeDriver refused(ffxtest::Chip());
    // Four codes from 52 would end at 63 and leave no byte for the tag code; the driver falls back
    // to 32.
    refused.Option("ECC store from", 52);
    ASSERT_TRUE(refused.Build(kBcm).ok());
    EXPECT_TRUE(refused.LogHas("WARNNING! The value 52 of [ECC store from] is invalid, max #51 allowed\n"));
    EXPECT_TRUE(refused.LogHas("ECC result store from #32 byte of spare area, 0 based.\n"));

    // 51, the last position taken, leaves room for the low tag-code byte only.
    Layout last{"last position", ffxtest::Chip(), {{1, 0x0F}, {2, 0x42}, {3, 0x64}, {4, 0xD9}, {5, 0x12}}, 32, 51};
    SchemeDriver drv(last.geo);
    drv.Option("ECC store from", 51).PatternImage();
    ASSERT_TRUE(drv.Build(kBcm).ok());
    EXPECT_TRUE(drv.LogHas("ECC result store from #51 byte of spare area, 0 based.\n"));
    ASSERT_TRUE(drv.PowerUp().ok());
    ExpectSpare(last, ffxtest::GeneratedPage(drv.Program(1022, 1), 0, 1022, 0));
}

// Build, power-up and data blocks 0 and 1 pass with 4,096-byte pages; the error comes only when
// logical block 2, the header of this four-block image, is programmed.
TEST(DatalightV33Bcm5892, OtherPageSizesAreRefusedAtTheFirstHeaderPage) {
    schemetest::Geometry g = ffxtest::Chip();
    g.main_words = 4096;
    g.spare_words = 128;
    g.image_blocks = 4;
    SchemeDriver drv(g);
    drv.PatternImage();
    ASSERT_TRUE(drv.Build(kBcm).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_TRUE(drv.Program(0, 2).step.ok());
    const ProgramPass pass = drv.Program(2, 1);
    EXPECT_EQ(pass.step.call.code, 553u);
    EXPECT_EQ(pass.step.message(), "Page size note supported yet!\n");
}

}  // namespace
