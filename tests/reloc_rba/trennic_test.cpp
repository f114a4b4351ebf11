// The Trennic NAND table scheme (0xAE): the image 1:1 with replacements
// from the pool, the five table blocks per socket with their table, map and
// blank pages, Hamming codes and markers, the mark code list, and errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "HammingReference.h"
#include "kernel/DebugChannel.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using schemetest::Geometry;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

constexpr u32 kTrennic = 0xAE;

// 1,024 blocks of four 2 KiB pages (8-bit) or 1,024-word pages (16-bit),
// bad-block limit 20: T = 1,004, table blocks 999..1003, pool from 999.
Geometry Chip(u8 width = 8) {
    Geometry g;
    g.pages_per_blk = 4;
    g.width = width;
    // Both widths give 2,048 main and 64 spare bytes per page, since a 16-bit word is two bytes.
    // The byte offsets used in the tests therefore hold for either bus.
    g.main_words = width == 8 ? 2048 : 1024;
    g.spare_words = width == 8 ? 64 : 32;
    return g;
}

std::vector<u8> Bytes(const std::vector<u8>& v, u32 at, u32 n) { return {v.begin() + at, v.begin() + at + n}; }

// The 3-byte code of a sector: E[7:0], O[7:0], E[11:8] | O[11:8] << 4.
std::array<u8, 3> Code(const u8* sector) {
    const relocref::Halves h = relocref::SectorHalves(sector);
    // Packs two 12-bit halves into three bytes. E = 0x123 and O = 0x456 give 23 56 41: the third
    // byte has the top four bits of E below those of O.
    return {u8(h.e), u8(h.o), u8(((h.e >> 8) & 0xF) | (((h.o >> 8) & 0xF) << 4))};
}

TEST(TrennicNand, RegisteredAndDestructorFreesTheTables) {
    schemekit::ExpectRegistered(kTrennic, "Trennic NAND", schemekit::SourceFile("BBMgr_Trennic_NAND"));
    SchemeDriver drv(Chip());
    ASSERT_TRUE(drv.Build(kTrennic).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const auto lines = schemekit::DestroySchemeLines(drv);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "BBMgr_Trennic_NAND: dtor");
    EXPECT_EQ(lines[1], "BadBlockMgr: dtor");
    EXPECT_EQ(drv.host().LiveAllocations(), 0u);  // the mark code list too
}

TEST(TrennicNand, LayoutPerSocket) {
    SchemeDriver drv(Chip());
    drv.Bad(1, {7, 1022}).Bad(2, {7, 8, 1000});
    ASSERT_TRUE(drv.Build(kTrennic).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    u32 blocks = 0;
    drv.Run("blocks", [&](BadBlockMgr& s) { blocks = s.NumBlocksProgGet(); });
    EXPECT_EQ(blocks, 1004u);
    struct Expect {
        u32 logical;
        u32 phys[4];
    };
    // Image blocks take the next good pool block from 999 upwards; table blocks take good blocks
    // from 1023 downwards. On socket 1 block 1022 is bad, so the second table block moves to 1021
    // and those after it shift down by one as well. Logical 999 is a table block at 1023, which
    // leaves physical 999 free to replace block 7.
    const Expect want[] = {
        {0, {0, 0, 0, 0}},
        {7, {7, 999, 999, 7}},
        {8, {8, 8, 1001, 8}},  // the pool's 1000 is bad on DUT index 2
        {998, {998, 998, 998, 998}},
        {999, {1023, 1023, 1023, 1023}},
        {1000, {1022, 1021, 1022, 1022}},
        {1001, {1021, 1020, 1021, 1021}},
        {1002, {1020, 1019, 1020, 1020}},
        {1003, {1019, 1018, 1019, 1019}},
    };
    for (const Expect& e : want) {
        const auto phys = drv.Translate(e.logical);
        for (u32 d = 0; d < 4; ++d) EXPECT_EQ(phys[d], e.phys[d]) << "L" << e.logical << " DUT index " << d;
    }
    std::array<u32, 4> phys{};
    // 1,004 is the first logical block past the table blocks. It raises an error and is not mapped
    // to itself.
    EXPECT_EQ(drv.TranslateStep(1004, phys).call.code, 40u);
    for (u32 b : {998u, 999u, 1003u, 1004u, 1023u}) {
        EXPECT_EQ(drv.host().SectorSelected(1, b), b < 1004) << b;
        if (b >= 1004) {
            EXPECT_TRUE(drv.host().SectorSelected(0, b)) << b;
        }
    }
}

TEST(TrennicNand, TablePagesCodesAndMarkers) {
    SchemeDriver drv(Chip());
    drv.Sockets(0x3).Bad(1, {7, 1022, 1000}).PatternImage();
    ASSERT_TRUE(drv.Build(kTrennic).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(999, 5);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    // Markers in block order: three table blocks, then two map blocks. Index k is the offset from
    // block 999, so map blocks start at k = 3.
    const char* markers[5] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};
    for (u32 d = 0; d < 2; ++d) {
        for (u32 k = 0; k < 5; ++k) {
            const u32 blk = 999 + k;
            const bool map = k >= 3;
            for (u32 page = 0; page < 4; ++page) {
                const auto* rec = schemekit::OtherPage(pass, d, blk, page);
                ASSERT_NE(rec, nullptr) << blk << " " << page;
                const std::vector<u8>& p = rec->bytes;
                // A table block has one written page and a map block two. In the pages after them
                // even the spare bytes stay 0xFF.
                const bool blank = page >= (map ? 2u : 1u);
                if (blank) {
                    EXPECT_TRUE(std::all_of(p.begin(), p.end(), [](u8 v) { return v == 0xFF; })) << blk << " " << page;
                    continue;
                }
                std::vector<u8> main(2048, 0xFF);
                if (d == 1 && page == 0 && !map) {
                    // The table has two bits per block, cleared when the block is bad: byte b / 4,
                    // shift 2 * (b % 4). Block 7 clears bits 6 and 7 of byte 1, giving 0x3F. Block
                    // 1022 clears bits 4 and 5 of byte 255, giving 0xCF.
                    main[1] = 0x3F;    // block 7
                    main[250] = 0xFC;  // block 1000
                    main[255] = 0xCF;  // block 1022
                }
                // The map has a 16-bit entry per block at byte 2 * b, so block 7 sits at 14. Its
                // value counts from the pool start, so 0 means physical block 999. Bad blocks 1000
                // and 1022 are not image blocks and keep 0xFFFF.
                if (d == 1 && page == 0 && map) main[14] = main[15] = 0x00;  // block 7 -> pool index 0
                EXPECT_EQ(Bytes(p, 0, 2048), main) << d << " " << blk << " " << page;
                for (u32 s = 0; s < 4; ++s) {
                    const auto c = Code(p.data() + 512 * s);
                    EXPECT_EQ(Bytes(p, 2048 + 40 + 3 * s, 3), std::vector<u8>(c.begin(), c.end())) << blk << " " << s;
                }
                // Socket 0 has no bad blocks, so its main bytes are all 0xFF, and the Hamming code
                // of such a sector is zero.
                if (d == 0) {
                    EXPECT_EQ(Bytes(p, 2048 + 40, 12), std::vector<u8>(12, 0x00));
                }
                EXPECT_EQ(p[2049], page == 0 ? 0x00 : 0xFF);
                const std::string tail(p.end() - 4, p.end());
                // The marker and the zero byte at 2049 appear on the first page alone. The second
                // map page has sector codes but leaves both places at 0xFF.
                EXPECT_EQ(tail, page == 0 ? std::string(markers[k]) : std::string(4, '\xFF')) << blk;
                EXPECT_EQ(p[2048], 0xFF);
                EXPECT_EQ(Bytes(p, 2048 + 52, 8), std::vector<u8>(8, 0xFF));
            }
        }
    }
    // Image blocks are not touched.
    EXPECT_EQ(drv.Program(0, 1).image_pages[0], 4u);
}

TEST(TrennicNand, SixteenBitBusExchangesThePairs) {
    SchemeDriver drv(Chip(16));
    drv.Sockets(0x1).Bad(0, {4, 7}).PatternImage();
    ASSERT_TRUE(drv.Build(kTrennic).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    // Blocks 1000 to 1002 span a table block and the first map block, so one pass covers both page
    // kinds.
    const ProgramPass pass = drv.Program(1000, 3);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    const auto* table = schemekit::OtherPage(pass, 0, 1000, 0);
    const auto* map = schemekit::OtherPage(pass, 0, 1002, 0);
    ASSERT_TRUE(table && map);
    // Word 0 = 0x3CFF (blocks 4 and 7 in its high byte), held high byte first.
    EXPECT_EQ(Bytes(table->bytes, 0, 4), (std::vector<u8>{0x3C, 0xFF, 0xFF, 0xFF}));
    // Block 4 -> pool index 0, block 7 -> index 1, each word high byte first.
    EXPECT_EQ(Bytes(map->bytes, 8, 2), (std::vector<u8>{0x00, 0x00}));
    EXPECT_EQ(Bytes(map->bytes, 14, 2), (std::vector<u8>{0x00, 0x01}));
    for (const auto* rec : {table, map}) {
        const std::vector<u8>& p = rec->bytes;
        for (u32 s = 0; s < 4; s += 2) {
            std::vector<u8> a(p.begin() + 512 * s, p.begin() + 512 * s + 512);
            std::vector<u8> c(p.begin() + 512 * (s + 1), p.begin() + 512 * (s + 2));
            // Undoes the byte exchange first, because the codes are computed over the data in
            // low-byte-first order.
            for (u32 i = 0; i < 512; i += 2) std::swap(a[i], a[i + 1]), std::swap(c[i], c[i + 1]);
            const auto A = Code(a.data());
            const auto C = Code(c.data());
            // The six code bytes of two sectors are exchanged in pairs as well. A0 A1 A2 C0 C1 C2
            // becomes A1 A0, C0 A2, C2 C1, so the middle pair mixes both sectors. This is why the
            // loop takes sectors two at a time.
            EXPECT_EQ(Bytes(p, 2048 + 40 + 3 * s, 6), (std::vector<u8>{A[1], A[0], C[0], A[2], C[2], C[1]})) << s;
        }
    }
    // Bad block 0 (which fails that socket): word 0 = 0xFFFC, held FF FC.
    SchemeDriver zero(Chip(16));
    zero.Sockets(0x3).Bad(0, {0});
    ASSERT_TRUE(zero.Build(kTrennic).ok());
    ASSERT_TRUE(zero.PowerUp().ok());
    std::vector<u8> first;
    // Asks the scheme for the page directly, without a programming pass. The bytes are copied
    // inside the callback, and a null pointer leaves the vector empty so that the comparison
    // fails.
    zero.Run("table page", [&](BadBlockMgr& s) {
        ImagePageInfo w = zero.host().MakeWindow(1000, 1);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
        u8* data[4] = {};
        s.PageDataGet(1000, 0, mode, data, w);
        if (data[0]) first.assign(data[0], data[0] + 2);
    });
    EXPECT_EQ(first, (std::vector<u8>{0xFF, 0xFC}));
}

std::vector<u16> MarkCodes(SchemeDriver& drv) {
    std::vector<u16> codes;
    bool has = false;
    drv.Run("marks", [&](BadBlockMgr& s) {
        has = s.HasSpecialBBmark();
        const u16* t = s.GetSpecialBBmark();
        // The list must have at least 64 entries. A null list gives an empty vector, which can't
        // match the expected 64.
        if (t) codes.assign(t, t + 64);
    });
    EXPECT_TRUE(has);
    return codes;
}

TEST(TrennicNand, MarkCodeList) {
    struct Case {
        const char* what;
        Geometry geo;
        u32 valid, offset, masks;
        std::vector<std::pair<u32, u16>> codes;  // all other entries 0 but 63 (15)
    };
    Geometry small = Chip();
    small.main_words = 512;
    small.spare_words = 16;
    Geometry wideSmall = Chip(16);
    wideSmall.main_words = 256;
    wideSmall.spare_words = 8;
    // Entry 0 is set in each case, and entry 5 as well for 512-byte pages on either bus. The
    // offset entry is added just when the valid option is 1, so offset 10 has no effect in the
    // first case. On the 16-bit bus the code follows the masks only with that option set: masks 2
    // gives 5, but 1 without it.
    const Case cases[] = {
        {"8-bit", Chip(), 0, 10, 0, {{0, 3}}},
        {"8-bit, mark valid", Chip(), 1, 10, 0, {{0, 3}, {10, 3}}},
        {"8-bit 512", small, 0, 0, 0, {{0, 3}, {5, 3}}},
        {"16-bit", Chip(16), 0, 0, 2, {{0, 1}}},
        {"16-bit, masks 1", Chip(16), 1, 2, 1, {{0, 3}, {2, 3}}},
        {"16-bit, masks 2", Chip(16), 1, 2, 2, {{0, 5}, {2, 5}}},
        {"16-bit 256", wideSmall, 1, 3, 7, {{0, 1}, {3, 1}, {5, 1}}},
    };
    for (const Case& c : cases) {
        SchemeDriver drv(c.geo);
        drv.Option("Special BB Mark Valid", c.valid)
            .Option("Bad Block Marker Offset", c.offset)
            .Option("Bad Block Mark Masks", c.masks);
        ASSERT_TRUE(drv.Build(kTrennic).ok()) << c.what;
        std::vector<u16> want(64, 0);
        want[63] = 15;
        for (const auto& e : c.codes) want[e.first] = e.second;
        EXPECT_EQ(MarkCodes(drv), want) << c.what;
    }
}

TEST(TrennicNand, Errors) {
    {
        Geometry g = Chip();
        g.image_blocks = 1025;
        SchemeDriver drv(g);
        const auto step = drv.Build(kTrennic);
        EXPECT_EQ(step.call.code, 553u);
        EXPECT_EQ(step.message(), "Image blks exceed device blks");
    }
    {
        SchemeDriver drv(Chip());
        // Entry 63 is the last and already holds 15, so a marker offset of 63 is refused.
        drv.Option("Special BB Mark Valid", 1).Option("Bad Block Marker Offset", 63);
        const auto step = drv.Build(kTrennic);
        EXPECT_EQ(step.call.code, 553u);
        EXPECT_EQ(step.message(), "Bad Block Marker Offset lies outside the mark code list");
    }
    {
        Geometry g = Chip();
        // 24 image blocks less the bad-block limit of 20 leave 4, one short of the five table
        // blocks.
        g.image_blocks = 24;
        SchemeDriver drv(g);
        const auto step = drv.Build(kTrennic);
        EXPECT_EQ(step.message(), "Image blks too few for the table blocks");
    }
    {
        Geometry g = Geometry::Small();
        g.blocks = 8200;
        SchemeDriver drv(g);
        ASSERT_TRUE(drv.Build(kTrennic).ok());
        // This check runs at power-up, not in the constructor: Build succeeds for the same
        // geometry.
        const auto up = drv.PowerUp();
        EXPECT_EQ(up.call.code, 553u);
        EXPECT_EQ(up.message(), "BBM table is larger than one block");
    }
}

TEST(TrennicNand, ShortImageLeavesTheRestUnprogrammed) {
    Geometry g = Chip();
    g.image_blocks = 100;  // T = 80, NumBlocksProgGet 100
    SchemeDriver drv(g);
    ASSERT_TRUE(drv.Build(kTrennic).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    // The five table blocks are 75 to 79, the last ones below T. Block 99 is under the reported
    // block count yet not selected, so that count alone does not tell which blocks get programmed.
    for (u32 b : {74u, 75u, 79u, 80u, 99u}) EXPECT_EQ(drv.host().SectorSelected(1, b), b < 80) << b;
    // The first table block still goes to the end of the device, not the end of the short image.
    EXPECT_EQ(drv.Translate(75)[0], 1023u);
    std::array<u32, 4> phys{};
    EXPECT_EQ(drv.TranslateStep(80, phys).call.code, 40u);
}

}  // namespace
