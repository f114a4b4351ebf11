// The PocketMory file-system scheme (0x6F): banks, the per-socket block map
// of the seven partitions, the VFL context record and flag page with their
// BCH spare codes, the blank-page skip, socket failures and option errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "kernel/DebugChannel.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using schemetest::Geometry;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

constexpr u32 kPocketMory = 0x6F;
constexpr u32 kOff = schemetest::kNoBlock;  // no physical block

// Block numbers are relative to the bank and end is inclusive. Blocks from start + length to end
// are padding: 10..15 with length 4 leaves 14 and 15.
struct Part {
    u32 start, end, length, option;
};
using Parts = std::array<Part, 7>;

// One bank of 64 blocks: system block 0, partitions 1 to 7.
const Parts kBank64 = {{{1, 3, 3, 0},
                        {4, 9, 1, 0},
                        {10, 15, 4, 0},
                        {16, 23, 6, 0},
                        {24, 27, 1, 0},
                        {28, 35, 0, 0},
                        {36, 63, 20, 0}}};

// Turns index n into the 1-based option names, so parts[0] becomes "PocketMory 1 Start" and so on.
// Call it before Build.
void SetParts(SchemeDriver& drv, const Parts& parts) {
    for (u32 n = 0; n < 7; ++n) {
        const std::string base = "PocketMory " + std::to_string(n + 1) + " ";
        drv.Option(base + "Start", parts[n].start)
            .Option(base + "End", parts[n].end)
            .Option(base + "Length", parts[n].length)
            .Option(base + "Option", parts[n].option);
    }
}

// kBank64 twice over 128 blocks: two banks of 64 physical and 48 logical
// blocks (partition 7 ends at 47).
Parts TwoBanksOf48() {
    Parts parts = kBank64;
    parts[0].option = 0x0F000000u;
    parts[6].end = 47;
    parts[6].length = 12;
    return parts;
}

// 2 KiB pages; few pages per block unless the flag page is needed.
Geometry Chip(u32 blocks = 64, u32 pages = 2, u32 main = 2048, u32 spare = 64) {
    // image_blocks is left at the Geometry default; tests that program a known number of blocks
    // set it on the returned copy.
    Geometry g;
    g.blocks = blocks;
    g.pages_per_blk = pages;
    g.main_words = main;
    g.spare_words = spare;
    return g;
}

// The target's code, straight from its definition: the remainder of D(x)
// x^53 by g(x), bits in order, most significant bit of each byte first,
// left-aligned in 7 bytes.
std::vector<u8> Bch53(const u8* data, u32 n) {
    // Bit 53 of g is the x^53 term. The register holds the 53 lower coefficients, so the mask
    // drops that term both here and after each shift.
    const u64 g = 0x3CF650C4FC8BFDull;
    const u64 mask = (u64(1) << 53) - 1;
    u64 r = 0;
    for (u32 i = 0; i < n; ++i) {
        for (int k = 7; k >= 0; --k) {
            // Feedback combines the outgoing top coefficient with the next data bit. Feeding data
            // in at the top gives the remainder already multiplied by x^53, so no 53 trailing zero
            // bits have to be run through.
            const u64 fb = ((r >> 52) & 1u) ^ ((data[i] >> k) & 1u);
            r = (r << 1) & mask;
            if (fb) r ^= g & mask;
        }
    }
    // 53 bits in 7 bytes leave three spare bits, kept zero at the low end. For the single byte
    // 0x01 one feedback leaves r = 0x1CF650C4FC8BFD, and shifted by 3 that is E7 B2 86 27 E4 5F
    // E8.
    const u64 v = r << 3;
    std::vector<u8> out(7);
    for (u32 i = 0; i < 7; ++i) out[i] = static_cast<u8>(v >> (8 * (6 - i)));
    return out;
}

// Copies the range without a bounds check, so at + n must stay within v; tests that read deep into
// a page check its size or rely on the geometry.
std::vector<u8> Bytes(const std::vector<u8>& v, u32 at, u32 n) { return {v.begin() + at, v.begin() + at + n}; }

u32 LE16(const std::vector<u8>& v, u32 at) { return v[at] | (u32(v[at + 1]) << 8); }
// Low half-word first, built on LE16, so the host's byte order plays no part.
u32 LE32(const std::vector<u8>& v, u32 at) { return LE16(v, at) | (LE16(v, at + 2) << 16); }

// Guards the reference itself: later tests compare the scheme's output with Bch53, so a slip there
// would mislead them. The register starts at zero, hence an all-zero sector codes to zeros.
TEST(PocketMory, ReferenceCodeMatchesTheKnownValues) {
    const std::vector<u8> ff(512, 0xFF), zero(512, 0), one{0x01};
    EXPECT_EQ(Bch53(ff.data(), 512), (std::vector<u8>{0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80}));
    EXPECT_EQ(Bch53(zero.data(), 512), std::vector<u8>(7, 0));
    EXPECT_EQ(Bch53(one.data(), 1), (std::vector<u8>{0xE7, 0xB2, 0x86, 0x27, 0xE4, 0x5F, 0xE8}));
}

TEST(PocketMory, RegisteredAndDestructorGivesEverythingBack) {
    schemekit::ExpectRegistered(kPocketMory, "Samsung PocketMory Filesystem",
                                schemekit::SourceFile("BBMgr_SAM_PocketMory"));
    SchemeDriver drv(Chip());
    SetParts(drv, kBank64);
    drv.Bad(0, {18});
    // The debug channel is shared, so it is emptied first; the exact counts below then cover this
    // Build alone.
    plat::DebugChannel::Clear();
    ASSERT_TRUE(drv.Build(kPocketMory).ok());
    EXPECT_EQ(plat::DebugChannel::Count("BBMgr_SAMSUNG_Pocketmory: ctor"), 1u);
    EXPECT_EQ(plat::DebugChannel::Count("BBMgr_SAMSUNG_Pocketmory: Initialize"), 1u);
    ASSERT_TRUE(drv.PowerUp().ok());
    // Shows that memory really is held before destruction, which gives the zero count at the end
    // its meaning.
    EXPECT_GT(drv.host().LiveAllocations(), 0u);
    const auto lines = schemekit::DestroySchemeLines(drv);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "BBMgr_SAMSUNG_Pocketmory: dtor");
    EXPECT_EQ(lines[1], "BadBlockMgr: dtor");
    EXPECT_EQ(drv.host().LiveAllocations(), 0u);
}

// A bank's logical size is E[6] + 1, while its physical size is the device divided by the bank
// count. Where the two differ, logical and physical numbers drift apart from bank 1 on.
TEST(PocketMory, BanksByPartitionOneOption) {
    struct Case {
        u32 option;
        u32 blocks;
        u32 lastEnd;  // E[6]
        u32 banks;
        std::vector<std::pair<u32, u32>> logicalToPhys;
    };
    // With 48 logical and 64 physical blocks per bank, logical 95 is block 47 of bank 1 and lands
    // on 64 + 47 = 111. Where both sizes are 64 the map stays 1:1, even across four banks.
    const Case cases[] = {
        {0, 64, 63, 1, {{1, 1}, {40, 40}, {63, 63}}},
        // Two banks of 64 physical blocks, 48 logical: bank 1 starts at
        // logical 48 and physical 64.
        {0x0F000000u, 128, 47, 2, {{1, 1}, {47, 47}, {48, 64}, {49, 65}, {95, 111}}},
        {0xF0000000u, 128, 63, 2, {{64, 64}, {100, 100}}},
        {0xFF000000u, 256, 63, 4, {{1, 1}, {65, 65}, {130, 130}, {255, 255}}},
    };
    for (const Case& c : cases) {
        SchemeDriver drv(Chip(c.blocks));
        Parts parts = kBank64;
        parts[0].option = c.option;
        parts[6].end = c.lastEnd;
        // Makes partition 7 fill its range, 28 blocks up to 63 or 12 up to 47, so that it has no
        // padding.
        parts[6].length = c.lastEnd - 36 + 1;
        SetParts(drv, parts);
        plat::DebugChannel::Clear();
        ASSERT_TRUE(drv.Build(kPocketMory).ok()) << c.option;
        EXPECT_EQ(plat::DebugChannel::Count("m_dwTotBankNum = " + std::to_string(c.banks)), 1u) << c.option;
        ASSERT_TRUE(drv.PowerUp().ok());
        for (const auto& lp : c.logicalToPhys) {
            // No bad blocks are set, so the sockets must agree on one physical block.
            for (u32 p : drv.Translate(lp.first)) EXPECT_EQ(p, lp.second) << c.option << " L" << lp.first;
        }
    }
}

TEST(PocketMory, SelectionLeavesThePadsOut) {
    SchemeDriver drv(Chip());
    SetParts(drv, kBank64);
    plat::DebugChannel::Clear();
    ASSERT_TRUE(drv.Build(kPocketMory).ok());
    std::vector<u32> out;
    for (u32 b = 0; b < 64; ++b) {
        if (!drv.host().SectorSelected(1, b)) out.push_back(b);
    }
    // Pads: 5..9 before partition 3, 14..15, 22..23, 25..27, and 56..63
    // after partition 7's data; the reserved area 28..35 whole; block 0 and
    // the context block 24 stay in.
    std::vector<u32> want = {5, 6, 7, 8, 9, 14, 15, 22, 23, 25, 26, 27};
    for (u32 b = 28; b < 36; ++b) want.push_back(b);
    for (u32 b = 56; b < 64; ++b) want.push_back(b);
    EXPECT_EQ(out, want);
    EXPECT_EQ(plat::DebugChannel::Count("dwBankCnt = 0, dwStart = 0, m_dwPad[6] = 8"), 1u);
    EXPECT_EQ(plat::DebugChannel::Count("dwBankCnt = 0, dwStart = 0, m_dwPad[2] = 5"), 1u);
}

TEST(PocketMory, EveryBanksSystemBlockStaysSelected) {
    // Two banks of 48 logical blocks: bank 1's system block is logical 48,
    // its pads those of bank 0 moved up by 48.
    SchemeDriver drv(Chip(128));
    SetParts(drv, TwoBanksOf48());
    ASSERT_TRUE(drv.Build(kPocketMory).ok());
    for (u32 base : {0u, 48u}) {
        EXPECT_TRUE(drv.host().SectorSelected(1, base)) << base;
        EXPECT_TRUE(drv.host().SectorSelected(1, base + 24)) << base;  // context block
        for (u32 b : {5u, 9u, 25u, 28u, 35u}) EXPECT_FALSE(drv.host().SectorSelected(1, base + b)) << base + b;
    }
}

TEST(PocketMory, BlockMapsPerSocket) {
    SchemeDriver drv(Chip());
    SetParts(drv, kBank64);
    drv.Bad(0, {4, 5, 13})        // TOC on 6; pairs 10/11, 14/15
        .Bad(1, {16, 18, 20})     // partition 4: third in the list -> 28 + 2
        .Bad(2, {18, 30, 40})     // 18 -> 28, 40 -> 29 (second in the list)
        .Bad(3, {24});            // flag 0 still 0 (block 25 good): block 24 is passed over
    ASSERT_TRUE(drv.Build(kPocketMory).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    struct Expect {
        u32 logical;
        u32 phys[4];
    };
    const Expect want[] = {
        {0, {0, 0, 0, 0}},     {4, {6, 4, 4, 4}},     {10, {10, 10, 10, 10}}, {11, {11, 11, 11, 11}},
        {12, {14, 12, 12, 12}}, {13, {15, 13, 13, 13}}, {16, {16, 28, 16, 16}}, {18, {18, 29, 28, 18}},
        {20, {20, 30, 20, 20}}, {24, {24, 24, 24, 25}}, {40, {40, 40, 29, 40}}, {63, {63, 63, 63, 63}},
        // The reserved area holds no image block: no physical block.
        {28, {kOff, kOff, kOff, kOff}}, {30, {kOff, kOff, kOff, kOff}}, {35, {kOff, kOff, kOff, kOff}},
    };
    for (const Expect& e : want) {
        const auto phys = drv.Translate(e.logical);
        for (u32 d = 0; d < 4; ++d) EXPECT_EQ(phys[d], e.phys[d]) << "L" << e.logical << " DUT index " << d;
    }
    // Past the device: block range error.
    std::array<u32, 4> phys{};
    EXPECT_EQ(drv.TranslateStep(64, phys).call.code, 40u);
}

// Replacement goes by position in the socket's list, not by block number. Block 100 shows this
// from the other side: alone on its socket, it is first and takes 28.
TEST(PocketMory, BadBlocksOfTheUpperHalfTakeTheirOwnReplacement) {
    // One bank of 128 blocks, partition 7 up to 127: block 82 is listed
    // second, behind 18 (82 mod 64 would name 18's entry).
    Parts parts = kBank64;
    parts[6].end = 127;
    parts[6].length = 92;
    SchemeDriver drv(Chip(128));
    SetParts(drv, parts);
    drv.Bad(0, {18, 82}).Bad(1, {100});
    ASSERT_TRUE(drv.Build(kPocketMory).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.Translate(18)[0], 28u);
    EXPECT_EQ(drv.Translate(82)[0], 29u);
    EXPECT_EQ(drv.Translate(100)[1], 28u);
    EXPECT_EQ(drv.Translate(100)[0], 100u);
}

// Two banks of 64 physical blocks (48 logical): a bad block of bank 1's
// partition 7 (physical 104, bank-relative 40) is listed in bank 1's record
// alone; bank 0's record, whose partition 7 ends with its bank, keeps it out.
TEST(PocketMory, EachBanksRecordListsOnlyItsOwnBadBlocks) {
    SchemeDriver drv(Chip(128));
    SetParts(drv, TwoBanksOf48());
    drv.Sockets(0x1).Bad(0, {40, 104}).PatternImage();
    ASSERT_TRUE(drv.Build(kPocketMory).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    EXPECT_EQ(drv.Translate(40)[0], 28u);
    EXPECT_EQ(drv.Translate(48 + 40)[0], 64u + 28);
    const ProgramPass pass = drv.Program(0, 96);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    for (u32 cxt : {24u, 48u + 24}) {
        SCOPED_TRACE(cxt);
        const auto* rec = schemekit::OtherPage(pass, 0, cxt, 0);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(LE16(rec->bytes, 144), 1u);  // bad blocks counted
        EXPECT_EQ(LE16(rec->bytes, 152), 40u);
        EXPECT_EQ(LE16(rec->bytes, 154), 0u);
    }
}

// Two banks of 48 logical blocks map logical 0 to 111 (bank 1 from 48 on,
// over its 64 physical blocks); the image's blocks 112 to 127 lie in no
// bank: they translate to themselves and are not programmed, and the pass
// goes on instead of raising 40 for every socket.
TEST(PocketMory, BlocksNoBankMapsAreWithheld) {
    SchemeDriver drv(Chip(128));
    SetParts(drv, TwoBanksOf48());
    drv.Sockets(0x3).Bad(1, {40}).PatternImage();
    ASSERT_TRUE(drv.Build(kPocketMory).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.Translate(111), (std::array<u32, 4>{127, 127, 127, 127}));
    EXPECT_EQ(drv.Translate(112), (std::array<u32, 4>{112, 112, 112, 112}));
    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(drv.FailedDuts(), 0);
    for (u32 d = 0; d < 2; ++d) {
        for (u32 b = 112; b < 128; ++b) EXPECT_EQ(pass.phys[d][b], b) << d;
        EXPECT_EQ(schemekit::OtherPage(pass, d, 112, 0), nullptr);
    }
    const ProgramPass past = drv.Program(112, 16);
    EXPECT_EQ(past.skipped_pages[0], 32u);
    EXPECT_EQ(past.blocks_written[0], 0u);
    std::array<u32, 4> phys{};
    EXPECT_EQ(drv.TranslateStep(128, phys).call.code, 40u);
}

TEST(PocketMory, ContextRecordAndItsSpareArea) {
    Geometry g = Chip();
    // Image blocks 0..24 make the context block, 24, the last one programmed.
    g.image_blocks = 25;
    SchemeDriver drv(g);
    SetParts(drv, kBank64);
    drv.Bad(0, {18, 30, 40}).Bad(1, {16, 18, 40}).PatternImage();
    ASSERT_TRUE(drv.Build(kPocketMory).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    // The context page is the one generated page: with two pages per block there is no flag page.
    for (u32 d = 0; d < 4; ++d) EXPECT_EQ(pass.generated_pages[d], 1u) << d;

    struct Want {
        u32 dut;
        std::vector<u32> repl;  // first four list entries
        u32 badCnt;
        u8 bitmap0;
    };
    // List entry i belongs to reserved block 28 + i. On DUT index 0, 18 and 40 take entries 0 and
    // 1, while bad reserved block 30 marks entry 2 as 0xFFFF and still counts in badCnt. The clear
    // bits of 0xDB, 2 and 5, match 18 / 8 and 40 / 8; 16 and 18 share bit 2, so both damaged
    // sockets expect the same byte.
    const Want wants[] = {
        {0, {18, 40, 0xFFFF, 0}, 3, 0xDB},
        {1, {16, 18, 40, 0}, 3, 0xDB},
        {2, {0, 0, 0, 0}, 0, 0xFF},
    };
    for (const Want& w : wants) {
        const auto* rec = schemekit::OtherPage(pass, w.dut, 24, 0);
        ASSERT_NE(rec, nullptr) << w.dut;
        const std::vector<u8>& p = rec->bytes;
        ASSERT_EQ(p.size(), 2112u);
        EXPECT_EQ(LE32(p, 0), 0u);
        // The table has 65 half-words from byte 4 and ends at 134. Ten name blocks 36 to 45, the
        // start of partition 7, and the other 55 are 0xFFFF.
        for (u32 i = 0; i < 10; ++i) EXPECT_EQ(LE16(p, 4 + 2 * i), 36u + i);
        for (u32 i = 10; i < 65; ++i) EXPECT_EQ(LE16(p, 4 + 2 * i), 0xFFFFu);
        EXPECT_EQ(LE16(p, 134), 0u);
        EXPECT_EQ(LE32(p, 136), 0xFFFFFFFFu);
        EXPECT_EQ(LE32(p, 140), 3u);  // candidate 0
        EXPECT_EQ(LE16(p, 144), w.badCnt);
        EXPECT_EQ(LE16(p, 150), w.badCnt);
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(LE16(p, 152 + 2 * i), w.repl[i]) << w.dut << " " << i;
        EXPECT_EQ(p[1752], w.bitmap0);
        EXPECT_TRUE(std::all_of(p.begin() + 1753, p.begin() + 2008, [](u8 v) { return v == 0xFF; }));
        EXPECT_EQ(Bytes(p, 2008, 4), (std::vector<u8>{0, 0, 0xFF, 0xFF}));
        EXPECT_TRUE(std::all_of(p.begin() + 2012, p.begin() + 2048, [](u8 v) { return v == 0; }));

        const u32 s = 2048;
        EXPECT_EQ(Bytes(p, s, 9), (std::vector<u8>{0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}));
        EXPECT_EQ(Bytes(p, s + 9, 7), std::vector<u8>(7, 0xFF));
        // One 8-byte slot per 512-byte sector: 7 code bytes and a zero. Four slots from spare byte
        // 16 end at 48.
        for (u32 j = 0; j < 4; ++j) {
            EXPECT_EQ(Bytes(p, s + 16 + 8 * j, 7), Bch53(p.data() + 512 * j, 512)) << j;
            EXPECT_EQ(p[s + 23 + 8 * j], 0x00);
        }
        // The spare area's own code covers spare bytes 4..47, padded with 0xFF to a full sector.
        // It therefore includes the four sector codes, which must be in place first, and leaves
        // out the four head bytes.
        std::vector<u8> own(512, 0xFF);
        std::copy(p.begin() + s + 4, p.begin() + s + 48, own.begin());
        EXPECT_EQ(Bytes(p, s + 48, 7), Bch53(own.data(), 512));
        EXPECT_EQ(p[s + 55], 0x00);
        // The second copy of the spare code fills bytes 56..63, the end of the 64-byte area.
        EXPECT_EQ(Bytes(p, s + 56, 8), Bytes(p, s + 48, 8));
    }
}

// The reserved area of kBank64 is blocks 28 to 35 (list entries 0 to 7): a
// bad block of partition 4 or 7 takes the next reserved block that is good,
// the entry of a bad reserved block keeps FFFF, and a socket whose bad data
// blocks outnumber the good reserved blocks fails.
TEST(PocketMory, ReplacementsComeFromGoodReservedBlocksOnly) {
    struct Case {
        const char* what;
        std::vector<u32> bad;  // DUT index 1
        std::vector<u32> repl;  // list entries 0 to 5
        std::vector<std::pair<u32, u32>> moved;  // logical -> physical
        bool fails;
    };
    const Case cases[] = {
        {"first reserved block bad", {18, 28}, {0xFFFF, 18, 0, 0, 0, 0}, {{18, 29}}, false},
        {"two bad, then two data blocks", {16, 28, 29, 40}, {0xFFFF, 0xFFFF, 16, 40, 0, 0}, {{16, 30}, {40, 31}},
         false},
        {"a bad one behind the used ones", {16, 18, 30}, {16, 18, 0xFFFF, 0, 0, 0}, {{16, 28}, {18, 29}}, false},
        {"five data blocks, four good reserved", {16, 18, 20, 28, 29, 30, 31, 40, 42},
         {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 16, 18}, {{16, 32}, {18, 33}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Geometry g = Chip();
        g.image_blocks = 25;
        SchemeDriver drv(g);
        SetParts(drv, kBank64);
        drv.Sockets(0x3).Bad(1, c.bad).PatternImage();
        ASSERT_TRUE(drv.Build(kPocketMory).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        for (const auto& m : c.moved) EXPECT_EQ(drv.Translate(m.first)[1], m.second) << m.first;
        if (c.fails) {
            EXPECT_EQ(drv.FailedDuts(), 0x2);
            EXPECT_TRUE(drv.LogHas("Not enough blocks in VFS reserved area on DUT3 \n"));
            ASSERT_NE(drv.FirstFailure(1), nullptr);
            EXPECT_EQ(drv.FirstFailure(1)->op, 6u);
            continue;
        }
        EXPECT_EQ(drv.FailedDuts(), 0);
        const ProgramPass pass = drv.Program();
        ASSERT_TRUE(pass.step.ok()) << pass.step.message();
        const auto* rec = schemekit::OtherPage(pass, 1, 24, 0);
        ASSERT_NE(rec, nullptr);
        for (u32 i = 0; i < c.repl.size(); ++i) EXPECT_EQ(LE16(rec->bytes, 152 + 2 * i), c.repl[i]) << i;
    }
}

TEST(PocketMory, FlagPageOfTheSystemBlock) {
    // The flag page is page 126, so the block needs 128 pages here.
    Geometry g = Chip(64, 128);
    g.image_blocks = 1;
    SchemeDriver drv(g);
    SetParts(drv, kBank64);
    drv.Bad(1, {25}).PatternImage();  // candidate flag 0 covers blocks 24 and 25
    ASSERT_TRUE(drv.Build(kPocketMory).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(0, 1);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    for (u32 d = 0; d < 2; ++d) {
        const auto* rec = schemekit::OtherPage(pass, d, 0, 126);
        ASSERT_NE(rec, nullptr) << d;
        const std::vector<u8>& p = rec->bytes;
        // The bad block 25 raises flag 0 on DUT index 1 alone. Flags 0 and 1 are written because
        // partition 5 has four candidates, two to a flag; the other two stay 0xFF.
        EXPECT_EQ(Bytes(p, 0, 4), (std::vector<u8>{static_cast<u8>(d == 1 ? 1 : 0), 0, 0xFF, 0xFF})) << d;
        EXPECT_TRUE(std::all_of(p.begin() + 4, p.begin() + 2048, [](u8 v) { return v == 0xFF; }));
        EXPECT_EQ(p[2048 + 8], 0xFF);  // flag page
        // Sectors 1 to 3 are wholly 0xFF, so their code is the literal already pinned for an
        // erased sector; sector 0 holds the flags and needs its own.
        const std::vector<u8> ffCode = {0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80};
        for (u32 j = 1; j < 4; ++j) EXPECT_EQ(Bytes(p, 2048 + 16 + 8 * j, 7), ffCode) << j;
        EXPECT_EQ(Bytes(p, 2048 + 16, 7), Bch53(p.data(), 512));
    }
    // Flag 1 (blocks 26, 27) is clear, but candidate 1 is block 25, which is
    // bad, and flags 2 and 3 are unset: the context block keeps block 24.
    EXPECT_EQ(drv.Translate(24)[1], 24u);
    EXPECT_EQ(drv.Translate(24)[0], 24u);
    // Only the flag page is generated in the system block.
    EXPECT_EQ(pass.generated_pages[0], 1u);
}

// With two pages per block page 126 does not exist, so both pages of the system block come from
// the image and nothing is generated.
TEST(PocketMory, FewPagesPerBlockHaveNoFlagPage) {
    Geometry g = Chip();
    g.image_blocks = 1;
    SchemeDriver drv(g);
    SetParts(drv, kBank64);
    drv.PatternImage();
    ASSERT_TRUE(drv.Build(kPocketMory).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(0, 1);
    ASSERT_TRUE(pass.step.ok());
    EXPECT_EQ(pass.generated_pages[0], 0u);
    EXPECT_EQ(pass.image_pages[0], 2u);
}

// Larger pages shift the spare layout: the codes start at byte 24 instead of 16, and eight slots
// of 8 bytes run to 88.
TEST(PocketMory, FourKilobytePagesCodeEightSectors) {
    Geometry g = Chip(64, 2, 4096, 128);
    g.image_blocks = 25;
    SchemeDriver drv(g);
    SetParts(drv, kBank64);
    drv.Sockets(0x1).PatternImage();
    ASSERT_TRUE(drv.Build(kPocketMory).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(24, 1);
    const auto* rec = schemekit::OtherPage(pass, 0, 24, 0);
    ASSERT_NE(rec, nullptr);
    const std::vector<u8>& p = rec->bytes;
    const u32 s = 4096;
    EXPECT_EQ(p[s + 8], 0x00);
    EXPECT_EQ(Bytes(p, s + 9, 15), std::vector<u8>(15, 0xFF));
    for (u32 j = 0; j < 8; ++j) {
        EXPECT_EQ(Bytes(p, s + 24 + 8 * j, 7), Bch53(p.data() + 512 * j, 512)) << j;
        EXPECT_EQ(p[s + 31 + 8 * j], 0x00) << j;
    }
    // Sectors 4 to 7 are zero past the record: code 00 x 7.
    EXPECT_EQ(Bytes(p, s + 24 + 8 * 5, 7), std::vector<u8>(7, 0));
    // Here the spare code covers bytes 4..87, that is 84 bytes, again padded with 0xFF to 512.
    std::vector<u8> own(512, 0xFF);
    std::copy(p.begin() + s + 4, p.begin() + s + 88, own.begin());
    EXPECT_EQ(Bytes(p, s + 88, 7), Bch53(own.data(), 512));
    EXPECT_EQ(Bytes(p, s + 96, 8), Bytes(p, s + 88, 8));
    // The two spare codes end at 104; the last 24 of the 128 spare bytes stay erased.
    EXPECT_EQ(Bytes(p, s + 104, 24), std::vector<u8>(24, 0xFF));
}

// A page counts as blank only if its spare area is 0xFF as well: one zero byte at spare offset 5
// is enough to have page 1 of block 0 written.
TEST(PocketMory, ErasedImagePagesAreNotProgrammed) {
    Geometry g = Chip();
    g.image_blocks = 4;
    SchemeDriver drv(g);
    SetParts(drv, kBank64);
    std::vector<u8> image(4 * 2 * 2112, 0xFF);
    image[1 * 2112 + 2048 + 5] = 0x00;  // block 0 page 1: one spare byte
    drv.Sockets(0x1).Image(image);
    ASSERT_TRUE(drv.Build(kPocketMory).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(0, 4);
    ASSERT_TRUE(pass.step.ok());
    // Blocks 0..3 selected (4 is the TOC, beyond the image): 8 pages, one written.
    EXPECT_EQ(pass.image_pages[0], 1u);
    EXPECT_EQ(pass.skipped_pages[0], 7u);
}

TEST(PocketMory, SocketFailures) {
    struct Case {
        const char* what;
        Parts parts;
        u32 blocks;
        std::vector<u32> bad;  // DUT index 1
        std::string line;
        u32 reports;
    };
    Parts twoBanks = kBank64;
    twoBanks[0].option = 0x0F000000u;
    std::vector<u32> tooMany = {16, 17, 18, 19, 36, 37, 38, 39};
    const std::string pairsLine = "Not enough good block pairs in partition 3 on DUT3 \n";
    Parts tocOfTwo = kBank64;
    tocOfTwo[1].length = 2;
    const Case cases[] = {
        {"system block of bank 1", twoBanks, 128, {64}, "System block is bad, 64 bad block in socket 3 \n", 1},
        {"TOC", kBank64, 64, {4, 5, 6, 7, 8, 9}, "Not enough blocks in TOC on DUT3 \n", 1},
        {"reserved area", kBank64, 64, tooMany, "Not enough blocks in VFS reserved area on DUT3 \n", 1},
        {"reserved area, once per bank", twoBanks, 128, tooMany, "Not enough blocks in VFS reserved area on DUT3 \n", 2},
        // Partition 3's data 10..13 with the pairs 10, 12 and 14: two of them
        // bad leave 12 and 13 on themselves (13 bad; or 12 and 13 taken by
        // the pair that serves 10 and 11).
        {"pairs, one on a bad block", kBank64, 64, {11, 13}, pairsLine, 1},
        {"pairs, one taken twice", kBank64, 64, {11, 15}, pairsLine, 1},
        // A TOC of two blocks (4, 5): its first block moves onto the second,
        // or the second is bad.
        {"TOC of two, first bad", tocOfTwo, 64, {4}, "Not enough blocks in TOC on DUT3 \n", 1},
        {"TOC of two, second bad", tocOfTwo, 64, {5}, "Not enough blocks in TOC on DUT3 \n", 1},
    };
    for (const Case& c : cases) {
        SchemeDriver drv(Chip(c.blocks));
        SetParts(drv, c.parts);
        drv.Bad(1, c.bad);
        ASSERT_TRUE(drv.Build(kPocketMory).ok()) << c.what;
        ASSERT_TRUE(drv.PowerUp().ok()) << c.what;
        EXPECT_EQ(drv.FailedDuts(), 0x2) << c.what;
        EXPECT_EQ(std::count(drv.EventLog().begin(), drv.EventLog().end(), c.line), long(c.reports)) << c.what;
        ASSERT_NE(drv.FirstFailure(1), nullptr);
        EXPECT_EQ(drv.FirstFailure(1)->op, 6u);
        EXPECT_EQ(drv.FirstFailure(1)->dutMask, 0x2u);
    }
}

// Layout errors must stop Build, before a chip is touched. Each case breaks a single rule, so its
// message shows which check fired; the code is 553 throughout.
TEST(PocketMory, OptionErrors) {
    struct Case {
        const char* what;
        Parts parts;
        Geometry geo;
        const char* removed;
        std::string message;
    };
    Parts pastDevice = kBank64;
    pastDevice[2].end = 65;
    // 64 blocks over two banks leave 32 each, so the unchanged end of 63 no longer fits.
    Parts pastBank = kBank64;
    pastBank[0].option = 0x0F000000u;  // two banks of 32 blocks, E[6] 63
    Parts longCxt = kBank64;
    longCxt[4].start = 19;  // 19..27: nine candidates
    const Case cases[] = {
        {"missing", kBank64, Chip(), "PocketMory 3 Length", "Missing parameter: PocketMory 3 Length"},
        {"end past device", pastDevice, Chip(), nullptr, "Partition End Address exceeds device size."},
        {"bank too small", pastBank, Chip(), nullptr, "PocketMory 7 End exceeds the size of a bank."},
        {"nine candidates", longCxt, Chip(), nullptr, "PocketMory 5 must span 0 to 8 blocks."},
        {"small pages", kBank64, Chip(64, 32, 512, 16), nullptr, "Page main area too small for the VFL context."},
    };
    for (const Case& c : cases) {
        SchemeDriver drv(c.geo);
        SetParts(drv, c.parts);
        // Removal has to follow SetParts, which would otherwise set the option again.
        if (c.removed) drv.host().RemoveOption(c.removed);
        const auto step = drv.Build(kPocketMory);
        EXPECT_EQ(step.call.code, 553u) << c.what;
        EXPECT_EQ(step.message(), c.message) << c.what;
    }
    // An end of FFFFFFFF passes the range check (then fails as past its bank
    // only for partition 7).
    Parts openEnd = kBank64;
    openEnd[3].end = 0xFFFFFFFFu;
    SchemeDriver drv(Chip());
    SetParts(drv, openEnd);
    EXPECT_TRUE(drv.Build(kPocketMory).ok());
}

}  // namespace
