// The two i.MX multi-partition schemes with Linux-style tables outside the
// i.MX35 family: NFC with Linux table (0xA0, a table page at the start of
// every selected block of the last partition) and U-Boot (0xB8, main and
// mirror tables in the last two blocks, bad blocks by page check).
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "SocMpfKit.h"
#include "support/EngineFixture.h"
#include "ecc/ImxNfcReedSolomon.h"
#include "schemes/shared/LinuxBbtPage.h"

namespace {

using mpftest::kUnused;
using mpftest::Partition;
using mpftest::SetPartitions;
using schemetest::Geometry;
using schemetest::SchemeDriver;
using socmpf::Bytes;
using socmpf::Slice;

using socmpf::kMainArea;
using socmpf::kMirrorArea;

using socmpf::EmptyTable;

TEST(SocMpfTables, RegisteredWithTheirDestructors) {
    schemekit::ExpectRegistered(0xA0, "Multi-Partition w NFC an BBT", schemekit::SourceFile("BBMgr_NFC_GMPF_LinBBT"));
    schemekit::ExpectRegistered(0xB8, "Multiple Partition Uboot", schemekit::SourceFile("BBMgr_MPF_Uboot"));
    // The second name of each row is the base class, whose line must appear somewhere after the
    // scheme's own. Other lines may stand between them, so it is searched for and not expected at
    // index 1.
    const std::pair<u32, std::vector<std::string>> rows[] = {
        {0xA0, {"BBMgr_NFC_GMPF_LinBBT: dtor", "BBMgr_Qualcomm: dtor"}},
        {0xB8, {"BBMgr_MPF_Uboot: dtor", "BBMgr_GenericMPF: dtor"}},
    };
    for (const auto& r : rows) {
        SchemeDriver drv(socmpf::TableGeometry());
        SetPartitions(drv, {{0, 99, 90}, {100, 1021, 20}});
        ASSERT_TRUE(drv.Build(r.first).ok());
        const auto lines = schemekit::DestroySchemeLines(drv);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], r.second[0]);
        EXPECT_NE(std::find(lines.begin(), lines.end(), r.second[1]), lines.end());
        EXPECT_EQ(drv.host().LiveAllocations(), 0u);
    }
}

// ---- 0xA0 ----

TEST(NfcLinBbt, TablePagesInTheLastPartition) {
    SchemeDriver drv(socmpf::TableGeometry());
    SetPartitions(drv, {{0, 99, 90}, {100, 1023, 20}});
    drv.Sockets(0x3).Bad(1, {1, 2, 3, 17}).PatternImage();
    ASSERT_TRUE(drv.Build(0xA0).ok());
    EXPECT_EQ(mpftest::Selection(drv, 1024), mpftest::Expected(1024, {{0, 90}, {100, 120}}));
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    const schemetest::ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    // Each of the 20 blocks of the last partition gets a generated page 0, while its page 1 still
    // comes from the image. Together with both pages of the first 90 blocks that makes 200 image
    // pages.
    EXPECT_EQ(pass.generated_pages[0], 20u);
    EXPECT_EQ(pass.image_pages[0], 90u * 2 + 20);
    for (u32 b = 100; b < 120; ++b) EXPECT_EQ(socmpf::PageOf(pass, 0, b, 0), EmptyTable(kMainArea)) << b;

    const Bytes page = socmpf::PageOf(pass, 1, 100, 0);
    ASSERT_EQ(page.size(), 2112u);
    // Blocks 1, 2 and 3 clear the upper three bit pairs of map byte 0 and leave 0x03 for block 0.
    // Block 17 is the second entry of byte 4, which covers 16..19, hence 0xF3.
    EXPECT_EQ(page[0], 0x03);
    EXPECT_EQ(page[4], 0xF3);
    u8 spare[16];
    calc_ecc(page.data(), spare);
    // The nine code bytes are entries 7..15 of the 16-byte area that calc_ecc fills. The area
    // starts at page byte 512, so they lie at 519..527, right behind the signature.
    EXPECT_EQ(Slice(page, 519, 9), Bytes(spare + 7, spare + 16));
    EXPECT_EQ(Slice(page, 528, 2112 - 528), Bytes(2112 - 528, 0xFF));
    // Data moved past DUT 1's bad blocks, onto its partition's good blocks.
    EXPECT_EQ(pass.phys[1][1], 4u);
    // Three bad blocks below it push logical 14 to 17, which is bad too, so it lands on 18.
    EXPECT_EQ(pass.phys[1][14], 18u);
}

TEST(NfcLinBbt, OnlyPartitionOneMeansNoTable) {
    SchemeDriver drv(socmpf::TableGeometry());
    // The tables belong to the last partition, but not when that is also the first. The ten blocks
    // then keep both of their image pages, 20 in total.
    SetPartitions(drv, {{0, 1023, 10}});
    drv.PatternImage();
    ASSERT_TRUE(drv.Build(0xA0).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const schemetest::ProgramPass pass = drv.Program();
    EXPECT_EQ(pass.generated_pages[0], 0u);
    EXPECT_EQ(pass.image_pages[0], 20u);
}

TEST(NfcLinBbt, SignatureOnA16BitBus) {
    SchemeDriver drv(socmpf::TableGeometry(16));
    SetPartitions(drv, {{0, 99, 90}, {100, 1023, 2}});
    drv.Sockets(0x1).Bad(0, {4}).PatternImage();
    ASSERT_TRUE(drv.Build(0xA0).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const schemetest::ProgramPass pass = drv.Program(100, 1);
    const Bytes page = socmpf::PageOf(pass, 0, 100, 0);
    ASSERT_EQ(page.size(), 2112u);
    EXPECT_EQ(page[1], 0xFC);  // the map is not swapped
    // Signature bytes are swapped in pairs for the 16-bit bus: 42 62 becomes 62 42 and 01 FF
    // becomes FF 01. The seventh byte keeps its place, and the code bytes behind it are not
    // swapped, as the compare with calc_ecc shows.
    EXPECT_EQ(Slice(page, 512, 7), (Bytes{0x62, 0x42, 0x30, 0x74, 0xFF, 0x01, 0xFF}));
    u8 spare[16];
    calc_ecc(page.data(), spare);
    EXPECT_EQ(Slice(page, 519, 9), Bytes(spare + 7, spare + 16));
}

TEST(NfcLinBbt, UnmappedBlocksAndOptionErrors) {
    SchemeDriver drv(socmpf::TableGeometry());
    SetPartitions(drv, {{10, 99, 90}, {100, 199, 20}});
    ASSERT_TRUE(drv.Build(0xA0).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    std::array<u32, 4> phys{};
    EXPECT_TRUE(drv.TranslateStep(10, phys).ok());
    EXPECT_EQ(phys[0], 10u);
    // Blocks outside the partitions have no block on the chip: all ones,
    // which the engine never addresses (a read walks them too).
    for (u32 b : {5u, 200u, 1023u}) {
        const schemetest::Step s = drv.TranslateStep(b, phys);
        EXPECT_TRUE(s.ok()) << b;
        EXPECT_EQ(phys, (std::array<u32, 4>{kUnused, kUnused, kUnused, kUnused})) << b;
    }
    drv.Run("zero fill", [](BadBlockMgr& s) { EXPECT_EQ(s.FillBadBlocksWithZeros(), 1); });

    struct Case {
        std::vector<Partition> parts;
        const char* message;
    };
    // Each row breaks one option on a chip of 1,024 blocks. The middle row also leaves End unused,
    // and it is Start that gets reported.
    const Case cases[] = {
        {{{0, 1025, 10}}, "Partition End Address exceeds device size."},
        {{{1025, kUnused, 10}}, "Partition Start Address is invalid value."},
        {{{0, 99, 2000}}, "Partition Length is invalid value."},
    };
    for (const Case& c : cases) {
        SchemeDriver bad(Geometry::Small());
        SetPartitions(bad, c.parts);
        EXPECT_EQ(bad.Build(0xA0).message(), c.message);
    }
}

TEST(NfcLinBbt, ReserveAndMarkTable) {
    SchemeDriver drv(socmpf::TableGeometry());
    SetPartitions(drv, {{0, 11, 10}, {12, 99, 2}});
    // Ten blocks are needed out of 0..11, so two may be bad. With a third one gone DUT 3 has nine
    // left and fails. The log calls it DUT1, because this message counts devices down from 4, and
    // calls the first partition 0.
    drv.Bad(3, {3, 4, 5});
    ASSERT_TRUE(drv.Build(0xA0).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x8);
    EXPECT_TRUE(drv.LogHas("Not enough blocks in partition 0 on DUT1 \n"));

    std::vector<u16> byteTable(64, 0);
    // Just three of the 55 entries are set: 0 and 53, the spare bytes that carry the marks, and
    // the closing one at 54. The 16-bit table further down has the same form with marks in words 0
    // and 5.
    byteTable[0] = byteTable[53] = 3;
    byteTable[54] = 15;
    byteTable.resize(55);
    EXPECT_EQ(mpftest::MarkTable(drv), byteTable);
    // Tiny pages hold no table: a job whose last partition needs one is
    // refused, one without it runs.
    SchemeDriver tiny(Geometry::Small());
    SetPartitions(tiny, {{0, 11, 10}, {12, 99, 2}});
    EXPECT_EQ(tiny.Build(0xA0).message(), "Bad block manager does not support creating tables larger than 1 page.");
    Geometry wide = Geometry::Small();
    wide.width = 16;
    SchemeDriver w(wide);
    SetPartitions(w, {{0, 11, 10}});
    ASSERT_TRUE(w.Build(0xA0).ok());
    EXPECT_EQ(mpftest::MarkTable(w), (std::vector<u16>{1, 0, 0, 0, 0, 1, 15}));
}

TEST(NfcLinBbt, ShortOfMemoryLeavesNothing) {
    // The four block maps (4,096 bytes each), then the four table pages.
    const std::pair<u32, int> refusals[] = {{4096, 1}, {4096, 3}, {2112, 4}};
    for (const auto& r : refusals) {
        enginetest::EngineJob job(std::make_unique<schemekit::ShortOfMemoryHost>(r.first, r.second));
        job.Options({{"Bad block handling type", 0xA0}});
        // The options of all sixteen partitions are set, with the unused marker beyond the second,
        // as the job here is driven without SetPartitions.
        for (u32 n = 1; n <= 16; ++n) {
            const std::string base = "QMP Partition " + std::to_string(n) + " ";
            const Partition p = n == 1   ? Partition{0, 99, 90}
                                : n == 2 ? Partition{100, 1023, 2}
                                         : Partition{kUnused, kUnused, 0};
            job.Option(base + "Start", p.start).Option(base + "End", p.end).Option(base + "Length", p.length);
        }
        const plat::CallResult result = job.Call("Initialize");
        EXPECT_TRUE(result.raised) << r.first << " #" << r.second;
        EXPECT_NE(result.text.find("No Enough memory allocated\n"), std::string::npos) << result.text;
        schemekit::ExpectNothingLeft(job);
    }
}

// ---- 0xB8 ----

TEST(MpfUboot, TableSizeLimit) {
    // Two bits per block make 2,048 map bytes for 8,192 blocks. Those are four sectors of 512 + 16
    // bytes, exactly the 2,112 of a page. 16,384 blocks would need twice that and are refused.
    for (u32 blocks : {1024u, 8192u, 16384u}) {
        Geometry g = socmpf::TableGeometry();
        g.blocks = blocks;
        g.image_blocks = 4;
        SchemeDriver drv(g);
        SetPartitions(drv, {{0, 99, 90}});
        const schemetest::Step s = drv.Build(0xB8);
        if (blocks <= 8192) {
            EXPECT_TRUE(s.ok()) << blocks << ": " << s.message();
        } else {
            EXPECT_EQ(s.message(), "Bad block manager does not support creating tables larger than 1 page.");
        }
    }
}

TEST(MpfUboot, TablesInTheLastTwoBlocks) {
    SchemeDriver drv(socmpf::TableGeometry());
    SetPartitions(drv, {{0, 1019, 1000}});
    drv.Bad(0, {5}).Bad(1, {2, 3}).PatternImage();
    ASSERT_TRUE(drv.Build(0xB8).ok());
    // The two table blocks are selected on top of the partition's thousand, although its range
    // ends at 1019.
    EXPECT_EQ(mpftest::Selection(drv, 1024), mpftest::Expected(1024, {{0, 1000}, {1022, 1024}}));
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    EXPECT_EQ(drv.Translate(5)[0], 6u);
    const auto last = drv.Translate(1022);
    for (u32 d = 0; d < 4; ++d) EXPECT_EQ(last[d], 1022u);

    const schemetest::ProgramPass pass = drv.Program(1022, 2);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(socmpf::PageOf(pass, 2, 1023, 0), EmptyTable(kMainArea));
    EXPECT_EQ(socmpf::PageOf(pass, 2, 1022, 0), EmptyTable(kMirrorArea));
    for (u32 d = 0; d < 4; ++d) {
        // Page 1 of both table blocks is generated as erased, so the pattern image does not show
        // through behind the tables.
        EXPECT_EQ(socmpf::PageOf(pass, d, 1023, 1), Bytes(2112, 0xFF)) << d;
        EXPECT_EQ(socmpf::PageOf(pass, d, 1022, 1), Bytes(2112, 0xFF)) << d;
    }
    // The same page as the i.MX35 scheme's for the same socket and copy.
    const BadBlockMgr::BadBlkTable list[] = {{2, 0}, {3, 0}};
    Bytes expect(2112);
    soc::LinuxBbtPage::ComposeSectored(expect.data(), 2112, soc::LinuxBbtPage::MAIN, list, 2, 1024, false);
    EXPECT_EQ(socmpf::PageOf(pass, 1, 1023, 0), expect);
    EXPECT_EQ(socmpf::PageOf(pass, 1, 1023, 0)[0], 0x0F);
}

TEST(MpfUboot, TableBlocksStayPutUnderAPartitionThatSkips) {
    SchemeDriver drv(socmpf::TableGeometry());
    SetPartitions(drv, {{0, 1023, 1000}});
    drv.Bad(0, {5});
    ASSERT_TRUE(drv.Build(0xB8).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    // The bad block 5 moves 1021 up to 1022, and by the same map 1022 would go to 1023. The fixed
    // table blocks take precedence there. Logical 1021 lies beyond the selected 0..999 and carries
    // no data.
    EXPECT_EQ(drv.Translate(1021)[0], 1022u);  // the partition's map
    for (u32 blk : {1022u, 1023u}) {
        const auto phys = drv.Translate(blk);
        for (u32 d = 0; d < 4; ++d) EXPECT_EQ(phys[d], blk) << d << ":" << blk;
    }
}

TEST(MpfUboot, MapBeyondBlock2047UsesTheSecondSector) {
    Geometry g = socmpf::TableGeometry();
    g.blocks = 4096;
    SchemeDriver drv(g);
    SetPartitions(drv, {{0, 3000, 2900}});
    drv.Sockets(0x1).Bad(0, {2049}).PatternImage();
    ASSERT_TRUE(drv.Build(0xB8).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const schemetest::ProgramPass pass = drv.Program(4095, 1);
    const Bytes page = socmpf::PageOf(pass, 0, 4095, 0);
    ASSERT_EQ(page.size(), 2112u);
    // Block 2049 has its entry in map byte 512, the first one of the second sector, which begins
    // at page byte 528. It is the second pair of that byte, hence 0xF3, and the sector's code
    // follows at 528 + 519 = 1047.
    EXPECT_EQ(page[528], 0xF3);
    u8 spare[16];
    calc_ecc(page.data() + 528, spare);
    EXPECT_EQ(Slice(page, 1047, 9), Bytes(spare + 7, spare + 16));
    EXPECT_NE(Slice(page, 1047, 9), Bytes(9, 0xFF));
}

TEST(MpfUboot, BadBlockInTheTableArea) {
    SchemeDriver drv(socmpf::TableGeometry());
    SetPartitions(drv, {{0, 999, 900}});
    // DUT 2 fails at 1021, a block that holds neither table, so the area is wider than the two
    // blocks written. Block 1019 on DUT 1 lies outside it and costs nothing. The check stops at a
    // chip's first hit: 1022 is not logged, and there is one fail report.
    drv.Bad(2, {1021, 1022}).Bad(1, {1019});
    ASSERT_TRUE(drv.Build(0xB8).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x4);
    EXPECT_TRUE(drv.LogHas("Device failed due to bad block in table area: skt:2 blkNum:1021"));
    EXPECT_FALSE(drv.LogHas("Device failed due to bad block in table area: skt:2 blkNum:1022"));
    ASSERT_EQ(drv.FailReports().size(), 1u);
    EXPECT_EQ(drv.FailReports()[0].op, AlgorithmTypes::DEV_OP_BBMARK);
    EXPECT_EQ(drv.FailReports()[0].address, 0u);
    EXPECT_EQ(drv.FailReports()[0].value, 0u);
}

TEST(MpfUboot, PageCheck) {
    SchemeDriver drv(socmpf::TableGeometry());
    SetPartitions(drv, {{0, 999, 900}});
    ASSERT_TRUE(drv.Build(0xB8).ok());
    drv.Run("page check", [](BadBlockMgr& s) {
        EXPECT_EQ(s.BB_QueryStyle(), BadBlockMgr::BBMARK_PAGECHECK);
        EXPECT_EQ(s.BB_InitialHandleBBMark(), 1);
        EXPECT_EQ(s.BB_MarkGetNumPages(7), 1);
        // The odd fill value and page number show that the call overwrites every word and sets the
        // page to 0 itself, whatever the caller left in them.
        std::vector<u16> data(2112, 0x1234), mask(2112, 0x1234);
        int page = 9;
        EXPECT_EQ(s.BB_MarkQueryPage(0, 7, page, data.data(), mask.data()), 1);
        EXPECT_EQ(page, 0);
        for (u32 i = 0; i < 2112; ++i) {
            EXPECT_EQ(data[i], 0x00FF) << i;
            // Set mask bits are left out of the compare. Bytes 512, 517 and 2048 have the low half
            // clear and are compared with 0xFF, while the other bytes are ignored.
            EXPECT_EQ(mask[i], (i == 512 || i == 517 || i == 2048) ? 0xFF00 : 0x00FF) << i;
        }
        std::vector<u16> results(2112, 0);
        results[512] = results[517] = results[2048] = 0x5;
        EXPECT_EQ(s.BB_MarkAnalyzePageResult(0, 7, results.data()), 0);
        // Each result word has one bit per DUT whose byte differed, and the three words are ANDed:
        // a block is bad on a DUT only if all three bytes differ. Block 7 gives 5, block 8 gives 5
        // & 4 & 5 = 4, and block 9 gives 0 because byte 2048 matched.
        results[517] = 0x4;
        EXPECT_EQ(s.BB_MarkAnalyzePageResult(0, 8, results.data()), 0);
        results[2048] = 0;
        EXPECT_EQ(s.BB_MarkAnalyzePageResult(0, 9, results.data()), 0);
        // The 0xEE fill shows that blocks that were never analyzed, such as 10, are written as 0
        // and not left as they were.
        std::vector<u8> info(1024, 0xEE);
        EXPECT_TRUE(s.BB_GetBadBlockInfo(info.data()));
        EXPECT_EQ(info[7], 0x5);
        EXPECT_EQ(info[8], 0x4);
        EXPECT_EQ(info[9], 0x0);
        EXPECT_EQ(info[10], 0x0);
        // A new scan forgets the old one.
        s.BB_InitialHandleBBMark();
        EXPECT_TRUE(s.BB_GetBadBlockInfo(info.data()));
        EXPECT_EQ(info[7], 0x0);
    });
}

}  // namespace

namespace {

// On a 16-bit bus the engine's words carry two page bytes, the first in
// the high half: the three bytes lie in words 256 (high), 258 (low) and
// 1,024 (high), and only those halves are compared.
TEST(MpfUboot, PageCheckOnASixteenBitBus) {
    SchemeDriver drv(socmpf::TableGeometry(16));
    SetPartitions(drv, {{0, 999, 900}});
    ASSERT_TRUE(drv.Build(0xB8).ok());
    drv.Run("page check", [](BadBlockMgr& s) {
        EXPECT_EQ(s.BB_InitialHandleBBMark(), 1);
        std::vector<u16> data(1056, 0x1234), mask(1056, 0x1234);
        int page = 9;
        EXPECT_EQ(s.BB_MarkQueryPage(0, 7, page, data.data(), mask.data()), 1);
        const struct {
            u32 word;
            u16 mask;
        } lanes[] = {{256, 0x00FF}, {258, 0xFF00}, {1024, 0x00FF}};
        // Byte 517 is the second byte of word 517 / 2 = 258 and so its low half, while 512 and
        // 2048 are even and come first in words 256 and 1,024. This order is the reverse of
        // AsRead's, which packs the first byte of a table page word into the low half.
        for (const auto& l : lanes) {
            EXPECT_EQ(data[l.word], 0xFFFF) << l.word;
            EXPECT_EQ(mask[l.word], l.mask) << l.word;
        }
        std::vector<u16> results(1056, 0);
        results[256] = results[258] = results[1024] = 0x6;
        s.BB_MarkAnalyzePageResult(0, 7, results.data());
        // The changes to the results add up from call to call, so block 9 is judged on 6, 2 and 0.
        // The AND per block gives 6, then 6 & 2 & 6 = 2, then 0, as on the 8-bit bus.
        results[258] = 0x2;
        s.BB_MarkAnalyzePageResult(0, 8, results.data());
        results[1024] = 0;
        s.BB_MarkAnalyzePageResult(0, 9, results.data());
        std::vector<u8> info(1024, 0xEE);
        EXPECT_TRUE(s.BB_GetBadBlockInfo(info.data()));
        EXPECT_EQ(info[7], 0x6);
        EXPECT_EQ(info[8], 0x2);
        EXPECT_EQ(info[9], 0x0);
    });
}

}  // namespace
