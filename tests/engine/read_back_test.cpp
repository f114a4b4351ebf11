// A chip that a job programmed and passed reads back with the same scheme:
// Read walks every block of the scheme's read range, and the blocks the
// layout leaves without a physical block (padding, tails of partitions, the
// blocks behind the last one) read as erased, never reach the bus and fail
// no socket; the event log names them per socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "include/FlashAlg.h"
#include "stdnand.h"
#include "support/EngineFixture.h"
#include "support/SchemeTestKit.h"

namespace {

using enginetest::EngineJob;
using enginetest::kBlockBytes;
using enginetest::kPagesPerBlock;

// Partition 1 = blocks 0 .. 5 with 3 blocks of data, partition 2 = blocks
// 6 .. 9 with 1 (the options count pages).
void SmpPartitions(EngineJob& job) {
    struct Part {
        std::uint32_t first, blocks, pages;
    };
    const Part parts[] = {{0, 6, 3 * kPagesPerBlock}, {6, 4, 1}};
    job.Option("SMP Partition Number", 2);
    for (std::uint32_t n = 1; n <= 2; ++n) {
        const Part& p = parts[n - 1];
        const std::string name = "SMP Partition " + std::to_string(n) + " ";
        job.Option(name + "Start", p.first * kPagesPerBlock);
        job.Option(name + "End", (p.first + p.blocks) * kPagesPerBlock - 1);
        job.Option(name + "Length", p.pages);
    }
}

struct Case {
    const char* name;
    std::uint32_t scheme;
    std::function<void(EngineJob&)> setUp;
    std::uint32_t imageBlocks;
    // The read window, and per DUT index the blocks of it without a physical
    // block (DUT index 0 is the socket read).
    std::uint32_t readBeg, readEnd;
    std::array<std::vector<std::uint32_t>, 4> off;
    // The event-log line of each socket that has such blocks, by DUT index.
    std::array<const char*, 4> lines;
    // Blocks of the window that read back as the image.
    std::vector<std::uint32_t> image;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<std::uint32_t> Run(std::uint32_t from, std::uint32_t to) {
    std::vector<std::uint32_t> v;
    for (std::uint32_t b = from; b <= to; ++b) v.push_back(b);
    return v;
}

class ReadBack : public testing::TestWithParam<Case> {};

TEST_P(ReadBack, APassedChipReadsBackAndBlocksOffTheChipReadErased) {
    const Case& c = GetParam();
    EngineJob job;
    job.Option("Bad block handling type", c.scheme);
    if (c.setUp) c.setUp(job);
    job.PatternImage(c.imageBlocks);
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    ASSERT_EQ(job.Failed(), 0);
    const std::vector<std::uint8_t> image = job.Host().Image();
    const std::size_t reportsBefore = job.FailReports().size();
    ASSERT_FALSE(job.Call("PowerUp").raised);
    std::uint64_t reads[4];
    for (int d = 0; d < 4; ++d) reads[d] = job.Chip(d)->Counters().arrayReads;
    std::vector<std::uint8_t> buffer(std::size_t(c.readEnd - c.readBeg) * kBlockBytes, 0x00);
    const plat::CallResult r = job.ReadInto(buffer, c.readBeg);
    ASSERT_FALSE(r.raised) << r.text;
    EXPECT_EQ(r.result, ALG_OK);
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_EQ(job.FailReports().size(), reportsBefore);
    for (int d = 0; d < 4; ++d) {
        if (c.lines[d]) {
            EXPECT_TRUE(job.LogHas(c.lines[d])) << c.lines[d];
        }
    }
    for (const std::string& l : job.EventLog()) EXPECT_EQ(l.find("outside the chip"), std::string::npos) << l;

    auto block = [&](std::uint32_t b) { return buffer.begin() + std::ptrdiff_t(b - c.readBeg) * kBlockBytes; };
    for (std::uint32_t b : c.off[0]) {
        EXPECT_TRUE(std::all_of(block(b), block(b) + kBlockBytes, [](std::uint8_t x) { return x == 0xFF; })) << b;
    }
    for (std::uint32_t b : c.image) {
        EXPECT_TRUE(std::equal(block(b), block(b) + kBlockBytes, image.begin() + std::ptrdiff_t(b) * kBlockBytes))
            << b;
    }
    // Never on the bus: each socket reads the same pages, less those of the
    // blocks it has none of (where the socket read has one: a block that it
    // has none of is not read at all).
    const std::vector<std::uint32_t>& offRead = c.off[0];
    auto seen = [&](int d) {
        std::uint64_t n = job.Chip(d)->Counters().arrayReads - reads[d];
        for (std::uint32_t b : c.off[d])
            if (std::find(offRead.begin(), offRead.end(), b) == offRead.end()) n += kPagesPerBlock;
        return n;
    };
    for (int d = 1; d < 4; ++d) EXPECT_EQ(seen(d), seen(0)) << "DUT index " << d;
    EXPECT_GE(job.Chip(0)->Counters().arrayReads - reads[0], c.image.size() * kPagesPerBlock);
}

const char* const kNoLine = nullptr;

const Case kCases[] = {
    // The EFS layouts leave blocks 900-1003 of their read range without a
    // block on every socket (the FS area past the image's file system).
    {"Msm6100EfsDefault", 0x09, nullptr, 4, 896, 1004, {Run(900, 1003), Run(900, 1003), Run(900, 1003), Run(900, 1003)},
     {"Skt4: logical blocks not on the chip, read as erased (0xFF): 900-1003",
      "Skt3: logical blocks not on the chip, read as erased (0xFF): 900-1003",
      "Skt2: logical blocks not on the chip, read as erased (0xFF): 900-1003",
      "Skt1: logical blocks not on the chip, read as erased (0xFF): 900-1003"},
     {}},
    {"Msm6280EfsDefault", 0x38, nullptr, 4, 896, 1004, {Run(900, 1003), Run(900, 1003), Run(900, 1003), Run(900, 1003)},
     {"Skt4: logical blocks not on the chip, read as erased (0xFF): 900-1003",
      "Skt3: logical blocks not on the chip, read as erased (0xFF): 900-1003",
      "Skt2: logical blocks not on the chip, read as erased (0xFF): 900-1003",
      "Skt1: logical blocks not on the chip, read as erased (0xFF): 900-1003"},
     {}},
    // A bad block inside an SMP partition pushes its data up: the
    // partition's last block has none left on that socket; the blocks
    // behind the last partition have none anywhere.
    {"SmpBadBlockOnTheSocketRead", 0x42, [](EngineJob& j) { SmpPartitions(j); j.FactoryBad(0, {1}); }, 10, 0, 12,
     {std::vector<std::uint32_t>{5, 10, 11}, Run(10, 11), Run(10, 11), Run(10, 11)},
     {"Skt4: logical blocks not on the chip, read as erased (0xFF): 5, 10-11",
      "Skt3: logical blocks not on the chip, read as erased (0xFF): 10-11",
      "Skt2: logical blocks not on the chip, read as erased (0xFF): 10-11",
      "Skt1: logical blocks not on the chip, read as erased (0xFF): 10-11"},
     {0, 1, 2, 6}},
    {"SmpBadBlockOnAnotherSocket", 0x42, [](EngineJob& j) { SmpPartitions(j); j.FactoryBad(2, {1}); }, 10, 0, 12,
     {Run(10, 11), Run(10, 11), std::vector<std::uint32_t>{5, 10, 11}, Run(10, 11)},
     {kNoLine, kNoLine, "Skt2: logical blocks not on the chip, read as erased (0xFF): 5, 10-11", kNoLine},
     {0, 1, 2, 6}},
    {"SmpV21BadBlockOnTheSocketRead", 0xD7, [](EngineJob& j) { SmpPartitions(j); j.FactoryBad(0, {1}); }, 10, 0,
     12, {std::vector<std::uint32_t>{5, 10, 11}, Run(10, 11), Run(10, 11), Run(10, 11)},
     {"Skt4: logical blocks not on the chip, read as erased (0xFF): 5, 10-11", kNoLine, kNoLine, kNoLine},
     {0, 1, 2, 6}},
};

INSTANTIATE_TEST_SUITE_P(Schemes, ReadBack, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
