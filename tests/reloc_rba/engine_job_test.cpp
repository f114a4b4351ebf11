// Short whole jobs on the real engine. Sorwick: a bad image block goes to the
// top of the reserved area, block 0 carries the header and the table, and
// the next power-up takes its bad blocks from the table. Trennic: the image
// with a replaced block, then the five table blocks on each chip's highest
// good blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "include/FlashAlg.h"
#include "nand/NandChip.h"
#include "stdnand.h"
#include "support/EngineFixture.h"
#include "support/SchemeTestKit.h"

namespace {

using enginetest::EngineJob;

TEST(SorwickEngine, WholeJobWritesTheTableAndReadsItBack) {
    EngineJob job;
    job.Sockets(0x3);
    job.Options({{"Bad block handling type", 0xDE},
                 {"Sor: Manufactory ID", 0xAD},
                 {"Sor: Device ID", 0xF1},
                 {"Sor: Number of Reserved blocks", 20},
                 // Page 0 of block 0 carries 00 in the factory mark's byte.
                 {"Check BB Marker In DataFile", 0}});
    job.FactoryBad(0, {5});
    job.PatternImage(8);
    // The image leaves the table's place erased, so that the read-back finds
    // the end of the table.
    std::vector<std::uint8_t> image = job.Host().Image();
    const std::size_t table = std::size_t(63) * enginetest::kPageBytes;
    std::fill(image.begin() + table + 1024, image.begin() + table + 2048, 0xFF);
    job.Image(image);

    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    for (std::uint32_t page : {1u, 63u}) {
        EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 1023, 5, page)) << page;
        EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 5, 5, page)) << page;
        EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 6, 6, page)) << page;
    }
    const auto head = job.Chip(0)->PageBytes(0, 0);
    ASSERT_EQ(head.size(), enginetest::kPageBytes);
    EXPECT_EQ(std::vector<std::uint8_t>(head.begin() + 68, head.begin() + 72),
              (std::vector<std::uint8_t>{0xAD, 0xF1, 0x00, 0x00}));
    const auto tablePage = job.Chip(0)->PageBytes(0, 63);
    EXPECT_EQ(std::vector<std::uint8_t>(tablePage.begin() + 1024, tablePage.begin() + 1028),
              (std::vector<std::uint8_t>{0xFF, 0x03, 0x05, 0x00}));

    // The next job takes its bad blocks from the table (the erased table
    // place ends it); a factory scan would also find block 0 marked.
    job.Option("bad block detection", 1);
    ASSERT_TRUE(schemekit::RanClean(job, {"Initialize", "PowerUp", "PowerDown"}));
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_TRUE(job.LogHas("BBM Use BBMARK_TABLE BB mark style\n"));
    EXPECT_FALSE(job.LogHas("Use BBMARK_DEFAULT BB mark style As error met\n"));
    EXPECT_FALSE(job.LogHas("Block 0 is bad on Skt4"));
    EXPECT_EQ(std::count(job.EventLog().begin(), job.EventLog().end(), std::string("Skt4 bad blocks= < 1> 5,")), 2);
    schemekit::ExpectNothingLeft(job);
}

// Slow: the five table blocks go page by page and socket by socket.
TEST(TrennicEngine, SlowImageAndTableBlocksLandOnTheChips) {
    EngineJob job;
    job.Sockets(0x3);
    job.Options({{"Bad block handling type", 0xAE}});
    job.FactoryBad(0, {2});
    job.PatternImage(4);
    ASSERT_FALSE(job.Call("Initialize").raised) << job.Last().text;
    // The chip's 1,024 blocks and limit of 20: T = 1,004, tables 999..1003.
    // The job covers the image's four blocks and the tables.
    constexpr std::uint32_t kTables = 999;
    for (std::uint32_t b = 4; b < enginetest::kBlocks; ++b) {
        job.Host().SetSectorSelected(0, b, false);
        job.Host().SetSectorSelected(1, b, false);
    }
    StdNand* engine = job.Engine();
    const auto tables = [&](std::uint32_t op, bool verify) {
        job.Host().SetCurOperation(op);
        ImagePageInfo w = job.Host().MakeWindow(kTables, 5);
        return job.CallFn("Tables", [engine, w, verify]() mutable { return verify ? engine->Verify(w) : engine->Program(w); });
    };
    ASSERT_TRUE(schemekit::RanClean(job, {"PowerUp", "Erase", "Program"}));
    for (bool verify : {false, true}) {
        if (verify) {
            ASSERT_TRUE(schemekit::RanClean(job, {"Verify"}));
        }
        const auto r = tables(verify ? 10 : 3, verify);
        ASSERT_FALSE(r.raised) << r.text;
        EXPECT_EQ(r.result, ALG_OK);
    }
    ASSERT_TRUE(schemekit::RanClean(job, {"PowerDown"}));
    EXPECT_EQ(job.Failed(), 0);

    for (std::uint32_t page : {0u, 63u}) {
        EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 999, 2, page)) << page;  // the pool's first block
        EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 2, 2, page)) << page;
        EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 3, 3, page)) << page;
    }
    const char* markers[5] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};
    for (int d = 0; d < 2; ++d) {
        for (std::uint32_t k = 0; k < 5; ++k) {
            const auto p = job.Chip(d)->PageBytes(1023 - k, 0);
            ASSERT_EQ(p.size(), enginetest::kPageBytes);
            EXPECT_EQ(std::string(p.end() - 4, p.end()), markers[k]) << d << " " << k;
            EXPECT_EQ(p[2049], 0x00);
        }
        EXPECT_EQ(job.Chip(d)->PageBytes(1022, 0)[0], d == 0 ? 0xCF : 0xFF);  // block 2's pair
        const auto map = job.Chip(d)->PageBytes(1020, 0);
        EXPECT_EQ(map[4], d == 0 ? 0x00 : 0xFF);
        EXPECT_EQ(map[5], d == 0 ? 0x00 : 0xFF);
    }
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
