// Skip QuenbyOne (0x27): the skip layout with a per-socket table page in
// place of page 15 of logical block 0, and its early-bad-block failures.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "GeneratedPages.h"
#include "support/SchemeDriver.h"

namespace {

using schemetest::Geometry;
using schemetest::kNoBlock;
using schemetest::PageRecord;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

constexpr u32 kQuenby = 0x27;

Geometry Pages(u32 mainBytes, u32 spareBytes, u32 imageBlocks = 2) {
    Geometry g;
    g.image_blocks = imageBlocks;
    g.pages_per_blk = 16;
    g.main_words = mainBytes;
    g.spare_words = spareBytes;
    return g;
}

// The table's CRC written another way round: CRC-32/BZIP2, bit by bit, of
// all bytes but the last four, XORed with those four read big-endian.
u32 ReferenceCrc(const std::vector<u8>& bytes, std::size_t len) {
    u32 crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i + 4 < len; ++i) {
        crc ^= u32(bytes[i]) << 24;
        for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    crc = ~crc;
    const std::size_t t = len - 4;
    return crc ^ (u32(bytes[t]) << 24 | u32(bytes[t + 1]) << 16 | u32(bytes[t + 2]) << 8 | bytes[t + 3]);
}

TEST(QuenbyOneCrc, ReferenceMatchesTheKnownValues) {
    const std::string digits = "123456789", letters = "abcdefgh";
    EXPECT_EQ(ReferenceCrc(std::vector<u8>(digits.begin(), digits.end()), 9), 0x74527081u);
    EXPECT_EQ(ReferenceCrc(std::vector<u8>(letters.begin(), letters.end()), 8), 0x582A5423u);
}

const PageRecord* TablePageOf(const ProgramPass& pass, u32 dut) {
    const auto pages = skiptables::Generated(pass, dut);
    return pages.size() == 1 ? pages[0] : nullptr;
}

struct PageCase {
    const char* title;
    std::vector<u32> bad;
    std::vector<u8> main;  // the main area up to the tail magic
    u32 crc;
};

const PageCase kPages[] = {
    {"Clean", {}, {0xCE, 0xFA, 0xAD, 0xBA, 0, 0, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA}, 0xC56225A0u},
    {"TwoBad",
     {5, 300},
     {0xCE, 0xFA, 0xAD, 0xBA, 2, 0, 0, 0, 5, 0, 0, 0, 0x2C, 1, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA},
     0xEEA53465u},
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.title; }

class QuenbyOnePage : public ::testing::TestWithParam<PageCase> {};

// Page 15 of logical block 0 is the socket's table page with the CRC at
// spare bytes 1..4; the block's other pages and block 1 carry the image.
TEST_P(QuenbyOnePage, ReplacesPage15OfBlock0) {
    const PageCase& c = GetParam();
    const Geometry g = Pages(2048, 64);
    SchemeDriver drv(g);
    drv.Sockets(0x3).Bad(0, c.bad).Bad(1, {9}).PatternImage();
    ASSERT_TRUE(drv.Build(kQuenby).ok());
    EXPECT_EQ(drv.MarkOffset(), 0u);
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);

    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.blocks, 2u);
    for (u32 d = 0; d < 2; ++d) {
        EXPECT_EQ(pass.generated_pages[d], 1u);
        EXPECT_EQ(pass.image_pages[d], 31u);
    }
    const PageRecord* page = TablePageOf(pass, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->logical, 0u);
    EXPECT_EQ(page->page, 15u);
    std::vector<u8> want(g.PageBytes(), 0xFF);
    std::copy(c.main.begin(), c.main.end(), want.begin());
    for (int i = 0; i < 4; ++i) want[2048 + 1 + i] = static_cast<u8>(c.crc >> (8 * i));
    EXPECT_EQ(page->bytes, want);
    EXPECT_EQ(ReferenceCrc(page->bytes, 2048), c.crc);

    // The other socket's list {9} gives another page and CRC.
    const PageRecord* other = TablePageOf(pass, 1);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->bytes[4], 1);
    EXPECT_EQ(other->bytes[8], 9);
    const u32 crc = ReferenceCrc(other->bytes, 2048);
    EXPECT_NE(crc, c.crc);
    EXPECT_EQ(other->bytes[2049], static_cast<u8>(crc));
    EXPECT_EQ(other->bytes[2052], static_cast<u8>(crc >> 24));

    // A read gives back the image's page 15, not the table.
    const ProgramPass read = drv.Read(0, 1);
    EXPECT_EQ(read.image_pages[0], 16u);
    EXPECT_EQ(read.generated_pages[0], 0u);
}

INSTANTIATE_TEST_SUITE_P(Lists, QuenbyOnePage, ::testing::ValuesIn(kPages),
                         [](const auto& info) { return std::string(info.param.title); });

// A 512-byte main area: mark offset 5 from construction on, the CRC at
// spare bytes 0..3.
TEST(QuenbyOneSmallPage, CrcAtTheStartOfTheSpareArea) {
    const Geometry g = Pages(512, 16);
    SchemeDriver drv(g);
    drv.Sockets(0x1).Bad(0, {3}).PatternImage();
    ASSERT_TRUE(drv.Build(kQuenby).ok());
    EXPECT_EQ(drv.MarkOffset(), 5u);
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program();
    const PageRecord* page = TablePageOf(pass, 0);
    ASSERT_NE(page, nullptr);
    const u32 crc = ReferenceCrc(page->bytes, 512);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(page->bytes[512 + i], static_cast<u8>(crc >> (8 * i)));
    for (u32 i = 516; i < g.PageBytes(); ++i) EXPECT_EQ(page->bytes[i], 0xFF) << i;
    EXPECT_EQ(page->bytes[8], 3);
}

// The skip layout, and the early-bad-block rule: two bad blocks among 0..3
// are allowed, each one more logs and fails the socket once more.
TEST(QuenbyOneLayout, SkipsBadBlocksAndFailsTooManyEarlyOnes) {
    struct Case {
        std::vector<u32> bad;
        std::size_t failures;
        u32 phys_of_5;
    } cases[] = {
        {{5, 300}, 0, 6},
        {{1, 2}, 0, 7},
        {{1, 2, 3}, 1, 8},
        {{1, 2, 3, 4}, 1, 9},
        {{1, 2, 3, 5}, 1, 9},
    };
    for (const auto& c : cases) {
        SchemeDriver drv(Pages(2048, 64, 8));
        drv.Sockets(0x3).Bad(1, c.bad).PatternImage();
        ASSERT_TRUE(drv.Build(kQuenby).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        std::size_t lines = 0;
        for (const auto& l : drv.EventLog()) lines += l == "Too many early bad blocks on Skt3";
        EXPECT_EQ(lines, c.failures) << c.bad.size();
        EXPECT_EQ(drv.FailReports().size(), c.failures);
        if (c.failures) {
            EXPECT_EQ(drv.FailedDuts(), 0x2);
            EXPECT_EQ(drv.FirstFailure(1)->op, AlgorithmTypes::DEV_OP_READ);
            EXPECT_EQ(drv.FirstFailure(1)->address, 0u);
            EXPECT_EQ(drv.FirstFailure(1)->value, 1u);
        } else {
            EXPECT_EQ(drv.Translate(5)[1], c.phys_of_5);
            EXPECT_EQ(drv.Translate(5)[0], 5u);
        }
    }
}

TEST(QuenbyOneLayout, FailuresOfTheBaseAndRange) {
    SchemeDriver drv(Pages(2048, 64, 1024));
    drv.Sockets(0x3).Bad(0, {0}).PatternImage();
    ASSERT_TRUE(drv.Build(kQuenby).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x1);
    EXPECT_TRUE(drv.LogHas("Block 0 is bad on Skt4"));
    EXPECT_EQ(drv.scheme()->NumBlocksProgGet(), 1004u);
    EXPECT_EQ(drv.scheme()->NumBlocksReadGet(), 1004u);
    // As in the plain skip scheme, every socket's list counts, also a failed
    // one's: block 1023 lies beyond the chip on DUT 0.
    std::array<u32, 4> phys{};
    EXPECT_TRUE(drv.TranslateStep(1022, phys).ok());
    EXPECT_EQ(phys[0], 1023u);
    const auto step = drv.TranslateStep(1023, phys);
    EXPECT_EQ(step.call.code, 40u);
}

}  // namespace
