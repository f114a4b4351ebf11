// Mixed iMX51 with Kessa (0x102): an embedded FlashFX Pro 3.3 scheme serves
// the pages of its block range, an embedded i.MX51 2 KB scheme all others;
// blocks are placed by the skip rule, and sockets whose i.MX51 area runs
// into the FlashFX area are failed.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "support/EngineFixture.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using schemetest::Geometry;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

constexpr u32 kScheme = 0x102;

// 64 blocks of two 2,048 + 64-byte pages, an image of 40 blocks: the
// FlashFX header block is logical 38.
Geometry Chip() {
    Geometry g;
    g.blocks = 64;
    g.image_blocks = 40;
    g.pages_per_blk = 2;
    g.bad_max = 4;
    return g;
}

// i.MX51 partition 1: blocks 0..9 with 5 data blocks; partition 2 covers
// the FlashFX area, so that its blocks stay selected; blockBytes: main bytes
// of a block. The FlashFX reserve holds up to four bad blocks.
template <class Job>
void Options(Job& job, u32 ffxStart, u32 ffxEnd, u32 imxLength, u32 blockBytes = 4096) {
    job.Option("SMP Partition Number", 2).Option("SMP Partition 1 Start", 0);
    job.Option("SMP Partition 1 End", 10 * blockBytes - 1).Option("SMP Partition 1 Length", 5 * blockBytes);
    job.Option("SMP Partition 2 Start", ffxStart * blockBytes);
    job.Option("SMP Partition 2 End", (ffxEnd + 1) * blockBytes - 1);
    job.Option("SMP Partition 2 Length", (ffxEnd + 1 - ffxStart) * blockBytes);
    job.Option("Kessa: Start block", ffxStart).Option("Kessa: End block", ffxEnd);
    job.Option("Kessa: iMX51 Length in block", imxLength).Option("BB: max allowed", 4);
}

TEST(MixedKessa, Registered) {
    schemekit::ExpectRegistered(kScheme, "Mixed iMX51 with Kessa", schemekit::SourceFile("BBMgr_Mixed_iMX51_with_Kessa"));
}

class MixedKessaJob : public ::testing::Test {
protected:
    void SetUp() override {
        Options(drv, 8, 39, 5);
        drv.Bad(0, {3}).Bad(1, {2, 4, 6, 8}).Bad(2, {1}).PatternImage();
        ASSERT_TRUE(drv.Build(kScheme).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
    }
    SchemeDriver drv{Chip()};
};

TEST_F(MixedKessaJob, SocketsWhoseBootAreaReachesTheFlashFxAreaFail) {
    // Logical 5 after skipping: 6, 9, 6, 5; the FlashFX area starts at 8.
    ASSERT_EQ(drv.FailReports().size(), 1u);
    EXPECT_EQ(drv.FailReports()[0].op, 0u);
    EXPECT_EQ(drv.FailReports()[0].dutMask, 0x2);
    EXPECT_TRUE(drv.LogHas("Kessa: iMX51 length = 5 blocks, FFX area = blocks 8 to 39"));
}

TEST_F(MixedKessaJob, PagesComeFromTheSchemeOfTheirArea) {
    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    // The FlashFX header (logical image - 2 = 38) per socket; DUT index 1
    // was failed.
    for (u32 d : {0u, 2u, 3u}) {
        const auto* header = schemekit::OtherPage(pass, d, 38, 0);
        ASSERT_NE(header, nullptr) << d;
        EXPECT_EQ(std::string(header->bytes.begin(), header->bytes.begin() + 8), "dBBM5.00");
        const auto* main = schemekit::OtherPage(pass, d, 63, 0);
        const auto* mirror = schemekit::OtherPage(pass, d, 62, 0);
        ASSERT_NE(main, nullptr);
        ASSERT_NE(mirror, nullptr);
        EXPECT_EQ(std::string(main->bytes.begin() + 512, main->bytes.begin() + 516), "Bbt0");
        EXPECT_EQ(std::string(mirror->bytes.begin() + 512, mirror->bytes.begin() + 516), "1tbB");
    }
    // The i.MX51 table carries the socket's bad blocks: DUT 0's block 3.
    EXPECT_EQ(schemekit::OtherPage(pass, 0, 63, 0)->bytes[0], 0x3F);
    // Placement by the skip rule over each socket's list.
    EXPECT_EQ(pass.phys[0][3], 4u);
    EXPECT_EQ(pass.phys[0][38], 39u);
    EXPECT_EQ(pass.phys[2][20], 21u);
    EXPECT_EQ(pass.phys[3][38], 38u);
    drv.Run("slots", [](BadBlockMgr& s) {
        EXPECT_TRUE(s.NeedBBMStyleErase());
        EXPECT_EQ(s.NumBlocksProgGet(), 64u);
        EXPECT_EQ(s.NumBlocksReadGet(), 64u);
    });
}

TEST_F(MixedKessaJob, DestructionRunsEachSchemeOnce) {
    const auto lines = schemekit::DestroySchemeLines(drv);
    const std::vector<std::string> want = {
        "BBMgr_Mixed_iMX51_with_Kessa: dtor", "BBMgr_Skip_iMX51_2Kpage: dtor", "BBMgr_Skip: dtor",
        "BadBlockMgr: dtor", "BBMgrDatalight_v33: dtor", "BadBlockMgr: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"};
    ASSERT_GE(lines.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(want.size())), want);
}

// Block 0 stays, also where it is bad; the reserve behind the i.MX51 data
// (logical 60, 61) stays 1:1 and the tables go to the highest good blocks,
// so that no block of a whole-chip pass lies past the chip.
TEST(MixedKessa, TranslationOfBlockZeroReserveAndTables) {
    SchemeDriver drv(Chip());
    Options(drv, 8, 39, 3);
    drv.Bad(1, {0, 9, 63}).PatternImage();
    ASSERT_TRUE(drv.Build(kScheme).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.Translate(0), (std::array<u32, 4>{0, 0, 0, 0}));
    EXPECT_EQ(drv.Translate(1)[1], 2u);
    EXPECT_EQ(drv.Translate(8)[1], 10u);
    EXPECT_EQ(drv.Translate(59)[1], 61u);
    EXPECT_EQ(drv.Translate(60)[1], 60u);
    EXPECT_EQ(drv.Translate(61)[1], 61u);
    EXPECT_EQ(drv.Translate(62)[1], 61u);
    EXPECT_EQ(drv.Translate(63)[1], 62u);
    EXPECT_EQ(drv.Translate(63)[0], 63u);
}

// With R = 4 on 64 blocks, a socket with three bad blocks below the FlashFX
// reserve has its last FlashFX replacement on image block 59: the FlashFX
// scheme on its own fails that socket. The composite places the blocks by
// the skip rule, so the same socket passes there.
TEST(MixedKessa, FlashFxReplacementRoomFailsNoSocket) {
    Geometry g = Chip();
    g.image_blocks = 0;
    const struct {
        u32 scheme;
        u8 failed;
        u32 block20;  // where DUT index 1's logical block 20 goes
    } rows[] = {{0xCE, 0x2, 61}, {kScheme, 0, 23}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.scheme);
        SchemeDriver drv(g);
        Options(drv, 8, 39, 3);
        drv.Bad(1, {20, 21, 22}).PatternImage();
        ASSERT_TRUE(drv.Build(r.scheme).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), r.failed);
        EXPECT_EQ(drv.LogHas("Reserved block array too small, need:5 blocks on DUT2 \n"), r.failed != 0);
        EXPECT_EQ(drv.Translate(20)[1], r.block20);
    }
}

TEST(MixedKessa, WholeJob) {
    enginetest::EngineJob job;
    job.Option("Bad block handling type", kScheme);
    Options(job, 8, 50, 3, 131072);
    job.FactoryBad(1, {2}).PatternImage(12);
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 4, 4, 1));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 5, 4, 1));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 9, 8, 3));
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
