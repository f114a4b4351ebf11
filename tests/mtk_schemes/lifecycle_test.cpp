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

// The name of 0xB9 starts with the whole name of 0xB2, so a match on the beginning of the name
// would not tell these two apart.
TEST(MtkRegistry, EachSchemeIsRegisteredUnderItsNumberWithItsName) {
    const struct {
        u32 id;
        const char* name;
        const char* source;
    } rows[] = {
        {0x63, "MTK File Trans format", "BBMgr_MTK"},
        {0xB2, "MTK LDV/RA4/NM7 Style", "BBMgr_MTK_LDV"},
        {0x9D, "MTK NAND FDM 4.5", "BBMgr_MTK_FDM45"},
        {0xB9, "MTK LDV/RA4/NM7 Style V306", "BBMgr_MTK_LDV_V306"},
    };
    for (const auto& r : rows) schemekit::ExpectRegistered(r.id, r.name, schemekit::SourceFile(r.source));
}

// Two code partitions (the second mapped) in blocks 0..3, the FS area from
// block 8 with two data blocks: logical 8, 9 data, 10 the region header, 11
// the block number table.
const std::vector<Part> kFileTrans = {{0, 2, 1, 0}, {2, 2, 1, 1}, {8, 256, 0, 2}};


// Format 3 with FDM 4: partitions from block 2, one FS region from logical
// and physical 16 with two data blocks, the map table in page 1 of block 15.
mtktest::LdvOptions LdvFormat3(u32 pageBytes, u32 pages) {
    mtktest::LdvOptions o;
    o.feature = 3;
    // A byte offset into the image, spare areas included, so it has to follow the job's geometry.
    // With 4 pages of 2112 bytes it is (15 * 4 + 1) * 2112 = 128832, the place where LdvImage
    // writes the table.
    o.mapOffset = 15 * pages * pageBytes + pageBytes;
    o.fsStart = 16;
    o.fsPhys = 16;
    o.fsPhysNum = 256;
    // Six partitions on logical blocks 2 to 11. The third and fourth carry attributes, the others
    // keep the default 0.
    o.parts = {{2, 2}, {4, 2}, {6, 2, 0x09}, {8, 2, 0x02}, {10, 1}, {11, 1}};
    return o;
}

ImageBuilder LdvImage(u32 pageBytes, u32 pages) {
    // Blocks 0 to 18, so the two data blocks, logical 16 and 17, lie inside the image.
    ImageBuilder img(19, pageBytes, pages);
    // The table holds the count 2 and then the block numbers 0 and 1. Its position must agree with
    // mapOffset in LdvFormat3.
    img.Le32(15, 1, 0, 2).Le32(15, 1, 4, 0).Le32(15, 1, 8, 1).GoodMarks();
    return img;
}

enum class Layout { FileTrans, Fdm45, LdvFormat3 };

// The scheme's options and an image for it on a job of the given page
// geometry.
template <class Job>
void Prepare(Job& job, Layout layout, u32 pageBytes, u32 pages) {
    if (layout != Layout::LdvFormat3) {
        if (layout == Layout::FileTrans) {
            mtktest::Partitions(job, kFileTrans);
        } else {
            // The same blocks as kFileTrans, but the two data blocks of the FS partition are given
            // as "Max blocks" and its flag stays 0.
            mtktest::Partitions(job, {{0, 2, 1, 0}, {2, 2, 1, 1}, {8, 256, 0, 0, 2}}, true);
            job.Option("Version", 2).Option("Feature set", 0);
        }
        ImageBuilder img(12, pageBytes, pages);
        // The block number table sits right behind the FS data and the region header: 8 + 2 + 1 =
        // block 11. Its two entries number the data blocks 0 and 1.
        img.Le32(11, 0, 0, 0).Le32(11, 0, 4, 1).GoodMarks();
        job.Image(img.bytes());
    } else {
        mtktest::Ldv(job, LdvFormat3(pageBytes, pages));
        job.Image(LdvImage(pageBytes, pages).bytes());
    }
}

struct Lifecycle {
    u32 id;
    Layout layout;
    // Expected in the order of destruction, from the most derived class down to the base.
    std::vector<std::string> dtor;
};

TEST(MtkLifecycle, DestructorFreesEveryBufferAndNamesTheScheme) {
    const Lifecycle rows[] = {
        {0x63, Layout::FileTrans, {"BBMgr_MTK: dtor", "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
        {0x9D, Layout::Fdm45,
         {"BBMgr_MTK_FDM45: dtor", "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
        {0xB2, Layout::LdvFormat3,
         {"BBMgr_MTK_LDV: dtor", "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
        {0xB9, Layout::LdvFormat3,
         {"BBMgr_MTK_LDV_V306: dtor", "BBMgr_Qualcomm: dtor", "BBMgr_Skip: dtor", "BadBlockMgr: dtor"}},
    };
    for (const auto& r : rows) {
        SchemeDriver drv(mtktest::Chip(19));
        Prepare(drv, r.layout, mtktest::kPage, mtktest::kPages);
        drv.Bad(1, {5});
        ASSERT_TRUE(drv.Build(r.id).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        ASSERT_TRUE(drv.Program(0, 12).step.ok());
        // Buffers must be live here, or the zero after the destructor would prove nothing.
        EXPECT_GT(drv.host().LiveAllocations(), 0u);
        auto lines = schemekit::DestroySchemeLines(drv);
        EXPECT_EQ(drv.host().LiveAllocations(), 0u);
        // Lines after the expected ones are ignored. A shorter list keeps its length and so still
        // fails the comparison.
        lines.resize(std::min(lines.size(), r.dtor.size()));
        EXPECT_EQ(lines, r.dtor) << r.id;
    }
}

TEST(MtkLifecycle, ShortOfMemoryRaisesAndLeavesNothingBehind) {
    const struct {
        u32 id;
        Layout layout;
        u32 bytes;
        int nth;
    } rows[] = {
        {0x63, Layout::FileTrans, 4096, 1},   {0x63, Layout::FileTrans, 4096, 4},
        {0x63, Layout::FileTrans, 2112, 3},   {0x63, Layout::FileTrans, 4, 2},
        {0x9D, Layout::Fdm45, 2112, 2},      {0xB2, Layout::LdvFormat3, 4096, 2},  {0xB2, Layout::LdvFormat3, 2112, 5},
        {0xB2, Layout::LdvFormat3, 4, 3},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << "scheme " << r.id << ", allocation " << r.nth << " of " << r.bytes);
        EngineJob job(std::make_unique<schemekit::ShortOfMemoryHost>(r.bytes, r.nth));
        // The engine job takes the scheme number from this option, where the driver tests pass it
        // to Build.
        job.Option("Bad block handling type", r.id);
        Prepare(job, r.layout, enginetest::kPageBytes, enginetest::kPagesPerBlock);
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
    Prepare(job, Layout::FileTrans, enginetest::kPageBytes, enginetest::kPagesPerBlock);
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    for (int d = 0; d < 4; ++d) {
        // Bad block 1 on DUT index 1 moves every code block from logical 1 on up by one; logical 0
        // stays in place.
        const u32 shift = d == 1 ? 1 : 0;
        const std::vector<u8> boot = job.Chip(d)->PageBytes(0, 0);
        // Partition 0 has two blocks, so one entry follows the first block: logical 1, on block 2
        // for DUT index 1 and on block 1 elsewhere. The next entry is 0.
        EXPECT_EQ(mtktest::Bytes(boot, 50, 4), (std::vector<u8>{static_cast<u8>(1 + shift), 0, 0, 0})) << d;
        EXPECT_TRUE(mtktest::OrdinarySpareOk(boot));
        const std::vector<u8> dir = job.Chip(d)->PageBytes(2 + shift, 63);
        EXPECT_EQ(mtktest::Le32(dir, 8), 2 + shift);
        EXPECT_EQ(mtktest::Bytes(dir, 12, 4), (std::vector<u8>{'E', 'N', 'F', 'B'}));
        // The table starts with the block after the partition's first one and has as many entries
        // as the partition has blocks. Logical 2 on block 2 gives 3 and 4, the last already past
        // the partition.
        const std::vector<u8> table = job.Chip(d)->PageBytes(2 + shift, 0);
        EXPECT_EQ(mtktest::Le32(table, 0), 3 + shift);
        EXPECT_EQ(mtktest::Le32(table, 4), 4 + shift);
        const std::vector<u8> header = job.Chip(d)->PageBytes(8, 0);
        // Bad blocks of the region plus 12. Bad block 1 lies below the region, which starts at 8,
        // so DUT index 1 reads 12 too.
        EXPECT_EQ(mtktest::Le32(header, 64), 12u);
        EXPECT_EQ(mtktest::Le32(header, 320), 12u);
        // The region header, logical 10, takes block 8, which pushes the data blocks 8 and 9 to
        // chip blocks 9 and 10.
        EXPECT_TRUE(schemekit::HoldsImagePage(job, d, 9, 8, 5));
        EXPECT_TRUE(schemekit::HoldsImagePage(job, d, 10, 9, 63));
        EXPECT_TRUE(schemekit::HoldsImagePage(job, d, 1 + shift, 1, 7));
        EXPECT_TRUE(job.Chip(d)->PageErased(11, 0)) << "the block number table is not programmed";
    }
    schemekit::ExpectNothingLeft(job);
}

TEST(MtkEngine, LdvJobWritesTheRecordAndRegionPages) {
    EngineJob job;
    job.FactoryBad(1, {3});
    job.Option("Bad block handling type", 0xB2);
    Prepare(job, Layout::LdvFormat3, enginetest::kPageBytes, enginetest::kPagesPerBlock);
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    for (int d = 0; d < 4; ++d) {
        const u32 shift = d == 1 ? 1 : 0;
        // Logical 4 lands on block 2 everywhere; logical 6 after the bad
        // block 3 on DUT index 1.
        const std::vector<u8> list = job.Chip(d)->PageBytes(2, 63);
        // On DUT index 1 logical 5 skips bad block 3 and takes 4, so logical 6 lands on 5; on the
        // other sockets it is on 4.
        EXPECT_EQ(mtktest::Le32(list, 8 + 16), 4 + shift) << d;
        EXPECT_EQ(mtktest::Le32(list, 8), 4 + shift);
        // One less than the six partitions of LdvFormat3.
        EXPECT_EQ(mtktest::Le32(list, 160), 5u);
        EXPECT_TRUE(mtktest::OrdinarySpareOk(list));
        const std::vector<u8> header = job.Chip(d)->PageBytes(16, 0);
        // No bad block lies in the region from 16, so the value is 0 + 12 on every socket.
        EXPECT_EQ(mtktest::Le32(header, 64), 12u);
        EXPECT_TRUE(schemekit::HoldsImagePage(job, d, 17, 16, 5));
        EXPECT_TRUE(schemekit::HoldsImagePage(job, d, 18, 17, 63));
        // Partitions start at logical 2 but fill the chip from block 0, so chip block 0 holds
        // image block 2. It lies before bad block 3 and needs no shift.
        EXPECT_TRUE(schemekit::HoldsImagePage(job, d, 0, 2, 9));
    }
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
