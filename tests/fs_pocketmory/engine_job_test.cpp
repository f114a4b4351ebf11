// A short whole job with the PocketMory scheme on the real engine: the image
// lands on the chips with a partition-4 bad block replaced from the reserved
// area, and each socket's context block carries its own record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "nand/NandChip.h"
#include "skip_variants/WholeJobInvariants.h"
#include "support/EngineFixture.h"
#include "support/SchemeTestKit.h"

namespace {

using enginetest::EngineJob;

TEST(PocketMoryEngine, WholeJobReplacesFromTheReservedArea) {
    // Partitions within the eight image blocks: system block 0, 1, TOC 2,
    // pairs 4/5, partition 4 at 6, context 7, reserved 8..15, partition 7
    // from 16 (no data).
    const std::uint32_t parts[7][3] = {{1, 1, 1}, {2, 3, 1}, {4, 5, 0}, {6, 6, 1},
                                       {7, 7, 1}, {8, 15, 0}, {16, 1023, 0}};
    EngineJob job;
    job.Sockets(0x3);
    job.Options({{"Bad block handling type", 0x6F}});
    for (std::uint32_t n = 0; n < 7; ++n) {
        const std::string base = "PocketMory " + std::to_string(n + 1) + " ";
        job.Option(base + "Start", parts[n][0]).Option(base + "End", parts[n][1]).Option(base + "Length", parts[n][2]);
        job.Option(base + "Option", 0);
    }
    job.FactoryBad(0, {6});
    job.PatternImage(8);

    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);

    for (std::uint32_t page : {0u, 63u}) {
        EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 8, 6, page)) << page;  // replaced by reserved block 8
        EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 6, 6, page)) << page;
        for (int d = 0; d < 2; ++d) EXPECT_TRUE(schemekit::HoldsImagePage(job, d, 1, 1, page)) << d;
    }
    for (int d = 0; d < 2; ++d) {
        const auto cxt = job.Chip(d)->PageBytes(7, 0);
        ASSERT_EQ(cxt.size(), enginetest::kPageBytes);
        EXPECT_EQ(cxt[144], d == 0 ? 1 : 0) << d;     // bad blocks counted
        EXPECT_EQ(cxt[152], d == 0 ? 6 : 0) << d;     // replacement list entry 0
        EXPECT_EQ(cxt[2048 + 1], 0x00) << d;           // spare head FF 00 FF FF
        EXPECT_EQ(cxt[2048 + 8], 0x00) << d;           // context page type
        EXPECT_TRUE(schemekit::HoldsImagePage(job, d, 7, 7, 1)) << d;
    }
    schemekit::ExpectNothingLeft(job);
}

// One bank over the whole chip: system block 0, partition 1 on 1..9, the TOC
// in 10..19, good pairs for 20..55 within 20..59, partition 4 data 60..459,
// the context block 500, eight reserved blocks 504..511 and partition 7 data
// 512..911; the gaps are pads, out of the selection.
const std::uint32_t kWholeChip[7][3] = {{1, 9, 9},    {10, 19, 1},   {20, 59, 36},   {60, 499, 400},
                                        {500, 503, 1}, {504, 511, 0}, {512, 1023, 400}};

void WholeChipParts(EngineJob& job) {
    for (std::uint32_t n = 0; n < 7; ++n) {
        const std::string base = "PocketMory " + std::to_string(n + 1) + " ";
        job.Option(base + "Start", kWholeChip[n][0]).Option(base + "End", kWholeChip[n][1]);
        job.Option(base + "Length", kWholeChip[n][2]).Option(base + "Option", 0);
    }
}

// Where the layout puts each image block that the job programs, for a socket
// with bad blocks `bad` (none in the TOC, context or partition 1 blocks):
// partition 3 packed onto good pairs, the bad data blocks of partitions 4
// and 7 onto the good reserved blocks in order, the reserve's own image
// blocks nowhere (the reserved area is the VFL's), everything else on
// itself.
std::vector<std::pair<std::uint32_t, std::uint32_t>> Expected(const std::set<std::uint32_t>& bad) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (std::uint32_t b = 0; b < 10; ++b) out.push_back({b, b});
    out.push_back({10, 10});
    std::uint32_t next = 20;
    for (std::uint32_t b = 20; b <= 56 && next < 56; b += 2) {
        if (bad.count(b) || bad.count(b + 1)) continue;
        out.push_back({next++, b});
        out.push_back({next++, b + 1});
    }
    out.push_back({500, 500});
    std::vector<std::uint32_t> good;
    for (std::uint32_t r = 504; r < 512; ++r)
        if (!bad.count(r)) good.push_back(r);
    std::size_t used = 0;
    for (std::uint32_t b = 60; b < 912; ++b) {
        if (b >= 460 && b < 512) continue;
        out.push_back({b, bad.count(b) ? good.at(used++) : b});
    }
    for (std::uint32_t r = 504; r < 512; ++r) out.push_back({r, jobinv::kNone});
    return out;
}

// A reserved block that is itself bad is never handed out: the bad data
// blocks take the good ones in order, and a socket whose good reserved
// blocks run out fails alone. The image has data in the reserved area too:
// it is programmed nowhere, not even where a reserved block stays free.
TEST(PocketMoryEngine, WholeChipReplacementsComeFromGoodReservedBlocks) {
    const std::vector<std::vector<std::uint32_t>> bad = {
        {100, 504, 600}, {15, 22}, {100, 200, 504, 505, 506, 507, 508, 600, 700}, {300, 301, 302, 800}};
    const char* line = "Not enough blocks in VFS reserved area on DUT2 \n";
    const jobinv::JobCase c = {"PocketMory", 0x6F, {}, bad, 1024, 0x4, 0, line, 6};
    EngineJob job;
    WholeChipParts(job);
    jobinv::RunJobCase(job, c);
    for (int d : {0, 1, 3}) {
        const jobinv::ChipSurvey s = jobinv::Survey(job, d);
        const std::set<std::uint32_t> badSet(bad[d].begin(), bad[d].end());
        for (const auto& e : Expected(badSet)) EXPECT_EQ(s.Where(e.first), e.second) << d << ": " << e.first;
        const auto cxt = job.Chip(d)->PageBytes(500, 0);
        EXPECT_EQ(cxt[144], bad[d].size() - (d == 1 ? 2 : 0)) << d;  // partitions 4 to 7
    }
    schemekit::ExpectNothingLeft(job);
}

// The reserved area holds the replacements and nothing of the image, so a
// Read of the chip gives the replaced blocks back at their own places and
// the reserved area erased, not a replaced block's data a second time as the
// reserve's own block. One socket, its first reserved block bad.
TEST(PocketMoryEngine, WholeChipReadGivesTheReservedAreaBackErased) {
    const jobinv::JobCase c = {"PocketMory", 0x6F, {}, {{100, 504, 600}}, 1024, 0x0, 0, nullptr, 6};
    EngineJob job;
    job.Sockets(0x1);
    WholeChipParts(job);
    jobinv::RunJobCase(job, c);
    const jobinv::ChipSurvey s = jobinv::Survey(job, 0);
    EXPECT_EQ(s.Where(100), 505u);
    EXPECT_EQ(s.Where(600), 506u);

    const std::vector<std::uint8_t> image = job.Host().Image();
    job.Image(std::vector<std::uint8_t>(image.size(), 0x00));
    ASSERT_TRUE(schemekit::RanClean(job, {"PowerUp", "Read", "PowerDown"}));
    const std::vector<std::uint8_t>& read = job.Host().Image();
    ASSERT_EQ(read.size(), image.size());
    const auto block = [](const std::vector<std::uint8_t>& bytes, std::uint32_t b) {
        const auto at = bytes.begin() + static_cast<std::ptrdiff_t>(b) * enginetest::kBlockBytes;
        return std::vector<std::uint8_t>(at, at + enginetest::kBlockBytes);
    };
    const std::vector<std::uint8_t> erased(enginetest::kBlockBytes, 0xFF);
    for (std::uint32_t b : {60u, 100u, 101u, 600u}) EXPECT_TRUE(block(read, b) == block(image, b)) << b;
    for (std::uint32_t r = 504; r < 512; ++r) EXPECT_TRUE(block(read, r) == erased) << r << " is not read as erased";
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
