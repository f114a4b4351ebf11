// FlashFX Pro 4.1 (0xD2) and its OMAP form (0xD4): the FlashFX 3.0 layout
// with a status byte and sector codes, or a cleared byte, in the spare area
// of the block-map pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FfxTestSupport.h"
#include "schemes/fs/shared/FfxBmpPage.h"

namespace {

using schemetest::ProgramPass;
using schemetest::SchemeDriver;

// Programming this second scheme as well lets the tests compare a kV41 page with the layout it
// extends.
constexpr u32 kV3 = 0x4C;
constexpr u32 kV41 = 0xD2;
constexpr u32 kOmap = 0xD4;
// Logical number of the first block-map copy. The second is at kN + 1, so a pass of two blocks
// from here yields both.
constexpr u32 kN = 1000;
// Size of the main area, which makes spare byte i page byte kMain + i.
constexpr u32 kMain = 2048;

// Computes the three code bytes of 512-byte sector m from the page under test, with the scheme's
// own FfxBmpPage routine. The tests therefore check where a code lies and which sector it covers,
// not the code's arithmetic. The page must be in logical byte order, and m runs from 0 to 3 for a
// 2,048-byte main area.
std::vector<u8> SectorCode(const std::vector<u8>& page, u32 m) {
    u8 c[3];
    FfxBmpPage::DclEccBytes(FfxBmpPage::DclEcc(page.data() + 512 * m, 512), c);
    return {c[0], c[1], c[2]};
}

// Makes no range check: from + n must not exceed the page size.
std::vector<u8> At(const std::vector<u8>& page, u32 from, u32 n) {
    return std::vector<u8>(page.begin() + from, page.begin() + from + n);
}

// Page 0 of both block-map copies of DUT index 0, in the byte order in which the chip receives
// them.
struct Built {
    std::vector<u8> copy0, copy1;
};

// Runs Build, PowerUp and a two-block Program, so bad blocks and options must be set on the driver
// before the call. The checks are EXPECT because ASSERT cannot be used in a function that returns
// a value; a failed step is reported and the function goes on.
Built MapPages(SchemeDriver& drv, u32 scheme) {
    EXPECT_TRUE(drv.Build(scheme).ok());
    EXPECT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(kN, 2);
    EXPECT_TRUE(pass.step.ok()) << pass.step.message();
    return {ffxtest::GeneratedPage(pass, 0, kN, 0), ffxtest::GeneratedPage(pass, 0, kN + 1, 0)};
}

TEST(DatalightV41, DefaultSpareAreaHasStatusByteAndTwoCodesOfSectorZero) {
    SchemeDriver drv(ffxtest::Chip());
    drv.Bad(0, {9, 1023});
    const Built b = MapPages(drv, kV41);
    EXPECT_TRUE(drv.LogHas("Two copies of ECC result stored from #12 and #8 of spare area, 0 based."));
    EXPECT_TRUE(drv.LogHas("Block Status is stored at #7th byte of spare area, 0 based. will be updated"));
    for (const auto* page : {&b.copy0, &b.copy1}) {
        ASSERT_EQ(page->size(), 2112u);
        const std::vector<u8> code = SectorCode(*page, 0);
        // A spare byte is 0xFF unless something is laid on it: status at 7, the second code at 8
        // to 10, the first at 12 to 14. Byte 13, for example, must equal code[1], and byte 11
        // between the codes stays 0xFF.
        for (u32 i = 0; i < 64; ++i) {
            u8 want = 0xFF;
            if (i == 7) want = 0x0F;
            if (i >= 8 && i <= 10) want = code[i - 8];
            if (i >= 12 && i <= 14) want = code[i - 12];
            EXPECT_EQ((*page)[kMain + i], want) << "spare byte " << i;
        }
    }
    // The copy markers differ in two whole bytes, which no parity of the code
    // sees: both copies carry the same code.
    EXPECT_EQ(At(b.copy0, kMain + 8, 3), At(b.copy1, kMain + 8, 3));
    // The main area is FlashFX 3.0's.
    SchemeDriver v3(ffxtest::Chip());
    // Needs the same bad blocks as the driver above, or the two maps would differ for a reason
    // that has nothing to do with the scheme.
    v3.Bad(0, {9, 1023});
    const Built plain = MapPages(v3, kV3);
    EXPECT_EQ(At(b.copy0, 0, kMain), At(plain.copy0, 0, kMain));
}

// A code takes three bytes, so position 61 just fits (61 + 3 = 64) and 62 does not, which brings
// back the default 12. In the row with four sector codes they follow each other from byte 8 in
// steps of three, the last one filling bytes 17 to 19.
TEST(DatalightV41, SpareOptions) {
    const struct {
        const char* what;
        std::vector<std::pair<std::string, u32>> options;
        std::vector<std::pair<u32, u32>> codes;  // (spare byte, sector) of each code written
        int status;                              // spare byte of 0x0F, -1 none
        const char* line;
    } rows[] = {
        {"a first position past the last three bytes is ignored",
         {{"ECC1 store from", 62}},
         {{12, 0}, {8, 0}},
         7,
         "Two copies of ECC result stored from #12 and #8 of spare area, 0 based."},
        {"61 is the last position taken; the wide gap codes all four sectors at the second",
         {{"ECC1 store from", 61}},
         {{61, 0}, {8, 0}, {11, 1}, {14, 2}, {17, 3}},
         7,
         "Two copies of ECC result stored from #61 and #8 of spare area, 0 based."},
        {"hardware ECC: status at byte 3, no code",
         {{"Hardware ECC", 1}},
         {},
         3,
         "HW ECC will be used for the header."},
        {"status position of its own, equal code positions write no code",
         {{"ECC1 store from", 20}, {"ECC2 store from", 20}, {"Block Status Position", 40}},
         {},
         40,
         "Block Status is stored at #40th byte of spare area, 0 based. will be updated"},
        {"a status position outside the spare area is not written",
         {{"Block Status Position", 64}},
         {{12, 0}, {8, 0}},
         -1,
         "Two copies of ECC result stored from #12 and #8 of spare area, 0 based."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        SchemeDriver drv(ffxtest::Chip());
        for (const auto& o : r.options) drv.Option(o.first, o.second);
        const Built b = MapPages(drv, kV41);
        EXPECT_TRUE(drv.LogHas(r.line));
        // The expected spare area starts out erased, then takes the status byte and the codes, so
        // a byte written anywhere else fails the comparison.
        std::vector<int> want(64, 0xFF);
        // The row with -1 expects no status byte at all and must not be used as an index.
        if (r.status >= 0) want[r.status] = 0x0F;
        for (const auto& c : r.codes) {
            // Each code is taken from the sector the row names: {14, 2} puts the code of main
            // bytes 1,024 to 1,535 at spare bytes 14 to 16.
            const std::vector<u8> code = SectorCode(b.copy0, c.second);
            for (u32 i = 0; i < 3; ++i) want[c.first + i] = code[i];
        }
        for (u32 i = 0; i < 64; ++i) EXPECT_EQ(b.copy0[kMain + i], want[i]) << "spare byte " << i;
    }
}

// Compares whole pages, spare area included, so neither the status byte nor a code may remain once
// the option is 0.
TEST(DatalightV41, HeaderEccOffLeavesTheFlashFx3Page) {
    SchemeDriver drv(ffxtest::Chip());
    drv.Option("FlashFX: Header ECC", 0);
    const Built b = MapPages(drv, kV41);
    SchemeDriver v3(ffxtest::Chip());
    const Built plain = MapPages(v3, kV3);
    EXPECT_EQ(b.copy0, plain.copy0);
    EXPECT_EQ(b.copy1, plain.copy1);
}

TEST(DatalightV41, SixteenBitBusCodesTheLogicalStream) {
    SchemeDriver drv(ffxtest::Chip(16));
    const Built b = MapPages(drv, kV41);
    // Swapping each byte pair again restores the logical order over which the code is computed. A
    // code taken from the stored bytes would cover a different sequence.
    const std::vector<u8> logical = ffxtest::PairSwapped(b.copy0);
    const std::vector<u8> code = SectorCode(logical, 0);
    EXPECT_EQ(At(logical, kMain + 12, 3), code);
    EXPECT_EQ(At(logical, kMain + 8, 3), code);
    EXPECT_EQ(b.copy0[kMain + 13], code[0]);  // logical byte 12 at stored byte 13
    // Unlike the codes, the status byte is not moved by the pair swap: stored byte 7 is logical
    // byte 6.
    EXPECT_EQ(b.copy0[kMain + 7], 0x0F);      // the status byte at its stored position
}

TEST(DatalightV41, EveryRequestGivesTheSameBytes) {
    SchemeDriver drv(ffxtest::Chip(16));
    const Built first = MapPages(drv, kV41);
    // Programs again on the same driver without another Build or PowerUp, so state left over from
    // the first pass would show as a difference.
    const ProgramPass again = drv.Program(kN, 2);
    EXPECT_EQ(ffxtest::GeneratedPage(again, 0, kN, 0), first.copy0);
    EXPECT_EQ(ffxtest::GeneratedPage(again, 0, kN + 1, 0), first.copy1);
    // Only page 0 of a copy carries the map; the page after it is generated blank, spare area
    // included.
    EXPECT_EQ(ffxtest::GeneratedPage(again, 0, kN, 1), std::vector<u8>(2112, 0xFF));
}

TEST(DatalightV41Omap, SpareByteThreeClearedAndOnChipEccFromTheBlockCount) {
    for (u8 width : {8, 16}) {
        SCOPED_TRACE(int(width));
        SchemeDriver drv(ffxtest::Chip(width));
        const Built b = MapPages(drv, kOmap);
        EXPECT_TRUE(drv.LogHas("OMAP ECC result store from #2 byte of spare area, 0 based.\n"));
        // With the pair swap undone, one loop serves both bus widths. On 16 bits, logical byte 3
        // is stored byte 2.
        const std::vector<u8> logical = width == 16 ? ffxtest::PairSwapped(b.copy0) : b.copy0;
        for (u32 i = 0; i < 64; ++i) EXPECT_EQ(logical[kMain + i], i == 3 ? 0x00 : 0xFF) << i;
        // Neither -1 is an expected answer, so a value the lambda failed to set cannot pass.
        int below = -1, at = -1;
        ASSERT_TRUE(drv.Run("ecc", [&](BadBlockMgr& s) {
                           // Blocks 3 and 4 are the two sides of the limit that holds when no
                           // block count is given.
                           below = s.QueryExpOnChipECCState(3);
                           at = s.QueryExpOnChipECCState(4);
                       }).ok());
        EXPECT_EQ(below, 0);
        EXPECT_EQ(at, 15);
    }
}

TEST(DatalightV41Omap, Options) {
    SchemeDriver bad(ffxtest::Chip());
    // 60 is above the maximum of 51: the build still succeeds, warns and goes back to byte 2.
    bad.Option("ECC store from", 60);
    ASSERT_TRUE(bad.Build(kOmap).ok());
    EXPECT_TRUE(bad.LogHas("WARNNING! The value 60 of [ECC store from] is invalid, max #51 allowed\n"));
    EXPECT_TRUE(bad.LogHas("OMAP ECC result store from #2 byte of spare area, 0 based.\n"));

    SchemeDriver good(ffxtest::Chip());
    // 51 is the largest position accepted. The block count of 100 moves the on-chip ECC limit, so
    // blocks 99 and 100 are now its two sides.
    good.Option("ECC store from", 51).Option("OMAP ECC Block Cnt", 100);
    ASSERT_TRUE(good.Build(kOmap).ok());
    EXPECT_TRUE(good.LogHas("OMAP ECC result store from #51 byte of spare area, 0 based.\n"));
    int below = -1, at = -1;
    ASSERT_TRUE(good.Run("ecc", [&](BadBlockMgr& s) {
                        below = s.QueryExpOnChipECCState(99);
                        at = s.QueryExpOnChipECCState(100);
                    }).ok());
    EXPECT_EQ(below, 0);
    EXPECT_EQ(at, 15);
}

}  // namespace
