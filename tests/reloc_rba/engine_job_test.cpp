// A short whole job with the Sorwick scheme on the real engine: a bad image
// block goes to the top of the reserved area, block 0 carries the header
// and the table, and the next power-up takes its bad blocks from the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "nand/NandChip.h"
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

}  // namespace
