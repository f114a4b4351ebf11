// Each page-writing skip scheme gives its memory back and names itself in
// its destructor, also when the host runs out of memory half-way through its
// buffers; and whole jobs on the real engine with the HCC EFFS, MTK 6516,
// KVT and Skip BBT schemes, whose pages must be on the chips afterwards, also
// when the file is short and the device's whole image is handed over.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "SkipPagesSupport.h"
#include "ecc/KvtSectorEcc.h"
#include "kernel/DebugChannel.h"
#include "skip_variants/WholeJobInvariants.h"
#include "support/EngineFixture.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using enginetest::EngineJob;
using jobinv::GoodBlock;
using schemetest::SchemeDriver;

struct Lifecycle {
    u32 id;
    const char* name;
    std::vector<std::string> dtor;
};

void PrintTo(const Lifecycle& l, std::ostream* os) { *os << l.name; }

class SkipPagesLifecycle : public ::testing::TestWithParam<Lifecycle> {};

TEST_P(SkipPagesLifecycle, DestructorFreesEveryBufferAndNamesTheScheme) {
    SchemeDriver drv(skippages::Chip(8));
    drv.Bad(1, {5}).PatternImage();
    ASSERT_TRUE(drv.Build(GetParam().id).ok());
    EXPECT_TRUE(drv.LogHas(std::string("Bad blocking scheme = ") + GetParam().name));
    ASSERT_TRUE(drv.PowerUp().ok());
    ASSERT_TRUE(drv.Program().step.ok());
    EXPECT_GT(drv.host().LiveAllocations(), 0u);

    auto lines = schemekit::DestroySchemeLines(drv);
    EXPECT_EQ(drv.host().LiveAllocations(), 0u);
    lines.resize(std::min(lines.size(), GetParam().dtor.size()));
    EXPECT_EQ(lines, GetParam().dtor);
}

INSTANTIATE_TEST_SUITE_P(
    All, SkipPagesLifecycle,
    ::testing::Values(
        Lifecycle{0x54, "Skip with KVT", {"BBMgr_Skip_KVT: dtor", "BadBlockMgr: dtor"}},
        Lifecycle{0xA6, "Skip HCC EFFS", {"BBMgr_Skip_HCC_EFFS: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
        Lifecycle{0xEE, "MTK Android Nand Writer 6516",
                  {"BBMgr_MTK6516: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
        Lifecycle{0xF7, "Skip BBT", {"BBMgr_Skip: dtor", "BadBlockMgr: dtor"}}));

TEST(SkipPagesEngine, HccEffsJobWritesTheInformationPage) {
    EngineJob job;
    job.FactoryBad(1, {5, 300});
    job.Options({{"Bad block handling type", 0xA6}});
    job.PatternImage(2);
    ASSERT_TRUE(schemekit::RanClean(job, {"Initialize"}));
    for (u32 b = 2; b < enginetest::kBlocks; ++b) job.Host().SetSectorSelected(1, b, false);
    ASSERT_TRUE(schemekit::RanClean(job, {"PowerUp", "IDCheck", "Erase", "Program", "Verify", "PowerDown"}));
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_TRUE(job.LogHas("Bad blocking scheme = Skip HCC EFFS"));

    const std::vector<u8>& image = job.Host().Image();
    for (int d = 0; d < 4; ++d) {
        const std::vector<u8> info = job.Chip(d)->PageBytes(0, 63);
        ASSERT_EQ(info.size(), enginetest::kPageBytes);
        const std::vector<u8> head = d == 1 ? std::vector<u8>{0x42, 0x23, 0x1A, 0xBB, 0xE4, 0xF6, 0xDF, 0x55, 0x02,
                                                               0x00, 0x05, 0x00, 0x2C, 0x01, 0xFF}
                                            : std::vector<u8>{0x42, 0x23, 0x1A, 0xBB, 0x7C, 0x8C, 0x68, 0x81, 0x00,
                                                               0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        EXPECT_EQ(skippages::Bytes(info, 0, 15), head) << "DUT index " << d;
        EXPECT_EQ(skippages::Bytes(info, 2056, 4), (std::vector<u8>{0x53, 0x74, 0x98, 0x78}));
        // Page 62 of block 0 and page 63 of block 1 are the image's.
        EXPECT_EQ(job.Chip(d)->PageBytes(0, 62), skippages::Bytes(image, 62 * enginetest::kPageBytes,
                                                                  enginetest::kPageBytes));
        const std::size_t page63 = enginetest::kBlockBytes + 63 * enginetest::kPageBytes;
        EXPECT_EQ(job.Chip(d)->PageBytes(1, 63), skippages::Bytes(image, page63, enginetest::kPageBytes));
    }
    schemekit::ExpectNothingLeft(job);
}

TEST(SkipPagesEngine, ShortOfMemoryRaisesAndLeavesNothingBehind) {
    const struct {
        u32 scheme;
        u32 bytes;
        int nth;
        const char* message;
    } rows[] = {
        {0x54, 112, 1, "Allocation of KVT Failed."},
        {0x54, 2112, 3, "Allocation of KVT Failed."},
        {0xA6, 2112, 2, "Allocation of HCC EFFS information page Failed."},
        {0xEE, 2112, 5, "Allocation of MTK6516 pages Failed."},
        {0xF7, 2 * 1004 + 2, 4, "Allocation of BBT Failed."},
        {0xF7, 2112, 1, "Allocation of BBT Failed."},
    };
    for (const auto& r : rows) schemekit::ExpectInitializeShortOfMemory(r.scheme, r.bytes, r.nth, r.message);
}

// The mark block is erased, programmed and verified through the scheme in
// the chip's last block on every socket.
TEST(SkipPagesEngine, Mtk6516JobWritesTheMarkBlock) {
    EngineJob job;
    // A device of two image blocks: the mark block is logical block 2.
    job.Device([](DEVPARMS&, StdNandParamsPins& p) { p.image_blocks = 2; });
    job.FactoryBad(2, {7, 300});
    job.Options({{"Bad block handling type", 0xEE}});
    job.PatternImage(3);
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    const std::string mark = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";
    for (int d = 0; d < 4; ++d) {
        const std::vector<u8> page0 = job.Chip(d)->PageBytes(1023, 0);
        EXPECT_EQ(std::string(page0.begin(), page0.begin() + 40), mark) << "DUT index " << d;
        EXPECT_EQ(page0[2096], 0x00);
        EXPECT_TRUE(job.Chip(d)->PageErased(1023, 2));
        const std::vector<u8> list = job.Chip(d)->PageBytes(1023, 63);
        const std::vector<u8> want = d == 2 ? std::vector<u8>{0, 0, 0, 7, 0, 0, 1, 0x2C, 0}
                                            : std::vector<u8>{0, 0, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(skippages::Bytes(list, 0, 9), want) << "DUT index " << d;
    }
    schemekit::ExpectNothingLeft(job);
}

// The structure blocks through the engine, which scans the marks with the
// scheme's two-position table: each chip's last four good blocks hold the
// image's last four blocks, page 0 patched for that socket.
TEST(SkipPagesEngine, KvtJobWritesThePatchedStructurePages) {
    EngineJob job;
    job.Device([](DEVPARMS&, StdNandParamsPins& p) { p.image_blocks = 6; });
    job.FactoryBad(1, {1022});
    job.Options({{"Bad block handling type", 0x54}});
    job.PatternImage(6);
    // The table's marks are an AND of spare bytes 0 and 53: the bad block
    // carries both (the chip's own factory mark is byte 0 only).
    ASSERT_TRUE(job.Start());
    std::vector<u8> marked(enginetest::kPageBytes, 0xFF);
    marked[2048] = marked[2048 + 53] = 0x00;
    for (u32 page = 0; page < 2; ++page) job.Chip(1)->SetPageBytes(1022, page, marked.data());
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_TRUE(job.LogHas("Skt3 bad blocks= < 1> 1022,"));
    const std::vector<u8>& image = job.Host().Image();
    const struct {
        int dut;
        u32 logical, phys;
    } rows[] = {{0, 1, 1}, {0, 2, 1020}, {0, 5, 1023}, {1, 2, 1019}, {1, 4, 1021}, {1, 5, 1023}};
    for (const auto& r : rows) {
        const std::vector<u8> page = job.Chip(r.dut)->PageBytes(r.phys, 0);
        const std::size_t at = std::size_t(r.logical) * enginetest::kBlockBytes;
        if (r.logical < 2) {
            EXPECT_EQ(page, skippages::Bytes(image, at, enginetest::kPageBytes));
            continue;
        }
        EXPECT_EQ(skippages::Le32(page, 68), r.dut == 1 ? 1u : 0u) << r.dut << "/" << r.logical;
        for (u32 s = 0; s < 4; ++s) {
            u8 code[3];
            KvtSectorEccBytes(&page[528 * s], code);
            EXPECT_EQ(skippages::Bytes(page, 528 * s + 518, 3), std::vector<u8>(code, code + 3));
        }
        EXPECT_EQ(skippages::Bytes(page, 0, 52), skippages::Bytes(image, at, 52));
        EXPECT_EQ(job.Chip(r.dut)->PageBytes(r.phys, 1), skippages::Bytes(image, at + enginetest::kPageBytes,
                                                                           enginetest::kPageBytes));
    }
    schemekit::ExpectNothingLeft(job);
}

// An 8-block file in the device's whole image: the mark block (logical
// 1,004, on every chip's last block) lies past the file and is written on
// every socket. A socket whose last block is bad cannot take it: that
// block's program fails there, and only there.
TEST(SkipPagesEngine, WholeChipMtk6516WritesTheMarkBlockBehindAShortFile) {
    const std::vector<std::vector<u32>> bad = {{5}, {7, 300}, jobinv::Blocks(980, 19), {1023}};
    const jobinv::JobCase c = {"0xEE, 8-block file", 0xEE, {}, bad, 8, 0x8, 8, nullptr, 3};
    EngineJob job;
    jobinv::RunJobCase(job, c);
    const std::string mark = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";
    for (int d = 0; d < 3; ++d) {
        const jobinv::ChipSurvey s = jobinv::Survey(job, d);
        for (u32 b = 0; b < 8; ++b) EXPECT_EQ(s.Where(b), GoodBlock(bad[d], b)) << d << ": " << b;
        for (u32 p : {0u, 1u, 60u, 62u}) {
            const std::vector<u8> page = job.Chip(d)->PageBytes(1023, p);
            EXPECT_EQ(std::string(page.begin(), page.begin() + 40), mark) << d << ": " << p;
            EXPECT_EQ(page[2096], 0x00);
        }
        const std::vector<u8> list = job.Chip(d)->PageBytes(1023, 63);
        for (std::size_t i = 0; i < bad[d].size(); ++i) {
            EXPECT_EQ(list[4 * i + 2], bad[d][i] >> 8) << d;
            EXPECT_EQ(list[4 * i + 3], bad[d][i] & 0xFF) << d;
        }
    }
    schemekit::ExpectNothingLeft(job);
}

// The same for Skip BBT: its table block (logical 1,003, the image's last
// program block) lies past the file and goes to block 0 of every chip; the
// image from the second good block on.
TEST(SkipPagesEngine, WholeChipSkipBbtWritesItsTableBehindAShortFile) {
    const std::vector<std::vector<u32>> bad = {{3}, {1023}, {}, jobinv::Blocks(100, 20)};
    const jobinv::JobCase c = {"0xF7, 8-block file", 0xF7, {}, bad, 8, 0x0, 0, nullptr, 6};
    EngineJob job;
    jobinv::RunJobCase(job, c);
    for (int d = 0; d < 4; ++d) {
        const jobinv::ChipSurvey s = jobinv::Survey(job, d);
        for (u32 b = 0; b < 8; ++b) EXPECT_EQ(s.Where(b), GoodBlock(bad[d], b + 1)) << d << ": " << b;
        const std::vector<u8> table = job.Chip(d)->PageBytes(0, 0);
        ASSERT_EQ(table.size(), enginetest::kPageBytes);
        const auto entry = [&table](u32 i) { return u32(table[2 * i]) << 8 | table[2 * i + 1]; };
        EXPECT_EQ(entry(0), 0u);
        for (u32 j = 0; j < 8; ++j) EXPECT_EQ(entry(1 + j), GoodBlock(bad[d], j + 1)) << d << ": " << j;
        EXPECT_EQ(entry(1 + 1003), 0u) << d;  // the table block itself
        EXPECT_TRUE(job.Chip(d)->PageErased(0, 1)) << d;
    }
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
