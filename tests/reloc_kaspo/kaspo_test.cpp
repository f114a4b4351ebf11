// Kaspo Nuvrel map sectors (0xD6): the image 1:1, bad user blocks replaced
// from the top of the reserved area, and two copies of the map sector in
// page 0 of the two lowest good reserved blocks.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "support/EngineFixture.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using schemetest::Geometry;
using schemetest::PageRecord;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

constexpr u32 kKaspo = 0xD6;

// 1,024 blocks of two 512 + 16-byte pages, bad-block limit 20: the reserved
// area is 1002..1023.
Geometry Kaspo() {
    Geometry g;
    g.pages_per_blk = 2;
    g.main_words = 512;
    g.spare_words = 16;
    return g;
}

// Assembles the word low byte first, so bytes 0E C7 B3 5D read as 0x5DB3C70E. There is no bounds
// check: callers need at + 3 to lie inside the page.
u32 Le32(const std::vector<u8>& b, std::size_t at) {
    return u32(b[at]) | u32(b[at + 1]) << 8 | u32(b[at + 2]) << 16 | u32(b[at + 3]) << 24;
}

// Entries follow a 12-byte head, four bytes each, one per block of the reserved area counted from
// its start. With the area at 1002, entry 21 stands for block 1023 and lies at bytes 96..99.
std::array<u8, 4> Entry(const std::vector<u8>& s, u32 i) {
    return {s[12 + 4 * i], s[13 + 4 * i], s[14 + 4 * i], s[15 + 4 * i]};
}

// The three low bytes hold a block number or a state and the high byte stays 0, so as
// little-endian words these read 0x00FFFFFF, 0x00FFFFFC and 0x00FFFFF9. kBad marks a reserved
// block that is itself bad, not a bad user block.
constexpr std::array<u8, 4> kFree = {0xFF, 0xFF, 0xFF, 0x00};
constexpr std::array<u8, 4> kMap = {0xFC, 0xFF, 0xFF, 0x00};
constexpr std::array<u8, 4> kBad = {0xF9, 0xFF, 0xFF, 0x00};
// An entry in use names the user block it stands in for, low byte first: 300 becomes 2C 01 00 00.
std::array<u8, 4> Replaces(u32 b) { return {u8(b), u8(b >> 8), u8(b >> 16), 0x00}; }

struct SectorCase {
    const char* title;
    std::vector<u32> bad;
    // map2 is where logical 1002 lands and carries copy number 1; map1 is where logical 1003 lands
    // and carries copy number 0.
    u32 map2, map1;                                      // physical map blocks
    // Only the entries listed here are compared, so a case names just those its bad blocks affect.
    std::vector<std::pair<u32, std::array<u8, 4>>> entries;  // entry index, bytes
    std::vector<std::array<u32, 2>> moved;               // logical -> physical
};

// Bad user blocks take replacements in ascending order from the top down, skipping bad reserved
// blocks. In RunAtTheTop blocks 1021..1023 are bad, so block 300 goes to 1020, which is entry 1020
// - 1002 = 18. In ReservedStartBad block 1002 is bad, so both map blocks move up by one and
// entries 1 and 2 carry the map mark.
const SectorCase kSectors[] = {
    {"Clean", {}, 1002, 1003, {{0, kMap}, {1, kMap}, {2, kFree}, {21, kFree}}, {{7, 7}}},
    {"TwoLow", {7, 9}, 1002, 1003, {{21, Replaces(7)}, {20, Replaces(9)}, {19, kFree}}, {{7, 1023}, {9, 1022}}},
    {"TopBad", {7, 1023}, 1002, 1003, {{21, kBad}, {20, Replaces(7)}}, {{7, 1022}}},
    {"ReservedStartBad", {1002}, 1003, 1004, {{0, kBad}, {1, kMap}, {2, kMap}, {3, kFree}}, {}},
    {"RunAtTheTop", {300, 1021, 1022, 1023}, 1002, 1003, {{18, Replaces(300)}, {19, kBad}}, {{300, 1020}}},
};

// GoogleTest finds this overload by argument lookup and prints the title in place of the
// parameter's raw bytes.
void PrintTo(const SectorCase& c, std::ostream* os) { *os << c.title; }

class KaspoSector : public ::testing::TestWithParam<SectorCase> {};

TEST_P(KaspoSector, BothCopiesPerSocket) {
    const SectorCase& c = GetParam();
    const Geometry g = Kaspo();
    SchemeDriver drv(g);
    // Only socket 1 gets the case's bad blocks. Socket 0 stays clean, so a layout leaking from one
    // socket to the other shows up in the checks below.
    drv.Sockets(0x3).Bad(1, c.bad).PatternImage();
    ASSERT_TRUE(drv.Build(kKaspo).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    // The reserved area counts as programmable too, because the map blocks inside it are reached
    // as logical 1002 and 1003.
    EXPECT_EQ(drv.scheme()->NumBlocksProgGet(), 1024u);

    // The pass starts at logical 1002 and covers two blocks, just the map blocks. With two pages
    // per block that gives two generated and two image pages per socket.
    const ProgramPass pass = drv.Program(1002, 2);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.phys[1][1002], c.map2);
    EXPECT_EQ(pass.phys[1][1003], c.map1);
    EXPECT_EQ(pass.phys[0][1002], 1002u);
    EXPECT_EQ(pass.phys[0][1003], 1003u);
    EXPECT_EQ(pass.generated_pages[1], 2u);
    EXPECT_EQ(pass.image_pages[1], 2u);  // the map blocks' second pages

    const PageRecord* two = schemekit::OtherPage(pass, 1, 1002, 0);
    const PageRecord* one = schemekit::OtherPage(pass, 1, 1003, 0);
    ASSERT_NE(two, nullptr);
    ASSERT_NE(one, nullptr);
    const std::vector<u8>& s = two->bytes;
    ASSERT_EQ(s.size(), g.PageBytes());
    EXPECT_EQ(std::vector<u8>(s.begin(), s.begin() + 12),
              (std::vector<u8>{0x0E, 0xC7, 0xB3, 0x5D, 0x01, 0, 0, 0, 0, 0, 0, 0}));
    for (const auto& e : c.entries) EXPECT_EQ(Entry(s, e.first), e.second) << e.first;
    // The 22 entries end at byte 100. From there the sector is filled with FF up to 492, then come
    // 16 zero bytes, then the sum in the last four bytes of the 512; the spare bytes stay FF.
    for (u32 j = 12 + 4 * 22; j < 492; ++j) EXPECT_EQ(s[j], 0xFF) << j;
    for (u32 j = 492; j < 508; ++j) EXPECT_EQ(s[j], 0x00) << j;
    for (u32 j = 512; j < s.size(); ++j) EXPECT_EQ(s[j], 0xFF) << j;
    // The sum covers the 127 little-endian words before byte 508 and wraps modulo 2^32. It leaves
    // out its own word.
    u32 sum = 0;
    for (u32 at = 0; at < 508; at += 4) sum += Le32(s, at);
    EXPECT_EQ(Le32(s, 508), sum);

    // Map block 1: the same sector with copy number 0 and the sum one less.
    std::vector<u8> want = s;
    want[4] = 0x00;
    // The sum is rewritten as a whole word because taking one off can borrow into the higher
    // bytes.
    for (int i = 0; i < 4; ++i) want[508 + i] = static_cast<u8>((sum - 1) >> (8 * i));
    EXPECT_EQ(one->bytes, want);

    for (const auto& m : c.moved) {
        EXPECT_EQ(drv.Translate(m[0])[1], m[1]) << m[0];
        EXPECT_EQ(drv.Translate(m[0])[0], m[0]) << m[0];
    }
}

// The titles become part of the test names, so they must be unique and hold only characters
// GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Lists, KaspoSector, ::testing::ValuesIn(kSectors),
                         [](const auto& info) { return std::string(info.param.title); });

// A sector without bad blocks, its sum written out: the head word, copy
// number 1, FC entries at 0 and 1 and the 20 free entries' high zero bytes
// leave 0x5DB3C70E + 1 + 2 * 0x00FFFFFC + 20 * 0x00FFFFFF + 98 * 0xFFFFFFFF.
TEST(KaspoSectorSum, KnownValueWithoutBadBlocks) {
    SchemeDriver drv(Kaspo());
    drv.Sockets(0x1).PatternImage();
    ASSERT_TRUE(drv.Build(kKaspo).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(1002, 2);
    const PageRecord* two = schemekit::OtherPage(pass, 0, 1002, 0);
    const PageRecord* one = schemekit::OtherPage(pass, 0, 1003, 0);
    ASSERT_NE(two, nullptr);
    ASSERT_NE(one, nullptr);
    // The 98 words of FF are bytes 100..491, 392 / 4. The head's third word and the four words
    // before the sum are zero and add nothing. Modulo 2^32 the result is 0x73B3C691.
    const u32 want = 0x5DB3C70Eu + 1u + 2u * 0x00FFFFFCu + 20u * 0x00FFFFFFu + 98u * 0xFFFFFFFFu;
    EXPECT_EQ(Le32(two->bytes, 508), want);
    EXPECT_EQ(Le32(one->bytes, 508), want - 1);
}

TEST(KaspoSetUp, LinesSelectionAndLog) {
    SchemeDriver drv(Kaspo());
    drv.PatternImage();
    for (u32 b : {1002u, 1003u}) drv.host().SetSectorSelected(1, b, false);
    ASSERT_TRUE(drv.Build(kKaspo).ok());
    EXPECT_TRUE(drv.LogHas("The two sectors(#1003, #1002) of sector table are reserved as 'BBM map blocks' and "
                           "there should be empty in your data file\n"));
    EXPECT_TRUE(drv.host().SectorSelectGet(1, 1002));
    EXPECT_TRUE(drv.host().SectorSelectGet(1, 1003));
    // The rest of the reserved area holds the replacements.
    EXPECT_TRUE(drv.LogHas("The blocks #1004 to #1023 are the reserved area and are not programmed from your data "
                           "file\n"));
    EXPECT_TRUE(drv.host().SectorSelectGet(1, 1001));
    for (u32 b = 1004; b < 1024; ++b) EXPECT_FALSE(drv.host().SectorSelectGet(1, b)) << b;
    ASSERT_TRUE(drv.Bad(2, {1003}).PowerUp().ok());
    const auto lines = schemekit::DestroySchemeLines(drv);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "BBMgr_Kaspo_Nuvrel: dtor");
    EXPECT_EQ(lines[1], "BadBlockMgr: dtor");
}

TEST(KaspoSetUp, DebugLines) {
    enginetest::EngineJob job;
    job.Device([](DEVPARMS&, StdNandParamsPins& p) { p.dev_blocks = 64; p.image_blocks = 64; });
    // With 64 blocks the reserved area starts at 64 - 22 = 42. Socket 3's bad block 43 pushes only
    // its map block 1 on to 44 (0x2C); its map block 2 stays at 42 (0x2A).
    job.FactoryBad(3, {43});
    job.Options({{"Bad block handling type", kKaspo}});
    job.PatternImage(1);
    ASSERT_TRUE(schemekit::RanClean(job, {"Initialize", "PowerUp"}));
    EXPECT_TRUE(job.DebugHas("BBMgr_Kaspo_Nuvrel: ctor"));
    EXPECT_TRUE(job.DebugHas("BBMgr_Kaspo_Nuvrel::Initialize()"));
    EXPECT_TRUE(job.DebugHas("m_Map_PhyBlk_1[dut 0 ~ 3] = 0x2B, 0x2B, 0x2B, 0x2C"));
    EXPECT_TRUE(job.DebugHas("m_Map_PhyBlk_2[dut 0 ~ 3] = 0x2A, 0x2A, 0x2A, 0x2A"));
    schemekit::ExpectNothingLeft(job);
}

// A limit of n needs n + 2 entries, the two extra for the map blocks. For 119 they would end at 12
// + 4 * 121 = 496, past the zero area's start at 492, while 118 ends exactly there.
TEST(KaspoSetUp, Errors) {
    struct Case {
        const char* title;
        u32 bad_max, image_blocks, main_words;
        u32 code;
        const char* message;
        const char* line;
    } cases[] = {
        {"LimitAbove120", 121, 0, 512, 553, "Too many bad block allowed",
         "ERROR: ONLY 120 bad blocks at maximum supported!, but currently m_blk_bad_max = #121\n"},
        {"LimitUnderTheZeroArea", 119, 0, 512, 553, "Too many bad block allowed",
         "ERROR: the map sector holds the entries of 118 bad blocks at most, but currently m_blk_bad_max = #119\n"},
        {"ImageShorterThanTheDevice", 20, 1000, 512, 553, "Image blks do not cover device blks", nullptr},
        {"PageBelowASector", 20, 0, 256, 552, "Page too small for the map sector", nullptr},
    };
    for (const auto& c : cases) {
        Geometry g = Kaspo();
        g.bad_max = c.bad_max;
        g.image_blocks = c.image_blocks;
        g.main_words = c.main_words;
        SchemeDriver drv(g);
        const auto step = drv.Build(kKaspo);
        EXPECT_EQ(step.call.code, c.code) << c.title;
        EXPECT_EQ(step.message(), c.message) << c.title;
        // A null line means the case expects no particular log text, and the short circuit keeps
        // the null from reaching LogHas.
        EXPECT_TRUE(!c.line || drv.LogHas(c.line)) << c.title;
    }
    // 118 is the largest limit whose entries end before the zero area.
    Geometry g = Kaspo();
    g.bad_max = 118;
    SchemeDriver drv(g);
    drv.Sockets(0x1).Bad(0, {5}).PatternImage();
    ASSERT_TRUE(drv.Build(kKaspo).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    // The reserved area now starts at 1024 - 120 = 904, so the last entry, 119, is block 1023, the
    // first replacement handed out.
    const ProgramPass pass = drv.Program(904, 1);
    const PageRecord* two = schemekit::OtherPage(pass, 0, 904, 0);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(Entry(two->bytes, 119), Replaces(5));
}

TEST(KaspoSetUp, Registered) { schemekit::ExpectRegistered(kKaspo, "MTK_MTD_MP", "..\\BBMgr_Kaspo_Nuvrel.cpp"); }

// A short job on a device record of 64 blocks (reserved area 42..63): the
// image's first blocks and both map blocks are written and verified.
TEST(KaspoEngine, WholeJobWritesTheMapBlocks) {
    enginetest::EngineJob job;
    job.Device([](DEVPARMS&, StdNandParamsPins& p) { p.dev_blocks = 64; p.image_blocks = 64; });
    job.FactoryBad(1, {2, 42});
    job.Options({{"Bad block handling type", kKaspo}});
    job.PatternImage(64);
    ASSERT_FALSE(job.Call("Initialize").raised) << job.Last().text;
    // Blocks 0..3 keep their selection. Of the rest only logical 42 and 43 stay selected, which
    // keeps the job short but still writes both map blocks.
    for (u32 b = 4; b < 64; ++b) job.Host().SetSectorSelected(1, b, b == 42 || b == 43);
    ASSERT_TRUE(schemekit::RanClean(job, {"PowerUp", "IDCheck", "Erase", "Program", "Verify", "PowerDown"}));
    EXPECT_EQ(job.Failed(), 0);
    // Physical 63 holds logical block 2 on socket 1, since block 2 is bad there. The check on
    // physical 44 below shows that page 1 of a shifted map block still comes from the image's
    // block 43.
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 63, 2, 5));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 2, 2, 5));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 44, 43, 1));
    for (int d = 0; d < 2; ++d) {
        // Socket 1's block 42 is bad, so its copies sit in 43 and 44, while socket 0 has them in
        // 42 and 43. Entry 0 is therefore bad on one and a map block on the other.
        const std::vector<u8> two = job.Chip(d)->PageBytes(d == 1 ? 43 : 42, 0);
        ASSERT_EQ(two.size(), enginetest::kPageBytes);
        EXPECT_EQ(two[0], 0x0E);
        EXPECT_EQ(two[4], 0x01);
        EXPECT_EQ(Entry(two, 21), d == 1 ? Replaces(2) : kFree);
        EXPECT_EQ(Entry(two, 0), d == 1 ? kBad : kMap);
        EXPECT_EQ(job.Chip(d)->PageBytes(d == 1 ? 44 : 43, 0)[4], 0x00);
    }
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
