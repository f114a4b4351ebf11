// Quenby MultiPartition (0x5D): boot code, tokens and OS partitions skipped
// from their own starts, the reserves parked on one spare block, the
// per-partition socket checks and the option checks.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "mpf_misc/SocketFailure.h"
#include "support/SchemeDriver.h"

namespace {

using schemetest::Geometry;
using schemetest::SchemeDriver;

constexpr u32 kQuenby = 0x5D;

// Tokens from 100, OS from 200, reserves of 5 each.
SchemeDriver& Partitions(SchemeDriver& drv, u32 bootMax = 5, u32 tokMax = 5, u32 t = 100, u32 o = 200) {
    drv.Option("YMP: BootCode Parition MaxBB", bootMax).Option("YMP: Tokens Parition MaxBB", tokMax);
    drv.Option("YMP: Tokens Parition Physical Block starts", t);
    return drv.Option("YMP: OS Image Parition Physical Block starts", o);
}

TEST(QuenbyMP, ReservesDeselectedAndEachPartitionSkipsFromItsStart) {
    SchemeDriver drv(Geometry::Small());
    Partitions(drv).Bad(1, {150}).Bad(2, {1023}).PatternImage();
    ASSERT_TRUE(drv.Build(kQuenby).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    for (u32 b : {94u, 95u, 99u, 100u, 194u, 195u, 199u, 200u})
        EXPECT_EQ(drv.host().SectorSelected(1, b), !((b >= 95 && b < 100) || (b >= 195 && b < 200))) << b;

    EXPECT_EQ(drv.Translate(150), (std::array<u32, 4>{150, 151, 150, 150}));
    EXPECT_EQ(drv.Translate(100), (std::array<u32, 4>{100, 100, 100, 100}));
    EXPECT_EQ(drv.Translate(200), (std::array<u32, 4>{200, 200, 200, 200}));
    // Reserve blocks park on the top block good everywhere (1023 is bad on
    // DUT index 2).
    EXPECT_EQ(drv.Translate(199), (std::array<u32, 4>{1022, 1022, 1022, 1022}));
    EXPECT_EQ(drv.Translate(95), (std::array<u32, 4>{1022, 1022, 1022, 1022}));

    const auto pass = drv.Program();
    ASSERT_TRUE(pass.step.ok());
    EXPECT_EQ(pass.blocks, 1014u);
    EXPECT_EQ(pass.blocks_written[0], 1004u);
    EXPECT_EQ(pass.phys[0][194], 194u);
    EXPECT_EQ(pass.phys[1][194], 195u);  // the tokens reserve takes up the bad block
    EXPECT_EQ(pass.phys[1][1013], 1013u);
}

TEST(QuenbyMP, PartitionChecksFailTheSocket) {
    struct Case {
        std::vector<u32> bad;
        const char* msg;  // "" = passes
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 100}, ""},  // a bad block at T counts for the boot partition
        {{1, 2, 3, 4, 50, 100}, "There are too many bad blocks#6 in bootcode partition on DUT2 \n"},
        // The tokens message gives the reserve, not the count.
        {{101, 102, 103, 104, 105, 200}, "There are too many bad blocks#5 in tokens partition on DUT2 \n"},
        {{101, 102, 103, 104, 105, 201, 300}, ""},
        // The OS partition holds logical 200 to 1013 on blocks 200 to 1023:
        // 10 spares, a bad block at O counted there too.
        {{200, 300, 301, 302, 303, 304, 305, 306, 307, 1023}, ""},
        {{200, 300, 301, 302, 303, 304, 305, 306, 307, 308, 1023},
         "There are too many bad blocks#11 in OS image partition on DUT2 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msg);
        SchemeDriver drv(Geometry::Small());
        Partitions(drv).Bad(2, c.bad);
        ASSERT_TRUE(drv.Build(kQuenby).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        if (!*c.msg) {
            EXPECT_EQ(drv.FailedDuts(), 0);
            continue;
        }
        mpfmisc::ExpectSocketFailed(drv, 2, c.msg);
    }
    // The last socket failed: no socket left, the power-up ends with 553.
    SchemeDriver drv(Geometry::Small());
    Partitions(drv).Sockets(0x1).Bad(0, {101, 102, 103, 104, 105, 106});
    ASSERT_TRUE(drv.Build(kQuenby).ok());
    EXPECT_EQ(drv.PowerUp().call.code, 553u);
}

TEST(QuenbyMP, TranslationLimits) {
    // Both reserves together reach the bad-block limit on a whole-chip image:
    // the programmed blocks reach the parking block.
    {
        SchemeDriver drv(Geometry::Small());
        Partitions(drv, 10, 10);
        ASSERT_TRUE(drv.Build(kQuenby).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        std::array<u32, 4> phys{};
        const auto step = drv.TranslateStep(95, phys);
        EXPECT_EQ(step.call.code, 553u);
        EXPECT_EQ(step.message(), "Too many BadBlocks ERROR: Please use another chip to load!");
    }
    // An OS block pushed past the chip by 20 bad blocks (the OS partition
    // has 10 spare blocks): the socket fails at power-up, alone, and its
    // blocks past the chip no longer end the others' job.
    {
        SchemeDriver drv(Geometry::Small());
        Partitions(drv).BadRun(3, 900, 20);
        ASSERT_TRUE(drv.Build(kQuenby).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        mpfmisc::ExpectSocketFailed(drv, 3, "There are too many bad blocks#20 in OS image partition on DUT3 \n");
        std::array<u32, 4> phys{};
        EXPECT_TRUE(drv.TranslateStep(1003, phys).ok());
        EXPECT_EQ(phys[3], 1023u);
        EXPECT_TRUE(drv.TranslateStep(1013, phys).ok());
        EXPECT_EQ(phys[0], 1013u);
        EXPECT_GE(phys[3], 1024u);
        // No bad block at the chip's top on any socket: the parking block is
        // the last block.
        EXPECT_TRUE(drv.TranslateStep(95, phys).ok());
        EXPECT_EQ(phys, (std::array<u32, 4>{1023, 1023, 1023, 1023}));
    }
    // A socket failed for too many bad blocks keeps 20 of them listed, all in
    // the OS partition: its blocks run past the chip, but it is no longer
    // programmed, so the other socket's job goes on.
    {
        SchemeDriver drv(Geometry::Small());
        Partitions(drv).Sockets(0x3).BadRun(0, 300, 25).PatternImage();
        ASSERT_TRUE(drv.Build(kQuenby).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), 0x1);
        EXPECT_EQ(drv.FailReports().size(), 1u);
        std::array<u32, 4> phys{};
        ASSERT_TRUE(drv.TranslateStep(1013, phys).ok());
        EXPECT_GE(phys[0], 1024u);
        EXPECT_EQ(phys[1], 1013u);
        const auto pass = drv.Program();
        ASSERT_TRUE(pass.step.ok()) << pass.step.message();
        EXPECT_EQ(pass.blocks_written[1], 1004u);
    }
}

TEST(QuenbyMP, OptionErrors) {
    const char* names[] = {"YMP: BootCode Parition MaxBB", "YMP: Tokens Parition MaxBB",
                           "YMP: Tokens Parition Physical Block starts",
                           "YMP: OS Image Parition Physical Block starts"};
    const char* missing[] = {"Missed Special Feature 'YMP: BootCode Parition MaxBB'",
                             "Missed Special Feature 'YMP: Tokens Parition MaxBB'",
                             "Missed YMP: Tokens Parition Physical Block starts'",
                             "Missed YMP: OS Image Parition Physical Block starts'"};
    const u32 values[] = {5, 5, 100, 200};
    for (int absent = 0; absent < 4; ++absent) {
        SchemeDriver drv(Geometry::Small());
        for (int i = 0; i < 4; ++i)
            if (i != absent) drv.Option(names[i], values[i]);
        const auto step = drv.Build(kQuenby);
        EXPECT_EQ(step.call.code, 553u);
        EXPECT_EQ(step.message(), missing[absent]);
    }
    struct Case {
        u32 bootMax, tokMax;
        const char* msg;
    };
    const Case cases[] = {
        {101, 5, "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock"},
        {5, 100, "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock"},
        {100, 99, ""},
    };
    for (const Case& c : cases) {
        SchemeDriver drv(Geometry::Small());
        Partitions(drv, c.bootMax, c.tokMax);
        const auto step = drv.Build(kQuenby);
        EXPECT_EQ(step.ok(), !*c.msg) << c.msg;
        if (*c.msg) {
            EXPECT_EQ(step.message(), c.msg);
        }
    }
}

}  // namespace
