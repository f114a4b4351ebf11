// XSR with ADI solution (0xAC): the boot code in blocks 0..7 by the skip
// rule, the XSR area 1:1 with replacements from the RBA, the control pages
// with the empty map page and the scheme's three-byte large-page code.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "OrvSupport.h"
#include "kernel/DebugChannel.h"
#include "support/EngineFixture.h"

namespace {

using namespace orvtest;
using schemetest::Geometry;

constexpr u32 kAdi = 0xAC;
constexpr u32 kRba = 100;  // the control blocks are logical 100..105

SchemeDriver& Adi(SchemeDriver& drv, u32 boot = 6, u32 unlocked = 40, u32 rbaStart = kRba, u32 rbaBlocks = 28) {
    SetAreas(drv, {rbaStart, rbaBlocks, 0, unlocked}, false);
    drv.Option("BootCode SizeBlock", boot);
    return drv;
}

TEST(AdiScheme, Registered) { schemekit::ExpectRegistered(kAdi, "XSR with ADI solution", "..\\BBMgr_ADI_XSR.cpp"); }

TEST(AdiScheme, ReferenceCodeKnownValues) {
    std::array<u8, 512> d;
    d.fill(0xFF);
    EXPECT_EQ(ReferenceAdiEcc(d.data()), (std::array<u8, 3>{0xFF, 0xFF, 0xFF}));
    d.fill(0x00);
    d[0] = 0x01;
    EXPECT_EQ(ReferenceAdiEcc(d.data()), (std::array<u8, 3>{0xAA, 0xAA, 0xAA}));
}

// Boot code of six blocks over bad blocks 2 and 5: chip blocks 0, 1, 3, 4,
// 6, 7. A bad block in the boot area gets no replacement and is in no map.
TEST(AdiLayout, BootAreaSkipsBadBlocks) {
    SchemeDriver drv(Small8());
    Adi(drv).Sockets(0x3).Bad(1, {2, 5, 20, 50}).PatternImage();
    ASSERT_TRUE(drv.Build(kAdi).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    const u32 boot[6] = {0, 1, 3, 4, 6, 7};
    for (u32 b = 0; b < 6; ++b) {
        EXPECT_EQ(drv.Translate(b)[1], boot[b]) << b;
        EXPECT_EQ(drv.Translate(b)[0], b) << b;
    }
    // XSR area: 20 (locked) from the top, 50 (unlocked) from the bottom.
    EXPECT_EQ(drv.Translate(20)[1], 125u);
    EXPECT_EQ(drv.Translate(50)[1], 104u);
    EXPECT_EQ(drv.Translate(9)[1], 9u);
    const std::array<u32, 6> control = {100, 101, 102, 103, 127, 126};
    for (u32 k = 0; k < 6; ++k) EXPECT_EQ(drv.Translate(kRba + k)[1], control[k]) << k;
    const std::vector<u32> listed = drv.Listed(1);
    EXPECT_EQ(listed, (std::vector<u32>{2, 5, 20, 50}));
    std::array<u32, 4> phys{};
    EXPECT_EQ(drv.TranslateStep(kRba + 6, phys).call.code, 40u);

    const ProgramPass pass = drv.Program(kRba, 6);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    // 512-byte pages: the maps from page 4 on; the boot area is in neither.
    EXPECT_EQ(Bytes(PageOf(pass, 1, kRba + 4, 4), 0, 12),
              (std::vector<u8>{0xFE, 0xFC, 0x01, 0x00, 20, 0, 25, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(PageOf(pass, 1, kRba + 2, 4), 0, 12),
              (std::vector<u8>{0xFE, 0xFC, 0x01, 0x00, 50, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    // LOCKPCHD names the second LPCB.
    EXPECT_EQ(Bytes(PageOf(pass, 1, kRba + 4, 0), 8, 4), (std::vector<u8>{1, 0, 126, 0}));
    // No partition options: no records, not even a default one.
    const std::vector<u8> x = PageOf(pass, 1, kRba + 4, 2);
    EXPECT_EQ(Bytes(x, 0, 17), (std::vector<u8>{'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I', 0x00, 0x10, 0x01, 0x00, 0, 0, 0,
                                                0, 0xFF}));
}

TEST(AdiLayout, TooManyBadBlocksInTheBootArea) {
    SchemeDriver drv(Small8());
    Adi(drv).Sockets(0x7).Bad(1, {2, 5}).Bad(2, {2, 5, 7}).PatternImage();
    ASSERT_TRUE(drv.Build(kAdi).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x4);
    EXPECT_TRUE(drv.LogHas(
        "There are too many bad blocks in BootLoader Area on the device need:3 blocks of padding on DUT2 \n"));
    ASSERT_EQ(drv.FailReports().size(), 1u);
    EXPECT_EQ(drv.FailReports()[0].op, AlgorithmTypes::DEV_OP_READ);
    EXPECT_EQ(drv.FailReports()[0].value, 1u);
}

// Large pages: page 1 of the map blocks carries the empty map page in
// sectors 2 and 3, with its own spare chunk; every large control page's
// code is the scheme's three-byte one.
TEST(AdiPages, LargePagesUseTheEmptyMapPage) {
    SchemeDriver drv(Large());
    Adi(drv).Option("Partition 1 ID", 7)
        .Option("Partition 1 Attribute", 8)
        .Option("Partition 1 Start", 0)
        .Option("Partition 1 Length", 90);
    drv.Sockets(0x1).Bad(0, {20}).PatternImage();
    ASSERT_TRUE(drv.Build(kAdi).ok());
    EXPECT_TRUE(drv.LogHas("Partition info number is 1 \n"));
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(kRba, 6);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();

    const auto chunkOf = [](const std::vector<u8>& sector) {
        const auto code = ReferenceAdiEcc(sector.data());
        std::vector<u8> c(8 + code.size() + 5, 0xFF);
        c[5] = 0xFE;
        std::copy(code.begin(), code.end(), c.begin() + 8);
        return c;
    };
    std::vector<u8> ml(512, 0xFF), empty(512, 0xFF);
    const std::vector<u8> entry = {0xFE, 0xFC, 0x01, 0x00, 20, 0, 25, 0};
    std::copy(entry.begin(), entry.end(), ml.begin());
    std::copy(entry.begin(), entry.begin() + 4, empty.begin());
    std::vector<u8> want;
    for (const auto* s : {&ml, &ml, &empty, &empty}) want.insert(want.end(), s->begin(), s->end());
    for (const auto* s : {&ml, &ml, &empty, &empty}) {
        const auto c = chunkOf(*s);
        want.insert(want.end(), c.begin(), c.end());
    }
    EXPECT_EQ(PageOf(pass, 0, kRba + 4, 1), want);

    const std::vector<u8> u = PageOf(pass, 0, kRba + 2, 0);
    ASSERT_EQ(u.size(), 2112u);
    EXPECT_EQ(Bytes(u, 2048, 16), chunkOf(Bytes(u, 0, 512)));
    EXPECT_EQ(Bytes(u, 10, 2), (std::vector<u8>{103, 0}));
    const std::vector<u8> x = PageOf(pass, 0, kRba + 4, 0);
    EXPECT_EQ(Le32(x, 1024 + 12), 1u);
    EXPECT_EQ(Le32(x, 1024 + 16), 7u);
    EXPECT_EQ(Le32(x, 1024 + 28), 90u);
    EXPECT_EQ(Bytes(x, 2048 + 32, 16), chunkOf(Bytes(x, 1024, 512)));
}

TEST(AdiSetUp, SelectionAndLines) {
    Geometry g = Small8();
    g.image_blocks = 120;  // the RBA 92..119 ends with the image, not the device
    SchemeDriver drv(g);
    Adi(drv, 5, 40, 92, 28).PatternImage();
    plat::DebugChannel::Clear();
    ASSERT_TRUE(drv.Build(kAdi).ok()) << drv.EventLog().back();
    EXPECT_TRUE(drv.LogHas("m_usRBAStartNo=92, m_usRBABlkAmount=28 m_dwBootLoaderBlks = 5"));
    EXPECT_TRUE(drv.LogHas("m_UnlockedAreaStartBlk=40"));
    EXPECT_EQ(plat::DebugChannel::Count("BBMgr_ADI_XSR::Initialize"), 1u);
    for (u32 b = 0; b < 128; ++b) {
        const bool off = (b >= 5 && b < 8) || b >= 98;
        EXPECT_EQ(drv.host().SectorSelectGet(1, b), !off) << b;
        EXPECT_TRUE(drv.host().SectorSelectGet(0, b)) << b;
    }
    EXPECT_EQ(drv.scheme()->NumBlocksProgGet(), 98u);
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.Translate(92)[0], 92u);
    EXPECT_EQ(drv.Translate(96)[0], 127u);
    const auto lines = schemekit::DestroySchemeLines(drv);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "BBMgr_ADI_XSR: dtor");
    EXPECT_EQ(lines[1], "BadBlockMgr: dtor");
}

TEST(AdiSetUp, Errors) {
    struct Case {
        const char* title;
        u32 boot, unlocked, rba_start, rba_blocks, image_blocks;
        const char* message;
    } cases[] = {
        {"BootOfEight", 8, 40, 100, 28, 0, "bootloader block size overlaps with XSR area"},
        {"UnlockedBelowEight", 6, 7, 100, 28, 0, "Start of second partition is below UBA start"},
        {"UnlockedInTheRba", 6, 100, 100, 28, 0, "Start of second partition overlaps with RBA area"},
        {"RbaPastTheDevice", 6, 40, 101, 28, 0, "RBA area exceeds device size."},
        {"ImagePastTheDevice", 6, 40, 100, 28, 129, "Image blks exceed device blks"},
        {"RbaNotAtTheImageEnd", 6, 40, 90, 28, 0, "RBA area does not end with the image"},
    };
    for (const auto& c : cases) {
        Geometry g = Small8();
        g.image_blocks = c.image_blocks;
        SchemeDriver drv(g);
        Adi(drv, c.boot, c.unlocked, c.rba_start, c.rba_blocks).PatternImage();
        const auto step = drv.Build(kAdi);
        EXPECT_EQ(step.call.code, 553u) << c.title;
        EXPECT_EQ(step.message(), c.message) << c.title;
    }
    SchemeDriver drv(Small8());
    Adi(drv).host().RemoveOption("BootCode SizeBlock");
    drv.PatternImage();
    EXPECT_EQ(drv.Build(kAdi).message(), "Missing parameter: BootCode SizeBlock");
}

// A short job on a device record of 64 blocks: the boot code over a bad
// block, the XSR area's first blocks and the control blocks are written and
// verified.
TEST(AdiEngine, WholeJobWritesBootCodeAndControlBlocks) {
    enginetest::EngineJob job;
    job.FactoryBad(1, {2, 9});
    ASSERT_TRUE(RunSmallDeviceJob(job,
                                  {{"Bad block handling type", kAdi},
                                   {"RBA area: Start block", 40},
                                   {"RBA area: Number of blocks", 24},
                                   {"Unlocked area: Start block", 20},
                                   {"BootCode SizeBlock", 4},
                                   {"Partition Table Format start size", 0}},
                                  10, 40));
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 4, 3, 0));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 3, 3, 0));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 61, 9, 6));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 8, 8, 6));
    const std::vector<u8> l = job.Chip(1)->PageBytes(63, 0);
    ASSERT_EQ(l.size(), enginetest::kPageBytes);
    EXPECT_EQ(std::string(l.begin(), l.begin() + 8), "LOCKPCHD");
    EXPECT_EQ(Bytes(l, 10, 2), (std::vector<u8>{62, 0}));
    const std::vector<u8> ml = job.Chip(1)->PageBytes(63, 1);
    EXPECT_EQ(Bytes(ml, 0, 8), (std::vector<u8>{0xFE, 0xFC, 0x01, 0x00, 9, 0, 21, 0}));
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
