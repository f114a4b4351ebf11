// MTK NAND FDM 4.5 (0x9D): the file-transfer layout with a fifth option per
// partition, the second spare layout for "Version" 2, and, with bit 0 of
// "Feature set" clear, code spans and the FOTA record pages.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "MtkSupport.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using mtktest::Bytes;
using mtktest::ImageBuilder;
using mtktest::Le32;
using mtktest::Part;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

constexpr u32 kFdm45 = 0x9D;

// Partitions 0..3 of code (1 mapped, 3 reserved; 2 with a span of 40), the
// FS partition at 64 with two data blocks: logical 64, 65 data, 66 the region
// header, 67 the block number table.
const std::vector<Part> kParts = {
    {0, 2, 1, 0}, {2, 2, 1, 1}, {4, 2, 1, 0, 40}, {6, 2, 1, 2}, {64, 256, 0, 0, 2}};

ImageBuilder Image() {
    ImageBuilder img(68);
    img.Le32(67, 0, 0, 0).Le32(67, 0, 4, 1);
    return img;
}

SchemeDriver& Job(SchemeDriver& drv, u32 version, u32 feature, const std::vector<Part>& parts = kParts) {
    mtktest::Partitions(drv, parts, true);
    drv.Option("Version", version).Option("Feature set", feature);
    return drv;
}

TEST(MtkFdm45, SpansFromPartitionTwo) {
    SchemeDriver drv(mtktest::Chip(68));
    Job(drv, 1, 0).Image(Image().bytes()).Bad(0, {1}).Bad(1, {5});
    ASSERT_TRUE(drv.Build(kFdm45).ok());
    EXPECT_TRUE(mtktest::DebugHas("BBMgr_MTK_FDM45: ctor"));
    EXPECT_FALSE(mtktest::DebugHas("m_region_num = 1, m_logical_blk_num = 2, m_Codepart_num = 4"));
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    // Partition 2 right after partition 1's last block, partition 3 forty
    // blocks after partition 2's start whatever is bad inside partition 2;
    // the code area after the run is not mapped.
    const struct {
        u32 logical;
        std::array<u32, 2> phys;
    } rows[] = {{1, {2, 1}}, {3, {4, 3}}, {4, {5, 4}}, {5, {6, 6}}, {6, {45, 44}},
                {7, {46, 45}}, {8, {1023, 1023}}, {64, {65, 65}}, {66, {64, 64}}};
    for (const auto& r : rows) {
        const auto t = drv.Translate(r.logical);
        EXPECT_EQ((std::array<u32, 2>{t[0], t[1]}), r.phys) << r.logical;
    }
}

TEST(MtkFdm45, PartitionRunningPastItsSpanFailsTheSocket) {
    // A span of two blocks for partition 2: on DUT index 0 its bad block 5
    // pushes its second block onto block 6, where partition 3 starts.
    std::vector<Part> parts = kParts;
    parts[2].maxBlocks = 2;
    SchemeDriver drv(mtktest::Chip(68));
    Job(drv, 1, 0, parts).Image(Image().bytes()).Bad(0, {5});
    ASSERT_TRUE(drv.Build(kFdm45).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x1);
    EXPECT_TRUE(drv.LogHas("Blocks overlap at block 6, on DUT4 \n"));
    EXPECT_EQ(drv.Translate(6)[1], 6u);
}

TEST(MtkFdm45, WithoutARunFromPartitionTwoTheCodeAreaIsMappedFromBlockZero) {
    SchemeDriver drv(mtktest::Chip(68));
    Job(drv, 1, 0, {{0, 2, 1, 0}, {2, 2, 1, 1}, {64, 256, 0, 0, 2}, {6, 2, 1, 0, 40}});
    drv.Image(Image().bytes()).Bad(0, {1});
    ASSERT_TRUE(drv.Build(kFdm45).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.Translate(6)[0], 7u);
    EXPECT_EQ(drv.Translate(40)[0], 41u);
}

TEST(MtkFdm45, RecordPagesInPartitionOne) {
    SchemeDriver drv(mtktest::Chip(68));
    const ImageBuilder img = Image();
    Job(drv, 1, 0).Image(img.bytes()).Bad(0, {1});
    ASSERT_TRUE(drv.Build(kFdm45).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(0, 68);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();

    const auto* header = schemekit::OtherPage(pass, 0, 2, 0);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->bytes, mtktest::ListHeader(img.Page(2, 0)));

    const auto* space = schemekit::OtherPage(pass, 0, 2, 1);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(Le32(space->bytes, 4), 2u);
    const std::vector<u32> fields = {5, 6, 44, 45, 46, 46};
    for (u32 i = 0; i < fields.size(); ++i) EXPECT_EQ(Le32(space->bytes, 8 + 4 * i), fields[i]) << i;
    EXPECT_EQ(mtktest::FirstOtherThan(space->bytes, 0x00, 32, 128), 128u);
    EXPECT_EQ(mtktest::FirstOtherThan(space->bytes, 0xFF, 128, 144), 144u);
    EXPECT_EQ(mtktest::FirstOtherThan(space->bytes, 0x00, 144, 268), 268u);
    EXPECT_TRUE(mtktest::SpaceSumOk(space->bytes)) << "the sum covers the image's bytes 0..3";
    EXPECT_EQ(Bytes(space->bytes, 0, 4), Bytes(img.Page(2, 1), 0, 4));
    EXPECT_TRUE(mtktest::OrdinarySpareOk(space->bytes));

    const auto* list = schemekit::OtherPage(pass, 0, 2, 2);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Le32(list->bytes, 8), 5u);
    EXPECT_EQ(Bytes(list->bytes, 12, 4), Bytes(img.Page(2, 2), 12, 4));
    EXPECT_EQ(Le32(list->bytes, 24), 45u);
    EXPECT_EQ(Bytes(list->bytes, 28, 4), (std::vector<u8>{'R', 'E', 'S', 'B'}));
    EXPECT_EQ(Le32(list->bytes, 40), 0u);
    EXPECT_EQ(Le32(list->bytes, 160), 2u);
    // No directory; partition 1's table would start on page 3, past its
    // two blocks.
    EXPECT_EQ(schemekit::OtherPage(pass, 0, 2, 3), nullptr);
}

TEST(MtkFdm45, CodeDirectoryAndSecondSpareLayout) {
    SchemeDriver drv(mtktest::Chip(68));
    Job(drv, 2, 1).Image(Image().bytes()).Bad(0, {1, 70});
    ASSERT_TRUE(drv.Build(kFdm45).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.Translate(7)[0], 8u) << "all code from block 0";
    const ProgramPass pass = drv.Program(0, 68);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();

    const auto* dir = schemekit::OtherPage(pass, 0, 2, 3);
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(Le32(dir->bytes, 8), 3u);
    EXPECT_EQ(Bytes(dir->bytes, 12, 4), (std::vector<u8>{'E', 'N', 'F', 'B'}));
    EXPECT_EQ(Bytes(dir->bytes, 44, 4), (std::vector<u8>{'R', 'E', 'S', 'B'}));
    EXPECT_EQ(Le32(dir->bytes, 160), 3u) << "a four-byte count";

    // Region header: second layout, no block word in the spare.
    const auto* header = schemekit::OtherPage(pass, 0, 66, 0);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(Le32(header->bytes, 64), 13u);
    const std::vector<u8> image = Image().Page(66, 0);
    EXPECT_EQ(Bytes(header->bytes, 2048, 8), Bytes(image, 2048, 8));
    for (u32 i = 0; i < 2; ++i) {
        u8 a[3], b[3], own[2];
        make_ecc_256_ECC2(a, header->bytes.data() + 512 * i);
        make_ecc_256_ECC2(b, header->bytes.data() + 512 * i + 256);
        make_ecc_8_ECC2(own, header->bytes.data() + 2048 + 16 * i);
        EXPECT_EQ(Bytes(header->bytes, 2048 + 16 * i + 8, 3), std::vector<u8>(a, a + 3)) << i;
        EXPECT_EQ(Bytes(header->bytes, 2048 + 16 * i + 11, 3), std::vector<u8>(b, b + 3)) << i;
        EXPECT_EQ(Bytes(header->bytes, 2048 + 16 * i + 14, 2), std::vector<u8>(own, own + 2)) << i;
    }
    EXPECT_EQ(Bytes(header->bytes, 2048 + 32, 32), Bytes(image, 2048 + 32, 32)) << "two sectors on a table page";
}

TEST(MtkFdm45, OptionErrors) {
    SchemeDriver drv(mtktest::Chip(68));
    Job(drv, 1, 0);
    drv.host().RemoveOption("MTK Partition 2 Max blocks");
    auto built = drv.Build(kFdm45);
    EXPECT_EQ(built.message(), "Missing parameter: MTK Partition 2 Max blocks");
    SchemeDriver drv2(mtktest::Chip(68));
    Job(drv2, 1, 0);
    drv2.host().RemoveOption("Feature set");
    built = drv2.Build(kFdm45);
    EXPECT_EQ(built.message(), "Missing parameter: Feature set");
}

}  // namespace
