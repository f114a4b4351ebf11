// Whole program jobs of the Icera schemes (0x98 and its 4-bit BCH variant
// 0xF0), checked on the chips (SocJobKit.h), and a second job on the same
// chips that takes the bad blocks from the bitmap pages the first wrote.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "soc_jobs/SocJobKit.h"
#include "support/SchemeTestKit.h"

namespace {

constexpr u32 kSchemes[] = {0x98, 0xF0};

struct JobCase {
    const char* name;
    std::vector<std::pair<const char*, u32>> options;
    std::vector<std::vector<u32>> bad;  // per DUT index
    u8 failed;
};

void SetUpJob(enginetest::EngineJob& job, u32 scheme, const JobCase& c) {
    job.Option("Bad block handling type", scheme);
    for (const auto& o : c.options) job.Option(o.first, o.second);
    for (std::size_t d = 0; d < c.bad.size() && d < 4; ++d) job.FactoryBad(static_cast<int>(d), c.bad[d]);
    job.Image(socjobs::TaggedImage());
}

TEST(SocIceraJobs, AreasAndPartitionsOnTheChipsSlow) {
    // Header blocks 0..3, boot copies 4..7 with spares 8..15, partitions
    // from 16: 40 data blocks, then from 100: 50 data blocks up to N.
    const std::vector<std::pair<const char*, u32>> parts = {{"ICERA: Filesystem 1st Partition Blocks", 40},
                                                            {"ICERA: Filesystem 2nd Partition Start Block", 100},
                                                            {"ICERA: Filesystem 2nd Partition Blocks", 50}};
    const JobCase cases[] = {
        {"defaults, one partition to N", {}, {{}, {5, 900}, {1003}}, 0},
        {"two partitions, bad blocks at their ends and in the boot spares", parts,
         {{4, 8, 15}, {55, 56, 57}, {99, 100, 149}, {16, 1000}}, 0},
        // Partition 1's allowance is the gap up to partition 2 (44 blocks).
        {"the boot spares exhausted on one socket", parts, {{}, {4, 5, 6, 7, 8, 9, 10, 11, 12}}, 0x2},
        {"a header block bad on one socket", {}, {{}, {}, {2}}, 0x4},
        {"one socket over the limit", parts,
         {{}, {}, {},
          {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40}}, 0x8},
    };
    for (u32 scheme : kSchemes) {
        for (const JobCase& c : cases) {
            SCOPED_TRACE(std::to_string(scheme) + ": " + c.name);
            enginetest::EngineJob job;
            SetUpJob(job, scheme, c);
            const socjobs::Outcome o = socjobs::RunChecked(job);
            EXPECT_TRUE(socjobs::Sound(o));
            EXPECT_EQ(o.failed, c.failed) << o.Describe();
        }
    }
}

// A header block tolerated as bad is not programmed on its socket; the
// next job reads the bitmap pages back as the bad-block table, and that
// socket's missing copy is one its other copies list as bad, not a sign
// of a chip that was never programmed.
TEST(SocIceraJobs, ReprogrammingReadsTheTableAroundAToleratedHeaderBlockSlow) {
    for (u32 scheme : kSchemes) {
        SCOPED_TRACE(scheme);
        const JobCase first = {"header allowance 1, header block 2 bad on DUT 1",
                               {{"ICERA: Max BB in Header Area", 1},
                                {"ICERA: Filesystem 1st Partition Blocks", 40},
                                {"bad block detection", 2}},
                               {{}, {2}, {7}},
                               0};
        enginetest::EngineJob job;
        SetUpJob(job, scheme, first);
        const socjobs::Outcome o = socjobs::RunChecked(job);
        ASSERT_TRUE(socjobs::Sound(o));
        ASSERT_EQ(o.failed, 0);

        job.Option("bad block detection", 1);
        ASSERT_TRUE(schemekit::RanClean(job, {"Initialize", "PowerUp", "PowerDown"}));
        EXPECT_EQ(job.Failed(), 0);
        EXPECT_FALSE(job.LogHas("BB mark style As error met\n"));
        EXPECT_TRUE(job.LogHas("Skt3 bad blocks= < 1> 2,"));
        EXPECT_TRUE(job.LogHas("Skt2 bad blocks= < 1> 7,"));
    }
}

// A copy that really is damaged still ends the table read: the block it
// lies in is good on that socket.
TEST(SocIceraJobs, ADamagedCopyStillEndsTheTableReadSlow) {
    for (u32 scheme : kSchemes) {
        SCOPED_TRACE(scheme);
        const JobCase first = {"header allowance 1, header block 2 bad on DUT 1",
                               {{"ICERA: Max BB in Header Area", 1}, {"bad block detection", 2}},
                               {{}, {2}},
                               0};
        enginetest::EngineJob job;
        SetUpJob(job, scheme, first);
        ASSERT_TRUE(socjobs::Sound(socjobs::RunChecked(job)));
        // DUT 0's copy in block 3: one bit of its bitmap cleared.
        std::vector<u8> page = job.Chip(0)->PageBytes(3, 1);
        page[100] = 0x00;
        page[101] = 0x10;
        job.Chip(0)->SetPageBytes(3, 1, page.data());
        job.Option("bad block detection", 1);
        job.Run({"Initialize", "PowerUp"}, false);
        EXPECT_TRUE(job.LogHas("BB_TableAnalyzeResult ECC mismatch!\n"));
        EXPECT_TRUE(job.LogHas("BB mark style As error met\n"));
    }
}

}  // namespace
