// The schemes built on the i.MX35 multi-partition code: MPF MECC (0xEA,
// Hamming-coded table pages), MPF IECC (0x101, no table, on-chip ECC from a
// block on) and the NFC i.MX ECC scheme (0xAD, the table in the page the
// image marks, with the NFC Hamming code).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "SocMpfKit.h"
#include "codes_soc/HammingReference.h"
#include "ecc/ImxNfcHamming.h"

namespace {

using mpftest::kUnused;
using mpftest::Partition;
using mpftest::SetPartitions;
using schemetest::Geometry;
using schemetest::SchemeDriver;
using socmpf::Bytes;
using socmpf::Slice;

// Each entry is Start, End and Length: 90 blocks are used out of 0..99 and two out of 1020..1023.
// The blocks of a range beyond its Length are the reserve that data moves into when it skips bad
// blocks. The second range ends on the chip's last block, so the blocks that hold tables lie
// inside the last partition.
const std::vector<Partition> kParts = {{0, 99, 90}, {1020, 1023, 2}};

// A line "<head><build date and time><tail>" in the event log.
bool BuildLine(const SchemeDriver& drv, const std::string& head, const std::string& tail) {
    // The size test has to come first: it keeps the subtraction in the tail compare from wrapping
    // on a line shorter than the tail, and it stops head and tail from matching the same
    // characters twice. The text between them is not compared, because it changes with each build.
    for (const std::string& l : drv.EventLog()) {
        if (l.size() >= head.size() + tail.size() && l.compare(0, head.size(), head) == 0 &&
            l.compare(l.size() - tail.size(), tail.size(), tail) == 0)
            return true;
    }
    return false;
}

TEST(Imx35Variants, Registered) {
    schemekit::ExpectRegistered(0xEA, "MPF MECC", schemekit::SourceFile("BBMgr_MPF_MECC"));
    schemekit::ExpectRegistered(0x101, "MPF IECC", schemekit::SourceFile("BBMgr_MPF_IECC"));
    schemekit::ExpectRegistered(0xAD, "Generic MPF NFC_IMX_ECC & BBT",
                                schemekit::SourceFile("BBMgr_GMPF_NFC_IMX_ECC_BBT"));
}

// C++ runs a derived destructor before its base's, so the scheme's own line must come first and
// the i.MX35 line directly after it. Further lines may follow, hence a minimum count. The
// allocation count is read after the scheme is gone and shows that its host memory went with it.
TEST(Imx35Variants, DestructorLines) {
    const std::pair<u32, const char*> rows[] = {
        {0xEA, "BBMgr_MPF_MECC: dtor"}, {0x101, "BBMgr_MPF_IECC: dtor"}, {0xAD, "BBMgr_GMPF_NFC_IMX_ECC_BBT: dtor"}};
    for (const auto& r : rows) {
        SchemeDriver drv(Geometry::Small());
        SetPartitions(drv, kParts);
        ASSERT_TRUE(drv.Build(r.first).ok());
        const auto lines = schemekit::DestroySchemeLines(drv);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], r.second);
        EXPECT_EQ(lines[1], "BBMgr_GMPF_NFC_IMX35_BBT: dtor");
        EXPECT_EQ(drv.host().LiveAllocations(), 0u);
    }
}

// ---- MPF MECC ----

// The MECC sector code from its definition.
Bytes MeccCode(const u8* d) {
    // The 24 parity bits are split by index: even ones go to e, odd ones to o. In each half the
    // three column parities take bits 0..2 and the nine row parities bits 3..11, so a half is 12
    // bits wide.
    const RefHamming h = RefHammingOf(d, 512, 9);
    u32 e = h.cp[0] | h.cp[2] << 1 | h.cp[4] << 2;
    u32 o = h.cp[1] | h.cp[3] << 1 | h.cp[5] << 2;
    for (u32 k = 0; k <= 8; ++k) {
        e |= u32(h.rp[2 * k]) << (3 + k);
        o |= u32(h.rp[2 * k + 1]) << (3 + k);
    }
    // The odd half goes first, high byte before low, and the bits are inverted so that zero parity
    // reads as erased flash. A half has only 12 bits, so its high byte always has F as upper
    // digit: o = 0xFFF gives F0 00 and o = 0 gives FF FF.
    return {static_cast<u8>(~(o >> 8)), static_cast<u8>(~o), static_cast<u8>(~(e >> 8)), static_cast<u8>(~e)};
}

TEST(MpfMecc, ReferenceCodeMatchesTheKnownVectors) {
    // Uniform sectors have an even number of equal bits in each parity group, so both give FF FF
    // FF FF. Clearing the very first bit, whose address is all zeros, flips just the even parities
    // and yields FF FF F0 00. Clearing the very last, whose address is all ones, flips just the
    // odd ones and yields F0 00 FF FF.
    Bytes ff(512, 0xFF), zero(512, 0x00), first(512, 0xFF), last(512, 0xFF);
    first[0] = 0xFE;
    last[511] = 0x7F;
    EXPECT_EQ(MeccCode(ff.data()), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(MeccCode(zero.data()), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(MeccCode(first.data()), (Bytes{0xFF, 0xFF, 0xF0, 0x00}));
    EXPECT_EQ(MeccCode(last.data()), (Bytes{0xF0, 0x00, 0xFF, 0xFF}));
}

TEST(MpfMecc, TablePagesCarryTheHammingCodePerSector) {
    schemetest::Geometry g = socmpf::TableGeometry();
    // At two bits per block, 4,096 blocks need 1,024 map bytes, which is two sectors of 512. With
    // the usual 1,024 blocks the map would end inside the first sector and the second sector's
    // code would go untested.
    g.blocks = 4096;
    SchemeDriver drv(g);
    SetPartitions(drv, {{0, 99, 90}, {4092, 4095, 2}});
    drv.Sockets(0x3).Bad(1, {1, 3000, 3001}).PatternImage();
    ASSERT_TRUE(drv.Build(0xEA).ok());
    EXPECT_TRUE(BuildLine(drv, "BBMgr_MPF_MECC was built on ", "    Bbt-P?:0 dbg:1"));
    ASSERT_TRUE(drv.PowerUp().ok());
    const schemetest::ProgramPass pass = drv.Program(4094, 2);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    // The self-check's trace shows the whole code area of the erased sector.
    EXPECT_TRUE(drv.LogHas("ecc-SanityChk FF FF FF FF FF FF FF FF FF"));

    // No bad blocks: the erased code, the rest of the code areas erased.
    Bytes expect(512, 0xFF);
    // Seven signature bytes fill 512..518 and the code would start at 519. The code of an erased
    // sector is FF FF FF FF, so padding the page with 0xFF covers the code as well as the unused
    // bytes.
    const Bytes sig = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF};
    expect.insert(expect.end(), sig.begin(), sig.end());
    expect.resize(2112, 0xFF);
    EXPECT_EQ(socmpf::PageOf(pass, 0, 4095, 0), expect);
    const Bytes mirror = socmpf::PageOf(pass, 0, 4094, 0);
    EXPECT_EQ(Slice(mirror, 512, 4), (Bytes{0x31, 0x74, 0x62, 0x42}));

    // Blocks 1, 3000 and 3001: each sector's code is its own.
    const Bytes page = socmpf::PageOf(pass, 1, 4095, 0);
    ASSERT_EQ(page.size(), 2112u);
    EXPECT_EQ(page[0], 0xF3);
    // Block 3000 belongs to map byte 750, which is byte 238 of the second sector. That sector
    // starts at page byte 528, after 512 map and 16 area bytes, so the entry is at 766. Blocks
    // 3000 and 3001 clear its two lowest bit pairs, hence 0xF0.
    EXPECT_EQ(page[528 + (3000 / 4 - 512)], 0xF0);
    EXPECT_EQ(Slice(page, 519, 4), MeccCode(page.data()));
    EXPECT_EQ(Slice(page, 1047, 4), MeccCode(page.data() + 528));
    // The two map sectors differ here, and equal codes would mean that one sector's code had been
    // written into both areas.
    EXPECT_NE(Slice(page, 519, 4), Slice(page, 1047, 4));
    EXPECT_EQ(Slice(page, 523, 5), Bytes(5, 0xFF));
    EXPECT_EQ(Slice(page, 1051, 5), Bytes(5, 0xFF));
}

TEST(MpfMecc, ImageTablePagesArePassedOnQuietly) {
    SchemeDriver drv(socmpf::TableGeometry());
    SetPartitions(drv, {{0, 99, 90}, {1020, 1023, 4}});
    // With this option set the tables are part of the image: the two last blocks give 2 x 2 = 4
    // image pages and no generated ones, and the pass must not log a trace line for them.
    drv.Option("BBT Enabled", 1).PatternImage();
    ASSERT_TRUE(drv.Build(0xEA).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const schemetest::ProgramPass pass = drv.Program(1022, 2);
    EXPECT_EQ(pass.image_pages[0], 4u);
    for (const std::string& l : drv.EventLog()) EXPECT_EQ(l.find("PageDataGet Blk"), std::string::npos) << l;
}

TEST(MpfMecc, TableSearchTracesUnderItsName) {
    SchemeDriver drv(socmpf::TableGeometry());
    SetPartitions(drv, kParts);
    drv.Option("Debug Messages in Eventlog", 2).Sockets(0x1);
    ASSERT_TRUE(drv.Build(0xEA).ok());
    drv.Run("search", [](BadBlockMgr& s) {
        // An erased page carries no signature. The analysis returns 1, which asks for the next
        // page, and with no table found there is no bad block information to hand out.
        std::vector<u16> page(2112, 0xFF);
        u16* data[4] = {page.data(), page.data(), page.data(), page.data()};
        s.BB_InitialHandleBBMark();
        EXPECT_EQ(s.BB_TableAnalyzeResult(0, data), 1);
        EXPECT_FALSE(s.BB_GetBadBlockInfo(std::vector<u8>(1024).data()));
    });
    // The trace prints in hexadecimal: 3fc is block 1020, where the search of the last four blocks
    // begins at index 0, and 800 is the 2,048-byte main area.
    EXPECT_TRUE(drv.LogHas("BBMgr_MPF_MECC- Searching BB-tbl pageindex:#0 Blk#:3fc Psize:800"));
    EXPECT_TRUE(drv.LogHas("BBMgr_MPF_MECC- Hello=>Dut:0 Page:3fc indx:0 p_size:800 A_dut:1 dut:0,FF ff"));
}

// ---- MPF IECC ----

TEST(MpfIecc, OnChipEccFromTheOptionsBlock) {
    for (bool given : {true, false}) {
        SchemeDriver drv(Geometry::Small());
        SetPartitions(drv, kParts);
        if (given) drv.Option("Internal ECC Starting Block #", 8);
        ASSERT_TRUE(drv.Build(0x101).ok());
        drv.Run("ecc", [&](BadBlockMgr& s) {
            for (int b : {0, 7}) EXPECT_EQ(s.QueryExpOnChipECCState(b), 0) << b;
            // Block 8 is the first with on-chip ECC, so 7 and 8 pin the boundary from both sides.
            // Without the option no block reports it, not even the last one, and a negative block
            // number gives 0 either way.
            for (int b : {8, 1023}) EXPECT_EQ(s.QueryExpOnChipECCState(b), given ? 0x0F : 0) << b;
            EXPECT_EQ(s.QueryExpOnChipECCState(-1), 0);
        });
        EXPECT_EQ(BuildLine(drv, "BBMgr_MPF_IECC was built on ", "  Int. ECC Block# :8 dbg:1"), given);
    }
}

TEST(MpfIecc, LastPartitionIsLaidOutLikeTheOthers) {
    SchemeDriver drv(socmpf::TableGeometry());
    SetPartitions(drv, kParts);
    // DUT 0 loses the first block of the last partition, so its logical 1020, 1021 and 1022 move
    // up by one and 1023 has nowhere left to go. DUT 1 has no bad block and keeps 1023 where it
    // is.
    drv.Bad(0, {1020}).PatternImage();
    ASSERT_TRUE(drv.Build(0x101).ok());
    EXPECT_EQ(mpftest::Selection(drv, 1024), mpftest::Expected(1024, {{0, 90}, {1020, 1022}}));
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.Translate(1020)[0], 1021u);
    EXPECT_EQ(drv.Translate(1021)[0], 1022u);
    // Pushed past the chip's end: no block rather than one that does not
    // exist (it carries no data: only 1020 and 1021 are selected).
    EXPECT_EQ(drv.Translate(1023)[0], schemetest::kNoBlock);
    EXPECT_EQ(drv.Translate(1023)[1], 1023u);
    for (const std::string& l : drv.EventLog()) EXPECT_EQ(l.find("Mapped socket"), std::string::npos) << l;

    drv.Run("no table", [](BadBlockMgr& s) {
        // The style still says table although there are no table pages to search. The information
        // call therefore has to report failure, and nothing is queued for pre-programming.
        EXPECT_EQ(s.BB_QueryStyle(), BadBlockMgr::BBMARK_TABLE);
        EXPECT_EQ(s.BB_TableGetNumPages(), 0);
        EXPECT_FALSE(s.BB_GetBadBlockInfo(std::vector<u8>(1024).data()));
        EXPECT_EQ(s.GetNumBlocksPreProg(), 0u);
    });
    const schemetest::ProgramPass pass = drv.Program(1020, 4);
    EXPECT_EQ(pass.generated_pages[0], 0u);
    // Four blocks are walked but just 1020 and 1021 are selected, so two blocks of two pages come
    // from the image.
    EXPECT_EQ(pass.image_pages[1], 4u);
}

// ---- NFC i.MX ECC & BBT ----

constexpr u32 kPage = 2112;

// The pattern image with page 0 of block 1023 marked as the table page.
Bytes MarkedImage(bool marked = true) {
    const u32 pages = 1024 * 2;
    Bytes image(std::size_t(pages) * kPage);
    for (u32 n = 0; n < pages; ++n) {
        for (u32 j = 0; j < kPage; ++j) image[std::size_t(n) * kPage + j] = SchemeDriver::PatternByte(n, j);
    }
    if (marked) {
        const Bytes sig = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};
        // The signature overwrites the first six bytes of page 2046, which is page 0 of block
        // 1023. The scheme looks for it at the start of the image page, whereas in the finished
        // table page it stands at byte 512.
        std::copy(sig.begin(), sig.end(), image.begin() + std::size_t(1023 * 2) * kPage);
    }
    return image;
}

// An image that does not mark the table page is refused at Initialize,
// before any chip is touched; one the host does not hold (streamed to the
// job) is refused when the program pass reaches the page.
TEST(NfcImxEccBbt, UnmarkedImageIsRefused) {
    {
        // The image has to be set before Build for Initialize to find it. The second half of the
        // test sets it after Build, which moves the same refusal, code and text alike, to the
        // program pass.
        SchemeDriver drv(socmpf::TableGeometry());
        SetPartitions(drv, {{0, 99, 90}, {1020, 1023, 4}});
        drv.Image(MarkedImage(false));
        const auto built = drv.Build(0xAD);
        EXPECT_EQ(built.call.code, 552u);
        EXPECT_EQ(built.message(), "Bbt0 Signature not found in image.bin");
        EXPECT_TRUE(drv.LogHas("BB-TABLE not found in image.bin - 0"));
    }
    SchemeDriver drv(socmpf::TableGeometry());
    SetPartitions(drv, {{0, 99, 90}, {1020, 1023, 4}});
    ASSERT_TRUE(drv.Build(0xAD).ok());
    drv.Image(MarkedImage(false));
    ASSERT_TRUE(drv.PowerUp().ok());
    const schemetest::ProgramPass pass = drv.Program(1023, 1);
    EXPECT_EQ(pass.step.call.code, 552u);
    EXPECT_EQ(pass.step.message(), "Bbt0 Signature not found in image.bin");
    EXPECT_TRUE(drv.LogHas("BB-TABLE not found in image.bin - 0"));
}

TEST(NfcImxEccBbt, TablePageInTheMarkedPage) {
    SchemeDriver drv(socmpf::TableGeometry());
    SetPartitions(drv, {{0, 99, 90}, {1020, 1023, 4}});
    drv.Sockets(0x3).Bad(1, {5}).Image(MarkedImage());
    ASSERT_TRUE(drv.Build(0xAD).ok());
    EXPECT_TRUE(BuildLine(drv, "BBMgr_GMPF_NFC_IMX_ECC_BBT was built on ", ""));
    ASSERT_TRUE(drv.PowerUp().ok());
    const schemetest::ProgramPass pass = drv.Program(1023, 1);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    const Bytes image = MarkedImage();
    const Bytes imagePage = Slice(image, 1023 * 2 * kPage, kPage);
    for (u32 d = 0; d < 2; ++d) {
        Bytes page = socmpf::PageOf(pass, d, 1023, 0);
        ASSERT_EQ(page.size(), kPage);
        Bytes map(512, 0xFF);
        // Block 5 is the second entry of map byte 1, so bits 2 and 3 are cleared and 0xFF becomes
        // 0xF3.
        if (d == 1) map[1] = 0xF3;
        EXPECT_EQ(Slice(page, 0, 512), map) << d;
        EXPECT_EQ(Slice(page, 512, 6), (Bytes{0x42, 0x62, 0x74, 0x30, 0x01, 0xFF})) << d;
        // Both codes are computed from the generated page itself. That proves something only
        // because the map and the signature have been compared with known bytes just before.
        const u32 main = make_ecc_512byte(page.data());
        const u32 spare = make_ecc_3byte(page.data() + 512);
        // The code of the map takes three bytes, low byte first, at 518..520. The code of the
        // bytes from 512 on adds its two low bytes at 521 and 522. From 523 to the end the page
        // stays the image's.
        EXPECT_EQ(Slice(page, 518, 5), (Bytes{static_cast<u8>(main), static_cast<u8>(main >> 8),
                                              static_cast<u8>(main >> 16), static_cast<u8>(spare),
                                              static_cast<u8>(spare >> 8)}))
            << d;
        EXPECT_EQ(Slice(page, 523, kPage - 523), Slice(imagePage, 523, kPage - 523)) << d;
    }
    // Page 1 is the image's.
    EXPECT_EQ(pass.image_pages[0], 1u);
}

TEST(NfcImxEccBbt, SelectionFromStartAndNoSpanCheck) {
    struct Case {
        std::vector<Partition> parts;
        std::vector<std::pair<u32, u32>> selected;
    };
    // The table's block, the last, is selected with any partition: the
    // table is the scheme's own page, whatever the data covers.
    const Case cases[] = {
        {kParts, {{0, 90}, {1020, 1022}, {1023, 1024}}},
        // A Length beyond the span is not refused here.
        {{{0, 9, 12}}, {{0, 12}, {1023, 1024}}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        SchemeDriver drv(Geometry::Small());
        SetPartitions(drv, c.parts);
        const schemetest::Step s = drv.Build(0xAD);
        ASSERT_TRUE(s.ok()) << s.message();
        EXPECT_EQ(mpftest::Selection(drv, 1024), mpftest::Expected(1024, c.selected));
    }
    // An unused partition between two used ones is refused with the overlap message, although the
    // ranges 0..9 and 20..29 do not meet.
    SchemeDriver drv(Geometry::Small());
    SetPartitions(drv, {{0, 9, 5}, {kUnused, kUnused, 0}, {20, 29, 3}});
    EXPECT_EQ(drv.Build(0xAD).message(), "Partition overlap.");
}

TEST(NfcImxEccBbt, TableBlockOnTheHighestGoodBlock) {
    SchemeDriver drv(Geometry::Small());
    SetPartitions(drv, kParts);
    drv.Bad(2, {1023}).Option("Debug Messages in Eventlog", 1);
    ASSERT_TRUE(drv.Build(0xAD).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.Translate(1023)[2], 1022u);
    EXPECT_TRUE(drv.LogHas("Mapped socket: 2  BB/PP-table blocks to: 1022 "));
    EXPECT_TRUE(drv.LogHas("Skt P StartB EndB Size BB"));
    drv.Run("pre-program", [](BadBlockMgr& s) {
        u32 phys[4];
        // The block to pre-program is given as the logical 1023, even though DUT 2 holds it in
        // 1022.
        EXPECT_EQ(s.GetPreProgBlock(0, phys), 1023u);
    });
    EXPECT_TRUE(drv.LogHas("GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # 1023 "));
}

TEST(NfcImxEccBbt, TablePartitionDataPassesBadBlocksAndTheTableBlock) {
    // Selected 1018..1021 from Start; block 1023 holds the table.
    SchemeDriver drv(Geometry::Small());
    // Six blocks are there for four data blocks and the table, so a chip can lose one block and
    // still fit. The table takes the highest good block first and the data then fills upwards
    // around it.
    SetPartitions(drv, {{0, 99, 90}, {1018, 1023, 4}});
    drv.Bad(1, {1019}).Bad(2, {1023}).Bad(3, {1020, 1023});
    ASSERT_TRUE(drv.Build(0xAD).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    struct Expect {
        u32 dut;
        std::array<u32, 5> phys;  // logical 1018..1021, 1023
    };
    const Expect expects[] = {
        {0, {1018, 1019, 1020, 1021, 1023}},
        {1, {1018, 1020, 1021, 1022, 1023}},
        {2, {1018, 1019, 1020, 1021, 1022}},
    };
    for (const Expect& e : expects) {
        const u32 logical[] = {1018, 1019, 1020, 1021, 1023};
        for (u32 k = 0; k < 5; ++k) EXPECT_EQ(drv.Translate(logical[k])[e.dut], e.phys[k]) << e.dut << ":" << logical[k];
    }
    // DUT 3's table block takes 1022, leaving its last data block nowhere.
    EXPECT_EQ(drv.FailedDuts(), 0x8);
    // These messages count devices down from 4, so DUT index 3 appears as DUT1, while partitions
    // count from 0. With 1020 and 1023 bad and the table in 1022, DUT 3 has 1018, 1019 and 1021
    // left for four data blocks.
    EXPECT_TRUE(drv.LogHas("Too many bad (2) blocks in partition 1 on DUT1"));
}

TEST(NfcImxEccBbt, QuietWithoutTheDebugOption) {
    SchemeDriver drv(Geometry::Small());
    SetPartitions(drv, kParts);
    ASSERT_TRUE(drv.Build(0xAD).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_FALSE(drv.LogHas("Skt P StartB EndB Size BB"));
}

TEST(NfcImxEccBbt, TableReadBackAndItsOwnBlock) {
    struct Case {
        u32 debug;
        bool erase, program;  // block 1023 in lists 0 and 1 afterwards
        const char* line;
    };
    // Initialize selects the table block for programming; a table that
    // lists its own block takes it out only at debug level 1.
    const Case cases[] = {
        {0, true, true, nullptr},
        {1, false, false, "BBmark found: s:4 b:1023 i:3, Disabling Erase & Program for BBTABLE block."},
        {2, true, true, "BBmark found: s:4 b:1023 i:3, Enabling Erase & Program for BBTABLE block."},
    };
    for (const Case& c : cases) {
        SchemeDriver drv(socmpf::TableGeometry());
        SetPartitions(drv, kParts);
        drv.Sockets(0x1).Option("Debug Messages in Eventlog", c.debug);
        ASSERT_TRUE(drv.Build(0xAD).ok());
        Bytes page(kPage, 0xFF);
        // Byte 255 holds blocks 1020..1023, and the top bit pair is block 1023's. Block 7 likewise
        // sits in the top pair of byte 1.
        page[1023 / 4] = 0x3F;  // its own block
        page[7 / 4] &= 0x3F;    // block 7
        const Bytes sig = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};
        std::copy(sig.begin(), sig.end(), page.begin() + 512);
        std::vector<u16> words = socmpf::AsRead(page);
        std::vector<u16> blank(kPage, 0xFF);
        std::vector<u8> info(1024, 0);
        bool found = false;
        drv.Run("search", [&](BadBlockMgr& s) {
            s.BB_InitialHandleBBMark();
            for (int i = 0; i < 4; ++i) {
                // Search index i stands for block 1020 + i, so handing the table over at index 3
                // to DUT 0 places it in block 1023. Indexes 0 to 3 return 1, and index 4 returns 0
                // because the search has ended.
                u16* data[4] = {i == 3 ? words.data() : blank.data(), blank.data(), blank.data(), blank.data()};
                EXPECT_EQ(s.BB_TableAnalyzeResult(i, data), 1);
            }
            u16* data[4] = {blank.data(), blank.data(), blank.data(), blank.data()};
            EXPECT_EQ(s.BB_TableAnalyzeResult(4, data), 0);
            found = s.BB_GetBadBlockInfo(info.data());
        });
        ASSERT_TRUE(found) << c.debug;
        EXPECT_EQ(info[7], 1) << c.debug;
        // At each debug level the table's own block is left out of the bad block information,
        // although the table lists it. What the level changes is whether the block stays selected
        // for erase and program.
        EXPECT_EQ(info[1023], 0) << c.debug;
        EXPECT_EQ(drv.host().SectorSelected(0, 1023), c.erase) << c.debug;
        EXPECT_EQ(drv.host().SectorSelected(1, 1023), c.program) << c.debug;
        if (c.line) {
            EXPECT_TRUE(drv.LogHas(c.line)) << c.debug;
        }
        EXPECT_TRUE(drv.LogHas("GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#0 800"));
        EXPECT_EQ(drv.LogHas("BB-Signature found in device: 4  block: 1023  index: 3"), c.debug > 1);
        EXPECT_EQ(drv.LogHas("GMPF_NFC_BBT_ECC- Hello=>Dut:0 Page:3ff indx:3 p_size:800 A_dut:1 dut:0,42 62"),
                  c.debug > 1);
    }
}

}  // namespace
