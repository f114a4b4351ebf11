// The MediaTek schemes in the registry, their destructor lines and memory
// balance (also when the host runs out of memory half-way), and whole jobs
// on the real engine whose generated pages must be on the chips.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "MtkSupport.h"
#include "support/EngineFixture.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using enginetest::EngineJob;
using mtktest::ImageBuilder;
using mtktest::Part;
using schemetest::SchemeDriver;

TEST(MtkRegistry, EachSchemeIsRegisteredUnderItsNumberWithItsName) {
    const struct {
        u32 id;
        const char* name;
        const char* source;
    } rows[] = {
        {0x63, "MTK File Trans format", "BBMgr_MTK"},
    };
    for (const auto& r : rows) schemekit::ExpectRegistered(r.id, r.name, schemekit::SourceFile(r.source));
}

// Two code partitions (the second mapped) in blocks 0..3, the FS area from
// block 8 with two data blocks: logical 8, 9 data, 10 the region header, 11
// the block number table.
const std::vector<Part> kFileTrans = {{0, 2, 1, 0}, {2, 2, 1, 1}, {8, 256, 0, 2}};

ImageBuilder FileTransImage() {
    ImageBuilder img(12, enginetest::kPageBytes, enginetest::kPagesPerBlock);
    img.Le32(11, 0, 0, 0).Le32(11, 0, 4, 1).GoodMarks();
    return img;
}

struct Lifecycle {
    u32 id;
    std::vector<Part> parts;
    std::vector<std::string> dtor;
};

TEST(MtkLifecycle, DestructorFreesEveryBufferAndNamesTheScheme) {
    const Lifecycle rows[] = {
        {0x63, kFileTrans, {"BBMgr_MTK: dtor", "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
    };
    for (const auto& r : rows) {
        SchemeDriver drv(mtktest::Chip(12));
        mtktest::Partitions(drv, r.parts);
        ImageBuilder img(12);
        img.Le32(11, 0, 0, 0).Le32(11, 0, 4, 1);
        drv.Image(img.bytes()).Bad(1, {5});
        ASSERT_TRUE(drv.Build(r.id).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        ASSERT_TRUE(drv.Program(0, 12).step.ok());
        EXPECT_GT(drv.host().LiveAllocations(), 0u);
        auto lines = schemekit::DestroySchemeLines(drv);
        EXPECT_EQ(drv.host().LiveAllocations(), 0u);
        lines.resize(std::min(lines.size(), r.dtor.size()));
        EXPECT_EQ(lines, r.dtor) << r.id;
    }
}

TEST(MtkLifecycle, ShortOfMemoryRaisesAndLeavesNothingBehind) {
    const struct {
        u32 id;
        std::vector<Part> parts;
        u32 bytes;
        int nth;
    } rows[] = {
        {0x63, kFileTrans, 4096, 1},
        {0x63, kFileTrans, 4096, 4},
        {0x63, kFileTrans, 2112, 3},
        {0x63, kFileTrans, 4, 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << "scheme " << r.id << ", allocation " << r.nth << " of " << r.bytes);
        EngineJob job(std::make_unique<schemekit::ShortOfMemoryHost>(r.bytes, r.nth));
        job.Option("Bad block handling type", r.id);
        mtktest::Partitions(job, r.parts);
        const plat::CallResult init = job.Call("Initialize");
        EXPECT_TRUE(init.raised);
        EXPECT_NE(init.text.find("Allocation of MTK block maps Failed."), std::string::npos) << init.text;
        schemekit::ExpectNothingLeft(job);
    }
}

TEST(MtkEngine, FileTransJobWritesThePerSocketPages) {
    EngineJob job;
    job.FactoryBad(1, {1});
    job.Option("Bad block handling type", 0x63);
    mtktest::Partitions(job, kFileTrans);
    const ImageBuilder img = FileTransImage();
    job.Image(img.bytes());
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    for (int d = 0; d < 4; ++d) {
        const u32 shift = d == 1 ? 1 : 0;
        const std::vector<u8> boot = job.Chip(d)->PageBytes(0, 0);
        EXPECT_EQ(mtktest::Bytes(boot, 50, 4), (std::vector<u8>{static_cast<u8>(1 + shift), 0, 0, 0})) << d;
        EXPECT_TRUE(mtktest::OrdinarySpareOk(boot));
        const std::vector<u8> dir = job.Chip(d)->PageBytes(2 + shift, 63);
        EXPECT_EQ(mtktest::Le32(dir, 8), 2 + shift);
        EXPECT_EQ(mtktest::Bytes(dir, 12, 4), (std::vector<u8>{'E', 'N', 'F', 'B'}));
        const std::vector<u8> table = job.Chip(d)->PageBytes(2 + shift, 0);
        EXPECT_EQ(mtktest::Le32(table, 0), 3 + shift);
        EXPECT_EQ(mtktest::Le32(table, 4), 4 + shift);
        const std::vector<u8> header = job.Chip(d)->PageBytes(8, 0);
        EXPECT_EQ(mtktest::Le32(header, 64), 12u);
        EXPECT_EQ(mtktest::Le32(header, 320), 12u);
        EXPECT_TRUE(schemekit::HoldsImagePage(job, d, 9, 8, 5));
        EXPECT_TRUE(schemekit::HoldsImagePage(job, d, 10, 9, 63));
        EXPECT_TRUE(schemekit::HoldsImagePage(job, d, 1 + shift, 1, 7));
        EXPECT_TRUE(job.Chip(d)->PageErased(11, 0)) << "the block number table is not programmed";
    }
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
