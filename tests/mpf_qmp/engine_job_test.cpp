// A short whole job on the real engine with the QMP partition scheme: a bad
// block inside the first partition pushes the rest of its data up by one on
// that socket only, and the verify reads it back from there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "nand/NandChip.h"
#include "support/EngineFixture.h"

namespace {

using enginetest::EngineJob;
using enginetest::kBlockBytes;
using enginetest::kPageBytes;

TEST(QmpEngineJob, PartitionDataSkipsABadBlockOnOneSocket) {
    constexpr std::uint32_t kImageBlocks = 4;
    EngineJob job;
    job.Sockets(0x3);
    job.Options({{"Bad block handling type", 0x1A}});
    for (std::uint32_t n = 1; n <= 16; ++n) {
        const std::string base = "QMP Partition " + std::to_string(n) + " ";
        const bool used = n == 1;
        job.Option(base + "Start", used ? 0 : 0xFFFFFFFFu);
        job.Option(base + "End", used ? 9 : 0xFFFFFFFFu);
        job.Option(base + "Length", used ? kImageBlocks : 0xFFFFFFFFu);
    }
    job.FactoryBad(0, {2});
    job.PatternImage(kImageBlocks);

    const auto results = job.Run({"Initialize", "PowerUp", "IDCheck", "Erase", "Program", "Verify", "PowerDown"});
    ASSERT_EQ(results.size(), 7u);
    for (const auto& r : results) EXPECT_FALSE(r.raised) << r.operation << ": " << r.text;
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_TRUE(job.LogHas("Bad blocking scheme = Qualcomm Multiple Partition style"));

    const auto& image = job.Host().Image();
    auto holds = [&](int dut, std::uint32_t phys, std::uint32_t logical, std::uint32_t page) {
        const auto bytes = job.Chip(dut)->PageBytes(phys, page);
        const auto* want = image.data() + std::size_t(logical) * kBlockBytes + page * kPageBytes;
        return bytes.size() == kPageBytes && std::equal(bytes.begin(), bytes.end(), want);
    };
    for (std::uint32_t b = 0; b < kImageBlocks; ++b) {
        for (std::uint32_t page : {0u, 63u}) {
            EXPECT_TRUE(holds(0, b < 2 ? b : b + 1, b, page)) << b;
            EXPECT_TRUE(holds(1, b, b, page)) << b;
        }
    }
    // The reserve after the data stays unwritten.
    EXPECT_TRUE(job.Chip(0)->PageErased(5, 0));
    EXPECT_TRUE(job.Chip(1)->PageErased(4, 0));
    job.Destroy();
    EXPECT_EQ(job.HostAllocations(), 0u);
    EXPECT_EQ(job.PoolEntries(), 0u);
}

}  // namespace
