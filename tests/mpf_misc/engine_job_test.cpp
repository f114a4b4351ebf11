// Whole jobs on the real engine: the Qualcomm EFS layout programmed and
// verified over the simulated programmer, and the skip-map schemes refusing
// a host short of memory without leaving anything behind.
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

TEST(MpfMiscEngineJob, EfsBootAndFileSystemLandWhereTheTargetExpects) {
    EngineJob job;
    job.Sockets(0x3);
    // Boot data: image blocks 0, 1; file system: image blocks 2, 3 at chip
    // block 6 on; padding 4.
    job.Options({{"Bad block handling type", 0x09},
                 {"EFS: Boot/Code Partition Size", 2},
                 {"EFS: Image Start block", 2},
                 {"EFS: Device Start block", 6}});
    job.FactoryBad(0, {1, 7});
    job.PatternImage(4);

    const auto results = job.Run({"Initialize", "PowerUp", "IDCheck", "Erase", "Program", "Verify", "PowerDown"});
    for (const auto& r : results) EXPECT_FALSE(r.raised) << r.operation << ": " << r.text;
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_TRUE(job.LogHas("Bad blocking scheme = Qualcomm MSM6100 EFS style"));

    const auto& image = job.Host().Image();
    auto holds = [&](int dut, std::uint32_t phys, std::uint32_t logical) {
        for (std::uint32_t page : {0u, 63u}) {
            const auto bytes = job.Chip(dut)->PageBytes(phys, page);
            const auto* want = image.data() + std::size_t(logical) * kBlockBytes + page * kPageBytes;
            if (bytes.size() != kPageBytes || !std::equal(bytes.begin(), bytes.end(), want)) return false;
        }
        return true;
    };
    const std::uint32_t dut0[] = {0, 2, 6, 8};
    const std::uint32_t dut1[] = {0, 1, 6, 7};
    for (std::uint32_t b = 0; b < 4; ++b) {
        EXPECT_TRUE(holds(0, dut0[b], b)) << b;
        EXPECT_TRUE(holds(1, dut1[b], b)) << b;
    }
    EXPECT_TRUE(job.Chip(1)->PageErased(2, 0));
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

TEST(MpfMiscEngineJob, ShortOfMemoryForTheMapsRaisesAndLeavesNothingBehind) {
    for (u32 scheme : {0x09u, 0x38u, 0x2Bu, 0xCBu}) {
        for (int nth : {1, 3}) {
            SCOPED_TRACE(std::to_string(scheme) + " " + std::to_string(nth));
            EngineJob job(std::make_unique<ShortOfMemoryHost>(1024 * 4, nth));
            job.Options({{"Bad block handling type", scheme}});
            const auto result = job.Call("Initialize");
            EXPECT_TRUE(result.raised);
            EXPECT_NE(result.text.find("No enough memory for the skip map"), std::string::npos) << result.text;
            job.Destroy();
            EXPECT_EQ(job.HostAllocations(), 0u);
            EXPECT_EQ(job.PoolEntries(), 0u);
        }
    }
}

}  // namespace
