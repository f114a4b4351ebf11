// File System style (0x0B): the image 1:1, listed bad blocks replaced from
// the reserved block area at the device end, and the map in page 0 of
// block 0 behind the image's first 8 bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "support/EngineFixture.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using schemetest::Geometry;
using schemetest::PageRecord;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

constexpr u32 kFs = 0x0B;

// 1,024 blocks of two 512 + 16-byte pages; the RBA is blocks 1004..1023.
Geometry Fs(u8 width = 8) {
    Geometry g;
    g.pages_per_blk = 2;
    g.main_words = 512;
    g.spare_words = 16;
    g.width = width;
    return g;
}

// Page 0 of block 0 as DUT index dut got it, for a map of entries
// {bad, replacement}, little-endian.
std::vector<u8> MapPage(const Geometry& g, const std::vector<std::array<u32, 2>>& entries) {
    std::vector<u8> want(g.PageBytes(), 0xFF);
    for (u32 j = 0; j < 8; ++j) want[j] = SchemeDriver::PatternByte(0, j);
    u32 at = 8;
    for (const auto& e : entries) {
        for (u32 v : e) {
            want[at++] = static_cast<u8>(v);
            want[at++] = static_cast<u8>(v >> 8);
        }
    }
    return want;
}

TEST(FsScheme, Registered) { schemekit::ExpectRegistered(kFs, "File System style", "..\\BBMgr_FS.cpp"); }

// The map per socket, and where the listed blocks land: the RBA's good
// blocks in ascending order, listed blocks inside the RBA passed over.
TEST(FsScheme, MapsAndReplacementsPerSocket) {
    const Geometry g = Fs();
    SchemeDriver drv(g);
    drv.Bad(0, {5, 1005, 1007}).Bad(2, {6, 1004}).PatternImage();
    ASSERT_TRUE(drv.Build(kFs).ok());
    EXPECT_TRUE(drv.LogHas("No image page get.\n"));
    EXPECT_TRUE(drv.LogHas("m_usRBAStartNo=1004, m_usRBABlkAmount=20"));
    EXPECT_TRUE(drv.LogHas("m_usUBAStartNo=0"));
    EXPECT_TRUE(drv.LogHas("Max user data size = " + std::to_string(1004 * 528 * 2) + " bytes"));
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    EXPECT_EQ(drv.scheme()->NumBlocksProgGet(), 1004u);
    EXPECT_EQ(drv.scheme()->NumBlocksReadGet(), 1004u);

    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.phys[0][5], 1004u);
    EXPECT_EQ(pass.phys[0][6], 6u);
    EXPECT_EQ(pass.phys[2][6], 1005u);
    EXPECT_EQ(pass.phys[1][5], 5u);
    EXPECT_EQ(pass.phys[3][1003], 1003u);

    const std::vector<std::vector<std::array<u32, 2>>> maps = {
        {{5, 1004}, {1005, 1006}, {1007, 1008}}, {}, {{6, 1005}, {1004, 1006}}, {}};
    for (u32 d = 0; d < 4; ++d) {
        EXPECT_EQ(pass.generated_pages[d], 1u) << d;
        const PageRecord* p = schemekit::OtherPage(pass, d, 0, 0);
        ASSERT_NE(p, nullptr) << d;
        EXPECT_EQ(p->bytes, MapPage(g, maps[d])) << d;
    }

    // A read gives the image's page 0 back, and reads block 5 from its
    // replacement.
    const ProgramPass read = drv.Read(0, 6);
    ASSERT_TRUE(read.step.ok()) << read.step.message();
    EXPECT_EQ(read.generated_pages[0], 0u);
    EXPECT_EQ(read.image_pages[0], 12u);
    EXPECT_EQ(read.phys[0][5], 1004u);
}

// A second scan rebuilds the map and hands the replacements out anew.
TEST(FsScheme, RescanRebuildsTheMap) {
    const Geometry g = Fs();
    SchemeDriver drv(g);
    drv.Sockets(0x1).Bad(0, {9}).PatternImage();
    ASSERT_TRUE(drv.Build(kFs).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.Translate(9)[0], 1004u);
    drv.Bad(0, {3});
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.Translate(9)[0], 1005u);
    const ProgramPass pass = drv.Program(0, 1);
    const PageRecord* p = schemekit::OtherPage(pass, 0, 0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->bytes, MapPage(g, {{3, 1004}, {9, 1005}}));
}

// On a 16-bit bus whose image stores words low byte first, the map's
// values go high byte first; stored high byte first, they stay as tabled.
TEST(FsScheme, SixteenBitBusByteOrder) {
    for (u32 highFirst : {0u, 1u}) {
        Geometry g = Fs(16);
        g.main_words = 256;
        g.spare_words = 8;
        SchemeDriver drv(g);
        drv.host().SetJobParam(8, highFirst);
        drv.Sockets(0x1).Bad(0, {0x123}).PatternImage();
        ASSERT_TRUE(drv.Build(kFs).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        const ProgramPass pass = drv.Program(0, 1);
        const PageRecord* p = schemekit::OtherPage(pass, 0, 0, 0);
        ASSERT_NE(p, nullptr);
        const std::vector<u8> entry(p->bytes.begin() + 8, p->bytes.begin() + 12);
        // 0x123 -> 1004 (0x3EC)
        const std::vector<u8> want =
            highFirst ? std::vector<u8>{0x23, 0x01, 0xEC, 0x03} : std::vector<u8>{0x01, 0x23, 0x03, 0xEC};
        EXPECT_EQ(entry, want) << highFirst;
        EXPECT_EQ(p->bytes[12], 0xFF);
    }
}

// Block 0 bad: the base fails the socket, then the scheme once more with
// its own line and value 0; the other sockets keep their maps.
TEST(FsScheme, BadBlock0FailsTheSocketTwice) {
    SchemeDriver drv(Fs());
    drv.Sockets(0x3).Bad(1, {0, 7}).PatternImage();
    ASSERT_TRUE(drv.Build(kFs).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x2);
    EXPECT_TRUE(drv.LogHas("Block 0 is bad on Skt3"));
    EXPECT_TRUE(drv.LogHas("Block 0 for map table is bad on DUT2."));
    ASSERT_EQ(drv.FailReports().size(), 2u);
    EXPECT_EQ(drv.FailReports()[1].op, AlgorithmTypes::DEV_OP_READ);
    EXPECT_EQ(drv.FailReports()[1].value, 0u);
    EXPECT_EQ(drv.Translate(7)[1], 1005u);
    EXPECT_EQ(drv.Translate(7)[0], 7u);
}

// Faults the layout would hide: a full list with blocks inside the RBA
// hands out replacements past the chip, and a map longer than the page
// would be cut; either fails that socket alone.
TEST(FsScheme, MapsThatCannotBeRightFailTheSocket) {
    {
        Geometry g = Fs();
        g.bad_max = 4;  // RBA 1020..1023
        SchemeDriver drv(g);
        drv.Sockets(0x3).Bad(0, {5, 6, 7, 1021}).Bad(1, {5, 1021}).PatternImage();
        ASSERT_TRUE(drv.Build(kFs).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), 0x1);
        EXPECT_TRUE(drv.LogHas("Replacement block beyond device size on DUT1."));
        EXPECT_EQ(drv.Translate(5)[1], 1020u);
    }
    {
        // 16 + 4-byte pages hold three entries behind the first 8 bytes.
        SchemeDriver drv(Geometry::Small());
        drv.Sockets(0x3).Bad(0, {3, 4, 5, 6}).Bad(1, {3, 4, 5}).PatternImage();
        ASSERT_TRUE(drv.Build(kFs).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), 0x1);
        EXPECT_TRUE(drv.LogHas("Map table is too small for 4 blocks on DUT1."));
        const ProgramPass pass = drv.Program(0, 1);
        const PageRecord* p = schemekit::OtherPage(pass, 1, 0, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->bytes[19], 0x03);  // third entry: 5 -> 1006
        EXPECT_EQ(p->bytes[18], 0xEE);
    }
}

TEST(FsScheme, LayoutErrors) {
    struct Case {
        u32 blocks, image_blocks, bad_max;
        const char* message;
    } cases[] = {
        {1024, 1025, 20, "Image blks exceed device blks"},
        {1024, 1024, 1024, "UBA start block is in RBA area."},
        {1024, 1024, 2000, "RBA area exceeds device size."},
    };
    for (const auto& c : cases) {
        Geometry g = Fs();
        g.blocks = c.blocks;
        g.image_blocks = c.image_blocks;
        g.bad_max = c.bad_max;
        SchemeDriver drv(g);
        const auto step = drv.Build(kFs);
        EXPECT_EQ(step.call.code, 553u) << c.message;
        EXPECT_EQ(step.message(), c.message);
    }
    // A user data image above the 1,004 user blocks.
    SchemeDriver drv(Fs());
    drv.host().SetJobParamStr(18, std::to_string(1004 * 528 * 2 + 1));
    EXPECT_EQ(drv.Build(kFs).call.code, 41u);
}

TEST(FsScheme, ShortOfMemory) {
    schemekit::ExpectInitializeShortOfMemory(kFs, enginetest::kPageBytes, 1, "Allocation of FS map Failed.");
    schemekit::ExpectInitializeShortOfMemory(kFs, enginetest::kPageBytes, 2, "Allocation of FS map page 0 Failed.");
}

TEST(FsScheme, DestructorGivesBackTheMaps) {
    SchemeDriver drv(Fs());
    ASSERT_TRUE(drv.Build(kFs).ok());
    EXPECT_EQ(drv.host().LiveAllocations(), 8u);
    const auto lines = schemekit::DestroySchemeLines(drv);
    EXPECT_EQ(drv.host().LiveAllocations(), 0u);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "BBMgrFS: dtor");
    EXPECT_EQ(lines[1], "BadBlockMgr: dtor");
}

// A short job on the engine: block 0 carries the map on each chip, image
// block 2 of DUT 1 lands on the RBA's first block and verifies there.
TEST(FsEngine, WholeJobWritesTheMap) {
    enginetest::EngineJob job;
    job.Device([](DEVPARMS&, StdNandParamsPins& p) { p.image_blocks = 4; });
    job.FactoryBad(1, {2});
    job.Options({{"Bad block handling type", kFs}});
    job.PatternImage(4);
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 1004, 2, 0));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 2, 2, 63));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 0, 0, 1));
    for (int d = 0; d < 2; ++d) {
        const std::vector<u8> page = job.Chip(d)->PageBytes(0, 0);
        const std::vector<u8>& image = job.Host().Image();
        ASSERT_EQ(page.size(), enginetest::kPageBytes);
        EXPECT_TRUE(std::equal(page.begin(), page.begin() + 8, image.begin()));
        const std::vector<u8> entry(page.begin() + 8, page.begin() + 12);
        const std::vector<u8> want = d == 1 ? std::vector<u8>{2, 0, 0xEC, 3} : std::vector<u8>(4, 0xFF);
        EXPECT_EQ(entry, want);
        EXPECT_EQ(page[enginetest::kPageBytes - 1], 0xFF);
    }
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
