// Yorrel handset scheme (0x76): three fixed partitions that skip their bad
// blocks, and per socket a system block in pages 0..7 of block 0, coded
// sector by sector with a Reed-Solomon code over GF(2^10).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "ecc/BinaryGaloisField.h"
#include "support/EngineFixture.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using schemetest::Geometry;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

constexpr u32 kYorrel = 0x76;

// The handset's 2,048 blocks with 8 pages of 2,048 + 64 bytes; the image
// covers 1,300 of them.
Geometry Handset() {
    Geometry g;
    g.blocks = 2048;
    g.image_blocks = 1300;
    g.pages_per_blk = 8;
    return g;
}

void Sizes(SchemeDriver& drv, u32 boot, u32 data1, u32 data2) {
    drv.Option("Yorrel_Skip: Boot and DMSS Size (in blocks)", boot)
        .Option("Yorrel_Skip: Data 1 Size (in blocks)", data1)
        .Option("Yorrel_Skip: Data 2 Size (in blocks)", data2);
}

std::vector<u8> Bytes(const std::vector<u8>& page, std::size_t at, std::size_t n) {
    if (page.size() < at + n) return {};
    return std::vector<u8>(page.begin() + static_cast<long>(at), page.begin() + static_cast<long>(at + n));
}

std::vector<u8> SystemPage(const ProgramPass& pass, u32 dut, u32 page) {
    const schemetest::PageRecord* r = schemekit::OtherPage(pass, dut, 0, page);
    return r ? r->bytes : std::vector<u8>{};
}

// The code as a model: the generator from its roots, long division of the
// bit-reversed symbols, packing after four zero bits.
struct RsModel {
    BinaryGaloisField f;
    std::array<u32, 7> g{};  // g[i] = coefficient of x^i
    RsModel() {
        g[0] = 1;
        for (u32 r = 0; r < 6; ++r) {
            std::array<u32, 7> next{};
            for (u32 i = 0; i < 7; ++i) {
                if (i > 0) next[i] ^= g[i - 1];
                next[i] ^= f.Multiply(g[i], f.AlphaFromIndex(r));
            }
            g = next;
        }
    }
    std::vector<u8> Code(const u8* stored520) const {
        std::array<u32, 6> rem{};  // rem[0] = coefficient of x^5
        for (u32 i = 0; i < 520; ++i) {
            u32 c = 0;
            for (u32 b = 0; b < 8; ++b) c |= ((stored520[i] >> b) & 1u) << (9 - b);
            const u32 fb = c ^ rem[0];
            for (u32 j = 0; j < 5; ++j) rem[j] = rem[j + 1] ^ f.Multiply(fb, g[5 - j]);
            rem[5] = f.Multiply(fb, g[0]);
        }
        u64 bits = 0;
        for (u32 r : rem) {
            for (u32 i = 0; i < 10; ++i) bits = (bits << 1) | ((r >> i) & 1u);
        }
        std::vector<u8> out;
        for (int b = 7; b >= 0; --b) out.push_back(static_cast<u8>(bits >> (8 * b)));
        return out;
    }
};

TEST(YorrelScheme, Registered) {
    schemekit::ExpectRegistered(kYorrel, "Yorrel Bad Block Management", "..\\BBMgr_YorrelW7K_Skip.cpp");
}

TEST(YorrelScheme, GeneratorAndKnownCodes) {
    const RsModel m;
    EXPECT_EQ(m.g, (std::array<u32, 7>{288, 455, 17, 1006, 806, 63, 1}));
    const std::vector<u8> ones(520, 0xFF);
    EXPECT_EQ(m.Code(ones.data()), (std::vector<u8>{0x0A, 0xDD, 0xC5, 0xF4, 0x61, 0x41, 0xF2, 0xCB}));
    const std::vector<u8> zeros(520, 0);
    EXPECT_EQ(m.Code(zeros.data()), std::vector<u8>(8, 0));
}

// Sizes 10, 100, 200 and no bad block: each partition's blocks on
// themselves, the unused tails unmapped and deselected.
TEST(YorrelScheme, PartitionsWithoutBadBlocks) {
    SchemeDriver drv(Handset());
    Sizes(drv, 10, 100, 200);
    drv.PatternImage();
    ASSERT_TRUE(drv.Build(kYorrel).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.scheme()->NumBlocksProgGet(), 1300u);
    for (u32 b : {0u, 9u, 384u, 483u, 1024u, 1299u}) EXPECT_EQ(drv.Translate(b)[3], b) << b;
    // The unused tails, out of the selection, have no block (a read walks
    // them); one the job would program raises.
    for (u32 b : {10u, 383u, 484u, 1023u}) {
        std::array<u32, 4> phys{};
        ASSERT_TRUE(drv.TranslateStep(b, phys).ok()) << b;
        EXPECT_EQ(phys, (std::array<u32, 4>{schemetest::kNoBlock, schemetest::kNoBlock, schemetest::kNoBlock, schemetest::kNoBlock})) << b;
    }
    drv.host().SetSectorSelected(1, 10, true);
    std::array<u32, 4> phys{};
    const auto step = drv.TranslateStep(10, phys);
    EXPECT_EQ(step.call.code, 553u);
    EXPECT_EQ(step.message(), "A bad block (unused) padding sector is being translated.");
    drv.host().SetSectorSelected(1, 10, false);
    struct Sel {
        u32 block;
        bool selected;
    } sel[] = {{0, true},     {9, true},     {10, false},   {383, false},  {384, true},  {483, true},
               {484, false},  {1023, false}, {1024, true},  {1223, true},  {1224, false}, {2046, false},
               {2047, true}};
    for (const Sel& s : sel) EXPECT_EQ(drv.host().SectorSelected(1, s.block), s.selected) << s.block;
    EXPECT_TRUE(drv.host().SectorSelected(0, 10));

    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.generated_pages[0], 8u);
    const std::vector<u8> p0 = SystemPage(pass, 0, 0);
    ASSERT_EQ(p0.size(), 2112u);
    // "OKNF" "S_SY" stored with each group of four reversed.
    EXPECT_EQ(Bytes(p0, 0, 8), (std::vector<u8>{'F', 'N', 'K', 'O', 'Y', 'S', '_', 'S'}));
    // Composed 0x200 (u32 3) opens sector 1, big-endian as stored.
    EXPECT_EQ(Bytes(p0, 528, 12), (std::vector<u8>{0, 0, 0, 3, 0, 0, 0, 13, 0, 0, 0, 11}));
    // Record 0 at composed 0x210.
    EXPECT_EQ(Bytes(p0, 528 + 16, 12), (std::vector<u8>{0, 1, 0, 1, 0, 0, 0, 16, 0, 0, 0x17, 0xF0}));
    EXPECT_EQ(Bytes(p0, 512, 8), std::vector<u8>(8, 0xFF));
    // Every sector carries the code of its stored 520 bytes.
    const RsModel m;
    for (u32 p : {0u, 1u, 7u}) {
        const std::vector<u8> page = SystemPage(pass, 2, p);
        for (u32 s = 0; s < 4; ++s) EXPECT_EQ(Bytes(page, 528 * s + 520, 8), m.Code(page.data() + 528 * s)) << p << s;
    }
    EXPECT_EQ(Bytes(SystemPage(pass, 0, 7), 520, 8), (std::vector<u8>{0x0A, 0xDD, 0xC5, 0xF4, 0x61, 0x41, 0xF2, 0xCB}));
    // Lists: "OKNFS1S0" and count 0.
    const std::vector<u8> p1 = SystemPage(pass, 0, 1);
    EXPECT_EQ(Bytes(p1, 528, 12), (std::vector<u8>{'F', 'N', 'K', 'O', '0', 'S', '1', 'S', 0, 0, 0, 0}));
    EXPECT_EQ(p1[528 + 12], 0xFF);
    // Pages 8 and up of block 0 are the image's.
    EXPECT_EQ(pass.image_pages[0], (10u + 100 + 200) * 8 - 8);  // the selected blocks
}

// Bad blocks are skipped inside their partition and recorded in its list;
// a bad block in an unused tail is neither.
TEST(YorrelScheme, SkippedBlocksAndTheirLists) {
    SchemeDriver drv(Handset());
    Sizes(drv, 10, 100, 200);
    drv.Bad(0, {3, 400}).Bad(1, {200, 384, 1024}).PatternImage();
    ASSERT_TRUE(drv.Build(kYorrel).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    const std::array<u32, 4> t3 = drv.Translate(3), t9 = drv.Translate(9), t400 = drv.Translate(400),
                             t483 = drv.Translate(483), t384 = drv.Translate(384), t1024 = drv.Translate(1024);
    EXPECT_EQ(t3[0], 4u);
    EXPECT_EQ(t9[0], 10u);
    EXPECT_EQ(t400[0], 401u);
    EXPECT_EQ(t483[0], 484u);
    EXPECT_EQ(t3[1], 3u);
    EXPECT_EQ(t384[1], 385u);
    EXPECT_EQ(t1024[1], 1025u);
    EXPECT_EQ(t9[1], 9u);

    const ProgramPass pass = drv.Program(0, 1);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    // List 0 (composed 0x0A00: page 1, sector 1), list 1 (0x1200: page 2,
    // sector 1), list 2 (0x1A00: page 3, sector 1).
    auto list = [&](u32 dut, u32 k) { return Bytes(SystemPage(pass, dut, 1 + k), 528 + 8, 12); };
    EXPECT_EQ(list(0, 0), (std::vector<u8>{0, 0, 0, 1, 0, 0, 0, 0x30, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(list(0, 1), (std::vector<u8>{0, 0, 0, 1, 0, 0, 0x19, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(list(0, 2), (std::vector<u8>{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(list(1, 0), (std::vector<u8>{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(list(1, 1), (std::vector<u8>{0, 0, 0, 1, 0, 0, 0x18, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(list(1, 2), (std::vector<u8>{0, 0, 0, 1, 0, 0, 0x40, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
    // The closing mark of list 0 at composed 0x11F8: page 2, sector 0, bytes 504..511.
    EXPECT_EQ(Bytes(SystemPage(pass, 0, 2), 504, 8), (std::vector<u8>{'F', 'N', 'K', 'O', '0', 'S', '1', 'S'}));
    EXPECT_NE(SystemPage(pass, 0, 1), SystemPage(pass, 2, 1));
}

// Long lists: the entry at composed page 1, bytes 2,000..2,003 travels to
// sector 0's bytes 512..515 and leaves FF where sector 3 held it; a list
// stops at its 507 entries rather than run into its closing mark.
TEST(YorrelScheme, LongListsInTheSystemBlock) {
    {
        Geometry g = Handset();
        g.bad_max = 400;
        SchemeDriver drv(g);
        Sizes(drv, 13, 0, 0);
        drv.Sockets(0x1).BadRun(0, 1, 371).PatternImage();
        ASSERT_TRUE(drv.Build(kYorrel).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.Translate(1)[0], 372u);
        EXPECT_EQ(drv.Translate(12)[0], 383u);
        const ProgramPass pass = drv.Program(0, 1);
        ASSERT_TRUE(pass.step.ok()) << pass.step.message();
        const std::vector<u8> p1 = SystemPage(pass, 0, 1);
        // Entry 369 = block 370 x 16 = 0x1720, stored big-endian.
        EXPECT_EQ(Bytes(p1, 512, 8), (std::vector<u8>{0, 0, 0x17, 0x20, 0xFF, 0xFF, 0xFF, 0xFF}));
        EXPECT_EQ(Bytes(p1, 3 * 528 + 460, 12),
                  (std::vector<u8>{0, 0, 0x17, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x17, 0x30}));
        const RsModel m;
        EXPECT_EQ(Bytes(p1, 520, 8), m.Code(p1.data()));
        EXPECT_EQ(Bytes(p1, 3 * 528 + 520, 8), m.Code(p1.data() + 3 * 528));
    }
    {
        Geometry g = Handset();
        g.image_blocks = 2048;
        g.bad_max = 510;
        SchemeDriver drv(g);
        Sizes(drv, 1, 0, 1000);
        drv.Sockets(0x3).BadRun(0, 1100, 508).PatternImage();
        ASSERT_TRUE(drv.Build(kYorrel).ok());
        // The socket whose list runs full fails; the other goes on.
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), 0x1);
        EXPECT_TRUE(drv.LogHas("Too many bad blocks for a system block list."));
    }
}

TEST(YorrelScheme, LayoutErrors) {
    struct Case {
        u32 boot, data1, data2;
        std::vector<u32> bad;
        bool atScan;
        const char* message;
    } cases[] = {
        {385, 0, 0, {}, false, "Too many bytes in Boot and DMSS Code"},
        {384, 641, 0, {}, false, "Data 1 Size too large"},
        {384, 640, 1024, {}, false, "Data 2 Size too large"},
        {384, 10, 10, {200}, true, "Device Block in block map exceeds device FS start."},
        {10, 640, 10, {1000}, true, "Device Block in block map exceeds device FS start."},
    };
    for (const Case& c : cases) {
        SchemeDriver drv(Handset());
        Sizes(drv, c.boot, c.data1, c.data2);
        drv.Bad(0, c.bad);
        const auto built = drv.Build(kYorrel);
        EXPECT_EQ(built.ok(), c.atScan) << c.message;
        if (!c.atScan) {
            EXPECT_EQ(built.call.code, 553u) << c.message;
            EXPECT_EQ(built.message(), c.message);
            continue;
        }
        // Found at the scan, it fails only the socket whose bad blocks
        // push the partition past its range.
        ASSERT_TRUE(drv.PowerUp().ok()) << c.message;
        EXPECT_EQ(drv.FailedDuts(), 0x1) << c.message;
        ASSERT_NE(drv.FirstFailure(0), nullptr);
        EXPECT_EQ(drv.FirstFailure(0)->op, 6u);
        EXPECT_TRUE(drv.LogHas(c.message));
    }
    // Boot size 0: block 0 is unused, yet selected and translated.
    SchemeDriver drv(Handset());
    Sizes(drv, 0, 0, 0);
    ASSERT_TRUE(drv.Build(kYorrel).ok());
    EXPECT_TRUE(drv.host().SectorSelected(1, 0));
    ASSERT_TRUE(drv.PowerUp().ok());
    std::array<u32, 4> phys{};
    EXPECT_EQ(drv.TranslateStep(0, phys).message(), "A bad block (unused) padding sector is being translated.");
    // Absent sizes map nothing either.
    SchemeDriver none(Handset());
    ASSERT_TRUE(none.Build(kYorrel).ok());
    EXPECT_FALSE(none.host().SectorSelected(1, 1));
    // Pages other than 2,048 + 64 bytes have no room for the system block.
    Geometry small = Handset();
    small.main_words = 512;
    small.spare_words = 16;
    SchemeDriver other(small);
    Sizes(other, 10, 10, 10);
    EXPECT_EQ(other.Build(kYorrel).call.code, 552u);
}

// On a chip of 1,024 blocks the program pass ends at block 1,004 (the
// device less the bad-block limit): a Data 1 size that reaches beyond would
// leave image blocks unprogrammed while the job passes.
TEST(YorrelScheme, DataOneEndsWhereTheProgramPassEnds) {
    Geometry chip = Handset();
    chip.blocks = 1024;
    chip.image_blocks = 1024;
    const struct {
        u32 data1;
        bool ok;
    } rows[] = {{620, true}, {621, false}, {640, false}};
    for (const auto& r : rows) {
        SchemeDriver drv(chip);
        Sizes(drv, 10, r.data1, 0);
        const auto built = drv.Build(kYorrel);
        EXPECT_EQ(built.ok(), r.ok) << r.data1;
        if (!r.ok) {
            EXPECT_EQ(built.message(), "Data 1 Size too large") << r.data1;
        }
    }
}

TEST(YorrelScheme, DestructorLines) {
    SchemeDriver drv(Handset());
    Sizes(drv, 10, 10, 10);
    ASSERT_TRUE(drv.Build(kYorrel).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const std::vector<std::string> lines = schemekit::DestroySchemeLines(drv);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "BBMgr_YorrelW7K_Skip: dtor");
    EXPECT_EQ(lines[1], "BadBlockMgr: dtor");
}

// A short job on the engine and the simulated chips: the system block goes
// to pages 0..7 of block 0, the rest of the image around the bad blocks.
TEST(YorrelScheme, WholeJobOnTheEngine) {
    enginetest::EngineJob job;
    job.Options({{"Bad block handling type", kYorrel},
                 {"Yorrel_Skip: Boot and DMSS Size (in blocks)", 4},
                 {"Yorrel_Skip: Data 1 Size (in blocks)", 0},
                 {"Yorrel_Skip: Data 2 Size (in blocks)", 0}});
    job.FactoryBad(1, {2});
    job.PatternImage(4);
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 0, 0, 8));
    EXPECT_FALSE(schemekit::HoldsImagePage(job, 0, 0, 0, 7));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 3, 2, 0));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 2, 2, 0));
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
