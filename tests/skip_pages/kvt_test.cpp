// Skip with KVT (0x54): the last four image blocks on the last four good
// blocks of each chip, their page 0 patched per socket, and the mark table.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "SkipPagesSupport.h"
#include "ecc/KvtSectorEcc.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using schemetest::Geometry;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;
using skippages::Le32;
using skippages::PutLe32;

constexpr u32 kKvt = 0x54;
constexpr u32 kImageBlocks = 8;  // N = 8: structure blocks 4..7
constexpr u32 kPage = 2112;
constexpr u32 kPagesPerBlock = 64;

// Raw offset of block field j.
std::size_t Field(u32 j) { return j <= 8 ? 104 + 48 * j : 120 + 48 * j; }

// The sector code as its definition reads, bit by bit.
void ReferenceEcc(const u8* sector, u8 out[3]) {
    u32 p0[12] = {}, p1[12] = {};
    for (u32 n = 0; n < 4096; ++n) {
        const u32 w = sector[2 * (n / 16)] | sector[2 * (n / 16) + 1] << 8;
        if (!((w >> (n % 16)) & 1)) continue;
        for (u32 k = 0; k < 12; ++k) ((n >> k) & 1 ? p1 : p0)[k] ^= 1;
    }
    u32 z = 0;
    for (u32 k = 0; k < 12; ++k) z |= p0[k] << (2 * k) | p1[k] << (2 * k + 1);
    const u32 e = ~z & 0xFFFFFF;
    out[0] = static_cast<u8>(e >> 8);
    out[1] = static_cast<u8>(e >> 16);
    out[2] = static_cast<u8>(e);
}

// The image of eight blocks; block 4 page 0 holds block 5 at raw 52, a rising
// run F0..F2 = 2, 3, 9 ended by F3 = 0, and F15 = 1023; block 5 page 0 an
// erased field at raw 52, F0 = F1 = 4 (a run of one) and F15 = 1000; block 6
// page 0 a run F0..F14 = 10, 20, .., 150 rising to its end.
std::vector<u8> KvtImage() {
    std::vector<u8> image(std::size_t(kImageBlocks) * kPagesPerBlock * kPage);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = SchemeDriver::PatternByte(static_cast<u32>(i / kPage), static_cast<u32>(i % kPage));
    const std::size_t b4 = std::size_t(4) * kPagesPerBlock * kPage, b5 = std::size_t(5) * kPagesPerBlock * kPage;
    PutLe32(image, b4 + 52, 5);
    PutLe32(image, b4 + 68, 0xDEADBEEF);
    const u32 f4[4] = {2, 3, 9, 0};
    for (u32 j = 0; j < 4; ++j) PutLe32(image, b4 + Field(j), f4[j]);
    PutLe32(image, b4 + Field(15), 1023);
    PutLe32(image, b5 + 52, 0xFFFFFFFF);
    const u32 f5[3] = {4, 4, 9};
    for (u32 j = 0; j < 3; ++j) PutLe32(image, b5 + Field(j), f5[j]);
    PutLe32(image, b5 + Field(15), 1000);
    const std::size_t b6 = std::size_t(6) * kPagesPerBlock * kPage;
    for (u32 j = 0; j < 15; ++j) PutLe32(image, b6 + Field(j), 10 * (j + 1));
    return image;
}

const std::array<std::vector<u32>, 4> kBad = {{{3}, {}, {1022, 1023}, {3, 1020}}};

SchemeDriver& WithBadBlocks(SchemeDriver& drv) {
    for (int d = 0; d < 4; ++d) drv.Bad(d, kBad[d]);
    return drv;
}

std::vector<u8> Sector(u8 fill) { return std::vector<u8>(512, fill); }

// The code of the sector against the worked examples of its definition.
TEST(KvtSectorEcc, WorkedExamples) {
    const struct {
        const char* what;
        std::vector<u8> sector;
        u8 code[3];
    } rows[] = {
        {"erased", Sector(0xFF), {0xFF, 0xFF, 0xFF}},
        {"zeros", Sector(0x00), {0xFF, 0xFF, 0xFF}},
        {"bit 0", [] { auto s = Sector(0); s[0] = 0x01; return s; }(), {0xAA, 0xAA, 0xAA}},
        {"bit 4095", [] { auto s = Sector(0); s[511] = 0x80; return s; }(), {0x55, 0x55, 0x55}},
        // Bit n = 8 * 3 + 1 = 25: P1 of k = 0, 3, 4, P0 of the others; the
        // stored order is E bits 8..15, 16..23, 0..7.
        {"bit 25", [] { auto s = Sector(0); s[3] = 0x02; return s; }(), {0xA9, 0xAA, 0x69}},
    };
    for (const auto& r : rows) {
        u8 out[3] = {0, 0, 0};
        KvtSectorEccBytes(r.sector.data(), out);
        EXPECT_EQ(std::vector<u8>(out, out + 3), std::vector<u8>(r.code, r.code + 3)) << r.what;
    }
    // The routine's own packing: E bits 0..7 above E bits 8..23.
    u16 words[256] = {};
    words[0] = 0x0001;
    EXPECT_EQ(make_ecc_256word(words), 0xAAAAAAu);
    words[0] = 0x0100;  // bit 8 of word 0 is data bit 8
    EXPECT_EQ(make_ecc_256word(words), 0x6AAAAAu);
}

TEST(Kvt, StructureBlocksGoToTheLastGoodBlocksOfEachChip) {
    SchemeDriver drv(skippages::Chip(kImageBlocks));
    WithBadBlocks(drv);
    ASSERT_TRUE(drv.Build(kKvt).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    const std::array<std::array<u32, kImageBlocks>, 4> expected = {{
        {0, 1, 2, 4, 1020, 1021, 1022, 1023},
        {0, 1, 2, 3, 1020, 1021, 1022, 1023},
        {0, 1, 2, 3, 1018, 1019, 1020, 1021},
        {0, 1, 2, 4, 1019, 1021, 1022, 1023},
    }};
    for (u32 b = 0; b < kImageBlocks; ++b) {
        const auto phys = drv.Translate(b);
        for (u32 d = 0; d < 4; ++d) EXPECT_EQ(phys[d], expected[d][b]) << "DUT index " << d << " block " << b;
    }
    std::array<u32, 4> phys{};
    const auto beyond = drv.TranslateStep(kImageBlocks, phys);
    EXPECT_EQ(beyond.call.code, 40u);
    drv.Run("counts", [](BadBlockMgr& s) {
        EXPECT_EQ(s.NumBlocksProgGet(), kImageBlocks);
        EXPECT_EQ(s.NumBlocksReadGet(), kImageBlocks - 4);
    });
}

// Short images: every block is a structure block, and the read range never
// wraps below zero.
TEST(Kvt, ImagesOfAtMostFourBlocksAreStructureBlocksOnly) {
    for (u32 blocks : {1u, 3u, 4u}) {
        SchemeDriver drv(skippages::Chip(blocks));
        drv.Bad(0, {1023});
        ASSERT_TRUE(drv.Build(kKvt).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        drv.Run("counts", [](BadBlockMgr& s) { EXPECT_EQ(s.NumBlocksReadGet(), 0u); });
        EXPECT_EQ(drv.Translate(blocks - 1)[0], 1022u) << blocks;
        EXPECT_EQ(drv.Translate(0)[1], 1024u - blocks) << blocks;
    }
}

// The structure image on four sockets with the bad blocks above, powered up.
class KvtJob : public ::testing::Test {
protected:
    void SetUp() override {
        WithBadBlocks(drv).Image(image);
        ASSERT_TRUE(drv.Build(kKvt).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
    }
    SchemeDriver drv{skippages::Chip(kImageBlocks)};
    const std::vector<u8> image = KvtImage();
};

TEST_F(KvtJob, PatchesPageZeroOfEachStructureBlockPerSocket) {
    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    for (u32 d = 0; d < 4; ++d) {
        EXPECT_EQ(pass.generated_pages[d], 4u);
        EXPECT_EQ(pass.image_pages[d], kImageBlocks * kPagesPerBlock - 4);
    }

    // [block 4, block 5] per DUT: raw 52, F0..F2, F15.
    const struct {
        u32 dut;
        u32 blk;
        u32 at52;
        u32 f[3];
        u32 f15;
    } rows[] = {
        {0, 4, 6, {2, 4, 10}, 1023},          {1, 4, 5, {2, 3, 9}, 1023},
        {2, 4, 5, {2, 3, 9}, 1021},           {3, 4, 6, {2, 4, 10}, 1023},
        {0, 5, 0xFFFFFFFF, {5, 4, 9}, 1000},  {2, 5, 0xFFFFFFFF, {4, 4, 9}, 998},
        {3, 5, 0xFFFFFFFF, {5, 4, 9}, 999},
    };
    for (const auto& r : rows) {
        const auto* rec = schemekit::OtherPage(pass, r.dut, r.blk, 0);
        ASSERT_NE(rec, nullptr) << r.dut << "/" << r.blk;
        std::vector<u8> want(image.begin() + std::ptrdiff_t(r.blk) * kPagesPerBlock * kPage,
                             image.begin() + (std::ptrdiff_t(r.blk) * kPagesPerBlock + 1) * kPage);
        PutLe32(want, 52, r.at52);
        PutLe32(want, 68, static_cast<u32>(kBad[r.dut].size()));
        for (u32 j = 0; j < 3; ++j) PutLe32(want, Field(j), r.f[j]);
        PutLe32(want, Field(15), r.f15);
        for (u32 s = 0; s < 4; ++s) ReferenceEcc(&want[528 * s], &want[528 * s + 518]);
        EXPECT_EQ(rec->bytes, want) << "DUT index " << r.dut << " block " << r.blk;
        EXPECT_EQ(rec->phys, drv.Translate(r.blk)[r.dut]);
    }

    // Without bad blocks only the count and the sector codes change.
    const auto* clean = schemekit::OtherPage(pass, 1, 4, 0);
    ASSERT_NE(clean, nullptr);
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < kPage; ++i)
        if (clean->bytes[i] != image[std::size_t(4) * kPagesPerBlock * kPage + i]) changed.push_back(i);
    for (std::size_t i : changed) {
        const bool count = i >= 68 && i < 72;
        const bool ecc = i % 528 >= 518 && i % 528 <= 520;
        EXPECT_TRUE(count || ecc) << "byte " << i;
    }
    EXPECT_EQ(Le32(clean->bytes, 68), 0u);

    // Page 1 of a structure block and the other blocks are the image, for all.
    EXPECT_EQ(schemekit::OtherPage(pass, 0, 4, 1), nullptr);
    EXPECT_EQ(schemekit::OtherPage(pass, 0, 3, 0), nullptr);
}

// A run that rises up to F14: F0..F13 are translated, F14 never is.
TEST_F(KvtJob, ARunRisingToTheEndKeepsF14) {
    const ProgramPass pass = drv.Program(6, 1);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    const auto* rec = schemekit::OtherPage(pass, 0, 6, 0);
    ASSERT_NE(rec, nullptr);
    for (u32 j = 0; j < 14; ++j) EXPECT_EQ(Le32(rec->bytes, Field(j)), 10 * (j + 1) + 1) << "F" << j;
    EXPECT_EQ(Le32(rec->bytes, Field(14)), 150u);
}

TEST_F(KvtJob, AReadGetsTheUnpatchedImage) {
    const ProgramPass read = drv.Read();
    ASSERT_TRUE(read.step.ok());
    EXPECT_EQ(read.blocks, 4u);
    EXPECT_EQ(read.image_pages[0], 4u * kPagesPerBlock);
    const auto step = drv.Run("read a structure page", [&](BadBlockMgr& s) {
        ImagePageInfo w = drv.host().MakeWindow(0, kImageBlocks);
        u8* data = nullptr;
        s.PageDataGetRead(4, 0, data, w);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::memcmp(data, &image[std::size_t(4) * kPagesPerBlock * kPage], kPage), 0);
    });
    EXPECT_TRUE(step.ok()) << step.message();
}

TEST(Kvt, MarkTableNamesSpareBytesZeroAndFiftyThree) {
    SchemeDriver drv(skippages::Chip(kImageBlocks));
    ASSERT_TRUE(drv.Build(kKvt).ok());
    ASSERT_TRUE(drv.scheme()->HasSpecialBBmark());
    const u16* table = drv.scheme()->GetSpecialBBmark();
    ASSERT_NE(table, nullptr);
    for (u32 i = 0; i < 56; ++i) {
        const u16 want = i == 0 || i == 53 ? 3 : i == 54 ? 15 : 0;
        EXPECT_EQ(table[i], want) << i;
    }
}

TEST(Kvt, RefusesPagesItCannotPatch) {
    Geometry wide = skippages::Chip(kImageBlocks);
    wide.width = 16;
    const struct {
        const char* what;
        Geometry g;
        const char* message;
    } rows[] = {
        {"16-bit bus", wide, "KVT structure needs an 8-bit bus."},
        {"small pages", Geometry::Small(), "KVT structure needs a page of four 528-byte sectors."},
    };
    for (const auto& r : rows) {
        SchemeDriver drv(r.g);
        const auto step = drv.Build(kKvt);
        EXPECT_EQ(step.call.code, 553u) << r.what;
        EXPECT_EQ(step.message(), r.message) << r.what;
    }
}

}  // namespace
