// MTK File Trans format (0x63): code partitions skip-mapped from block 0, an
// FS area of 256-block regions placed by the image's block numbers, and the
// per-socket boot header, code directory, code block tables and region
// header pages.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "MtkSupport.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using mtktest::ImageBuilder;
using mtktest::kNotUsed;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

constexpr u32 kMtk = 0x63;

using mtktest::Part;
using mtktest::Partitions;

// Three code partitions (1 mapped), an FS partition of two regions at block
// 16 with four data blocks numbered 0, 1, 250 and 300: logical 16..19 data,
// 20..21 region headers, 22 the block number table.
const std::vector<Part> kLayout = {{0, 3, 1, 0}, {3, 3, 1, 1}, {6, 2, 1, 0}, {16, 512, 0, 4}};

ImageBuilder LayoutImage(const std::vector<u32>& numbers = {0, 1, 250, 300}, u32 tableBlock = 22) {
    ImageBuilder img(tableBlock + 1);
    for (u32 j = 0; j < numbers.size(); ++j) img.Le32(tableBlock, 0, 4 * j, numbers[j]);
    return img;
}

TEST(MtkFileTrans, BlocksLandPerSocket) {
    SchemeDriver drv(mtktest::Chip(23));
    Partitions(drv, kLayout);
    drv.Image(LayoutImage().bytes()).Bad(0, {2, 17, 20}).Bad(2, {272});
    ASSERT_TRUE(drv.Build(kMtk).ok());
    EXPECT_TRUE(mtktest::DebugHas("m_region_num = 2, m_logical_blk_num = 4, m_Codepart_num = 3"));
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    EXPECT_TRUE(mtktest::DebugHas("m_BadBlksInRegion[0][0] = 2"));
    EXPECT_TRUE(mtktest::DebugHas("Make Pattern blk 21 ==> 273"));

    const struct {
        u32 logical;
        std::array<u32, 4> phys;
    } rows[] = {
        {1, {1, 1, 1, 1}},         {2, {3, 2, 2, 2}},         {7, {8, 7, 7, 7}},
        {16, {18, 17, 17, 17}},    {17, {19, 18, 18, 18}},    {18, {273, 273, 274, 273}},
        {19, {274, 274, 275, 274}}, {20, {16, 16, 16, 16}},    {21, {272, 272, 273, 272}},
        // the gap is part of the code area; the table block and what
        // follows are not mapped
        {10, {11, 10, 10, 10}}, {22, {1023, 1023, 1023, 1023}}, {600, {1023, 1023, 1023, 1023}},
    };
    for (const auto& r : rows) EXPECT_EQ(drv.Translate(r.logical), r.phys) << r.logical;
    EXPECT_TRUE(mtktest::DebugHas("unused 22 blk in 0 has called"));
    drv.Run("ranges", [](BadBlockMgr& s) {
        EXPECT_EQ(s.NumBlocksProgGet(), 1004u);
        EXPECT_EQ(s.NumBlocksReadGet(), 1004u);
    });
}

TEST(MtkFileTrans, SelectsFirstCodeBlocksAndHeadersAndDropsTheRest) {
    SchemeDriver drv(mtktest::Chip(23));
    Partitions(drv, kLayout);
    drv.Image(LayoutImage().bytes());
    drv.host().SetSectorSelected(1, 3, false);
    drv.host().SetSectorSelected(1, 21, false);
    drv.host().SetSectorSelected(1, 4, false);
    ASSERT_TRUE(drv.Build(kMtk).ok());
    const auto& h = drv.host();
    EXPECT_TRUE(h.SectorSelected(1, 3));
    EXPECT_TRUE(h.SectorSelected(1, 21));
    EXPECT_FALSE(h.SectorSelected(1, 4)) << "other code blocks keep the host's choice";
    for (u32 b = 8; b < 16; ++b) EXPECT_FALSE(h.SectorSelected(1, b)) << b;
    for (u32 b : {22u, 23u, 500u, 1023u}) EXPECT_FALSE(h.SectorSelected(1, b)) << b;
    for (u32 b : {0u, 7u, 16u, 19u}) EXPECT_TRUE(h.SectorSelected(1, b)) << b;
    EXPECT_EQ(h.SectorSelectUpdates(), 1u);
    EXPECT_TRUE(mtktest::DebugHas("nBlk = 8, m_FS_Start = 16"));
    EXPECT_TRUE(mtktest::DebugHas("nBlk = 22, m_dev_blocks = 1024"));
}

TEST(MtkFileTrans, GeneratedPages) {
    SchemeDriver drv(mtktest::Chip(23));
    Partitions(drv, kLayout);
    const ImageBuilder img = LayoutImage();
    drv.Image(img.bytes()).Bad(0, {2, 17, 20}).Bad(2, {272});
    ASSERT_TRUE(drv.Build(kMtk).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(0, 23);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();

    // Boot header: entries 1 and 2 (partition 0 has three blocks), then 0.
    for (u32 d : {0u, 1u}) {
        const auto* boot = schemekit::OtherPage(pass, d, 0, 0);
        ASSERT_NE(boot, nullptr);
        std::vector<u8> want = img.Page(0, 0);
        for (u32 r = 0; r < 8; ++r) {
            const u32 at = 64 * r + 50;
            const std::vector<u8> e = d == 0 ? std::vector<u8>{1, 0, 3, 0} : std::vector<u8>{1, 0, 2, 0};
            for (u32 i = 0; i < 12; ++i) want[at + i] = i < 4 ? e[i] : 0;
        }
        EXPECT_EQ(mtktest::Bytes(boot->bytes, 0, 2048), mtktest::Bytes(want, 0, 2048)) << d;
        EXPECT_TRUE(mtktest::OrdinarySpareOk(boot->bytes));
    }

    // Code directory in the last page of partition 1's first block.
    const auto* dir = schemekit::OtherPage(pass, 0, 3, 3);
    ASSERT_NE(dir, nullptr);
    const std::vector<u8> image33 = img.Page(3, 3);
    EXPECT_EQ(mtktest::Le32(dir->bytes, 8), 4u);
    EXPECT_EQ(mtktest::Bytes(dir->bytes, 12, 4), (std::vector<u8>{'E', 'N', 'F', 'B'}));
    EXPECT_EQ(mtktest::Bytes(dir->bytes, 16, 8), mtktest::Bytes(image33, 16, 8));
    EXPECT_EQ(mtktest::Le32(dir->bytes, 24), 7u);
    EXPECT_EQ(mtktest::Bytes(dir->bytes, 28, 4), mtktest::Bytes(image33, 28, 4));
    for (u32 k = 3; k <= 10; ++k) EXPECT_EQ(mtktest::Le32(dir->bytes, 8 + 16 * (k - 1)), 0u) << k;
    EXPECT_EQ(mtktest::Le16(dir->bytes, 160), 2u);
    EXPECT_EQ(dir->bytes[162], image33[162]);
    EXPECT_TRUE(mtktest::OrdinarySpareOk(dir->bytes));

    // Code block table of the mapped partition: three entries on page 0,
    // the image's page 1.
    const auto* table = schemekit::OtherPage(pass, 0, 3, 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(mtktest::Le32(table->bytes, 0), 5u);
    EXPECT_EQ(mtktest::Le32(table->bytes, 4), 6u);
    EXPECT_EQ(mtktest::Le32(table->bytes, 8), 7u);
    EXPECT_EQ(mtktest::Bytes(table->bytes, 12, 2036), mtktest::Bytes(img.Page(3, 0), 12, 2036));
    EXPECT_TRUE(mtktest::OrdinarySpareOk(table->bytes));
    EXPECT_EQ(schemekit::OtherPage(pass, 0, 3, 1), nullptr);
    EXPECT_EQ(schemekit::OtherPage(pass, 0, 6, 0), nullptr) << "an unmapped partition has no table";

    // Region headers: bad blocks + 12 at 64 and 320; a table page's spare.
    const struct {
        u32 dut, logical, v;
    } headers[] = {{0, 20, 14}, {1, 20, 12}, {2, 21, 13}, {3, 21, 12}};
    for (const auto& hd : headers) {
        const auto* p = schemekit::OtherPage(pass, hd.dut, hd.logical, 0);
        ASSERT_NE(p, nullptr) << hd.logical;
        EXPECT_EQ(mtktest::Le32(p->bytes, 64), hd.v);
        EXPECT_EQ(mtktest::Le32(p->bytes, 320), hd.v);
        std::vector<u8> want = img.Page(hd.logical, 0);
        for (u32 at : {64u, 320u})
            for (u32 i = 0; i < 4; ++i) want[at + i] = static_cast<u8>(hd.v >> (8 * i));
        EXPECT_EQ(mtktest::Bytes(p->bytes, 0, 2048), mtktest::Bytes(want, 0, 2048));
        // Two sectors' codes at spare 8 and 24, the value at spare 4; the
        // rest of the spare is the image's.
        for (u32 i = 0; i < 2; ++i) {
            u8 ecc[4];
            GetECCVal(p->bytes.data() + 512 * i, ecc);
            EXPECT_EQ(mtktest::Bytes(p->bytes, 2048 + 8 + 16 * i, 4), std::vector<u8>(ecc, ecc + 4));
        }
        EXPECT_EQ(mtktest::Le32(p->bytes, 2048 + 4), hd.v);
        EXPECT_EQ(mtktest::Bytes(p->bytes, 2048 + 40, 24), mtktest::Bytes(want, 2048 + 40, 24));
        EXPECT_EQ(schemekit::OtherPage(pass, hd.dut, hd.logical, 1), nullptr);
    }
    EXPECT_TRUE(mtktest::DebugHas("m_BadBlksInRegion[0][0] = 2 (14)"));
    // Data blocks are the image's own pages.
    EXPECT_EQ(schemekit::OtherPage(pass, 0, 16, 0), nullptr);
}

TEST(MtkFileTrans, RegionCapacityFollowsTheSocketsBadBlocks) {
    // Region 0 of DUT index 0 has 12 bad blocks: it takes 232 data blocks,
    // so number 232 goes to region 1 there, and its header reports 24.
    SchemeDriver drv(mtktest::Chip(23));
    Partitions(drv, kLayout);
    drv.Image(LayoutImage({0, 231, 232, 300}).bytes()).BadRun(0, 100, 12);
    ASSERT_TRUE(drv.Build(kMtk).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.Translate(18), (std::array<u32, 4>{273, 19, 19, 19}));
    EXPECT_EQ(drv.Translate(19), (std::array<u32, 4>{274, 273, 273, 273}));
    const ProgramPass pass = drv.Program(20, 2);
    const auto* p = schemekit::OtherPage(pass, 0, 20, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mtktest::Le32(p->bytes, 64), 24u);
}

TEST(MtkFileTrans, RegionIsTheCountOfCapacitiesTheNumberReaches) {
    // Region 1 of DUT index 0 has 250 bad blocks (273..522): its cumulative
    // capacities are 244 and 238, so number 240 has reached one of them and
    // goes to region 1 behind its header 272; the other sockets keep it in
    // region 0.
    SchemeDriver drv(mtktest::Chip(23, 260));
    Partitions(drv, kLayout);
    drv.Image(LayoutImage({0, 1, 240, 241}).bytes()).BadRun(0, 273, 250);
    ASSERT_TRUE(drv.Build(kMtk).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    EXPECT_EQ(drv.Translate(18), (std::array<u32, 4>{523, 19, 19, 19}));
    EXPECT_EQ(drv.Translate(19), (std::array<u32, 4>{524, 20, 20, 20}));
    EXPECT_EQ(drv.Translate(21), (std::array<u32, 4>{272, 272, 272, 272}));
}

TEST(MtkFileTrans, RegionWithoutDataStillHasItsHeader) {
    SchemeDriver drv(mtktest::Chip(23));
    Partitions(drv, kLayout);
    drv.Image(LayoutImage({244, 245, 246, 247}).bytes()).Bad(1, {16});
    ASSERT_TRUE(drv.Build(kMtk).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.Translate(16), (std::array<u32, 4>{273, 273, 273, 273}));
    EXPECT_EQ(drv.Translate(20), (std::array<u32, 4>{16, 17, 16, 16}));
    EXPECT_EQ(drv.Translate(21), (std::array<u32, 4>{272, 272, 272, 272}));
}

TEST(MtkFileTrans, FsAreaLimitPerSocket) {
    // One region, 240 data blocks: four bad blocks allowed in 16..271; the
    // block at 272 lies outside the area.
    std::vector<u32> numbers(240);
    for (u32 j = 0; j < 240; ++j) numbers[j] = j;
    SchemeDriver drv(mtktest::Chip(258, 40));
    Partitions(drv, {{0, 16, 1, 0}, {16, 256, 0, 240}});
    drv.Image(LayoutImage(numbers, 257).bytes());
    drv.BadRun(0, 20, 5).BadRun(1, 20, 4).Bad(1, {272}).BadRun(2, 268, 4).Bad(2, {272});
    ASSERT_TRUE(drv.Build(kMtk).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x1);
    EXPECT_TRUE(drv.LogHas("Found too many bad blocks in FS area: 5, on DUT4, max allowed is 4 \n"));
    ASSERT_NE(drv.FirstFailure(0), nullptr);
    EXPECT_EQ(drv.FirstFailure(0)->op, AlgorithmTypes::DEV_OP_READ);
}

TEST(MtkFileTrans, MoreDataBlocksThanTheRegionsTakeFailEverySocket) {
    // 245 data blocks in one region leave no room at all: every socket is
    // refused, not waved through by a wrapped limit.
    std::vector<u32> numbers(245);
    for (u32 j = 0; j < 245; ++j) numbers[j] = j;
    SchemeDriver drv(mtktest::Chip(263));
    Partitions(drv, {{0, 16, 1, 0}, {16, 256, 0, 245}});
    drv.Sockets(0x5).Image(LayoutImage(numbers, 262).bytes());
    ASSERT_TRUE(drv.Build(kMtk).ok());
    drv.PowerUp();
    EXPECT_EQ(drv.FailedDuts(), 0x5);
    EXPECT_TRUE(drv.LogHas("Found too many bad blocks in FS area: 0, on DUT2, max allowed is -1 \n"));
}

TEST(MtkFileTrans, WithoutAnFsArea) {
    const struct {
        const char* what;
        std::vector<Part> parts;
        u32 codeParts;
    } rows[] = {
        {"FS partition not used", {{0, 4, 1, 0}, {4, 4, 1, 1}, {kNotUsed, 512, 0, 4}}, 2},
        {"no FS partition", {{0, 4, 1, 0}, {4, 4, 1, 1}, {8, 4, 1, 0}}, 3},
    };
    for (const auto& r : rows) {
        SchemeDriver drv(mtktest::Chip(12));
        Partitions(drv, r.parts);
        drv.PatternImage().Bad(1, {5});
        ASSERT_TRUE(drv.Build(kMtk).ok()) << r.what;
        EXPECT_EQ(drv.host().SectorSelectUpdates(), 0u) << r.what;
        for (u32 b : {9u, 13u, 1003u}) EXPECT_TRUE(drv.host().SectorSelected(1, b)) << r.what << b;
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.Translate(1002), (std::array<u32, 4>{1002, 1003, 1002, 1002})) << r.what;
        const ProgramPass pass = drv.Program(0, 12);
        ASSERT_TRUE(pass.step.ok()) << pass.step.message();
        const auto* dir = schemekit::OtherPage(pass, 1, 4, 3);
        ASSERT_NE(dir, nullptr) << r.what;
        EXPECT_EQ(mtktest::Le32(dir->bytes, 8), 4u) << r.what;
        EXPECT_EQ(mtktest::Le32(dir->bytes, 24), r.codeParts > 2 ? 9u : 0u) << r.what;
        EXPECT_EQ(mtktest::Le16(dir->bytes, 160), r.codeParts - 1) << r.what;
    }
}

TEST(MtkFileTrans, FsPartitionFirst) {
    // No code partitions: nothing is deselected below the FS area and blocks
    // below it are skip-mapped from block 0.
    SchemeDriver drv(mtktest::Chip(12));
    Partitions(drv, {{8, 256, 0, 2}});
    drv.Image(LayoutImage({0, 1}, 11).bytes()).Bad(0, {3});
    drv.host().SetSectorSelected(1, 7, false);
    ASSERT_TRUE(drv.Build(kMtk).ok());
    for (u32 b = 0; b < 7; ++b) EXPECT_TRUE(drv.host().SectorSelected(1, b)) << b;
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    EXPECT_EQ(drv.Translate(3), (std::array<u32, 4>{4, 3, 3, 3}));
    EXPECT_EQ(drv.Translate(7), (std::array<u32, 4>{8, 7, 7, 7}));
    EXPECT_EQ(drv.Translate(10), (std::array<u32, 4>{8, 8, 8, 8}));
}

TEST(MtkFileTrans, CodeBlockThatWouldShareTheFsAreasFirstBlockFailsTheSocket) {
    // Logical block 7 is programmed: on DUT index 0 it lands on block 8, the
    // first block of region 0, and that socket is refused.
    SchemeDriver drv(mtktest::Chip(12));
    Partitions(drv, {{0, 8, 1, 0}, {8, 256, 0, 2}});
    drv.Image(LayoutImage({0, 1}, 11).bytes()).Bad(0, {3}).Bad(1, {9});
    ASSERT_TRUE(drv.Build(kMtk).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x1);
    EXPECT_TRUE(drv.LogHas("FS Image start after 8, on DUT4, currently 8 \n"));
}

TEST(MtkFileTrans, OptionErrors) {
    {
        SchemeDriver drv(mtktest::Chip(23));
        Partitions(drv, kLayout);
        drv.host().RemoveOption("MTK Partition 3 CodeFlag");
        const auto built = drv.Build(kMtk);
        EXPECT_EQ(built.call.code, 553u);
        EXPECT_EQ(built.message(), "Missing parameter: MTK Partition 3 CodeFlag");
    }
    const struct {
        const char* what;
        std::vector<Part> parts;
        bool ok;
    } rows[] = {
        {"start at the chip's end", {{0, 4, 1, 0}, {1024, 0, 1, 0}, {16, 256, 0, 2}}, true},
        {"start beyond the chip", {{0, 4, 1, 0}, {1025, 0, 1, 0}, {16, 256, 0, 2}}, false},
        {"FS regions beyond the chip", {{0, 4, 1, 0}, {800, 512, 0, 2}}, false},
        {"FS headers beyond the blocks walked", {{0, 4, 1, 0}, {900, 256, 0, 104}}, false},
        // A code partition's blocks lie in front of the FS area and below
        // the blocks the engine walks; elsewhere they (and a code table or
        // directory page on its first block) would never be programmed.
        {"code partition behind the FS area", {{0, 4, 1, 0}, {600, 4, 1, 1}, {16, 256, 0, 2}}, false},
        {"code partition beyond the blocks walked", {{0, 4, 1, 0}, {1010, 4, 1, 1}}, false},
    };
    for (const auto& r : rows) {
        SchemeDriver drv(mtktest::Chip(23));
        Partitions(drv, r.parts);
        drv.Image(LayoutImage({0, 1}, 22).bytes());
        const auto built = drv.Build(kMtk);
        if (r.ok) {
            EXPECT_TRUE(built.ok()) << r.what << built.message();
            continue;
        }
        EXPECT_EQ(built.call.code, 553u) << r.what;
        EXPECT_EQ(built.message(), "Partition Address exceeds device size.") << r.what;
    }
}

TEST(MtkFileTrans, BlockNumberTableFaults) {
    // Numbers that fall back: refused for every socket.
    {
        SchemeDriver drv(mtktest::Chip(23));
        Partitions(drv, kLayout);
        drv.Image(LayoutImage({0, 250, 1, 300}).bytes());
        ASSERT_TRUE(drv.Build(kMtk).ok());
        const auto up = drv.PowerUp();
        EXPECT_EQ(up.call.code, 553u);
        EXPECT_EQ(up.message(), "Image Error: FS block numbers are not ascending.");
    }
    // A number beyond what the socket's regions take: that socket fails.
    {
        SchemeDriver drv(mtktest::Chip(23));
        Partitions(drv, kLayout);
        drv.Image(LayoutImage({0, 1, 250, 486}).bytes()).Bad(3, {30, 300});
        ASSERT_TRUE(drv.Build(kMtk).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), 0x8);
        EXPECT_TRUE(drv.LogHas("FS block 3 does not fit in the FS area, on DUT1 \n"));
    }
    // The table lies beyond the image (a host that hands the file only).
    {
        SchemeDriver drv(mtktest::Chip(23));
        Partitions(drv, kLayout);
        ImageBuilder img(22);
        drv.host().SetImageAsGiven(img.bytes());
        ASSERT_TRUE(drv.Build(kMtk).ok());
        const auto up = drv.PowerUp();
        EXPECT_EQ(up.call.code, 553u);
        EXPECT_EQ(up.message(), "Image Error: data beyond the end of the image.");
    }
}

}  // namespace
