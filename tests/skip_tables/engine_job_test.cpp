// Whole jobs with Brellin Mode4 on the real engine: the table block and the
// skipped image land on the simulated chips and verify, with a window over
// the table block, and with the whole device image that the host hands the
// module for a short file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "include/FlashAlg.h"
#include "skip_variants/WholeJobInvariants.h"
#include "stdnand.h"
#include "support/EngineFixture.h"
#include "support/SchemeTestKit.h"

namespace {

using enginetest::EngineJob;
using jobinv::GoodBlock;
using enginetest::kBlockBytes;
using enginetest::kPageBytes;

TEST(ModeTableEngine, Mode4JobProgramsTheTableAndTheImage) {
    EngineJob job;
    job.Options({{"Bad block handling type", 0x35}});
    job.FactoryBad(0, {2});
    job.PatternImage(4);
    ASSERT_FALSE(job.Call("Initialize").raised) << job.Last().text;
    // The chip is the limit: 1,004 image blocks, the table block is logical
    // block 1,004. The job covers the image's four blocks and the table.
    constexpr std::uint32_t kTable = 1004;
    for (std::uint32_t b = 8; b < enginetest::kBlocks; ++b) {
        job.Host().SetSectorSelected(0, b, false);
        job.Host().SetSectorSelected(1, b, b == kTable);
    }
    StdNand* engine = job.Engine();
    auto tableWindow = [&job] { return job.Host().MakeWindow(kTable, 1); };
    const auto programTable = [&] {
        job.Host().SetCurOperation(3);
        ImagePageInfo w = tableWindow();
        return job.CallFn("Program table", [engine, w]() mutable { return engine->Program(w); });
    };
    const auto verifyTable = [&] {
        job.Host().SetCurOperation(10);
        ImagePageInfo w = tableWindow();
        return job.CallFn("Verify table", [engine, w]() mutable { return engine->Verify(w); });
    };
    for (const char* op : {"PowerUp", "Erase", "Program", "Table", "Verify", "Table", "PowerDown"}) {
        const bool table = std::string(op) == "Table";
        const bool verifying = job.Last().operation == "Verify";
        const auto r = table ? (verifying ? verifyTable() : programTable()) : job.Call(op);
        ASSERT_FALSE(r.raised) << op << ": " << r.text;
        EXPECT_EQ(r.result, ALG_OK) << op;
    }
    EXPECT_EQ(job.Failed(), 0);

    // Image block b on the (b + 2)-th good block: DUT 0 skips block 2.
    const std::uint32_t land[2][4] = {{1, 3, 4, 5}, {1, 2, 3, 4}};
    const auto& image = job.Host().Image();
    for (int d = 0; d < 2; ++d) {
        for (std::uint32_t b = 0; b < 4; ++b) {
            for (std::uint32_t p : {0u, 63u}) {
                const std::size_t at = std::size_t(b) * kBlockBytes + std::size_t(p) * kPageBytes;
                const std::vector<std::uint8_t> want(image.begin() + at, image.begin() + at + kPageBytes);
                EXPECT_EQ(job.Chip(d)->PageBytes(land[d][b], p), want) << d << " " << b << " " << p;
            }
        }
        // Block 0: the table page on every page; DUT 0 lists block 2.
        for (std::uint32_t p : {0u, 31u, 63u}) {
            const auto page = job.Chip(d)->PageBytes(0, p);
            ASSERT_EQ(page.size(), kPageBytes);
            EXPECT_EQ(std::memcmp(page.data(), "NAND128MMODE4", 13), 0);
            EXPECT_EQ(page[16], d == 0 ? 2 : 1);
            EXPECT_EQ(page[19], d == 0 ? 2 : 0xFF);
            EXPECT_EQ(page[kPageBytes - 1], 0xFF);
        }
    }
    schemekit::ExpectNothingLeft(job);
}

// An 8-block file in the device's whole image (0xFF behind it): the table
// block, logical 1,004, lies past the file and is written on every socket,
// with bad blocks at the chip's end and up to the limit.
TEST(ModeTableEngine, WholeChipMode4WritesItsTableBehindAShortFile) {
    const std::vector<std::vector<std::uint32_t>> bad = {{2}, {1023}, {500, 501}, jobinv::Blocks(900, 19)};
    const jobinv::JobCase c = {"0x35, 8-block file", 0x35, {}, bad, 8, 0x0, 8, nullptr, 6};
    EngineJob job;
    jobinv::RunJobCase(job, c);
    for (int d = 0; d < 4; ++d) {
        const jobinv::ChipSurvey s = jobinv::Survey(job, d);
        for (std::uint32_t b = 0; b < 8; ++b) EXPECT_EQ(s.Where(b), GoodBlock(bad[d], b + 1)) << d << ": " << b;
        for (std::uint32_t p : {0u, 63u}) {
            const auto page = job.Chip(d)->PageBytes(GoodBlock(bad[d], 0), p);
            ASSERT_EQ(page.size(), kPageBytes);
            EXPECT_EQ(std::memcmp(page.data(), "NAND128MMODE4", 13), 0) << d;
            EXPECT_EQ(page[16], bad[d].size() + 1) << d;
            EXPECT_EQ(page[19], bad[d][0] & 0xFF) << d;
        }
    }
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
