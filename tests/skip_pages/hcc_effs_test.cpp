// Skip HCC EFFS (0xA6): the skip layout with an information page per socket
// in the last page of logical block 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "SkipPagesSupport.h"
#include "ecc/HccEffsCodes.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using schemetest::Geometry;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;
using skippages::Bytes;

// Runs the 0xA6 scheme through SchemeDriver on four sockets and compares the pages it hands out
// for programming with fixed bytes. The two check routines are tested first on their own, since a
// later test calls them to compute its expected values. Tests that need bad blocks give them to
// the driver before build, power-up and programming, because the information page depends on its
// socket's list. The last two tests stop earlier, at address translation and at Build.
constexpr u32 kHcc = 0xA6;

// The two checks against the worked examples of their definitions.
TEST(HccEffsCodes, WorkedExamples) {
    const char* digits = "123456789";
    EXPECT_EQ(CalculateECC_Page63_CRC32(reinterpret_cast<const u8*>(digits), 9), 0x04FC6C0Au);
    EXPECT_EQ(CalculateECC_Page63_CRC32(nullptr, 0), 1u);

    // The contributions of set bits combine by XOR, and the result is stored low byte first. Bits
    // 0 and 1 give 0x0000FFFF ^ 0x0001FFFE = 0x00010001, hence 01 00 01 00.
    const struct {
        std::vector<u8> data;
        std::vector<u8> code;
    } rows[] = {
        {{0x01, 0x00, 0x00, 0x00}, {0xFF, 0xFF, 0x00, 0x00}},
        {{0x03, 0x00, 0x00, 0x00}, {0x01, 0x00, 0x01, 0x00}},
        // Bit 32 (word 1, bit 0): 0xFFFF * 33.
        {{0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}, {0xDF, 0xFF, 0x20, 0x00}},
        // A trailing partial word is not part of the code.
        {{0x00, 0x00, 0x00, 0x00, 0xFF}, {0x00, 0x00, 0x00, 0x00}},
    };
    for (const auto& r : rows) {
        // The 0xAA fill shows that all four bytes are written, even when the code is zero.
        u8 out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        CalculateECC_SpareArea(out, r.data.data(), static_cast<u32>(r.data.size()));
        EXPECT_EQ(std::vector<u8>(out, out + 4), r.code);
    }
}

// Set bad blocks on the driver before calling this, as it goes straight through power-up. Its
// checks don't abort, so callers test the returned pass themselves.
ProgramPass ProgramTwoBlocks(SchemeDriver& drv) {
    drv.PatternImage();
    EXPECT_TRUE(drv.Build(kHcc).ok());
    EXPECT_TRUE(drv.PowerUp().ok());
    return drv.Program();
}

TEST(HccEffs, InformationPagesCarryEachSocketsList) {
    SchemeDriver drv(skippages::Chip(2));
    drv.Bad(1, {5, 300});
    const ProgramPass pass = ProgramTwoBlocks(drv);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();

    const auto* clean = schemekit::OtherPage(pass, 0, 0, 63);
    const auto* listed = schemekit::OtherPage(pass, 1, 0, 63);
    ASSERT_NE(clean, nullptr);
    ASSERT_NE(listed, nullptr);
    // Four fixed bytes, the CRC in bytes 4 to 7, a 16-bit count of zero, then 0xFF where a list
    // would start.
    EXPECT_EQ(Bytes(clean->bytes, 0, 11),
              (std::vector<u8>{0x42, 0x23, 0x1A, 0xBB, 0x7C, 0x8C, 0x68, 0x81, 0x00, 0x00, 0xFF}));
    // The main area's code sits at spare offset 4, byte 2052, followed by four bytes that don't
    // depend on the list.
    EXPECT_EQ(Bytes(clean->bytes, 2048, 12),
              (std::vector<u8>{0xFF, 0xFF, 0xFF, 0xFF, 0xD9, 0xFF, 0x26, 0x00, 0x53, 0x74, 0x98, 0x78}));
    EXPECT_EQ(skippages::FirstOtherThan(clean->bytes, 0xFF, 10, 2048), 2048u);
    EXPECT_EQ(skippages::FirstOtherThan(clean->bytes, 0xFF, 2060, 2112), 2112u);

    // Count 2, then the blocks as 16-bit values, low byte first: 300 = 0x012C is stored as 2C 01.
    EXPECT_EQ(Bytes(listed->bytes, 0, 15), (std::vector<u8>{0x42, 0x23, 0x1A, 0xBB, 0xE4, 0xF6, 0xDF, 0x55, 0x02, 0x00,
                                                            0x05, 0x00, 0x2C, 0x01, 0xFF}));
    EXPECT_EQ(Bytes(listed->bytes, 2052, 4), (std::vector<u8>{0x66, 0x00, 0x66, 0x00}));
    EXPECT_EQ(clean->phys, 0u);
    EXPECT_EQ(listed->phys, 0u);

    // Only that page is the scheme's; page 62 of block 0 and page 63 of
    // block 1 are the image's.
    for (u32 d = 0; d < 4; ++d) {
        EXPECT_EQ(pass.generated_pages[d], 1u);
        EXPECT_EQ(pass.image_pages[d], 2u * 64 - 1);
    }
    EXPECT_EQ(schemekit::OtherPage(pass, 0, 0, 62), nullptr);
    EXPECT_EQ(schemekit::OtherPage(pass, 0, 1, 63), nullptr);

    // A read of the page gets the image.
    const ProgramPass read = drv.Read();
    EXPECT_EQ(read.image_pages[1], 2u * 64);
    EXPECT_EQ(read.generated_pages[1], 0u);
}

// The list starts at byte 10 with two bytes per block, so twenty entries fill bytes 10 to 49.
TEST(HccEffs, TwentyBadBlocksEndTheListAtByteFortyNine) {
    SchemeDriver drv(skippages::Chip(2));
    drv.BadRun(2, 100, 20);
    const ProgramPass pass = ProgramTwoBlocks(drv);
    EXPECT_EQ(drv.FailedDuts(), 0);
    const auto* rec = schemekit::OtherPage(pass, 2, 0, 63);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->bytes[8], 20);
    EXPECT_EQ(rec->bytes[9], 0);
    for (u32 j = 0; j < 20; ++j) {
        EXPECT_EQ(rec->bytes[10 + 2 * j] | rec->bytes[11 + 2 * j] << 8, int(100 + j)) << j;
    }
    EXPECT_EQ(skippages::FirstOtherThan(rec->bytes, 0xFF, 50, 2048), 2048u);
    // The CRC covers bytes 8 to 2047, leaving out the fixed bytes and itself.
    const u32 crc = CalculateECC_Page63_CRC32(rec->bytes.data() + 8, 2040);
    EXPECT_EQ(skippages::Le32(rec->bytes, 4), crc);
    u8 code[4];
    // This code spans the whole main area, stored CRC included, so it depends on the CRC being in
    // place first.
    CalculateECC_SpareArea(code, rec->bytes.data(), 2048);
    EXPECT_EQ(Bytes(rec->bytes, 2052, 4), std::vector<u8>(code, code + 4));
    // The layout stays the skip layout.
    EXPECT_EQ(drv.Translate(1)[2], 1u);
    drv.Run("range", [](BadBlockMgr& s) { EXPECT_EQ(s.NumBlocksProgGet(), 2u); });
}

TEST(HccEffs, SkipLayoutAndBaseChecks) {
    SchemeDriver drv(skippages::Chip(1024));
    drv.Bad(0, {5, 6}).Bad(1, {0}).BadRun(3, 10, 21);
    ASSERT_TRUE(drv.Build(kHcc).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    // Bits 1 and 3: index 1 has block 0 bad, and index 3 has 21 bad blocks, one more than the
    // twenty accepted above.
    EXPECT_EQ(drv.FailedDuts(), 0xA);
    EXPECT_TRUE(drv.LogHas("Block 0 is bad on Skt3"));
    const auto p5 = drv.Translate(5);
    // Blocks 5 and 6 are bad on index 0, so logical 5 moves two further, to 7.
    EXPECT_EQ(p5[0], 7u);
    EXPECT_EQ(p5[2], 5u);
    EXPECT_EQ(drv.Translate(1003)[0], 1005u);
}

TEST(HccEffs, RefusesPagesWithoutATwoKilobyteMainArea) {
    Geometry wide = skippages::Chip(2);
    wide.width = 16;
    for (const Geometry& g : {Geometry::Small(), wide}) {
        SchemeDriver drv(g);
        const auto step = drv.Build(kHcc);
        EXPECT_EQ(step.call.code, 553u);
        EXPECT_EQ(step.message(), "HCC EFFS information page needs a 2048-byte main area.");
    }
}

}  // namespace
