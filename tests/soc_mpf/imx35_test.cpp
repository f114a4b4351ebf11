// The i.MX35 multi-partition scheme (0xDC): partition checks, selection,
// per-socket maps with the table partition, the table pages it writes and
// the tables it reads back from chips programmed before.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "SocMpfKit.h"
#include "ecc/ImxNfcReedSolomon.h"

namespace {

using mpftest::kUnused;
using mpftest::Partition;
using mpftest::SetPartitions;
using schemetest::Geometry;
using schemetest::SchemeDriver;
using socmpf::Bytes;
using socmpf::Slice;

constexpr u32 kId = 0xDC;

// Data in 0..99, the table partition at the device's end.
const std::vector<Partition> kParts = {{0, 99, 90}, {1020, 1023, 2}};

using socmpf::kMainArea;
using socmpf::kMirrorArea;

TEST(Imx35Mpf, Registered) {
    schemekit::ExpectRegistered(kId, "Generic MPF NFC BBT ECC", schemekit::SourceFile("BBMgr_GMPF_NFC_IMX35_BBT"));
}

// Build runs the partition checks, so a bad table is refused before any power-up. A refusal gives
// code 553 and a fixed message. Each case gets a fresh driver, since options set for one case
// would otherwise carry over to the next.
TEST(Imx35Mpf, PartitionTableErrors) {
    struct Case {
        const char* what;
        std::vector<Partition> parts;
        const char* message;  // null: Initialize passes
    };
    // The rows sit on the edges of the checks. An End of 1024 passes here although the last block
    // is 1023; 1025 does not. Blocks 0..9 span ten, so a Length of 11 is one too many. Partitions
    // 0..9 and 9..20 share block 9. An unused entry in front of a used one is reported as an
    // overlap, so used partitions must fill the list from its front.
    const Case cases[] = {
        {"two used", kParts, nullptr},
        {"end past the device", {{0, 1025, 10}}, "Partition End Address exceeds device size."},
        {"end at the device size", {{0, 1024, 10}}, nullptr},
        {"end below start", {{50, 40, 1}}, "Partition Start address exceeds end address."},
        {"length beyond span", {{0, 9, 11}}, "Partition length exceeds partition size."},
        {"overlap", {{0, 9, 5}, {9, 20, 5}}, "Partition overlap."},
        {"unused before used", {{0, 9, 5}, {kUnused, kUnused, 0}, {20, 29, 3}}, "Partition overlap."},
    };
    for (const Case& c : cases) {
        SchemeDriver drv(Geometry::Small());
        SetPartitions(drv, c.parts);
        const schemetest::Step s = drv.Build(kId);
        if (!c.message) {
            EXPECT_TRUE(s.ok()) << c.what << ": " << s.message();
        } else {
            EXPECT_FALSE(s.ok()) << c.what;
            EXPECT_EQ(s.call.code, 553u) << c.what;
            EXPECT_EQ(s.message(), c.message) << c.what;
        }
    }
    // A missing option names itself.
    SchemeDriver drv(Geometry::Small());
    SetPartitions(drv, kParts);
    // The scheme was given a valid table, so the one removed option alone makes Build fail, and
    // the message carries the option's full name.
    drv.host().RemoveOption("QMP Partition 7 End");
    EXPECT_EQ(drv.Build(kId).message(), "Missing parameter: QMP Partition 7 End");
}

TEST(Imx35Mpf, EndAtDeviceSizeFailsTheMap) {
    // A forward-mapped partition, and a table partition whose End would put
    // the table block past the chip.
    struct Case {
        u32 bbtEnabled;
        std::vector<Partition> parts;
    };
    // With BBT Enabled at 1 the last partition is mapped forward from its Start, with 0 it is the
    // table partition mapped from its End. Both ways must stop on an End of 1024 in a chip whose
    // blocks end at 1023.
    const Case cases[] = {
        {1, {{0, 1024, 10}, {kUnused, kUnused, 0}}},
        {0, {{0, 99, 90}, {1020, 1024, 2}}},
    };
    for (const Case& c : cases) {
        SchemeDriver drv(Geometry::Small());
        SetPartitions(drv, c.parts);
        drv.Option("BBT Enabled", c.bbtEnabled);
        // Build has to pass here: the partition checks accept an End equal to the device size. The
        // stop comes from the assertion in the power-up, with code 32.
        ASSERT_TRUE(drv.Build(kId).ok()) << c.bbtEnabled;
        const schemetest::Step s = drv.PowerUp();
        EXPECT_EQ(s.call.code, 32u) << c.bbtEnabled;
        EXPECT_EQ(s.message(), "assert failed: endPart<m_dev_blocks") << c.bbtEnabled;
    }
}

TEST(Imx35Mpf, Selection) {
    struct Case {
        u32 bbtEnabled;
        std::vector<Partition> parts;
        // First block and the block after the last: {0, 90} stands for blocks 0..89.
        std::vector<std::pair<u32, u32>> selected;
    };
    // Length decides how many blocks are selected, BBT Enabled from which side the last partition
    // is counted. For {1020, 1023, 2} that is 1022 and 1023 with 0, but 1020 and 1021 with 1. In
    // the third row only the last partition counts down: 200..299 gives 200..209, while 1000..1023
    // with Length 3 gives 1021..1023.
    const Case cases[] = {
        // The table partition is taken from its End downward.
        {0, kParts, {{0, 90}, {1022, 1024}}},
        {1, kParts, {{0, 90}, {1020, 1022}}},
        {0, {{0, 99, 90}, {200, 299, 10}, {1000, 1023, 3}}, {{0, 90}, {200, 210}, {1021, 1024}}},
        {0, {}, {}},
    };
    for (const Case& c : cases) {
        SchemeDriver drv(Geometry::Small());
        SetPartitions(drv, c.parts);
        drv.Option("BBT Enabled", c.bbtEnabled);
        ASSERT_TRUE(drv.Build(kId).ok());
        EXPECT_EQ(mpftest::Selection(drv, 1024), mpftest::Expected(1024, c.selected)) << c.bbtEnabled;
    }
}

// Data partitions map upward past bad blocks and the table partition maps downward from its End.
// Blocks outside the partitions keep their number, such as 500 on DUT 3.
TEST(Imx35Mpf, MapsSkipBadBlocksAndMoveTheTableBlock) {
    SchemeDriver drv(Geometry::Small());
    SetPartitions(drv, kParts);
    drv.Bad(0, {5, 6, 8, 1023}).Bad(1, {99}).Bad(2, {1022, 1023}).PatternImage();
    ASSERT_TRUE(drv.Build(kId).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    struct Expect {
        u32 dut;
        u32 logical;
        u32 phys;
    };
    // On DUT 0 logical 5 skips 5 and 6 to reach 7, logical 6 skips 8 to reach 9, and logical 89
    // has three bad blocks below it and lands on 92. Its bad block 1023 pushes the table pair down
    // to 1022 and 1021; two bad blocks on DUT 2 push it to 1021 and 1020. On DUT 1 logical 99
    // moves to 100, past the partition's End, which is allowed because the Length is 90.
    const Expect expects[] = {
        {0, 4, 4},       {0, 5, 7},       {0, 6, 9},       {0, 89, 92},   {0, 1023, 1022},
        {0, 1022, 1021}, {1, 98, 98},     {1, 99, 100},    {1, 1023, 1023}, {2, 1023, 1021},
        {2, 1022, 1020}, {3, 500, 500},   {3, 1023, 1023}, {3, 1022, 1022},
    };
    for (const Expect& e : expects) EXPECT_EQ(drv.Translate(e.logical)[e.dut], e.phys) << e.dut << ":" << e.logical;
    // The log counts sockets the other way round: the number shown is 4 minus the DUT index, so
    // DUT 0 appears as 4 and DUT 2 as 2.
    EXPECT_TRUE(drv.LogHas("Mapped socket: 4  BB/PP-table blocks to: 1022 "));
    EXPECT_TRUE(drv.LogHas("Mapped socket: 2  BB/PP-table blocks to: 1021 "));
    EXPECT_TRUE(drv.LogHas("SKT:4, Blocks mapped 5 --> 7"));
    EXPECT_TRUE(drv.LogHas("Skt P StartB EndB Size BB"));
    // Socket, partition index, Start, End, Length and the number of bad blocks: DUT 0 has one bad
    // block, 1023, in the table partition.
    EXPECT_TRUE(drv.LogHas("  4 1 1020 1023    2    1"));

    std::array<u32, 4> out{};
    // Block 1024 is the first one past the chip; the translation refuses it with code 552 instead
    // of returning a number.
    const schemetest::Step s = drv.TranslateStep(1024, out);
    EXPECT_EQ(s.call.code, 552u);
    EXPECT_EQ(s.message(), "Wrong Block # Passed In");
}

TEST(Imx35Mpf, TableBlockPassesABadEndBelowTheDeviceEnd) {
    // A bad block above the table partition must not hide its bad End.
    for (u32 id : {0xDCu, 0xADu}) {
        SchemeDriver drv(Geometry::Small());
        SetPartitions(drv, {{0, 99, 90}, {900, 1000, 2}});
        drv.Bad(0, {1000, 1010}).Option("Debug Messages in Eventlog", 1);
        ASSERT_TRUE(drv.Build(id).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), 0) << std::hex << id;
        // The logical table block stays 1023, the chip's last, even though the partition ends at
        // 1000. The walk down starts at End, finds 1000 bad and takes 999.
        EXPECT_EQ(drv.Translate(1023)[0], 999u) << std::hex << id;
        EXPECT_TRUE(drv.LogHas("Mapped socket: 4  BB/PP-table blocks to: 999 ")) << std::hex << id;
    }
}

// A lack of blocks does not make the power-up itself fail: PowerUp returns ok, and the sockets are
// reported as failed one by one.
TEST(Imx35Mpf, SocketFailures) {
    // Partition 1 has a reserve of two blocks; the table partition a single
    // block.
    SchemeDriver drv(Geometry::Small());
    SetPartitions(drv, {{0, 11, 10}, {1023, 1023, 1}});
    // Partition 0 spans twelve blocks and needs ten. Three bad blocks on DUT 1 exceed the reserve,
    // two on DUT 2 just fit, so the log names DUT3 (4 - 1) but not DUT2 (4 - 2).
    drv.Bad(1, {3, 4, 5}).Bad(2, {3, 4});
    ASSERT_TRUE(drv.Build(kId).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0xF);
    EXPECT_TRUE(drv.LogHas("Not enough blocks in partition 0 on DUT3 \n"));
    EXPECT_FALSE(drv.LogHas("Not enough blocks in partition 0 on DUT2 \n"));
    // The single-block table partition fails a socket even with no bad block in it, hence the
    // count of 0 and the failure of all four sockets.
    EXPECT_TRUE(drv.LogHas("Too many bad (0) blocks in partition 1 on DUT4"));
    for (u32 d = 0; d < 4; ++d) {
        bool table = false;
        // Each socket must have its own report with value 0x4444; a single report for a mask of
        // several sockets would not match.
        for (const auto& r : drv.FailReports()) {
            if (r.dutMask == (1u << d) && r.value == 0x4444) table = true;
        }
        EXPECT_TRUE(table) << d;
    }
    // DUT 1 fails in both partitions. Its first report has value 1 and not 0x4444, so the shortage
    // in partition 0 is reported ahead of the table partition.
    const plat::FailReport* f = drv.FirstFailure(1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->op, AlgorithmTypes::DEV_OP_READ);
    EXPECT_EQ(f->value, 1u);
}

TEST(Imx35Mpf, TablePartitionWhollyBadFailsTheSocket) {
    SchemeDriver drv(Geometry::Small());
    // A Length of 0 asks for no data blocks, yet the socket still fails once the three blocks of
    // the partition are bad: the table has nowhere to go.
    SetPartitions(drv, {{0, 99, 90}, {1021, 1023, 0}});
    drv.Bad(0, {1021, 1022, 1023});
    ASSERT_TRUE(drv.Build(kId).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x1);
    EXPECT_TRUE(drv.LogHas("Too many bad (3) blocks in partition 1 on DUT4"));
    // With no good block to move to, the table block keeps its own number although that block is
    // bad.
    EXPECT_EQ(drv.Translate(1023)[0], 1023u);
}

TEST(Imx35Mpf, MarkTable) {
    struct Case {
        Geometry geo;
        std::vector<std::pair<const char*, u32>> options;
        // Entry of the mark table and the value expected there.
        std::vector<std::pair<u32, u16>> marked;
    };
    Geometry small512 = Geometry::Small();
    small512.main_words = 512;
    small512.spare_words = 16;
    Geometry wide = Geometry::Small();
    wide.width = 16;
    // The default mark sits in entry 0, or in entry 5 for a page of 512 words. A special marker
    // adds its entry and keeps the default one. With Bad Block Mark Masks at 2 the value becomes 5
    // in both entries, so that option changes the default mark too.
    const Case cases[] = {
        {Geometry::Small(), {}, {{0, 3}}},
        {small512, {}, {{5, 3}}},
        {Geometry::Small(), {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 9}}, {{0, 3}, {9, 3}}},
        // An offset outside the table changes nothing.
        {Geometry::Small(), {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 500}}, {{0, 3}}},
        {wide, {}, {{0, 1}}},
        {wide,
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 2}, {"Bad Block Mark Masks", 2}},
         {{0, 5}, {2, 5}}},
    };
    for (const Case& c : cases) {
        SchemeDriver drv(c.geo);
        SetPartitions(drv, kParts);
        for (const auto& o : c.options) drv.Option(o.first, o.second);
        ASSERT_TRUE(drv.Build(kId).ok());
        // The table has 64 entries. The last one holds 15 in every case here and the unmarked ones
        // stay 0, so a mark set in a wrong entry shows up in the comparison.
        std::vector<u16> expect(64, 0);
        expect[63] = 15;
        for (const auto& m : c.marked) expect[m.first] = m.second;
        EXPECT_EQ(mpftest::MarkTable(drv), expect);
    }
}

TEST(Imx35Mpf, TablePages) {
    SchemeDriver drv(socmpf::TableGeometry());
    SetPartitions(drv, kParts);
    // The three sockets cover an empty table, a table with marks, and a table whose own block is
    // bad. 3000 % 1024 is block 952.
    drv.Sockets(0x7).Bad(1, {2, 3}).Bad(2, {3000 % 1024, 1023}).PatternImage();
    ASSERT_TRUE(drv.Build(kId).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const schemetest::ProgramPass pass = drv.Program(1022, 2);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();

    // DUT 0 without bad blocks: FF x 512, the signature area, FF to the end.
    EXPECT_EQ(socmpf::PageOf(pass, 0, 1023, 0), socmpf::EmptyTable(kMainArea));
    EXPECT_EQ(socmpf::PageOf(pass, 0, 1022, 0), socmpf::EmptyTable(kMirrorArea));

    // Blocks 2 and 3: map byte 0 is 0x0F and the code is that of the map.
    const Bytes main1 = socmpf::PageOf(pass, 1, 1023, 0);
    ASSERT_EQ(main1.size(), 2112u);
    // The map has two bits per block, four blocks to a byte, lowest bits first, and cleared bits
    // mean bad. Blocks 2 and 3 own bits 4 to 7 of byte 0, so 0xFF becomes 0x0F.
    EXPECT_EQ(main1[0], 0x0F);
    u8 spare[16];
    calc_ecc(main1.data(), spare);
    // The code lies in bytes 7 to 15 of the 16-byte area that starts at page byte 512, which makes
    // it page bytes 519 to 527.
    EXPECT_EQ(Slice(main1, 519, 9), Bytes(spare + 7, spare + 16));
    // A code copied from the empty table would pass the other checks on an empty map; a map with
    // marks must give another one.
    EXPECT_NE(Slice(main1, 519, 9), Slice(kMainArea, 7, 9));

    // Every other page of the two blocks is the image's.
    EXPECT_EQ(pass.image_pages[0], 2u);
    EXPECT_EQ(pass.generated_pages[0], 2u);
    // Table block 1023 of DUT 2 is bad: the table goes to its 1022.
    EXPECT_EQ(pass.phys[2][1023], 1022u);
    // The page is looked up by its logical block, while the map inside counts physical blocks.
    // Block 1023 is the last of the four in byte 255, so its two top bits are cleared: 0x3F.
    EXPECT_EQ(socmpf::PageOf(pass, 2, 1023, 0)[1023 / 4], 0x3F);
    EXPECT_TRUE(drv.LogHas("PageDataGet Blk:1023 P:0 S:2112 BBT-enabled? 0"));
}

TEST(Imx35Mpf, TablePagesOnA16BitBusAreSwappedBeforeTheCodes) {
    SchemeDriver drv(socmpf::TableGeometry(16));
    SetPartitions(drv, kParts);
    drv.Sockets(0x1).Bad(0, {4}).PatternImage();
    ASSERT_TRUE(drv.Build(kId).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const schemetest::ProgramPass pass = drv.Program(1023, 1);
    const Bytes page = socmpf::PageOf(pass, 0, 1023, 0);
    ASSERT_EQ(page.size(), 2112u);
    EXPECT_EQ(page[0], 0xFC);  // map byte 1 (block 4) in byte 0's place
    EXPECT_EQ(page[1], 0xFF);
    // The swap takes the empty table's first code byte (519) into 518,
    // under the code computed after it.
    EXPECT_EQ(Slice(page, 512, 7), (Bytes{0x62, 0x42, 0x30, 0x74, 0xFF, 0x01, 0xC8}));
    u8 spare[16];
    // The code is computed over the page in its swapped order, so the expected value is taken from
    // the programmed bytes as they are, without swapping them back.
    calc_ecc(page.data(), spare);
    EXPECT_EQ(Slice(page, 519, 9), Bytes(spare + 7, spare + 16));
}

// With BBT Enabled at 1 the scheme generates no table page: the four selected blocks of two pages
// give eight image pages.
TEST(Imx35Mpf, TablePagesFromTheImageWhenBbtEnabled) {
    SchemeDriver drv(socmpf::TableGeometry());
    SetPartitions(drv, {{0, 99, 90}, {1020, 1023, 4}});
    drv.Option("BBT Enabled", 1).PatternImage();
    ASSERT_TRUE(drv.Build(kId).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const schemetest::ProgramPass pass = drv.Program(1020, 4);
    EXPECT_EQ(pass.image_pages[0], 8u);
    EXPECT_EQ(pass.generated_pages[0], 0u);
}

// Drives the table search of the engine with the pages of each socket
// (empty: a page of 0xFF).
struct Search {
    // One byte per block; a bad block has the bits of the sockets it is bad on, 0x1 for DUT 0.
    std::vector<u8> info = std::vector<u8>(1024, 0);
    // False when no table was taken, in which case the engine has to use the factory marks.
    bool found = false;
};

// Makes the calls of a table search in the engine's order: style, preparation, page count, then
// query and analysis for each page, and the block info last. The outer index of pages is the table
// page, 0 to 3 for blocks 1020 to 1023; the inner one is the DUT. A shorter list leaves the
// remaining pages blank.
Search RunSearch(SchemeDriver& drv, const std::vector<std::array<Bytes, 4>>& pages) {
    Search out;
    drv.Run("table search", [&](BadBlockMgr& s) {
        EXPECT_EQ(s.BB_QueryStyle(), BadBlockMgr::BBMARK_TABLE);
        s.BB_InitialHandleBBMark();
        // A failed ASSERT leaves the lambda but not RunSearch, so the result then keeps found at
        // false.
        ASSERT_EQ(s.BB_TableGetNumPages(), 4);
        for (int i = 0; i < s.BB_TableGetNumPages(); ++i) {
            int blk = 0, page = 0;
            ASSERT_EQ(s.BB_TableQueryPage(i, blk, page), 1);
            EXPECT_EQ(blk, 1020 + i);
            EXPECT_EQ(page, 0);
            std::array<std::vector<u16>, 4> words;
            u16* data[4];
            for (int d = 0; d < 4; ++d) {
                const Bytes& p = i < static_cast<int>(pages.size()) && !pages[i][d].empty() ? pages[i][d]
                                                                                            : Bytes(2112, 0xFF);
                // The analysis gets raw pointers, so the words of all four sockets must stay in
                // place until it returns.
                words[d] = socmpf::AsRead(p);
                data[d] = words[d].data();
            }
            // A result of 0 ends the search early, so later pages are then not shown to the
            // scheme.
            if (s.BB_TableAnalyzeResult(i, data) == 0) break;
        }
        int blk = 0, page = 0;
        EXPECT_EQ(s.BB_TableQueryPage(4, blk, page), 0);
        out.found = s.BB_GetBadBlockInfo(out.info.data());
    });
    return out;
}

Bytes TableWith(std::initializer_list<u32> bad, bool main = true) {
    Bytes p(2112, 0xFF);
    // Two bits are cleared per bad block. From map byte 512 on, the 16-byte area between the
    // sectors is skipped: block 2050 is map byte 512, stored at 528, bits 4 and 5. Block 7 is byte
    // 1, bits 6 and 7, giving 0x3F.
    for (u32 b : bad) p[b / 4 < 512 ? b / 4 : b / 4 + 16] &= static_cast<u8>(~(3u << (2 * (b % 4))));
    const Bytes& area = main ? kMainArea : kMirrorArea;
    // The area is copied as it stands for an empty table; its code bytes do not follow the marks
    // set above.
    std::copy(area.begin(), area.end(), p.begin() + 512);
    return p;
}

TEST(Imx35Mpf, FreshChipsFallBackToTheFactoryMarks) {
    SchemeDriver drv(socmpf::TableGeometry());
    SetPartitions(drv, kParts);
    ASSERT_TRUE(drv.Build(kId).ok());
    // A mirror is read but not taken, nor a page of version 2.
    Bytes v2 = TableWith({7});
    // Byte 516 is the version that follows the four signature bytes; the tables written by the
    // scheme have 0x01 there.
    v2[516] = 0x02;
    const Search s = RunSearch(drv, {{}, {}, {TableWith({7}, false), v2, {}, {}}, {}});
    EXPECT_FALSE(s.found);
    EXPECT_EQ(drv.FailedDuts(), 0);
}

TEST(Imx35Mpf, TableReadBackAndMixedChips) {
    SchemeDriver drv(socmpf::TableGeometry());
    SetPartitions(drv, kParts);
    drv.Sockets(0x3);
    ASSERT_TRUE(drv.Build(kId).ok());
    // DUT 0 has a main table in block 1023 and DUT 1 is blank. The table is taken, and the blank
    // chip is failed because programmed and fresh chips must not share a run.
    const Search s = RunSearch(drv, {{}, {}, {}, {TableWith({7, 1000, 2050}), {}, {}, {}}});
    ASSERT_TRUE(s.found);
    EXPECT_EQ(s.info[7], 0x1);
    EXPECT_EQ(s.info[1000], 0x1);
    u32 marked = 0;
    for (u8 v : s.info) marked += v != 0;
    EXPECT_EQ(marked, 2u);  // 2050 lies beyond the chip
    EXPECT_EQ(drv.FailedDuts(), 0x2);
    const plat::FailReport* f = drv.FirstFailure(1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->address, 0x4242u);
    EXPECT_EQ(f->value, 1u);
    EXPECT_TRUE(drv.LogHas("Fresh and Reprogram devices are mixed 3"));
    EXPECT_TRUE(drv.LogHas("BB-Signature found in device: 4  block: 1023  index: 3"));
}

TEST(Imx35Mpf, TableReadBackOnA16BitBus) {
    SchemeDriver drv(socmpf::TableGeometry(16));
    SetPartitions(drv, kParts);
    drv.Sockets(0x1);
    ASSERT_TRUE(drv.Build(kId).ok());
    // Block 7 is in map byte 1 and block 600 in byte 150, so one mark arrives in the high half of
    // a word and the other in the low half.
    const Bytes page = TableWith({7, 600});
    std::vector<u16> words = socmpf::AsRead(page, 16);
    std::vector<u16> blank(1056, 0xFFFF);
    std::vector<u8> info(1024, 0);
    bool found = false;
    drv.Run("search", [&](BadBlockMgr& s) {
        s.BB_InitialHandleBBMark();
        u16* data[4] = {words.data(), blank.data(), blank.data(), blank.data()};
        EXPECT_EQ(s.BB_TableAnalyzeResult(0, data), 1);
        found = s.BB_GetBadBlockInfo(info.data());
    });
    ASSERT_TRUE(found);
    EXPECT_EQ(info[7], 1);
    EXPECT_EQ(info[600], 1);
}

TEST(Imx35Mpf, TableThatMarksItsOwnBlock) {
    for (u32 debug : {0u, 1u}) {
        SchemeDriver drv(socmpf::TableGeometry());
        SetPartitions(drv, kParts);
        drv.Sockets(0x1).Option("Debug Messages in Eventlog", debug);
        ASSERT_TRUE(drv.Build(kId).ok());
        // Block 1023 is taken out of both lists first, so finding it selected afterwards can only
        // come from the search.
        drv.host().SectorSelectSet(0, 1023, false);
        drv.host().SectorSelectSet(1, 1023, false);
        const Search s = RunSearch(drv, {{}, {}, {TableWith({1022, 9}), {}, {}, {}}, {}});
        ASSERT_TRUE(s.found);
        // The block that holds the table is reported good although its own map marks it, while the
        // mark of block 9 is kept.
        EXPECT_EQ(s.info[1022], 0) << debug;
        EXPECT_EQ(s.info[9], 1) << debug;
        EXPECT_EQ(drv.host().SectorSelected(0, 1023), debug == 1);
        EXPECT_EQ(drv.host().SectorSelected(1, 1023), debug == 1);
        EXPECT_EQ(drv.LogHas("BBmark found: s:4 b:1022 i:2, Enabling Erase & Program for BBTABLE block."),
                  debug == 1);
    }
}

TEST(Imx35Mpf, PreProgramsTheMainTableBlock) {
    SchemeDriver drv(Geometry::Small());
    SetPartitions(drv, kParts);
    drv.Bad(3, {1023});
    ASSERT_TRUE(drv.Build(kId).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    drv.Run("pre-program", [](BadBlockMgr& s) {
        EXPECT_EQ(s.GetNumBlocksPreProg(), 1u);
        u32 phys[4] = {0, 0, 0, 0};
        // The return value is the logical block and phys gets the physical block of each socket,
        // so the map from the power-up must exist: DUT 3 with its bad 1023 gives 1022.
        EXPECT_EQ(s.GetPreProgBlock(0, phys), 1023u);
        EXPECT_EQ(phys[0], 1023u);
        EXPECT_EQ(phys[3], 1022u);
    });
    EXPECT_TRUE(drv.LogHas("PreProgram (BB-table) Block # 1023 "));
}

TEST(Imx35Mpf, ShortOfMemory) {
    // A page buffer (2,112 bytes) and the per-block mask (1,024 bytes, after
    // the engine's two info arrays) come before the partition options.
    for (u32 id : {0xDCu, 0xEAu, 0x101u, 0xADu}) {
        const plat::CallResult page = schemekit::ExpectInitializeShortOfMemory(id, 2112, 1, "Malloc is not successful.");
        EXPECT_EQ(page.code, 553u) << std::hex << id;
        // The third request for 1,024 bytes is the one made to fail: the first two belong to the
        // engine.
        schemekit::ExpectInitializeShortOfMemory(id, 1024, 3, "Malloc is not successful.");
    }
}

TEST(Imx35Mpf, DestructorReleasesEverything) {
    SchemeDriver drv(socmpf::TableGeometry());
    SetPartitions(drv, kParts);
    ASSERT_TRUE(drv.Build(kId).ok());
    const auto lines = schemekit::DestroySchemeLines(drv);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "BBMgr_GMPF_NFC_IMX35_BBT: dtor"), lines.end());
    EXPECT_EQ(drv.host().LiveAllocations(), 0u);
}

}  // namespace
