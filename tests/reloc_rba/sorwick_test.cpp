// The Sorwick reserved-block table scheme (0xDE): replacements counted down
// from the reserved area, the block-0 header and table pages with their
// word orders and spare codes, the table read-back, the verify allowances,
// socket failures and option errors.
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

constexpr u32 kSorwick = 0xDE;

// 1,024 blocks of pages with 512 or 2,048 main bytes; only the first image
// blocks hold data.
Geometry Chip(u32 main, u32 imageBlocks = 1) {
    Geometry g;
    g.main_words = main;
    // The spare area is one thirty-second of the main area, so 512 gives 16 spare bytes and 2,048
    // gives 64. That is one 16-byte spare group per 512-byte sector, the unit ExpectSpare checks.
    g.spare_words = main / 32;
    g.pages_per_blk = main == 512 ? 32 : 64;
    g.image_blocks = imageBlocks;
    return g;
}

// Sets the three options without which Build fails, and hands the driver back so that further
// options can be chained. It must run before Build. The two ID values come back as the bytes EC F1
// at offset 68 of the header page.
SchemeDriver& Required(SchemeDriver& drv, u32 reserved = 20) {
    return drv.Option("Sor: Manufactory ID", 0xEC).Option("Sor: Device ID", 0xF1).Option(
        "Sor: Number of Reserved blocks", reserved);
}

// Does no range check: at + n must not pass the end of v, so callers first assert that the page
// exists and pass offsets inside it.
std::vector<u8> Bytes(const std::vector<u8>& v, u32 at, u32 n) { return {v.begin() + at, v.begin() + at + n}; }

// The spare codes from their definitions: the sector with every 32-bit
// word's bytes reversed, its Hamming halves E and O and its CRC-16/MCRF4XX.
struct Codes {
    u32 ecc;
    u8 crc;
};
// Works the codes out apart from the scheme, so a test doesn't compare the scheme with itself. The
// pointer must have 512 readable bytes behind it.
Codes Reference(const u8* sector) {
    u8 x[512];
    // Mirrors the index inside its group of four: i = 0 reads byte 3, i = 1 reads byte 2, i = 4
    // reads byte 7. Both codes below run over this reversed copy, not over the page as stored.
    for (u32 i = 0; i < 512; ++i) x[i] = sector[(i & ~3u) + 3 - (i & 3)];
    const relocref::Halves h = relocref::SectorHalves(x);
    u32 crc = 0xFFFF;
    // Bitwise CRC, low bit first: it starts from 0xFFFF, uses the reflected polynomial 0x8408 and
    // has no final inversion.
    for (u32 i = 0; i < 512; ++i) {
        crc ^= x[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
    }
    // E fills the upper 16 bits and O the lower 16. Of the CRC just the low byte is kept, since
    // the spare group stores a single byte of it.
    return {(h.e << 16) | h.o, static_cast<u8>(crc)};
}

// Checks one 16-byte spare group at byte s against the 512-byte sector at byte sector. The group
// is a zero byte, the CRC byte three times, then three copies of the 32-bit Hamming word, low byte
// first. With s = 2080 the copies start at 2084, 2088 and 2092.
void ExpectSpare(const std::vector<u8>& page, u32 sector, u32 s, const std::string& what) {
    const Codes c = Reference(page.data() + sector);
    EXPECT_EQ(page[s], 0x00) << what;
    for (u32 k = 1; k <= 3; ++k) EXPECT_EQ(page[s + k], c.crc) << what;
    for (u32 copy = 0; copy < 3; ++copy) {
        for (u32 k = 0; k < 4; ++k) EXPECT_EQ(page[s + 4 + 4 * copy + k], u8(c.ecc >> (8 * k))) << what;
    }
}

TEST(SorwickRba, RegisteredAndDestructorGivesEverythingBack) {
    schemekit::ExpectRegistered(kSorwick, "Sorwick RBA style", schemekit::SourceFile("BBMgr_Sorwick_RBA"));
    SchemeDriver drv(Chip(2048));
    Required(drv);
    // Cleared right before Build so that the constructor count below covers this one instance and
    // no earlier output.
    plat::DebugChannel::Clear();
    ASSERT_TRUE(drv.Build(kSorwick).ok());
    EXPECT_EQ(plat::DebugChannel::Count("BBMgrSorwickRBA: ctor"), 1u);
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_GT(drv.host().LiveAllocations(), 0u);
    // The derived destructor reports before the base one, as C++ destroys them in that order. The
    // allocation count was above zero after power-up, so the zero that follows shows a real
    // release.
    const auto lines = schemekit::DestroySchemeLines(drv);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "BBMgrSorwickRBA: dtor");
    EXPECT_EQ(lines[1], "BadBlockMgr: dtor");
    EXPECT_EQ(drv.host().LiveAllocations(), 0u);
}

TEST(SorwickRba, ReplacementsCountDownFromTheReservedArea) {
    struct Case {
        const char* what;
        std::vector<u32> bad;
        u32 next;  // 0: option absent
        std::vector<std::pair<u32, u32>> logicalToPhys;
        u32 raisingBlock;  // 0: none
    };
    // Replacements start one below the next-block value, or at the last block, 1023, without the
    // option. In "chain" block 5 gets 1023, which is itself bad and was given 1022, so both end at
    // 1022. In "past the device" the first replacement would be 1999, beyond 1,024 blocks. In
    // "loop" 8 gets 9 and 9 gets 8, so following the chain never reaches a good block.
    const Case cases[] = {
        {"defaults", {5, 9}, 0, {{5, 1023}, {9, 1022}, {0, 0}, {6, 6}, {1000, 1000}}, 0},
        {"chain", {5, 1023}, 0, {{5, 1022}, {1023, 1022}}, 0},
        {"next block", {5, 9}, 900, {{5, 899}, {9, 898}}, 0},
        {"past the device", {5}, 2000, {{6, 6}}, 5},
        {"loop", {8, 9}, 10, {{7, 7}}, 8},
    };
    for (const Case& c : cases) {
        SchemeDriver drv(Chip(2048));
        Required(drv);
        if (c.next) drv.Option("Sor: Next Block of Reserved Area", c.next);
        drv.Bad(2, c.bad);
        ASSERT_TRUE(drv.Build(kSorwick).ok()) << c.what;
        ASSERT_TRUE(drv.PowerUp().ok()) << c.what;
        for (const auto& lp : c.logicalToPhys) {
            const auto phys = drv.Translate(lp.first);
            EXPECT_EQ(phys[2], lp.second) << c.what << " L" << lp.first;
            // Socket 0 has no bad blocks, so it must map straight through. This catches
            // replacements leaking from socket 2 into another socket's table.
            EXPECT_EQ(phys[0], lp.first) << c.what << " L" << lp.first;
        }
        if (c.raisingBlock) {
            // Power-up succeeds even with an unusable replacement. The error, code 40, comes when
            // the affected block is translated, so the cases above can still translate good
            // blocks.
            std::array<u32, 4> phys{};
            EXPECT_EQ(drv.TranslateStep(c.raisingBlock, phys).call.code, 40u) << c.what;
        }
    }
}

TEST(SorwickRba, WordOrderOfTheTablePage) {
    struct Case {
        u32 mode;  // 3: option absent (default 2)
        std::vector<u8> entry, id, addr;
    };
    // The entry is the 32-bit value 0x000503FF: bad block 5 in the upper half, replacement 1023 in
    // the lower. Mode 2 stores it low byte first (FF 03 05 00), mode 1 exchanges the two halves
    // (05 00 FF 03), and mode 0 stores it high byte first (00 05 03 FF). The ID and address words
    // follow the same rule.
    const Case cases[] = {
        {3, {0xFF, 0x03, 0x05, 0x00}, {0xEC, 0xF1, 0x00, 0x00}, {0x00, 0xFC, 0x01, 0x00}},
        {2, {0xFF, 0x03, 0x05, 0x00}, {0xEC, 0xF1, 0x00, 0x00}, {0x00, 0xFC, 0x01, 0x00}},
        {1, {0x05, 0x00, 0xFF, 0x03}, {0x00, 0x00, 0xEC, 0xF1}, {0x01, 0x00, 0x00, 0xFC}},
        {0, {0x00, 0x05, 0x03, 0xFF}, {0x00, 0x00, 0xF1, 0xEC}, {0x00, 0x01, 0xFC, 0x00}},
    };
    for (const Case& c : cases) {
        SchemeDriver drv(Chip(2048));
        Required(drv);
        if (c.mode != 3) drv.Option("Sor: Data Swap Mode", c.mode);
        drv.Sockets(0x1).Bad(0, {5}).PatternImage();
        ASSERT_TRUE(drv.Build(kSorwick).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        const ProgramPass pass = drv.Program(0, 1);
        ASSERT_TRUE(pass.step.ok()) << pass.step.message();
        const auto* table = schemekit::OtherPage(pass, 0, 0, 63);
        const auto* head = schemekit::OtherPage(pass, 0, 0, 0);
        // Stops the test before either pointer is dereferenced, as a page that was not generated
        // would give a null pointer.
        ASSERT_TRUE(table && head);
        EXPECT_EQ(Bytes(table->bytes, 1024, 4), c.entry) << c.mode;
        EXPECT_EQ(Bytes(head->bytes, 68, 4), c.id) << c.mode;
        EXPECT_EQ(Bytes(head->bytes, 108, 4), c.addr) << c.mode;
    }
}

TEST(SorwickRba, HeaderFieldsAndCodesOfBothPages) {
    for (u32 main : {512u, 2048u}) {
        SchemeDriver drv(Chip(main, 2));
        Required(drv);
        drv.Sockets(0x3).Bad(0, {5, 9}).PatternImage();
        ASSERT_TRUE(drv.Build(kSorwick).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        const ProgramPass pass = drv.Program();
        ASSERT_TRUE(pass.step.ok()) << pass.step.message();
        // The table starts 1,024 main bytes before the end of block 0. With 512-byte pages that is
        // 32 * 512 - 1024 = 0x3C00, the start of page 30. With 2,048-byte pages it is 0x1FC00,
        // byte 1024 of page 63. The header field at 108 carries this address.
        const u32 tablePage = main == 512 ? 30 : 63;
        const u32 at = main == 512 ? 0 : 1024;
        const u32 pageBytes = main + main / 32;
        const auto& image = drv.host().Image();
        for (u32 d = 0; d < 2; ++d) {
            // Only pages 0 and the table page of block 0 are generated.
            EXPECT_EQ(pass.generated_pages[d], 2u) << main;
            const auto* head = schemekit::OtherPage(pass, d, 0, 0);
            const auto* table = schemekit::OtherPage(pass, d, 0, tablePage);
            ASSERT_TRUE(head && table) << main;
            const u32 blockWords = main * (main == 512 ? 32 : 64);
            auto le = [](u32 v) {
                return std::vector<u8>{u8(v), u8(v >> 8), u8(v >> 16), u8(v >> 24)};
            };
            // Little-endian size fields: block size at 72 and device size at 76. For 2,048-byte
            // pages they are 0x20000 and, times 1,024 blocks, 0x8000000. Spare bytes are not
            // counted.
            EXPECT_EQ(Bytes(head->bytes, 72, 4), le(blockWords)) << main;
            EXPECT_EQ(Bytes(head->bytes, 76, 4), le(1024 * blockWords)) << main;
            EXPECT_EQ(Bytes(head->bytes, 104, 4), le(20)) << main;
            EXPECT_EQ(Bytes(head->bytes, 108, 4), le(main == 512 ? 0x3C00 : 0x1FC00)) << main;
            EXPECT_EQ(Bytes(head->bytes, 132, 4), le(main)) << main;
            // Bytes between the fields stay the image's.
            EXPECT_EQ(Bytes(head->bytes, 80, 24), Bytes(image, 80, 24)) << main;
            ExpectSpare(head->bytes, 0, main, "page 0");

            // The image stores main and spare bytes together, so page offsets step by 528 or 2,112
            // bytes, not by the main size.
            const auto tableImage = Bytes(image, tablePage * pageBytes, pageBytes);
            if (d == 0) {
                EXPECT_EQ(Bytes(table->bytes, at, 8), (std::vector<u8>{0xFF, 0x03, 0x05, 0x00, 0xFE, 0x03, 0x09, 0x00}));
                // The table is laid over the image: bytes after the last entry keep their image
                // values and are not filled with 0xFF. The sector codes must therefore cover the
                // mix of entries and image data.
                EXPECT_EQ(Bytes(table->bytes, at + 8, 8), Bytes(tableImage, at + 8, 8));
            } else {
                // No bad blocks: the table page keeps the image's main bytes.
                EXPECT_EQ(Bytes(table->bytes, 0, main), Bytes(tableImage, 0, main));
            }
            // The codes belong to the sector where the table starts. Main byte 1024 is sector 2,
            // whose spare group is at 2048 + 2 * 16 = 2080. Socket 1 gets fresh codes too,
            // although its table is empty.
            ExpectSpare(table->bytes, at, main == 512 ? 512 : 2080, "table page");
            if (main == 2048) {
                EXPECT_EQ(Bytes(table->bytes, 2048, 32), Bytes(tableImage, 2048, 32));
            }
        }
    }
}

TEST(SorwickRba, FourKilobytePagesGenerateNothing) {
    Geometry g;
    g.main_words = 4096;
    g.spare_words = 128;
    g.pages_per_blk = 4;
    g.image_blocks = 1;
    SchemeDriver drv(g);
    Required(drv);
    drv.Bad(0, {5}).PatternImage();
    ASSERT_TRUE(drv.Build(kSorwick).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program();
    EXPECT_EQ(pass.generated_pages[0], 0u);
    EXPECT_EQ(pass.image_pages[0], 4u);
    int blk = 0, page = 0;
    int answer = 0;
    // The read-back is asked for page 0 of block 0, but no table is ever
    // written on such a chip: what the page holds is no table (its entries
    // from main byte 0 were taken for bad blocks before), and the engine
    // keeps its own scan.
    std::vector<u16> read(4096 + 128, 0xFFFF);
    read[4 + 2] = 12;
    read[4 + 3] = 0;
    u16* perDut[4] = {read.data(), read.data(), read.data(), read.data()};
    std::vector<u8> info(1024, 0);
    bool filled = true;
    drv.Run("query", [&](BadBlockMgr& s) {
        answer = s.BB_TableQueryPage(0, blk, page);
        s.BB_InitialHandleBBMark();
        s.BB_TableAnalyzeResult(0, perDut);
        filled = s.BB_GetBadBlockInfo(info.data());
    });
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(blk, 0);
    EXPECT_EQ(page, 0);
    EXPECT_FALSE(filled);
}

// A read-back page as the engine hands it: one u16 per bus word, the chip's
// byte in the low half.
std::vector<u16> ReadPage(const std::vector<u8>& bytes) { return {bytes.begin(), bytes.end()}; }

// A 512 + 16-byte table page with the code its sector gets.
std::vector<u8> Coded(std::vector<u8> page) {
    const Codes c = Reference(page.data());
    page[512] = 0x00;
    for (u32 k = 1; k <= 3; ++k) page[512 + k] = c.crc;
    for (u32 copy = 0; copy < 3; ++copy) {
        for (u32 k = 0; k < 4; ++k) page[516 + 4 * copy + k] = u8(c.ecc >> (8 * k));
    }
    return page;
}

TEST(SorwickRba, TableReadBackMarksTheListedBlocks) {
    SchemeDriver drv(Chip(512));
    Required(drv);
    drv.Sockets(0x3);
    ASSERT_TRUE(drv.Build(kSorwick).ok());
    std::vector<u8> page(528, 0xFF);
    auto entry = [&](u32 e, u32 blk) {
        page[4 * e + 0] = 0xAA;
        page[4 * e + 1] = 0xBB;
        page[4 * e + 2] = u8(blk);
        page[4 * e + 3] = u8(blk >> 8);
    };
    entry(0, 5);
    entry(1, 0x0300);  // 768
    entry(6, 11);
    entry(50, 7);      // read before the copy of entry 6 lands on it
    entry(63, 1280);   // past the device: ignored
    std::vector<u8> other(528, 0xFF);
    other[2] = 9;
    other[3] = 0;
    std::vector<u16> dut0 = ReadPage(Coded(page));
    std::vector<u16> dut1 = ReadPage(Coded(other));
    u16* perDut[4] = {dut0.data(), dut1.data(), nullptr, nullptr};

    int style = -1, pages = 0, blk = -1, pg = -1, more = -1, stop = -1;
    bool before = true, after = false;
    std::vector<u8> info(1024, 0);
    const auto step = drv.Run("read-back", [&](BadBlockMgr& s) {
        style = s.BB_QueryStyle();
        pages = s.BB_TableGetNumPages();
        s.BB_InitialHandleBBMark();
        s.BB_TableQueryPage(0, blk, pg);
        before = s.BB_GetBadBlockInfo(info.data());
        more = s.BB_TableAnalyzeResult(0, perDut);
        stop = s.BB_TableAnalyzeResult(1, perDut);
        after = s.BB_GetBadBlockInfo(info.data());
    });
    ASSERT_TRUE(step.ok()) << step.message();
    EXPECT_EQ(style, 2);
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(blk, 0);
    EXPECT_EQ(pg, 30);
    EXPECT_FALSE(before);
    EXPECT_EQ(more, 1);
    EXPECT_EQ(stop, 0);
    ASSERT_TRUE(after);
    std::vector<u32> bad[2];
    for (u32 b = 0; b < 1024; ++b) {
        for (u32 d = 0; d < 2; ++d) {
            if (info[b] & (1u << d)) bad[d].push_back(b);
        }
        EXPECT_EQ(info[b] & 0xFC, 0) << b;
    }
    EXPECT_EQ(bad[0], (std::vector<u32>{5, 7, 11, 768}));
    EXPECT_EQ(bad[1], (std::vector<u32>{9}));

    // A socket whose page lacks its code (erased on a new chip, or a byte of
    // the sector changed since) has no table: the engine then scans the
    // factory marks (the erased page read as no bad block before).
    std::vector<u8> changed = Coded(other);
    changed[2] = 10;
    for (const std::vector<u8>& p : {std::vector<u8>(528, 0xFF), changed}) {
        std::vector<u16> read1 = ReadPage(p);
        u16* pages[4] = {dut0.data(), read1.data(), nullptr, nullptr};
        bool got = true;
        ASSERT_TRUE(drv.Run("read-back", [&](BadBlockMgr& s) {
                           s.BB_InitialHandleBBMark();
                           s.BB_TableAnalyzeResult(0, pages);
                           got = s.BB_GetBadBlockInfo(info.data());
                       }).ok());
        EXPECT_FALSE(got);
    }
}

// The table page the scheme composed, read back as the engine hands it (one
// u16 per bus word, the page's bytes high byte first on a 16-bit bus), in
// each word order: the listed blocks come back. On a 16-bit bus the page
// was swapped in pairs before (its block numbers read with their bytes
// exchanged).
TEST(SorwickRba, ComposedTableReadsBackOnEitherBus) {
    for (u8 width : {8, 16}) {
        for (u32 mode : {2u, 1u, 0u}) {
            Geometry g = Chip(2048);
            g.width = width;
            g.main_words = 2048 / (width / 8);
            g.spare_words = 64 / (width / 8);
            SchemeDriver drv(g);
            Required(drv).Option("Sor: Data Swap Mode", mode);
            // An erased image: nothing after the entries reads as one.
            drv.Sockets(0x1).Bad(0, {5, 1023}).Image(std::vector<u8>(g.PageBytes() * g.pages_per_blk, 0xFF));
            ASSERT_TRUE(drv.Build(kSorwick).ok());
            ASSERT_TRUE(drv.PowerUp().ok());
            const ProgramPass pass = drv.Program(0, 1);
            const auto* table = schemekit::OtherPage(pass, 0, 0, 63);
            ASSERT_NE(table, nullptr);
            std::vector<u16> read;
            for (std::size_t i = 0; i < table->bytes.size(); i += width / 8) {
                read.push_back(width == 8 ? table->bytes[i] : u16(table->bytes[i] << 8 | table->bytes[i + 1]));
            }
            u16* perDut[4] = {read.data(), nullptr, nullptr, nullptr};
            std::vector<u8> info(1024, 0);
            bool filled = false;
            ASSERT_TRUE(drv.Run("read-back", [&](BadBlockMgr& s) {
                               s.BB_InitialHandleBBMark();
                               s.BB_TableAnalyzeResult(0, perDut);
                               filled = s.BB_GetBadBlockInfo(info.data());
                           }).ok());
            ASSERT_TRUE(filled) << int(width) << " " << mode;
            std::vector<u32> bad;
            for (u32 b = 0; b < 1024; ++b) {
                if (info[b]) bad.push_back(b);
            }
            EXPECT_EQ(bad, (std::vector<u32>{5, 1023})) << int(width) << " " << mode;
        }
    }
}

TEST(SorwickRba, VerifyAllowances) {
    SchemeDriver drv(Chip(2048));
    Required(drv)
        .Option("Max Error Bits Per Block", 4)
        .Option("No Error Bits Area: Start Block", 100)
        .Option("No Error Bits Area: Num Blocks", 10);
    ASSERT_TRUE(drv.Build(kSorwick).ok());
    EXPECT_TRUE(drv.LogHas("Only #4 error-bits allowed at maximum per block\n"));
    EXPECT_TRUE(drv.LogHas("#10 Block(s) from #100 DO NOT allow error-bits\n"));
    std::vector<int> perSector;
    int total = 0;
    drv.Run("allowances", [&](BadBlockMgr& s) {
        // Tests both edges of the area. Ten blocks from 100 end at 109, so 99 and 110 lie just
        // outside and get -1, while 100 and 109 get 0.
        for (int b : {99, 100, 109, 110}) perSector.push_back(s.ErrorBitsAllowedPerSector(b));
        total = s.TotallyErrorBitsAllowedInBlock(500);
    });
    EXPECT_EQ(perSector, (std::vector<int>{-1, 0, 0, -1}));
    EXPECT_EQ(total, 4);
}

TEST(SorwickRba, ReservedAreaSizeAndSelection) {
    {
        SchemeDriver drv(Chip(2048));
        Required(drv, 24);
        ASSERT_TRUE(drv.Build(kSorwick).ok());
        // Reserving 24 blocks leaves 1,024 - 24 = 1,000, so block 999 is the last one selected.
        for (u32 b : {999u, 1000u, 1023u}) EXPECT_EQ(drv.host().SectorSelected(1, b), b < 1000) << b;
    }
    {
        SchemeDriver drv(Chip(2048));
        Required(drv, 1024);
        ASSERT_TRUE(drv.Build(kSorwick).ok());
        // Starts at a value the scheme should not return, so the zero below must come from the
        // call. Reserving the whole device is accepted; 1,025 is the first count refused, as
        // OptionErrors shows.
        u32 blocks = 99;
        drv.Run("blocks", [&](BadBlockMgr& s) { blocks = s.NumBlocksProgGet(); });
        EXPECT_EQ(blocks, 0u);
    }
}

TEST(SorwickRba, TooManyBadBlocksFailOnlyThatSocket) {
    struct Case {
        Geometry geo;
        u32 reserved;
        u32 bad;
        std::string line;
    };
    Geometry tiny = Chip(512);
    tiny.bad_max = 100;
    Geometry large = Chip(2048);
    large.bad_max = 300;
    // The limit is the smaller of the reserved count and the table's capacity. The first case hits
    // the reserve, the other two the table, at (528 - 176) / 4 = 88 and 1024 / 4 = 256 entries.
    // The bad count is one above the limit in each case. Socket index 1 appears as DUT3 in the
    // log.
    const Case cases[] = {
        {Chip(2048), 2, 3, "Found too many bad blocks: 3, on DUT3, max allowed is 2 \n"},
        // The 528-byte table image holds 88 entries from byte 176.
        {tiny, 100, 89, "Found too many bad blocks: 89, on DUT3, max allowed is 88 \n"},
        // Main bytes 1024..2047 of the 2 KiB table page hold 256 entries.
        {large, 300, 257, "Found too many bad blocks: 257, on DUT3, max allowed is 256 \n"},
    };
    for (const Case& c : cases) {
        SchemeDriver drv(c.geo);
        Required(drv, c.reserved);
        drv.BadRun(1, 10, c.bad).Bad(0, {5});
        ASSERT_TRUE(drv.Build(kSorwick).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        // Bit 1 alone: the overflow fails that socket while the power-up step itself succeeds, and
        // socket 0 keeps its replacement of block 5 by 1023.
        EXPECT_EQ(drv.FailedDuts(), 0x2);
        EXPECT_TRUE(drv.LogHas(c.line)) << c.line;
        ASSERT_NE(drv.FirstFailure(1), nullptr);
        EXPECT_EQ(drv.FirstFailure(1)->op, 6u);
        EXPECT_EQ(drv.Translate(5)[0], 1023u);
        EXPECT_EQ(drv.Translate(10)[1], 10u);  // the failed socket keeps no replacements
    }
}

TEST(SorwickRba, AFullTableStaysInTheMainArea) {
    Geometry g = Chip(2048);
    g.bad_max = 300;
    SchemeDriver drv(g);
    Required(drv, 300);
    // Exactly the capacity: bad blocks 10 to 265 make 256 entries, the last at 1024 + 4 * 255 =
    // 2044. One more would run into the spare area at 2048.
    drv.Sockets(0x1).BadRun(0, 10, 256).PatternImage();
    ASSERT_TRUE(drv.Build(kSorwick).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    const ProgramPass pass = drv.Program(0, 1);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    const auto* table = schemekit::OtherPage(pass, 0, 0, 63);
    ASSERT_NE(table, nullptr);
    // The last entry: bad block 265 replaced by 1024 - 256 = 768.
    EXPECT_EQ(Bytes(table->bytes, 2044, 4), (std::vector<u8>{0x00, 0x03, 0x09, 0x01}));
    const auto& image = drv.host().Image();
    EXPECT_EQ(Bytes(table->bytes, 2048, 32), Bytes(image, 63 * 2112 + 2048, 32));
    ExpectSpare(table->bytes, 1024, 2080, "full table page");
}

TEST(SorwickRba, OptionErrors) {
    struct Case {
        const char* removed;
        u32 reserved;
        std::string message;
    };
    const Case cases[] = {
        {"Sor: Manufactory ID", 20, "Missed Special Feature 'Sor: Manufactory ID'"},
        {"Sor: Device ID", 20, "Missed Special Feature 'Sor: Device ID'"},
        {"Sor: Number of Reserved blocks", 20, "Missed Special Feature 'Sor: Number of Reserved blocks'"},
        {nullptr, 1025, "the value of 'Sor: Number of Reserved blocks' is over range!"},
    };
    // Sets the full option list and then takes one away, so that the message can be tied to that
    // option. The last case removes nothing and asks for one block more than the device has.
    for (const Case& c : cases) {
        SchemeDriver drv(Chip(2048));
        Required(drv, c.reserved);
        if (c.removed) drv.host().RemoveOption(c.removed);
        const auto step = drv.Build(kSorwick);
        EXPECT_EQ(step.call.code, 553u) << c.message;
        EXPECT_EQ(step.message(), c.message);
    }
}

TEST(SorwickRba, PagesOutOfRangeRaise) {
    SchemeDriver drv(Chip(2048));
    Required(drv, 1000);
    drv.PatternImage();
    ASSERT_TRUE(drv.Build(kSorwick).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    // Block 1 is within the 24 blocks the reserve leaves, but past the one-block image. Page 64 is
    // one beyond the last page, 63.
    for (std::pair<u32, u32> bp : {std::pair<u32, u32>{1, 0}, std::pair<u32, u32>{0, 64}}) {
        const auto step = drv.Run("page", [&](BadBlockMgr& s) {
            ImagePageInfo w = drv.host().MakeWindow(0, 1);
            BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
            u8* data[4] = {};
            s.PageDataGet(bp.first, bp.second, mode, data, w);
        });
        EXPECT_EQ(step.call.code, 40u) << bp.first << " " << bp.second;
    }
}

}  // namespace
