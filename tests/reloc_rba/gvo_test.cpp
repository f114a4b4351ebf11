// The GVO NAND training scheme (0x94): the user area 1:1 with replacements
// from the reserved block area, the two table blocks per socket, their
// patched pages with the 256-byte Hamming spare codes, socket failures and
// option errors.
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

// Checks the training scheme by building it on simulated chips of several sizes and comparing
// translations, programmed pages, log lines and errors with worked values. The two table sizes are
// options that must be set before the build; the bad blocks must be known before power-up, which
// fixes the layout that translation and programming then use. With a table size of S, the reserved
// area is the top S + 2 blocks: S for replacements and two for the tables. The page tests
// recompute the spare codes from the programmed bytes with the reference Hamming routine.
constexpr u32 kGvo = 0x94;

Geometry Chip(u32 blocks = 1024, u32 pages = 8) {
    Geometry g;
    g.blocks = blocks;
    g.pages_per_blk = pages;
    return g;
}

// Sets both required options. The list size is in bytes at two per entry, so 20 hold ten bad
// blocks, and it also sets the number of replacement blocks. The bit mask has one bit per block,
// so the default 128 bytes cover 1,024 blocks; smaller chips pass 16 or 8.
SchemeDriver& Sizes(SchemeDriver& drv, u32 bbt = 20, u32 bitmask = 128) {
    return drv.Option("Bad Block Table Size", bbt).Option("Bit Mask Table Size", bitmask);
}

// Copies bytes at to at + n - 1. There is no bounds check, so the range must lie inside v.
std::vector<u8> Bytes(const std::vector<u8>& v, u32 at, u32 n) { return {v.begin() + at, v.begin() + at + n}; }

// The uncomplemented halves of a 256-byte piece: O, then E, little-endian.
std::array<u8, 4> Halves(const u8* piece) {
    // 256 bytes are 2,048 bit positions, so each half has 11 bits and fits in two bytes.
    const relocref::Halves h = relocref::SectorHalves(piece, 256);
    return {u8(h.o), u8(h.o >> 8), u8(h.e), u8(h.e >> 8)};
}

void ExpectCodes(const std::vector<u8>& page, const std::string& what) {
    for (u32 s = 0; s < 8; ++s) {
        // Two pieces share each 16-byte spare group and their codes fill its bytes 8 to 15. Piece
        // 5, for example, has its code at 2048 + 32 + 8 + 4 = 2092.
        const u32 at = 2048 + 16 * (s / 2) + 8 + 4 * (s % 2);
        const auto h = Halves(page.data() + 256 * s);
        EXPECT_EQ(Bytes(page, at, 4), std::vector<u8>(h.begin(), h.end())) << what << " piece " << s;
    }
}

TEST(GvoTraining, RegisteredAndDestructorFreesTheBuffers) {
    schemekit::ExpectRegistered(kGvo, "GVO NAND Training", schemekit::SourceFile("BBMgr_MTK_GVO"));
    SchemeDriver drv(Chip());
    Sizes(drv);
    // Cleared just before the build so that the counts below cover this one construction.
    plat::DebugChannel::Clear();
    ASSERT_TRUE(drv.Build(kGvo).ok());
    EXPECT_EQ(plat::DebugChannel::Count("BBMgr_MTK_GVO::ctor"), 1u);
    EXPECT_EQ(plat::DebugChannel::Count("m_usBBTSize = 20"), 1u);
    EXPECT_EQ(plat::DebugChannel::Count("m_usBitMaskSize = 128"), 1u);
    ASSERT_TRUE(drv.PowerUp().ok());
    const auto lines = schemekit::DestroySchemeLines(drv);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "BBMgr_MTK_GVO: dtor");
    EXPECT_EQ(lines[1], "BadBlockMgr: dtor");
    EXPECT_EQ(drv.host().LiveAllocations(), 0u);
}

TEST(GvoTraining, LayoutPerSocket) {
    SchemeDriver drv(Chip());
    Sizes(drv);
    drv.Bad(1, {5, 1010}).Bad(2, {1023}).Bad(3, {1002, 7});
    ASSERT_TRUE(drv.Build(kGvo).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    struct Expect {
        u32 logical;
        u32 phys[4];
    };
    const Expect want[] = {
        {0, {0, 0, 0, 0}},
        {5, {5, 1002, 5, 5}},
        {7, {7, 7, 7, 1003}},  // the RBA's first block is bad on DUT index 3
        {1001, {1001, 1001, 1001, 1001}},
        {1023, {1023, 1023, 1022, 1023}},
        {1022, {1022, 1022, 1021, 1022}},
    };
    for (const Expect& e : want) {
        const auto phys = drv.Translate(e.logical);
        for (u32 d = 0; d < 4; ++d) EXPECT_EQ(phys[d], e.phys[d]) << "L" << e.logical << " DUT index " << d;
    }
    std::array<u32, 4> phys{};
    // An RBA block has no place of its own: no block, and no raise (a read
    // walks it).
    ASSERT_TRUE(drv.TranslateStep(1010, phys).ok());
    EXPECT_EQ(phys, (std::array<u32, 4>{~0u, ~0u, ~0u, ~0u}));
    EXPECT_EQ(drv.TranslateStep(1024, phys).call.code, 40u);
    for (u32 b : {1001u, 1002u, 1021u, 1022u, 1023u}) {
        EXPECT_EQ(drv.host().SectorSelected(1, b), b < 1002 || b >= 1022) << b;
    }
}

TEST(GvoTraining, TableBlockPages) {
    // 128 blocks: RBA 106..127, 2 KiB pages.
    Geometry g = Chip(128);
    SchemeDriver drv(g);
    Sizes(drv, 20, 16);
    drv.Sockets(0x3).Bad(0, {5, 110}).PatternImage();
    ASSERT_TRUE(drv.Build(kGvo).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    plat::DebugChannel::Clear();
    const ProgramPass pass = drv.Program(126, 2);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    // One line per table is expected, although two sockets get their own version of the page.
    EXPECT_EQ(plat::DebugChannel::Count("Make BitMaskTable : blk = 126, page = 3"), 1u);
    EXPECT_EQ(plat::DebugChannel::Count("Make BadBlkTable : blk = 127, page = 4"), 1u);
    const auto& image = drv.host().Image();
    const u32 P = 2112;
    for (u32 d = 0; d < 2; ++d) {
        EXPECT_EQ(pass.generated_pages[d], 6u) << d;  // pages 0, 3, 4 of both blocks
        EXPECT_EQ(pass.image_pages[d], 10u) << d;
        for (u32 blk : {126u, 127u}) {
            // The image holds whole pages, 2048 main and 64 spare bytes, with eight pages to a
            // block.
            const auto imagePage = [&](u32 page) { return Bytes(image, (blk * 8 + page) * P, P); };
            const auto* p0 = schemekit::OtherPage(pass, d, blk, 0);
            const auto* p3 = schemekit::OtherPage(pass, d, blk, 3);
            const auto* p4 = schemekit::OtherPage(pass, d, blk, 4);
            ASSERT_TRUE(p0 && p3 && p4);
            // The little-endian number of the next free replacement block: 106 on the socket
            // without bad blocks, 107 after block 5 has used one. Bad block 110 uses none.
            EXPECT_EQ(Bytes(p0->bytes, 12, 2), d == 0 ? (std::vector<u8>{0x6B, 0x00}) : (std::vector<u8>{0x6A, 0x00}));
            EXPECT_EQ(Bytes(p0->bytes, 14, 100), Bytes(imagePage(0), 14, 100));
            // A clear bit marks a bad block: block 5 turns FF into DF. Block 110 would clear bit 6
            // of byte 13, but reserved blocks are not entered, so the rest stays FF.
            EXPECT_EQ(p3->bytes[0], d == 0 ? 0xDF : 0xFF);
            EXPECT_EQ(Bytes(p3->bytes, 1, 15), std::vector<u8>(15, 0xFF));
            EXPECT_EQ(Bytes(p3->bytes, 16, 100), Bytes(imagePage(3), 16, 100));
            std::vector<u8> list(20, 0xFF);
            if (d == 0) list[0] = 0x05, list[1] = 0x00;  // block 110 lies in the RBA
            EXPECT_EQ(Bytes(p4->bytes, 0, 20), list);
            EXPECT_EQ(Bytes(p4->bytes, 20, 100), Bytes(imagePage(4), 20, 100));
            for (const auto* p : {p0, p3, p4}) {
                ExpectCodes(p->bytes, "blk " + std::to_string(blk));
                EXPECT_EQ(Bytes(p->bytes, 2048, 8), Bytes(imagePage(p->page), 2048, 8));
            }
        }
    }
    // RBA blocks below the tables supply nothing.
    bool none = false;
    // The flag starts false and is set on the last line, so a call that raises also fails the
    // check.
    drv.Run("rba page", [&](BadBlockMgr& s) {
        ImagePageInfo w = drv.host().MakeWindow(110, 1);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
        u8* data[4] = {};
        s.PageDataGet(110, 0, mode, data, w);
        none = !data[0] && !data[1] && !data[2] && !data[3];
    });
    EXPECT_TRUE(none);
}

// Five pages per block is the smallest count that works, since the list goes to page 4. The number
// in page 0 now needs both bytes: EB 03 is 1003, EA 03 is 1002.
TEST(GvoTraining, TablePagesOfTheFullSizeChip) {
    // D = I = 1,024, S = 20: RBA 1002..1023; one list page of 1,024 bytes.
    SchemeDriver drv(Chip(1024, 5));
    Sizes(drv);
    drv.Sockets(0x3).Bad(0, {5, 1010}).PatternImage();
    ASSERT_TRUE(drv.Build(kGvo).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(1022, 2);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    for (u32 d = 0; d < 2; ++d) {
        EXPECT_EQ(pass.generated_pages[d], 6u) << d;
        for (u32 blk : {1022u, 1023u}) {
            const auto* p0 = schemekit::OtherPage(pass, d, blk, 0);
            const auto* p3 = schemekit::OtherPage(pass, d, blk, 3);
            const auto* p4 = schemekit::OtherPage(pass, d, blk, 4);
            ASSERT_TRUE(p0 && p3 && p4) << d << " " << blk;
            EXPECT_EQ(Bytes(p0->bytes, 12, 2), d == 0 ? (std::vector<u8>{0xEB, 0x03}) : (std::vector<u8>{0xEA, 0x03}));
            EXPECT_EQ(p3->bytes[0], d == 0 ? 0xDF : 0xFF);
            std::vector<u8> list(20, 0xFF);
            if (d == 0) list[0] = 0x05, list[1] = 0x00;  // 1010 lies in the RBA
            EXPECT_EQ(Bytes(p4->bytes, 0, 20), list);
        }
    }
}

TEST(GvoTraining, SixteenBitBusPatchesThePairExchangedPage) {
    Geometry g = Chip(128);
    g.width = 16;
    g.main_words = 1024;
    g.spare_words = 32;
    SchemeDriver drv(g);
    Sizes(drv, 20, 16);
    drv.Sockets(0x1).Bad(0, {5}).PatternImage();
    ASSERT_TRUE(drv.Build(kGvo).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(127, 1);
    const auto* p0 = schemekit::OtherPage(pass, 0, 127, 0);
    const auto* p4 = schemekit::OtherPage(pass, 0, 127, 4);
    ASSERT_TRUE(p0 && p4);
    EXPECT_EQ(Bytes(p0->bytes, 12, 2), (std::vector<u8>{0x00, 0x6B}));  // 107, pair-exchanged
    EXPECT_EQ(Bytes(p4->bytes, 0, 4), (std::vector<u8>{0x00, 0x05, 0xFF, 0xFF}));
    // The codes are those of the exchanged page, stored exchanged.
    std::vector<u8> x = p4->bytes;
    // Undoes the exchange, because the codes are computed over the bytes in their unexchanged
    // order.
    for (u32 i = 0; i + 1 < x.size(); i += 2) std::swap(x[i], x[i + 1]);
    const auto h = Halves(x.data());
    EXPECT_EQ(Bytes(p4->bytes, 2048 + 8, 4), (std::vector<u8>{h[1], h[0], h[3], h[2]}));
}

// With no bad block the list page is FF throughout. Each parity bit then covers 1,024 set bits, an
// even count, so the uncomplemented codes are zero.
TEST(GvoTraining, ErasedPiecesCodeAsZero) {
    Geometry g = Chip(64);
    SchemeDriver drv(g);
    Sizes(drv, 20, 8);
    drv.Sockets(0x1).Image(std::vector<u8>(64 * 8 * 2112, 0xFF));
    ASSERT_TRUE(drv.Build(kGvo).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(63, 1);
    const auto* p4 = schemekit::OtherPage(pass, 0, 63, 4);
    ASSERT_NE(p4, nullptr);
    for (u32 s = 0; s < 4; ++s) EXPECT_EQ(Bytes(p4->bytes, 2048 + 16 * s + 8, 8), std::vector<u8>(8, 0)) << s;
}

TEST(GvoTraining, OverflowFailsTheSocket) {
    struct Case {
        const char* what;
        u32 bbt, bitmask;
        std::vector<u32> bad;
    };
    const Case cases[] = {
        // Four list bytes hold two entries.
        {"list", 4, 8, {1, 2, 3}},
        // Eight bits cover blocks 0..7 only.
        {"bit mask", 20, 1, {9}},
    };
    for (const Case& c : cases) {
        SchemeDriver drv(Chip(64));
        Sizes(drv, c.bbt, c.bitmask);
        drv.Bad(2, c.bad);
        ASSERT_TRUE(drv.Build(kGvo).ok()) << c.what;
        // Power-up itself succeeds, since the other three sockets stay in the job.
        ASSERT_TRUE(drv.PowerUp().ok()) << c.what;
        EXPECT_EQ(drv.FailedDuts(), 0x4) << c.what;
        const std::string line =
            "Bad block Table overflow : " + std::to_string(c.bad.size()) + " bad blocks on DUT3 \n";
        EXPECT_TRUE(drv.LogHas(line)) << c.what;
        ASSERT_NE(drv.FirstFailure(2), nullptr);
        EXPECT_EQ(drv.FirstFailure(2)->op, 6u);
    }
}

TEST(GvoTraining, OptionAndGeometryErrors) {
    struct Case {
        Geometry geo;
        const char* removed;
        u32 bbt, bitmask;
        std::string message;
    };
    Geometry bigImage = Chip(64);
    bigImage.image_blocks = 65;
    // On 64 blocks, a list size of 63 needs 65 reserved blocks and exceeds the chip; 62 needs
    // exactly 64, which leaves no user area. Four pages per block leave no page 4 for the list.
    const Case cases[] = {
        {Chip(64), "Bad Block Table Size", 20, 8, "Missing parameter: Bad Block Table Size"},
        {Chip(64), "Bit Mask Table Size", 20, 8, "Missing parameter: Bit Mask Table Size"},
        {Chip(64), nullptr, 63, 8, "RBA area exceeds device size."},
        {Chip(64), nullptr, 62, 8, "UBA start block is in RBA area."},
        {bigImage, nullptr, 20, 8, "Image blks exceed device blks"},
        {Chip(64), nullptr, 20, 2049, "Bad block tables exceed the table block."},
        {Chip(64, 4), nullptr, 20, 8, "Bad block tables exceed the table block."},
    };
    for (const Case& c : cases) {
        SchemeDriver drv(c.geo);
        Sizes(drv, c.bbt, c.bitmask);
        // Both options were set above, so removing one makes it the only one missing.
        if (c.removed) drv.host().RemoveOption(c.removed);
        // The errors must come from the build, before any power-up.
        const auto step = drv.Build(kGvo);
        EXPECT_EQ(step.call.code, 553u) << c.message;
        EXPECT_EQ(step.message(), c.message);
    }
}

}  // namespace
