// Whole jobs on the real engine with the SMP partition scheme: a bad block
// inside a partition pushes the rest of its data up on that socket only, the
// verify reads it back from there, and a host short of memory leaves nothing
// behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "nand/NandChip.h"
#include "support/EngineFixture.h"

namespace {

using enginetest::EngineJob;
using enginetest::kBlockBytes;
using enginetest::kPageBytes;
using enginetest::kPagesPerBlock;

// Partition 1 = blocks 0 .. 5 with 3 blocks of data, partition 2 = blocks
// 6 .. 9 with 1 (in pages, as the options are given).
void SmpOptions(EngineJob& job) {
    job.Options({{"Bad block handling type", 0x42}});
    job.Option("SMP Partition Number", 2);
    job.Option("SMP Partition 1 Start", 0);
    job.Option("SMP Partition 1 End", 6 * kPagesPerBlock - 1);
    job.Option("SMP Partition 1 Length", 3 * kPagesPerBlock);
    job.Option("SMP Partition 2 Start", 6 * kPagesPerBlock);
    job.Option("SMP Partition 2 End", 10 * kPagesPerBlock - 1);
    job.Option("SMP Partition 2 Length", 1);
}

TEST(SmpEngineJob, PartitionDataSkipsABadBlockOnOneSocket) {
    EngineJob job;
    job.Sockets(0x3);
    SmpOptions(job);
    job.FactoryBad(0, {1, 6});
    job.PatternImage(10);

    const auto results = job.Run({"Initialize", "PowerUp", "IDCheck", "Erase", "Program", "Verify", "PowerDown"});
    ASSERT_EQ(results.size(), 7u);
    for (const auto& r : results) EXPECT_FALSE(r.raised) << r.operation << ": " << r.text;
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_TRUE(job.LogHas("Bad blocking scheme = Skip with Partition style"));

    const auto& image = job.Host().Image();
    auto holds = [&](int dut, std::uint32_t phys, std::uint32_t logical, std::uint32_t page) {
        const auto bytes = job.Chip(dut)->PageBytes(phys, page);
        const auto* want = image.data() + std::size_t(logical) * kBlockBytes + page * kPageBytes;
        return bytes.size() == kPageBytes && std::equal(bytes.begin(), bytes.end(), want);
    };
    const std::uint32_t dut0[] = {0, 2, 3};
    for (std::uint32_t b = 0; b < 3; ++b) {
        for (std::uint32_t page : {0u, kPagesPerBlock - 1}) {
            EXPECT_TRUE(holds(0, dut0[b], b, page)) << b;
            EXPECT_TRUE(holds(1, b, b, page)) << b;
        }
    }
    EXPECT_TRUE(holds(0, 7, 6, 0));
    EXPECT_TRUE(holds(1, 6, 6, 0));
    // Tails and the blocks after the last partition stay unwritten.
    for (std::uint32_t b : {4u, 5u, 8u, 10u, 11u}) EXPECT_TRUE(job.Chip(0)->PageErased(b, 0)) << b;
    for (std::uint32_t b : {3u, 7u, 10u}) EXPECT_TRUE(job.Chip(1)->PageErased(b, 0)) << b;
    job.Destroy();
    EXPECT_EQ(job.HostAllocations(), 0u);
    EXPECT_EQ(job.PoolEntries(), 0u);
}

// Refuses the n-th allocation of a given size; everything else as the host.
class ShortOfMemoryHost : public plat::Host {
public:
    ShortOfMemoryHost(u32 bytes, int nth) : m_bytes(bytes), m_left(nth) {}
    void* MemAlloc(u32 bytes) override {
        if (bytes == m_bytes && --m_left == 0) return nullptr;
        return plat::Host::MemAlloc(bytes);
    }

private:
    u32 m_bytes;
    int m_left;
};

TEST(SmpEngineJob, AHostShortOfMemoryRaisesAndLeavesNothingBehind) {
    const struct {
        u32 bytes;
        int nth;
    } rows[] = {{4 * 1024, 1}, {4 * 1024, 4}, {128, 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.nth);
        EngineJob job(std::make_unique<ShortOfMemoryHost>(r.bytes, r.nth));
        SmpOptions(job);
        const auto result = job.Call("Initialize");
        EXPECT_TRUE(result.raised);
        EXPECT_EQ(result.code, 553u);
        EXPECT_NE(result.text.find("Not Enough Available Memory."), std::string::npos) << result.text;
        job.Destroy();
        EXPECT_EQ(job.HostAllocations(), 0u);
        EXPECT_EQ(job.PoolEntries(), 0u);
    }
}

}  // namespace
