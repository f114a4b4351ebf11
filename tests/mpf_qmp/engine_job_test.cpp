// Whole jobs on the real engine with the QMP partition schemes: a bad block
// inside the first partition pushes the rest of its data up by one on that
// socket only, and the verify reads it back from there; a selected block
// that a socket's map leaves without a physical block is not written there
// (below a lone later QMP partition, a Pelquist bad block, outside
// Marvell's partition 16) and fails no socket; a host short of memory for
// the maps or the mark table.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "BadBlockMgr.h"
#include "nand/NandChip.h"
#include "stdnand.h"
#include "support/EngineFixture.h"
#include "support/SchemeTestKit.h"

namespace {

using enginetest::EngineJob;

// The sixteen QMP partitions, all unused but partition `used` (none for 0).
void OnePartition(EngineJob& job, std::uint32_t used, std::uint32_t start = 0, std::uint32_t end = 0,
                  std::uint32_t length = 0, const std::string& prefix = "QMP") {
    for (std::uint32_t n = 1; n <= 16; ++n) {
        const std::string base = prefix + " Partition " + std::to_string(n) + " ";
        const bool on = n == used;
        job.Option(base + "Start", on ? start : 0xFFFFFFFFu);
        job.Option(base + "End", on ? end : 0xFFFFFFFFu);
        job.Option(base + "Length", on ? length : 0xFFFFFFFFu);
    }
}

TEST(QmpEngineJob, PartitionDataSkipsABadBlockOnOneSocket) {
    constexpr std::uint32_t kImageBlocks = 4;
    EngineJob job;
    job.Sockets(0x3);
    job.Options({{"Bad block handling type", 0x1A}});
    OnePartition(job, 1, 0, 9, kImageBlocks);
    job.FactoryBad(0, {2});
    job.PatternImage(kImageBlocks);

    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_TRUE(job.LogHas("Bad blocking scheme = Qualcomm Multiple Partition style"));

    for (std::uint32_t b = 0; b < kImageBlocks; ++b) {
        for (std::uint32_t page : {0u, 63u}) {
            EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, b < 2 ? b : b + 1, b, page)) << b;
            EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, b, b, page)) << b;
        }
    }
    // The reserve after the data stays unwritten.
    EXPECT_TRUE(job.Chip(0)->PageErased(5, 0));
    EXPECT_TRUE(job.Chip(1)->PageErased(4, 0));
    schemekit::ExpectNothingLeft(job);
}

// The Pelquist scheme lays its first partition out one to one after the data
// offset: a bad block there is not programmed on its socket, which keeps
// the rest of the job.
TEST(QmpEngineJob, PelquistLeavesABadFirstPartitionBlockUnwrittenOnItsSocketOnly) {
    struct Case {
        const char* what;
        std::uint32_t offsetBlocks;
    };
    for (const Case& c : {Case{"no offset", 0}, Case{"one block of offset", 1}}) {
        SCOPED_TRACE(c.what);
        constexpr std::uint32_t kData = 6;
        const std::uint32_t imageBlocks = kData + c.offsetBlocks;
        EngineJob job;
        job.Sockets(0x3);
        job.Options({{"Bad block handling type", 0xB6}, {"QMP Max Partitions", 1}});
        job.Option("QMP Data Offset", c.offsetBlocks * enginetest::kBlockBytes);
        job.Option("QMP Partition 0 Start", 0).Option("QMP Partition 0 End", imageBlocks - 1);
        job.Option("QMP Partition 0 Length", kData);
        job.FactoryBad(0, {3});
        job.PatternImage(imageBlocks);

        ASSERT_TRUE(schemekit::RanWholeJob(job));
        EXPECT_EQ(job.Failed(), 0);
        for (std::uint32_t L = c.offsetBlocks; L < imageBlocks; ++L) {
            const std::uint32_t phys = L - c.offsetBlocks;
            for (std::uint32_t page : {0u, enginetest::kPagesPerBlock - 1}) {
                EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, phys, L, page)) << L;
                if (phys != 3) {
                    EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, phys, L, page)) << L;
                }
            }
        }
        schemekit::ExpectNothingLeft(job);
    }
}

// Marvell keeps every block outside partition 16's range selected (partitions
// 1 to 15 unused): those below its Start and after its End have no physical
// block and stay unwritten, while the tail inside its range is programmed.
TEST(QmpEngineJob, MarvellLeavesTheBlocksOutsidePartition16UnwrittenWithEverySocketIn) {
    EngineJob job;
    job.Sockets(0x3);
    job.Options({{"Bad block handling type", 0x69}});
    OnePartition(job, 16, 2, 5, 2);
    job.PatternImage(8);

    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    for (int d = 0; d < 2; ++d) {
        for (std::uint32_t b = 2; b <= 5; ++b) {
            EXPECT_TRUE(schemekit::HoldsImagePage(job, d, b, b, 0)) << d << " " << b;
            EXPECT_TRUE(schemekit::HoldsImagePage(job, d, b, b, enginetest::kPagesPerBlock - 1)) << d << " " << b;
        }
        for (std::uint32_t b : {0u, 1u, 6u, 7u}) EXPECT_TRUE(job.Chip(d)->PageErased(b, 0)) << d << " " << b;
    }
    schemekit::ExpectNothingLeft(job);
}

// The QMP layout deselects nothing below a first used partition that comes
// after unused ones: those blocks stay selected without a physical block, so
// they are left unwritten on every socket, which all stay in the job. A bad
// block there changes nothing, while one inside the partition pushes its
// data up on its socket only.
TEST(QmpEngineJob, BlocksBelowALoneLaterPartitionStayUnwrittenWithEverySocketIn) {
    struct Case {
        std::uint32_t scheme;
        const char* prefix;
        bool findsFactoryMarks;  // the Infinion table names no byte this chip marks
    };
    const Case cases[] = {{0x1A, "QMP", true}, {0xD9, "QMP", true}, {0x88, "IMP", false},
                          {0xE7, "QMP", true}, {0xDB, "QMP", true}, {0xBE, "QMP", true},
                          {0xDD, "QMP", true}, {0x99, "QMP", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scheme);
        EngineJob job;
        job.Sockets(0x3);
        job.Options({{"Bad block handling type", c.scheme}});
        OnePartition(job, 16, 2, 5, 2, c.prefix);
        if (c.findsFactoryMarks) job.FactoryBad(0, {1, 2});
        job.PatternImage(8);

        ASSERT_TRUE(schemekit::RanWholeJob(job));
        EXPECT_EQ(job.Failed(), 0);
        for (int d = 0; d < 2; ++d) {
            const std::uint32_t shift = d == 0 && c.findsFactoryMarks ? 1 : 0;
            for (std::uint32_t L : {2u, 3u}) {
                for (std::uint32_t page : {0u, enginetest::kPagesPerBlock - 1}) {
                    EXPECT_TRUE(schemekit::HoldsImagePage(job, d, L + shift, L, page)) << d << " " << L;
                }
            }
            for (std::uint32_t b = 0; b < 8; ++b) {
                const bool data = b >= 2 + shift && b <= 3 + shift;
                const bool bad = d == 0 && c.findsFactoryMarks && (b == 1 || b == 2);
                if (!data && !bad) {
                    EXPECT_TRUE(job.Chip(d)->PageErased(b, 0)) << d << " " << b;
                }
            }
        }
        schemekit::ExpectNothingLeft(job);
    }
}

// All sixteen QMP partitions unused, or the one v2.1 partition unused.
void NoPartitions(EngineJob& job, std::uint32_t scheme) {
    if (scheme == 0x73) {
        job.Options({{"QMP Max Partitions", 1}, {"QMP Data Offset", 0}, {"QMP Partition 0 Start", 0xFFFFFFFFu},
                     {"QMP Partition 0 End", 0xFFFFFFFFu}, {"QMP Partition 0 Length", 0xFFFFFFFFu}});
        return;
    }
    OnePartition(job, 0);
}

TEST(QmpEngineJob, ShortOfMemoryForAMapRaisesAndLeavesNothingBehind) {
    for (std::uint32_t scheme : {0x1Au, 0x69u, 0x73u}) {
        for (int nth : {1, 4}) {
            SCOPED_TRACE(std::to_string(scheme) + " " + std::to_string(nth));
            EngineJob job(std::make_unique<schemekit::ShortOfMemoryHost>(enginetest::kBlocks * 4, nth));
            job.Options({{"Bad block handling type", scheme}});
            NoPartitions(job, scheme);
            const auto result = job.Call("Initialize");
            EXPECT_TRUE(result.raised);
            EXPECT_NE(result.text.find("Not Enough Available Memory., NULL == m_skip_map_p"), std::string::npos)
                << result.text;
            schemekit::ExpectNothingLeft(job);
        }
    }
}

TEST(QmpEngineJob, ShortOfMemoryForTheMarkTableLeavesTheSchemeWithoutOne) {
    for (std::uint32_t scheme : {0x1Au, 0x73u}) {
        SCOPED_TRACE(scheme);
        EngineJob job(std::make_unique<schemekit::ShortOfMemoryHost>(64 * 2, 1));
        job.Options({{"Bad block handling type", scheme}});
        NoPartitions(job, scheme);
        const auto result = job.Call("Initialize");
        EXPECT_FALSE(result.raised) << result.text;
        ASSERT_NE(job.Engine()->Scheme(), nullptr);
        EXPECT_EQ(job.Engine()->Scheme()->GetSpecialBBmark(), nullptr);
        schemekit::ExpectNothingLeft(job);
    }
}

}  // namespace
