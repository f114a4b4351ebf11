// Skip_iMX51_2Kpage (0xC5): partitions given in bytes, the skip rule from
// block 0 and the Linux-style table pages with the i.MX51 4-bit BCH code.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "ecc/Imx51BchSpare.h"
#include "support/EngineFixture.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using schemetest::Geometry;
using schemetest::kNoBlock;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

constexpr u32 kScheme = 0xC5;

// 64 blocks of two 2,048 + 64-byte pages: 4,096 main bytes a block.
Geometry TwoPageChip() {
    Geometry g;
    g.blocks = 64;
    g.pages_per_blk = 2;
    g.bad_max = 4;
    return g;
}

SchemeDriver& Partition(SchemeDriver& drv, u32 n, u32 start, u32 end, u32 length) {
    const std::string p = "SMP Partition " + std::to_string(n);
    return drv.Option(p + " Start", start).Option(p + " End", end).Option(p + " Length", length);
}

std::vector<u8> TablePage(const char sig[4], const std::vector<std::pair<u32, u8>>& mapBytes) {
    std::vector<u8> page(2112, 0xFF);
    for (const auto& m : mapBytes) page[m.first] = m.second;
    for (int i = 0; i < 4; ++i) page[512 + i] = static_cast<u8>(sig[i]);
    page[516] = 0x01;
    ECC_Skip_iMX51_8BYTE(page.data(), page.data() + 520);
    return page;
}

TEST(Imx51TwoK, Registered) {
    schemekit::ExpectRegistered(kScheme, "Skip_iMX51_2Kpage", schemekit::SourceFile("BBMgr_Skip_iMX51_2Kpage"));
}

// 128 KB blocks: partition 1 from 0 to 10,485,759 with 3 MB of data.
TEST(Imx51TwoK, PartitionOfTheWorkedExample) {
    Geometry g;  // the chip's own 1,024 blocks of 64 pages
    SchemeDriver drv(g);
    drv.Option("SMP Partition Number", 1);
    Partition(drv, 1, 0, 10485759, 3145728);
    ASSERT_TRUE(drv.Build(kScheme).ok());
    for (u32 b : {0u, 23u, 1022u, 1023u}) EXPECT_TRUE(drv.host().SectorSelected(1, b)) << b;
    for (u32 b : {24u, 79u, 80u, 500u, 1021u}) EXPECT_FALSE(drv.host().SectorSelected(1, b)) << b;
}

TEST(Imx51TwoK, SelectionOfSeveralPartitions) {
    SchemeDriver drv(TwoPageChip());
    drv.Option("SMP Partition Number", 3);
    Partition(drv, 1, 0, 4 * 4096 - 1, 4096 + 1);       // blocks 0..3, data 0..1
    Partition(drv, 2, 4 * 4096, 10 * 4096 - 1, 3 * 4096);  // blocks 4..9, data 4..6
    Partition(drv, 3, 12 * 4096, 100, 2 * 4096);           // no end block: data 12..13
    ASSERT_TRUE(drv.Build(kScheme).ok());
    const std::vector<u32> on = {0, 1, 4, 5, 6, 10, 11, 12, 13, 62, 63};
    for (u32 b = 0; b < 64; ++b) {
        const bool want = std::find(on.begin(), on.end(), b) != on.end();
        EXPECT_EQ(drv.host().SectorSelected(1, b), want) << b;
    }
}

TEST(Imx51TwoK, OptionAndGeometryRefusals) {
    const struct {
        const char* what;
        Geometry g;
        u32 count;
        u32 end;
        u32 code;
        const char* message;
    } rows[] = {
        {"end 0x7FFFFFFF", Geometry{}, 1, 0x7FFFFFFF, 553, "Partition End Address exceeds device size."},
        {"end block = device", Geometry{}, 1, 1025u * 131072 - 1, 553, "Partition End Address exceeds device size."},
        {"17 partitions", TwoPageChip(), 17, 0, 553, "SMP Partition Number 17 exceeds the 16 partitions supported."},
        {"main area 16 bytes", Geometry::Small(), 1, 0, 40, ""},
        {"4,096 blocks", [] { Geometry g = TwoPageChip(); g.blocks = 4096; return g; }(), 1, 0, 40, ""},
    };
    for (const auto& r : rows) {
        SchemeDriver drv(r.g);
        drv.Option("SMP Partition Number", r.count);
        Partition(drv, 1, 0, r.end, 0);
        const auto st = drv.Build(kScheme);
        EXPECT_EQ(st.call.code, r.code) << r.what;
        EXPECT_EQ(st.message(), r.message) << r.what;
    }
    SchemeDriver drv(TwoPageChip());
    drv.Option("SMP Partition Number", 2);
    Partition(drv, 1, 0, 4095, 0).Option("SMP Partition 2 Start", 0).Option("SMP Partition 2 End", 0);
    const auto st = drv.Build(kScheme);
    EXPECT_EQ(st.call.code, 553u);
    EXPECT_EQ(st.message(), "Missing parameter: SMP Partition 2 Length");
}

class Imx51TwoKJob : public ::testing::Test {
protected:
    void SetUp() override {
        drv.Option("SMP Partition Number", 1);
        Partition(drv, 1, 0, 60 * 4096 - 1, 50 * 4096);
        drv.Bad(0, {5}).Bad(1, {6}).Bad(2, {62, 63}).PatternImage();
        ASSERT_TRUE(drv.Build(kScheme).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
    }
    SchemeDriver drv{TwoPageChip()};
};

TEST_F(Imx51TwoKJob, TablePagesPerSocket) {
    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    const std::array<std::vector<std::pair<u32, u8>>, 4> maps = {{
        {{1, 0xF3}}, {{1, 0xCF}}, {{15, 0x0F}}, {}}};
    for (u32 d = 0; d < 4; ++d) {
        const auto* main = schemekit::OtherPage(pass, d, 63, 0);
        const auto* mirror = schemekit::OtherPage(pass, d, 62, 0);
        ASSERT_NE(main, nullptr);
        ASSERT_NE(mirror, nullptr);
        EXPECT_EQ(main->bytes, TablePage("Bbt0", maps[d])) << d;
        EXPECT_EQ(mirror->bytes, TablePage("1tbB", maps[d])) << d;
        // Page 1 of the table blocks is the image's.
        EXPECT_EQ(schemekit::OtherPage(pass, d, 63, 1), nullptr);
    }
    // A clean socket's main page as the target reads it.
    const auto* clean = schemekit::OtherPage(pass, 3, 63, 0);
    const std::vector<u8> sig = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::vector<u8>(clean->bytes.begin() + 512, clean->bytes.begin() + 520), sig);
    EXPECT_EQ(std::vector<u8>(clean->bytes.begin(), clean->bytes.begin() + 512), std::vector<u8>(512, 0xFF));

    // Data skipped from block 0; the tables on the two highest good blocks.
    EXPECT_EQ(pass.phys[0][5], 6u);
    EXPECT_EQ(pass.phys[0][49], 50u);
    EXPECT_EQ(pass.phys[1][5], 5u);
    EXPECT_EQ(pass.phys[2][63], 61u);
    EXPECT_EQ(pass.phys[2][62], 60u);
    EXPECT_EQ(pass.phys[3][63], 63u);
    EXPECT_EQ(pass.phys[0][55], kNoBlock);  // reserve, deselected
    EXPECT_EQ(drv.Translate(61)[0], kNoBlock);
}

TEST_F(Imx51TwoKJob, ASecondScanShowsOnlyTheNewChips) {
    drv.Run("rescan", [](BadBlockMgr& s) {
        s.NewDevicesNotify();
        s.ReportBadBlock(0x8, 9);
        EXPECT_EQ(s.BadBlocksReadNotify(), 0);
    });
    const ProgramPass pass = drv.Program(62, 2);
    EXPECT_EQ(schemekit::OtherPage(pass, 0, 63, 0)->bytes, TablePage("Bbt0", {}));
    EXPECT_EQ(schemekit::OtherPage(pass, 3, 63, 0)->bytes, TablePage("Bbt0", {{2, 0xF3}}));
}

TEST_F(Imx51TwoKJob, DestructorLines) {
    const auto lines = schemekit::DestroySchemeLines(drv);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "BBMgr_Skip_iMX51_2Kpage: dtor");
    EXPECT_EQ(lines[1], "BBMgr_Skip: dtor");
}

// A whole job on the engine with a four-block image (the engine walks the
// image's blocks only, so the tables stay for images of the whole chip);
// then a host out of memory for the tables.
TEST(Imx51TwoK, WholeJobAndShortOfMemory) {
    {
        enginetest::EngineJob job;
        job.Options({{"Bad block handling type", kScheme}, {"SMP Partition Number", 1}});
        job.Options({{"SMP Partition 1 Start", 0}, {"SMP Partition 1 End", 10 * 131072 - 1}});
        job.Options({{"SMP Partition 1 Length", 4 * 131072}});
        job.FactoryBad(1, {2}).PatternImage(4);
        ASSERT_TRUE(schemekit::RanWholeJob(job));
        EXPECT_EQ(job.Failed(), 0);
        EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 3, 3, 5));
        EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 4, 3, 5));
        schemekit::ExpectNothingLeft(job);
    }
    enginetest::EngineJob job(std::make_unique<schemekit::ShortOfMemoryHost>(0x4200, 1));
    job.Options({{"Bad block handling type", kScheme}, {"SMP Partition Number", 0}});
    const plat::CallResult r = job.Call("Initialize");
    EXPECT_TRUE(r.raised);
    EXPECT_NE(r.text.find("No Enough memory allocated"), std::string::npos) << r.text;
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
