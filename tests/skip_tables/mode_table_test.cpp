// Brellin Mode4 (0x35) and Mode5 (0x48): a table block on each chip's first
// good block, the image on the good blocks behind it.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "kernel/DebugChannel.h"
#include "GeneratedPages.h"
#include "support/SchemeDriver.h"

namespace {

using schemetest::Geometry;
using schemetest::kNoBlock;
using schemetest::PageRecord;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;
using skiptables::Generated;

constexpr u32 kMode4 = 0x35;
constexpr u32 kMode5 = 0x48;

// Real pages (2,048 + 64 bytes) but few of them per block, so that a pass
// over a hundred blocks stays small.
Geometry TablePages(u32 imageBlocks, u32 pages = 4) {
    Geometry g;
    g.image_blocks = imageBlocks;
    g.pages_per_blk = pages;
    return g;
}

struct TableCase {
    const char* title;
    u32 scheme;
    std::vector<u32> bad;
    std::vector<u8> head;  // bytes from 0 up to and including the list
};

std::vector<u8> Header(const char* text) { return std::vector<u8>(text, text + 13); }

std::vector<u8> Concat(std::vector<u8> a, const std::vector<u8>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<u8> kMid = {0x00, 0xFF, 0xFF};

const TableCase kTables[] = {
    {"Mode4Clean", kMode4, {}, Concat(Concat(Header("NAND128MMODE4"), kMid), {0x01, 0x00, 0x00})},
    {"Mode5Clean", kMode5, {}, Concat(Concat(Header("NAND002GMODE5"), kMid), {0x01, 0x00, 0x00, 0x00})},
    {"Mode4TwoBad", kMode4, {5, 300},
     Concat(Concat(Header("NAND128MMODE4"), kMid), {0x03, 0x00, 0x00, 0x05, 0x00, 0x2C, 0x01})},
    {"Mode5TwoBad", kMode5, {5, 300},
     Concat(Concat(Header("NAND002GMODE5"), kMid), {0x03, 0x00, 0x00, 0x00, 0x05, 0x00, 0x2C, 0x01})},
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.title; }

class ModeTablePage : public ::testing::TestWithParam<TableCase> {};

// The table page: header, count and list, 0xFF to the end of the spare area,
// on every page of the chip's first good block; a second socket with another
// list gets its own page in the same pass.
TEST_P(ModeTablePage, HoldsTheSocketsListOnEveryPageOfTheTableBlock) {
    const TableCase& c = GetParam();
    const Geometry g = TablePages(6, 64);
    SchemeDriver drv(g);
    drv.Sockets(0x3).Bad(0, c.bad).Bad(1, {7}).PatternImage();
    ASSERT_TRUE(drv.Build(c.scheme).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);

    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    const auto pages = Generated(pass, 0);
    ASSERT_EQ(pages.size(), 64u);
    std::vector<u8> want(g.PageBytes(), 0xFF);
    std::copy(c.head.begin(), c.head.end(), want.begin());
    for (const PageRecord* p : pages) {
        EXPECT_EQ(p->phys, 0u);
        EXPECT_EQ(p->bytes, want) << "page " << p->page;
    }
    const auto other = Generated(pass, 1);
    ASSERT_EQ(other.size(), 64u);
    EXPECT_NE(other[0]->bytes, pages[0]->bytes);
    const u32 listAt = c.scheme == kMode4 ? 19 : 20;
    EXPECT_EQ(other[0]->bytes[16], 0x02);
    EXPECT_EQ(other[0]->bytes[listAt], 0x07);
    EXPECT_EQ(other[0]->bytes[listAt + 1], 0x00);
    EXPECT_EQ(other[0]->bytes[listAt + 2], 0xFF);
}

INSTANTIATE_TEST_SUITE_P(Both, ModeTablePage, ::testing::ValuesIn(kTables),
                         [](const auto& info) { return std::string(info.param.title); });

struct RangeCase {
    const char* title;
    u32 scheme;
    u32 image_blocks;
    u32 offset;            // "device blocks offset" (kNoBlock: absent)
    u32 prog, read;        // NumBlocksProgGet, NumBlocksReadGet
    u32 table;             // the table block, kNoBlock for none
    // DUT 0 has bad blocks 1 and 5: image block -> physical block.
    std::vector<std::pair<u32, u32>> land;
};

const RangeCase kRanges[] = {
    // The image is the limit: Mode4 puts the table behind it, Mode5 on the
    // image's own last block.
    {"Mode4Image", kMode4, 100, kNoBlock, 101, 100, 100, {{0, 2}, {2, 4}, {3, 6}, {99, 102}}},
    {"Mode5Image", kMode5, 100, kNoBlock, 100, 100, 99, {{0, 2}, {2, 4}, {3, 6}, {98, 101}}},
    // The device is the limit (1,024 - 20 blocks): both put it behind.
    {"Mode4Device", kMode4, 1024, 0, 1005, 1004, 1004, {{0, 2}, {1003, 1006}}},
    {"Mode5Device", kMode5, 1024, 0, 1005, 1004, 1004, {{0, 2}, {1003, 1006}}},
    // An offset of 2: no table, image block 0 on the fourth good block.
    {"Mode4Offset", kMode4, 100, 2, 100, 100, kNoBlock, {{0, 4}, {1, 6}, {99, 104}}},
    {"Mode5Offset", kMode5, 100, 2, 100, 100, kNoBlock, {{0, 4}, {1, 6}, {99, 104}}},
    {"Mode5OffsetDevice", kMode5, 1024, 2, 1002, 1002, kNoBlock, {{0, 4}, {1001, 1006}}},
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.title; }

class ModeRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ModeRanges, PlaceTheTableAndTheImage) {
    const RangeCase& c = GetParam();
    SchemeDriver drv(TablePages(c.image_blocks, 2));
    drv.Sockets(0x3).Bad(0, {1, 5}).PatternImage();
    if (c.offset != kNoBlock) drv.Option("device blocks offset", c.offset);
    ASSERT_TRUE(drv.Build(c.scheme).ok());
    ASSERT_TRUE(drv.PowerUp().ok());

    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.blocks, c.prog);
    EXPECT_EQ(drv.scheme()->NumBlocksReadGet(), c.read);
    for (const auto& l : c.land) EXPECT_EQ(pass.phys[0][l.first], l.second) << "image block " << l.first;
    // On the socket without bad blocks everything sits one block up.
    EXPECT_EQ(pass.phys[1][0], c.offset == 2 ? 3u : 1u);

    const auto pages = Generated(pass, 0);
    if (c.table == kNoBlock) {
        EXPECT_TRUE(pages.empty());
        EXPECT_EQ(pass.generated_pages[1], 0u);
    } else {
        EXPECT_EQ(pass.phys[0][c.table], 0u);
        EXPECT_EQ(pass.phys[1][c.table], 0u);
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_EQ(pages[0]->logical, c.table);
        // Every other page is the image's own.
        EXPECT_EQ(pass.image_pages[0], (c.prog - 1) * 2);
    }
    // Read and stand-alone verify end at NumBlocksReadGet.
    const ProgramPass read = drv.Read();
    ASSERT_TRUE(read.step.ok()) << read.step.message();
    EXPECT_EQ(read.blocks, c.read);
}

INSTANTIATE_TEST_SUITE_P(Both, ModeRanges, ::testing::ValuesIn(kRanges),
                         [](const auto& info) { return std::string(info.param.title); });

// Mode5 selects its table block for program and erase in Initialize (even
// when the user left it out); Mode4 changes no selection.
TEST(ModeSelection, Mode5SelectsTheTableBlock) {
    for (const u32 scheme : {kMode4, kMode5}) {
        SchemeDriver drv(TablePages(100, 2));
        drv.host().SetSectorSelected(1, 99, false);
        drv.host().SetSectorSelected(0, 99, false);
        drv.PatternImage();
        ASSERT_TRUE(drv.Build(scheme).ok());
        const bool selected = scheme == kMode5;
        EXPECT_EQ(drv.host().SectorSelected(1, 99), selected) << scheme;
        EXPECT_EQ(drv.host().SectorSelected(0, 99), selected) << scheme;
        EXPECT_EQ(drv.host().SectorSelectUpdates(), selected ? 1u : 0u) << scheme;
    }
}

// The base's socket failures come before any page is built; a list that
// does not fit behind the header of a tiny page fails its socket too.
TEST(ModeFailures, SocketsTheTableCannotServe) {
    struct Case {
        u32 scheme;
        Geometry geo;
        std::vector<u32> bad;
        const char* line;
    } cases[] = {
        {kMode4, TablePages(8, 2), {0}, "Block 0 is bad on Skt3"},
        {kMode5, TablePages(8, 2), {0}, "Block 0 is bad on Skt3"},
        {kMode5, TablePages(8, 2), {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22},
         "To many bad blocks on Skt3, need:22 blocks"},
        {kMode4, Geometry::Small(), {9}, "Bad block table does not fit into one page on Skt3"},
    };
    for (const auto& c : cases) {
        SchemeDriver drv(c.geo);
        drv.Sockets(0x3).Bad(1, c.bad).PatternImage();
        ASSERT_TRUE(drv.Build(c.scheme).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), 0x2) << c.line;
        EXPECT_TRUE(drv.LogHas(c.line)) << c.line;
        ASSERT_NE(drv.FirstFailure(1), nullptr);
        EXPECT_EQ(drv.FirstFailure(1)->op, AlgorithmTypes::DEV_OP_READ);
        EXPECT_EQ(drv.FirstFailure(1)->address, 0u);
    }
}

// The image sits one good block higher than the skip scheme's count allows
// for, so when the device is the limit a socket with the allowed 20 bad
// blocks has no good block for the image's last block: it is failed at
// power-up, and neither it nor a socket the base failed for too many bad
// blocks stops the pass of the others.
TEST(ModeFailures, ASocketWithoutRoomForTheLastImageBlockIsFailedAlone) {
    struct Case {
        u32 scheme;
        u32 offset;  // "device blocks offset" (kNoBlock: absent)
        u32 bad;     // bad blocks of DUT index 0, from block 2 on
        const char* line;
    } cases[] = {
        {kMode4, kNoBlock, 19, nullptr},
        {kMode4, kNoBlock, 20, "Not enough good blocks for the image on Skt4"},
        {kMode5, kNoBlock, 20, "Not enough good blocks for the image on Skt4"},
        {kMode5, 3, 20, "Not enough good blocks for the image on Skt4"},
        {kMode4, kNoBlock, 21, "To many bad blocks on Skt4, need:22 blocks"},
        {kMode5, 3, 25, "To many bad blocks on Skt4, need:22 blocks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.scheme) + " with " + std::to_string(c.bad) + " bad blocks");
        SchemeDriver drv(TablePages(1024, 1));
        drv.Sockets(0x3).BadRun(0, 2, c.bad).PatternImage();
        if (c.offset != kNoBlock) drv.Option("device blocks offset", c.offset);
        ASSERT_TRUE(drv.Build(c.scheme).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), c.line ? 0x1 : 0);
        if (c.line) {
            EXPECT_TRUE(drv.LogHas(c.line));
            EXPECT_EQ(drv.FailReports().size(), 1u);
        }
        const ProgramPass pass = drv.Program();
        ASSERT_TRUE(pass.step.ok()) << pass.step.message();
        const u32 blocks = c.offset == kNoBlock ? 1005 : 1004 - c.offset;
        EXPECT_EQ(pass.blocks, blocks);
        EXPECT_EQ(pass.blocks_written[1], blocks);
        // The last image block lands on block 1,004 of the clean socket,
        // on the chip's last block of one with 19 bad blocks.
        const u32 last = c.offset == kNoBlock ? 1003 : 1000;
        EXPECT_EQ(pass.phys[1][last], 1004u);
        if (!c.line) {
            EXPECT_EQ(pass.phys[0][last], 1023u);
        }
    }
}

// Pages outside the program range and blocks pushed beyond the chip by the
// offset raise 40.
TEST(ModeFailures, RangeErrors) {
    SchemeDriver drv(TablePages(8, 2));
    drv.Option("device blocks offset", 1010).PatternImage();
    ASSERT_TRUE(drv.Build(kMode4).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.scheme()->NumBlocksProgGet(), 0u);
    std::array<u32, 4> phys{};
    EXPECT_TRUE(drv.TranslateStep(12, phys).ok());
    EXPECT_EQ(phys[0], 1023u);
    const auto beyond = drv.TranslateStep(13, phys);
    EXPECT_FALSE(beyond.ok());
    EXPECT_EQ(beyond.call.code, 40u);

    SchemeDriver plain(TablePages(8, 2));
    plain.PatternImage();
    ASSERT_TRUE(plain.Build(kMode5).ok());
    ASSERT_TRUE(plain.PowerUp().ok());
    for (const auto& at : {std::pair<u32, u32>{9, 0}, {0, 2}}) {
        const auto step = plain.Run("PageDataGet", [&](BadBlockMgr& s) {
            BadBlockMgr::DATA_MODE_E mode;
            u8* data[4];
            ImagePageInfo window = plain.host().MakeWindow(0, 8);
            s.PageDataGet(at.first, at.second, mode, data, window);
        });
        EXPECT_EQ(step.call.code, 40u) << at.first << "/" << at.second;
    }
}

}  // namespace
