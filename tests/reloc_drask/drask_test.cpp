// The Drask two-copy bad-block table schemes: the skip and partition layouts,
// both table copies per socket (header, 2-bit map, 16-bit codes), their
// socket failures and option errors, and a whole job on the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "schemes/reloc/shared/DraskBbtScheme.h"
#include "skip_variants/WholeJobInvariants.h"
#include "support/EngineFixture.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using schemetest::Geometry;
using schemetest::kNoBlock;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

constexpr u32 kPlain = 0xE3;
constexpr u32 kParts = 0xF4;
constexpr u32 kMain = 2048;
constexpr u32 kPage = 2112;

Geometry Chip() {
    Geometry g;
    g.pages_per_blk = 4;
    return g;
}

// The code of one 256-byte piece straight from its definition, bit by bit.
u16 ReferenceCode(const u8* data) {
    u32 o[11] = {}, e[11] = {};
    for (u32 n = 0; n < 2048; ++n) {
        const u32 bit = (data[n / 8] >> (n % 8)) & 1;
        for (u32 j = 0; j < 11; ++j) ((n >> j) & 1 ? o[j] : e[j]) ^= bit;
    }
    u32 code = 0;
    for (u32 j = 0; j < 11; ++j) code |= o[j] << j;
    code |= e[0] << 12 | e[1] << 13;
    u32 p = 0;
    for (u32 j = 1; j <= 10; ++j) p ^= (code >> j) & 1;
    p ^= (code >> 13) & 1;
    return static_cast<u16>(code | p << 15);
}

// The bytes a pass generated for (dut, logical, page); empty when none.
std::vector<u8> Generated(const ProgramPass& pass, u32 dut, u32 logical, u32 page) {
    for (const auto& r : pass.others)
        if (r.dut == dut && r.logical == logical && r.page == page) return r.bytes;
    return {};
}

void SetPartitions(SchemeDriver& drv, const std::vector<std::vector<u32>>& parts) {
    for (u32 n = 1; n <= 16; ++n) {
        const std::vector<u32> p = n <= parts.size() ? parts[n - 1] : std::vector<u32>{0xFFFFFFFFu, 0, 0};
        const std::string q = "QMP Partition " + std::to_string(n);
        drv.Option(q + " Start", p[0]).Option(q + " End", p[1]).Option(q + " Length", p[2]);
        drv.Option(q + " Attribute", 0);
    }
}

TEST(DraskBbt, RegisteredUnderTheirNumbers) {
    schemekit::ExpectRegistered(kPlain, "Skip_Drask_BBT", schemekit::SourceFile("BBMgr_Skip_Drask_BBT"));
    schemekit::ExpectRegistered(kParts, "Skip_Drask_BBT_MPF", schemekit::SourceFile("BBMgr_Skip_Drask_BBT_MPF"));
}

TEST(DraskBbt, CodeOfEveryPieceFollowsItsDefinition) {
    std::vector<u8> data(kMain);
    std::mt19937 rng(7);
    for (u8& b : data) b = static_cast<u8>(rng());
    data[256] = 0x01;  // a piece whose only difference from zero is bit 0 ...
    for (u32 i = 257; i < 512; ++i) data[i] = 0;
    for (u32 i = 512; i < 767; ++i) data[i] = 0;  // ... and one with only n = 2047
    data[767] = 0x80;
    for (u32 i = 768; i < 1024; ++i) data[i] = 0xFF;
    u16 codes[8] = {};
    DraskBbtScheme::NAND_m_Ecc1Calculate(data.data(), codes, kMain);
    for (u32 s = 0; s < 8; ++s) EXPECT_EQ(codes[s], ReferenceCode(&data[256 * s])) << s;
    EXPECT_EQ(codes[1], 0xB000);  // E_0, E_1 and their parity
    EXPECT_EQ(codes[2], 0x07FF);  // O_0..O_10, even parity
    EXPECT_EQ(codes[3], 0x0000);  // all 0xFF
}

TEST(DraskBbt, SkipLayoutAndTableCopiesOnTheTwoHighestGoodBlocks) {
    SchemeDriver drv(Chip());
    drv.Sockets(0x3).Bad(0, {5}).Bad(1, {1023}).PatternImage();
    ASSERT_TRUE(drv.Build(kPlain).ok());
    EXPECT_EQ(drv.MarkOffset(), 48u);
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(drv.FailedDuts(), 0);

    struct Land {
        u32 dut, logical, phys;
    };
    for (const Land& l : {Land{0, 4, 4}, Land{0, 5, 6}, Land{0, 1003, 1004}, Land{0, 1023, 1023}, Land{0, 1022, 1022},
                          Land{1, 5, 5}, Land{1, 1023, 1022}, Land{1, 1022, 1021}, Land{0, 1004, kNoBlock},
                          Land{0, 1021, kNoBlock}, Land{1, 1010, kNoBlock}})
        EXPECT_EQ(drv.Translate(l.logical)[l.dut], l.phys) << l.dut << " " << l.logical;

    for (u32 d = 0; d < 2; ++d) {
        const std::vector<u8> head0 = Generated(pass, d, 1023, 0), map0 = Generated(pass, d, 1023, 1);
        const std::vector<u8> head1 = Generated(pass, d, 1022, 0), map1 = Generated(pass, d, 1022, 1);
        ASSERT_EQ(head0.size(), kPage);
        ASSERT_EQ(map1.size(), kPage);
        const std::vector<u8> header(head0.begin(), head0.begin() + 32);
        const std::vector<u8> want = {0x42, 0x42, 0x54, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0,
                                      1,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF};
        EXPECT_EQ(header, want) << d;
        EXPECT_EQ(map0, map1) << d;
        EXPECT_EQ(map0[1], d == 0 ? 0xF3 : 0xFF);
        EXPECT_EQ(map0[255], d == 1 ? 0x3F : 0xFF);
        EXPECT_EQ(map0[256], 0xFF);
        // Copy 1 differs only in its number and the code of its first piece.
        std::vector<u32> differ;
        for (u32 i = 0; i < kPage; ++i)
            if (head0[i] != head1[i]) differ.push_back(i);
        EXPECT_EQ(differ, (std::vector<u32>{8, kMain, kMain + 1})) << d;
        EXPECT_EQ(head1[8], 1);
        u16 codes[8];
        DraskBbtScheme::NAND_m_Ecc1Calculate(map0.data(), codes, kMain);
        for (u32 s = 0; s < 8; ++s) {
            EXPECT_EQ(map0[kMain + 2 * s], codes[s] & 0xFF);
            EXPECT_EQ(map0[kMain + 2 * s + 1], codes[s] >> 8);
        }
        EXPECT_EQ(map0[kMain + 16], 0xFF);
    }
    // Only pages 0 and 1 of the table blocks are the scheme's own.
    for (const auto& r : pass.others) EXPECT_LT(r.page, 2u) << r.logical;
    EXPECT_EQ(pass.generated_pages[0], 4u);
    // The image's 1,004 blocks and the two tables; none between them.
    EXPECT_EQ(pass.blocks_written[0], 1006u);
}

TEST(DraskBbt, SocketFailures) {
    {
        // 19 bad blocks at the top leave image and tables in the same blocks.
        SchemeDriver drv(Chip());
        drv.BadRun(2, 1000, 19).PatternImage();
        ASSERT_TRUE(drv.Build(kPlain).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), 0x4);
        EXPECT_TRUE(drv.LogHas("Not enough good blocks for both bad block tables on DUT2 \n"));
    }
    {
        // More bad blocks than allowed: the base check fails that socket
        // alone, and the others keep their layout.
        SchemeDriver drv(Chip());
        drv.BadRun(3, 100, 21).PatternImage();
        ASSERT_TRUE(drv.Build(kPlain).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), 0x8);
        EXPECT_EQ(drv.Translate(200)[0], 200u);
    }
}

TEST(DraskBbt, GeometryAndWorkSpaceErrors) {
    Geometry small = Chip();
    small.main_words = 512;
    small.spare_words = 16;
    SchemeDriver drv(small);
    const auto built = drv.Build(kPlain);
    EXPECT_FALSE(built.ok());
    EXPECT_NE(built.message().find("Not supported NAND GEOMETRY "), std::string::npos) << built.message();

    for (u32 scheme : {kPlain, kParts}) {
        SchemeDriver tight(Chip());
        if (scheme == kParts) SetPartitions(tight, {{0, 99, 90}});
        tight.host().SetWorkSpaceSize(0x8400 - 1);
        const auto r = tight.Build(scheme);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.call.code, 545u);
        EXPECT_NE(r.message().find("Work Space not large enough, check Database !!!"), std::string::npos);
    }
}

TEST(DraskBbtMpf, PartitionLayout) {
    SchemeDriver drv(Chip());
    SetPartitions(drv, {{0, 99, 90}, {200, 299, 95}});
    drv.Sockets(0x3).Bad(0, {10}).BadRun(1, 20, 11).PatternImage();
    ASSERT_TRUE(drv.Build(kParts).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x2);
    EXPECT_TRUE(drv.LogHas("Not enough blocks in partition 0 on DUT3 \n"));
    for (auto [logical, phys] : std::vector<std::pair<u32, u32>>{
             {9, 9}, {10, 11}, {99, 100}, {150, kNoBlock}, {200, 200}, {299, 299}, {1023, 1023}, {1022, 1022}})
        EXPECT_EQ(drv.Translate(logical)[0], phys) << logical;

    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    // Partition data (90 + 95 blocks) and the two table blocks are walked.
    EXPECT_EQ(pass.blocks_written[0], 187u);
    EXPECT_EQ(Generated(pass, 0, 1023, 1)[2], 0xCF);  // block 10
}

// A partition that runs up to the table blocks with only its first 100
// blocks selected: on a socket with a bad block 1023 the tables go to 1022
// and 1021, where the partition maps logical blocks that are not selected;
// nothing programs them, so no socket fails. A selected one there fails its
// socket.
TEST(DraskBbtMpf, TablesMayTakeBlocksThatAreNotSelected) {
    struct Case {
        const char* what;
        std::vector<u32> partition;
        u8 failed;
    };
    const Case cases[] = {
        {"data far below the tables", {0, 1021, 100}, 0x0},
        {"data up to block 1021", {900, 1021, 122}, 0x2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver drv(Chip());
        SetPartitions(drv, {c.partition});
        drv.Sockets(0x3).Bad(1, {1023}).PatternImage();
        ASSERT_TRUE(drv.Build(kParts).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), c.failed);
        EXPECT_EQ(drv.LogHas("Not enough good blocks for both bad block tables on DUT3 \n"), c.failed != 0);
        EXPECT_EQ(drv.Translate(1023)[1], 1022u);
        EXPECT_EQ(drv.Translate(1022)[1], 1021u);
        if (c.failed) continue;
        const ProgramPass pass = drv.Program();
        ASSERT_TRUE(pass.step.ok()) << pass.step.message();
        std::vector<u32> used;
        for (u32 b = 0; b < pass.blocks; ++b)
            if (pass.phys[1][b] != kNoBlock) used.push_back(pass.phys[1][b]);
        std::sort(used.begin(), used.end());
        EXPECT_EQ(std::adjacent_find(used.begin(), used.end()), used.end());
        EXPECT_EQ(used.size(), 102u);
    }
}

TEST(DraskBbtMpf, OptionErrors) {
    struct Case {
        const char* what;
        std::vector<std::vector<u32>> parts;
        const char* drop;  // an option left out, or null
        bool atInitialize;
        std::string message;
    };
    const Case cases[] = {
        {"unused partition still needs its options", {{0, 9, 5}}, "QMP Partition 2 Attribute", true,
         "Missing parameter: QMP Partition 2 Attribute"},
        {"end beyond the chip", {{0, 1025, 5}}, nullptr, true, "Partition End Address exceeds device size."},
        {"start beyond the chip", {{1025, 1024, 5}}, nullptr, true, "Partition Start Address is invalid value."},
        {"length beyond the chip", {{1000, 1023, 30}}, nullptr, true, "Partition Length is invalid value."},
        {"end at the chip's size", {{1000, 1024, 10}}, nullptr, false, "assert failed: endPart<m_dev_blocks"},
    };
    for (const Case& c : cases) {
        SchemeDriver drv(Chip());
        SetPartitions(drv, c.parts);
        if (c.drop) drv.host().RemoveOption(c.drop);
        drv.PatternImage();
        schemetest::Step s = drv.Build(kParts);
        if (!c.atInitialize) {
            ASSERT_TRUE(s.ok()) << c.what << ": " << s.message();
            s = drv.PowerUp();
        }
        EXPECT_FALSE(s.ok()) << c.what;
        EXPECT_NE(s.message().find(c.message), std::string::npos) << c.what << ": " << s.message();
    }
}

TEST(DraskBbtEngine, SlowWholeJobWritesBothTablesAndTheImage) {
    // The scheme moves the engine's mark check to spare byte 48, where these
    // fresh chips hold no marks: every block is good.
    enginetest::EngineJob job;
    job.Options({{"Bad block handling type", kPlain}});
    job.PatternImage(enginetest::kBlocks);
    // The image's own pages must carry no mark where the engine now looks.
    std::vector<std::uint8_t> image = job.Host().Image();
    for (std::size_t at = kMain + 48; at < image.size(); at += kPage) image[at] = 0xFF;
    job.Image(std::move(image));
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    for (int d = 0; d < 4; ++d) {
        EXPECT_TRUE(schemekit::HoldsImagePage(job, d, 7, 7, 0));
        EXPECT_TRUE(schemekit::HoldsImagePage(job, d, 1023, 1023, 2));
        const auto head = job.Chip(d)->PageBytes(1023, 0);
        const auto map = job.Chip(d)->PageBytes(1022, 1);
        ASSERT_EQ(head.size(), kPage);
        EXPECT_EQ(head[0], 0x42);
        EXPECT_EQ(head[8], 0);
        EXPECT_EQ(job.Chip(d)->PageBytes(1022, 0)[8], 1);
        EXPECT_EQ(map[0], 0xFF);
    }
    schemekit::ExpectNothingLeft(job);
}

// Whole jobs with bad blocks marked where the schemes have the engine look
// (spare byte 48): only the sockets the layout cannot serve fail, the others
// hold the image and both table copies on their two highest good blocks.
TEST(DraskBbtEngine, WholeChipJobsFailOnlyTheSocketsTheyCannotServe) {
    std::vector<std::pair<std::string, u32>> partitions;
    for (u32 n = 1; n <= 16; ++n) {
        const std::string q = "QMP Partition " + std::to_string(n);
        partitions.push_back({q + " Start", n == 1 ? 0 : 0xFFFFFFFFu});
        partitions.push_back({q + " End", n == 1 ? 1021 : 0});
        partitions.push_back({q + " Length", n == 1 ? 100 : 0});
        partitions.push_back({q + " Attribute", 0});
    }
    std::vector<u32> nineteenAtTheTop;
    for (u32 b = 1000; b < 1019; ++b) nineteenAtTheTop.push_back(b);
    jobinv::JobCase cases[] = {
        {"0xF4, tables over blocks that are not selected", kParts, partitions, {{5}, {1023}, {}, {50, 1022}}, 1024, 0x0,
         100, nullptr, 6},
        {"0xE3, one socket whose image reaches the tables", kPlain, {}, {{5, 500, 1023}, {}, {}, nineteenAtTheTop},
         1024, 0x8, 1004, "Not enough good blocks for both bad block tables on DUT1 \n", 6},
    };
    for (jobinv::JobCase& c : cases) {
        c.marks = {48};
        enginetest::EngineJob job;
        jobinv::RunJobCase(job, c);
        for (int d = 0; d < 4; ++d) {
            if ((job.Failed() >> d) & 1) continue;
            const std::vector<u32> none;
            const std::vector<u32>& bad = std::size_t(d) < c.bad.size() ? c.bad[d] : none;
            std::vector<u32> good;
            for (u32 b = 1024; b-- > 0 && good.size() < 2;)
                if (std::find(bad.begin(), bad.end(), b) == bad.end()) good.push_back(b);
            for (u32 copy = 0; copy < 2; ++copy) {
                const auto head = job.Chip(d)->PageBytes(good[copy], 0);
                ASSERT_EQ(head.size(), kPage);
                EXPECT_EQ(std::vector<u8>(head.begin(), head.begin() + 4), (std::vector<u8>{0x42, 0x42, 0x54, 0}));
                EXPECT_EQ(head[8], copy) << d;
                EXPECT_EQ(head[16], bad.size()) << d;
            }
        }
    }
}

}  // namespace
