// Skip_MX31 (0x86) and Skip_MX51 (0xB1): data blocks skipped from block 0,
// the boot table block copied per socket into the four highest good blocks
// and patched there, and the i.MX51 list page.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "ecc/Imx51BchSpare.h"
#include "ecc/ImxNfcHamming.h"
#include "support/EngineFixture.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using schemetest::Geometry;
using schemetest::kNoBlock;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

constexpr u32 kMx31 = 0x86;
constexpr u32 kMx51 = 0xB1;

// The first byte where two pages differ, or their size when none does.
std::size_t FirstDiff(const std::vector<u8>& a, const std::vector<u8>& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i == a.size() && i == b.size() ? a.size() : i;
}

u32 Le32(const std::vector<u8>& v, std::size_t at) {
    return u32(v[at]) | u32(v[at + 1]) << 8 | u32(v[at + 2]) << 16 | u32(v[at + 3]) << 24;
}
void PutLe32(std::vector<u8>& v, std::size_t at, u32 x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<u8>(x >> (8 * i));
}

Geometry Mx31Chip(u32 blocks, u32 badMax, u32 pages = 8) {
    Geometry g;
    g.blocks = blocks;
    g.bad_max = badMax;
    g.pages_per_blk = pages;
    return g;
}

Geometry Mx51Chip(u32 blocks, u32 badMax) {
    Geometry g;
    g.blocks = blocks;
    g.bad_max = badMax;
    g.pages_per_blk = 4;
    g.main_words = 4096;
    g.spare_words = 224;
    return g;
}

std::size_t EntryAt(u32 j, u32 shift) { return 96 + 48 * j > 512 ? 96 + 48 * j + shift : 96 + 48 * j; }

// A pattern image whose table block (block D - 4) begins with the signature
// and holds the given entries {kind, block}; all others unused.
std::vector<u8> TableImage(const Geometry& g, u32 shift, const std::vector<std::array<u32, 2>>& entries) {
    const std::size_t page = g.PageBytes();
    std::vector<u8> image(std::size_t(g.blocks) * g.pages_per_blk * page);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = SchemeDriver::PatternByte(static_cast<u32>(i / page), static_cast<u32>(i % page));
    const std::size_t t = std::size_t(g.blocks - 4) * g.pages_per_blk * page;
    const u8 sig[4] = {0xB1, 0xB1, 0x0D, 0x40};
    std::memcpy(&image[t], sig, 4);
    for (u32 j = 0; j < 16; ++j) {
        const std::array<u32, 2> e = j < entries.size() ? entries[j] : std::array<u32, 2>{0xFF, 0x11111111u * j};
        PutLe32(image, t + EntryAt(j, shift) + 4, e[0]);
        PutLe32(image, t + EntryAt(j, shift) + 8, e[1]);
    }
    return image;
}

TEST(SocSkipRegistry, SchemesStandUnderTheirNumbers) {
    schemekit::ExpectRegistered(kMx31, "Skip_MX31", schemekit::SourceFile("BBMgr_Skip_MX31"));
    schemekit::ExpectRegistered(kMx51, "Skip_MX51", schemekit::SourceFile("BBMgr_Skip_MX51"));
}

// The chip of the worked examples: 1,024 blocks, limit 20.
TEST(SkipMx31, LayoutOfTheWorkedExamples) {
    const struct {
        const char* what;
        std::vector<u32> bad;
        std::vector<std::array<u32, 2>> check;  // {logical, physical}
    } rows[] = {
        {"no bad block", {}, {{0, 0}, {999, 999}, {1020, 1020}, {1023, 1023}, {1000, 1000}, {1005, kNoBlock}}},
        {"1022 bad", {1022}, {{1023, 1023}, {1022, 1021}, {1021, 1020}, {1020, 1019}}},
        {"3 bad", {3}, {{2, 2}, {3, 4}, {999, 1000}, {1000, 1001}, {1023, 1023}}},
    };
    const Geometry g = Mx31Chip(1024, 20);
    for (const auto& r : rows) {
        SchemeDriver drv(g);
        drv.Bad(1, r.bad).Image(TableImage(g, 16, {{1, 5}}));
        ASSERT_TRUE(drv.Build(kMx31).ok()) << r.what;
        ASSERT_TRUE(drv.PowerUp().ok()) << r.what;
        for (const auto& c : r.check) {
            EXPECT_EQ(drv.Translate(c[0])[1], c[1]) << r.what << " logical " << c[0];
            EXPECT_EQ(drv.Translate(c[0])[0], c[0] < 1000 || c[0] >= 1020 ? c[0] : (c[0] < 1004 ? c[0] : kNoBlock))
                << r.what;
        }
        // Selection: the data blocks and the four copies only.
        for (u32 b : {0u, 999u, 1020u, 1023u}) EXPECT_TRUE(drv.host().SectorSelected(1, b)) << b;
        for (u32 b : {1000u, 1010u, 1019u}) EXPECT_FALSE(drv.host().SectorSelected(1, b)) << b;
        drv.Run("counts", [](BadBlockMgr& s) {
            EXPECT_EQ(s.NumBlocksProgGet(), 1024u);
            EXPECT_EQ(s.NumBlocksReadGet(), 1024u);
        });
        // The copy names logical 1,000 and logical 5 where they landed.
        const ProgramPass pass = drv.Program(1020, 1);
        const auto* copy = schemekit::OtherPage(pass, 1, 1020, 0);
        ASSERT_NE(copy, nullptr) << r.what;
        const bool three = r.bad == std::vector<u32>{3};
        EXPECT_EQ(Le32(copy->bytes, 52), three ? 1001u : 1000u) << r.what;
        EXPECT_EQ(Le32(copy->bytes, 68), static_cast<u32>(r.bad.size())) << r.what;
        EXPECT_EQ(Le32(copy->bytes, EntryAt(0, 16) + 8), three ? 6u : 5u) << r.what;
    }
}

class Mx31Job : public ::testing::Test {
protected:
    void SetUp() override {
        // Entry 0 names logical 5, entry 9 (second sector) logical 40, entry
        // 2 is unused and keeps its block field.
        image = TableImage(g, 16, {{1, 5}, {2, 6}, {0xFF, 5}, {3, 0}, {4, 7}, {4, 7}, {4, 7}, {4, 7}, {4, 7}, {7, 40}});
        drv.Bad(0, {3}).Bad(2, {62, 63}).Bad(3, {1, 2, 58}).Image(image);
        ASSERT_TRUE(drv.Build(kMx31).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
    }
    std::vector<u8> Expected(u32 d, u32 page) {
        const std::size_t pb = g.PageBytes(), t = std::size_t(60) * 8 * pb;
        std::vector<u8> copy(image.begin() + t, image.begin() + t + 8 * pb);
        const u32 at52 = d == 0 ? 57 : (d == 3 ? 59 : 56);  // logical D - M - 4 = 56
        PutLe32(copy, 52, at52);
        PutLe32(copy, 68, static_cast<u32>(listed[d]));
        const u32 five = d == 0 ? 6 : (d == 3 ? 7 : 5), six = d == 0 ? 7 : (d == 3 ? 8 : 6);
        const u32 seven = d == 0 ? 8 : (d == 3 ? 9 : 7), forty = d == 0 ? 41 : (d == 3 ? 42 : 40);
        const u32 zero = 0;
        const u32 want[10] = {five, six, 0, zero, seven, seven, seven, seven, seven, forty};
        for (u32 j = 0; j < 10; ++j) {
            if (j == 2) continue;
            PutLe32(copy, EntryAt(j, 16) + 8, want[j]);
        }
        for (u32 s = 0; s < 12; ++s) ImxNfcHammingStore(&copy[528 * s]);
        return std::vector<u8>(copy.begin() + page * pb, copy.begin() + (page + 1) * pb);
    }
    const Geometry g = Mx31Chip(64, 4);
    SchemeDriver drv{g};
    std::vector<u8> image;
    const std::array<std::size_t, 4> listed = {1, 0, 2, 3};
};

TEST_F(Mx31Job, EachSocketGetsItsOwnPatchedCopyInItsTopGoodBlocks) {
    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    const std::array<std::array<u32, 4>, 4> top = {{
        {60, 61, 62, 63}, {60, 61, 62, 63}, {58, 59, 60, 61}, {60, 61, 62, 63}}};
    for (u32 d = 0; d < 4; ++d) {
        EXPECT_EQ(pass.blocks_written[d], 56u + 4) << d;
        EXPECT_EQ(pass.generated_pages[d], 4u * 8) << d;
        for (u32 k = 0; k < 4; ++k) {
            EXPECT_EQ(pass.phys[d][60 + k], top[d][k]) << d << "/" << k;
            for (u32 page : {0u, 2u, 7u}) {
                const auto* rec = schemekit::OtherPage(pass, d, 60 + k, page);
                ASSERT_NE(rec, nullptr);
                EXPECT_EQ(FirstDiff(rec->bytes, Expected(d, page)), g.PageBytes()) << "DUT index " << d << " page " << page;
            }
        }
    }
    EXPECT_EQ(pass.phys[0][3], 4u);
    EXPECT_EQ(pass.phys[3][3], 5u);
    EXPECT_EQ(pass.phys[0][56], kNoBlock);  // deselected
}

TEST_F(Mx31Job, ASecondScanStartsFromTheImageAgain) {
    drv.Run("rescan", [](BadBlockMgr& s) {
        s.NewDevicesNotify();
        EXPECT_EQ(s.BadBlocksReadNotify(), 0);
    });
    const ProgramPass pass = drv.Program(60, 1);
    const auto* rec = schemekit::OtherPage(pass, 1, 60, 0);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(Le32(rec->bytes, 68), 0u);
    const auto* after = schemekit::OtherPage(pass, 0, 60, 0);
    ASSERT_NE(after, nullptr);
    // No list after the rescan: the copy names the blocks 1:1 again.
    EXPECT_EQ(Le32(after->bytes, EntryAt(0, 16) + 8), 5u);
    EXPECT_EQ(Le32(after->bytes, 52), 56u);
}

TEST(SkipMx31, RefusalsAndTheMarkOffset) {
    const Geometry g = Mx31Chip(64, 4);
    {
        SchemeDriver drv(g);
        std::vector<u8> image = TableImage(g, 16, {});
        image[std::size_t(60) * 8 * g.PageBytes() + 3] = 0x41;
        drv.Image(image);
        const auto st = drv.Build(kMx31);
        EXPECT_EQ(st.call.code, 40u);
        EXPECT_EQ(st.message(), "");
    }
    {
        SchemeDriver drv(g);
        drv.Image(TableImage(g, 16, {})).Option("Bad Block Marker Offset", 1);
        ASSERT_TRUE(drv.Build(kMx31).ok());
        EXPECT_EQ(drv.MarkOffset(), 48u);
    }
    {
        Geometry small = g;
        small.main_words = 512;
        small.spare_words = 16;
        SchemeDriver drv(small);
        drv.Image(TableImage(small, 16, {})).Option("Bad Block Marker Offset", 1);
        const auto st = drv.Build(kMx31);
        EXPECT_EQ(st.call.code, 553u);
        EXPECT_EQ(st.message(), "Invalid setting for \"BB Marker Offset\"");
    }
    {
        SchemeDriver drv(g);
        drv.Image(TableImage(g, 16, {}));
        drv.host().SetWorkSpaceSize(0x14A00 - 1);
        const auto st = drv.Build(kMx31);
        EXPECT_EQ(st.call.code, 545u);
        EXPECT_EQ(st.message(), "Work Space not large enough, check Database !!!");
    }
    {
        // Too small for data, reserve and four copies.
        SchemeDriver drv(Mx31Chip(8, 4));
        drv.Image(TableImage(Mx31Chip(8, 4), 16, {}));
        EXPECT_EQ(drv.Build(kMx31).call.code, 40u);
    }
    {
        // An image that ends inside the table block (a host that hands the
        // file only).
        SchemeDriver drv(g);
        std::vector<u8> image = TableImage(g, 16, {});
        image.resize(std::size_t(60) * 8 * g.PageBytes() + 100);
        drv.host().SetImageAsGiven(image);
        EXPECT_EQ(drv.Build(kMx31).call.code, 40u);
    }
}

TEST(SkipMx31, DestructorLines) {
    const Geometry g = Mx31Chip(64, 4);
    SchemeDriver drv(g);
    drv.Image(TableImage(g, 16, {}));
    ASSERT_TRUE(drv.Build(kMx31).ok());
    const auto lines = schemekit::DestroySchemeLines(drv);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "BBMgr_Skip_MX31: dtor");
    EXPECT_EQ(lines[1], "BBMgr_Skip: dtor");
    EXPECT_EQ(lines[2], "BadBlockMgr: dtor");
}

// A whole job on the engine over the module's chip (the table block is the
// image's block 1,020, so the image covers the chip): every socket's copy
// lands on its top good blocks with its own fields and sound sector codes.
TEST(SkipMx31Engine, SlowWholeJobWritesEachSocketsCopy) {
    const Geometry g;  // 1,024 blocks of 64 pages, limit 20
    enginetest::EngineJob job;
    job.Options({{"Bad block handling type", kMx31}});
    job.FactoryBad(1, {3});
    // The engine refuses data pages that carry a bad-block mark.
    std::vector<u8> image = TableImage(g, 16, {{1, 5}});
    for (std::size_t at = 2048; at < image.size(); at += g.PageBytes()) image[at] = 0xFF;
    job.Image(image);
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    for (int d : {0, 1}) {
        for (u32 blk : {1020u, 1023u}) {
            const std::vector<u8> copy = job.Chip(d)->PageBytes(blk, 0);
            ASSERT_EQ(copy.size(), g.PageBytes());
            EXPECT_EQ(Le32(copy, 0), 0x400DB1B1u) << d << " " << blk;
            EXPECT_EQ(Le32(copy, 52), d == 1 ? 1001u : 1000u) << d;
            EXPECT_EQ(Le32(copy, 68), d == 1 ? 1u : 0u) << d;
            EXPECT_EQ(Le32(copy, EntryAt(0, 16) + 8), d == 1 ? 6u : 5u) << d;
            std::vector<u8> coded(copy.begin(), copy.begin() + 528);
            ImxNfcHammingStore(coded.data());
            EXPECT_TRUE(std::equal(coded.begin(), coded.end(), copy.begin())) << d;
        }
    }
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 4, 3, 0));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 3, 3, 0));
    schemekit::ExpectNothingLeft(job);
}

// ---- i.MX51 ----

// Entries: 0 {1, 5}, 1 {2, 9} (the list block: entry 2's block is 0),
// 2 {3, 0}, 3 {0xFF, 6}; list page "BADT" at page 0 of block 9.
class Mx51Job : public ::testing::Test {
protected:
    void SetUp() override {
        image = TableImage(g, 26, {{1, 5}, {2, 9}, {3, 0}, {0xFF, 6}});
        const std::size_t list = std::size_t(9) * 4 * g.PageBytes();
        std::memcpy(&image[list], "BADT", 4);
        drv.Bad(0, {7, 30}).Bad(2, {62}).Image(image);
        ASSERT_TRUE(drv.Build(kMx51).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
    }
    std::vector<u8> ImagePage(u32 blk, u32 page) const {
        const std::size_t pb = g.PageBytes(), at = (std::size_t(blk) * 4 + page) * pb;
        return std::vector<u8>(image.begin() + at, image.begin() + at + pb);
    }
    const Geometry g = Mx51Chip(64, 4);
    SchemeDriver drv{g};
    std::vector<u8> image;
};

TEST_F(Mx51Job, TableCopiesCarryTheFieldsAndTwoChunkCodes) {
    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    for (u32 d : {0u, 1u, 2u}) {
        const auto* rec = schemekit::OtherPage(pass, d, 60, 0);
        ASSERT_NE(rec, nullptr);
        std::vector<u8> want = ImagePage(60, 0);
        const u8 magic[4] = {0x02, 0x00, 0x00, 0xCB};
        std::memcpy(&want[40], magic, 4);
        PutLe32(want, 52, d == 0 ? 58 : 56);
        PutLe32(want, 56, 1);
        PutLe32(want, 60, 1);
        PutLe32(want, 68, d == 0 ? 2 : (d == 2 ? 1 : 0));
        PutLe32(want, EntryAt(0, 26) + 8, 5);
        PutLe32(want, EntryAt(1, 26) + 8, d == 0 ? 10 : 9);
        u8 code[16];
        ECC_Skip_MX51_14BYTE(&want[0], code);
        std::memcpy(&want[524], code, 14);
        ECC_Skip_MX51_14BYTE(&want[538], code);
        std::memcpy(&want[1062], code, 14);
        EXPECT_EQ(FirstDiff(rec->bytes, want), want.size()) << "DUT index " << d;
        // Entries of kind 0xFF keep the image's block field.
        EXPECT_EQ(Le32(rec->bytes, EntryAt(3, 26) + 8), 6u);
        // Pages 1..3 are the image's table pages as read.
        const auto* p3 = schemekit::OtherPage(pass, d, 60, 3);
        ASSERT_NE(p3, nullptr);
        EXPECT_EQ(p3->bytes, ImagePage(60, 3));
    }
    EXPECT_EQ(pass.phys[2][63], 63u);
    EXPECT_EQ(pass.phys[2][62], 61u);
    EXPECT_EQ(pass.phys[2][60], 59u);
}

TEST_F(Mx51Job, ListPageOnSocketsWithBadBlocksOnly) {
    const ProgramPass pass = drv.Program(9, 1);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    const auto* clean = schemekit::OtherPage(pass, 1, 9, 0);
    ASSERT_NE(clean, nullptr);
    EXPECT_EQ(clean->bytes, ImagePage(9, 0));
    const auto* listed = schemekit::OtherPage(pass, 0, 9, 0);
    ASSERT_NE(listed, nullptr);
    std::vector<u8> want = ImagePage(9, 0);
    const u8 list[12] = {0x02, 0, 0, 0, 0x07, 0, 0, 0, 0x2C - 0x2C + 30, 0, 0, 0};
    std::memcpy(&want[4], list, 12);
    u8 code[16];
    ECC_Skip_MX51_14BYTE(&want[0], code);
    std::memcpy(&want[524], code, 14);
    EXPECT_EQ(listed->bytes, want);
    EXPECT_EQ(pass.phys[0][9], 10u);
}

TEST(SkipMx51, ListOfTheWorkedExample) {
    Geometry g = Mx51Chip(512, 8);
    std::vector<u8> image = TableImage(g, 26, {{1, 4}, {2, 0}});
    std::memcpy(&image[std::size_t(4) * 4 * g.PageBytes()], "BADT", 4);
    SchemeDriver drv(g);
    drv.Bad(0, {7, 300}).Image(image);
    ASSERT_TRUE(drv.Build(kMx51).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(4, 1);
    const auto* rec = schemekit::OtherPage(pass, 0, 4, 0);
    ASSERT_NE(rec, nullptr);
    const std::vector<u8> want = {0x02, 0, 0, 0, 0x07, 0, 0, 0, 0x2C, 0x01, 0, 0};
    EXPECT_EQ(std::vector<u8>(rec->bytes.begin() + 4, rec->bytes.begin() + 16), want);
}

TEST(SkipMx51, AListPageWithoutItsSignatureFailsTheSocket) {
    const Geometry g = Mx51Chip(64, 4);
    SchemeDriver drv(g);
    drv.Bad(1, {20}).Image(TableImage(g, 26, {{1, 9}, {2, 0}}));
    ASSERT_TRUE(drv.Build(kMx51).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(9, 1);
    EXPECT_TRUE(drv.LogHas("BBT Signature is not correct in SKT3"));
    EXPECT_EQ(drv.FailedDuts(), 0x2);
    ASSERT_NE(drv.FirstFailure(1), nullptr);
    EXPECT_EQ(drv.FirstFailure(1)->op, 6u);
}

// The list page holds 129 entries between its count and its code: a
// socket with more bad blocks cannot have them all listed, and fails at
// power-up instead of getting a count that names entries the page lacks.
TEST(SkipMx51, ASocketWithMoreBadBlocksThanTheListHoldsFails) {
    Geometry g = Mx51Chip(512, 140);
    std::vector<u8> image = TableImage(g, 26, {{1, 4}, {2, 0}});
    std::memcpy(&image[std::size_t(4) * 4 * g.PageBytes()], "BADT", 4);
    SchemeDriver drv(g);
    drv.BadRun(0, 300, 130).BadRun(1, 300, 129).Image(image);
    ASSERT_TRUE(drv.Build(kMx51).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x1);
    ASSERT_NE(drv.FirstFailure(0), nullptr);
    EXPECT_EQ(drv.FirstFailure(0)->op, 6u);
    EXPECT_TRUE(drv.LogHas("Too many bad blocks for the BBT list page in SKT4"));
    const ProgramPass pass = drv.Program(4, 1);
    const auto* rec = schemekit::OtherPage(pass, 1, 4, 0);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(Le32(rec->bytes, 4), 129u);
    EXPECT_EQ(Le32(rec->bytes, 8 + 4 * 128), 428u);
}

// Logical D - M - 4 keeps the user's selection: on a socket with M bad
// blocks below it, the skip rule puts it on the lowest table copy's block,
// so that socket fails at power-up (D = 64, M = 4: logical 56).
TEST(SkipMx51, DataPushedOntoATableCopyFailsItsSocket) {
    const Geometry g = Mx51Chip(64, 4);
    SchemeDriver drv(g);
    drv.Bad(0, {5, 6, 7, 8}).Bad(1, {5, 6, 7}).Bad(2, {5, 6, 7, 8}).Image(TableImage(g, 26, {}));
    drv.host().SetSectorSelected(1, 56, true);
    ASSERT_TRUE(drv.Build(kMx51).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x5);
    EXPECT_TRUE(drv.LogHas("Not enough good blocks for the image and the boot table copies on Skt4"));
    const ProgramPass pass = drv.Program();
    EXPECT_EQ(pass.phys[1][56], 59u);
    EXPECT_EQ(pass.phys[1][60], 60u);
    // Left out of the selection, the block troubles no socket.
    SchemeDriver off(g);
    off.Bad(0, {5, 6, 7, 8}).Image(TableImage(g, 26, {}));
    off.host().SetSectorSelected(1, 56, false);
    ASSERT_TRUE(off.Build(kMx51).ok());
    ASSERT_TRUE(off.PowerUp().ok());
    EXPECT_EQ(off.FailedDuts(), 0x0);
}

TEST(SkipMx51, MarkTableAndOffsets) {
    const Geometry g = Mx51Chip(64, 4);
    const struct {
        u32 offsetOption;
        u32 valid;
        u32 markOffset;
    } rows[] = {{0, 0, 0}, {2, 1, 96}, {3, 1, 183}, {7, 1, 0}};
    for (const auto& r : rows) {
        SchemeDriver drv(g);
        drv.Image(TableImage(g, 26, {})).Option("Bad Block Marker Offset", r.offsetOption);
        drv.Option("Special BB Mark Valid", r.valid);
        ASSERT_TRUE(drv.Build(kMx51).ok()) << r.offsetOption;
        EXPECT_EQ(drv.MarkOffset(), r.markOffset);
        drv.Run("marks", [&](BadBlockMgr& s) {
            EXPECT_TRUE(s.HasSpecialBBmark());
            const u16* t = s.GetSpecialBBmark();
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t[0], 3u);
            EXPECT_EQ(t[199], 15u);
            for (u32 i = 1; i < 199; ++i) EXPECT_EQ(t[i], i == r.offsetOption ? 3u : 0u) << i;
        });
    }
    SchemeDriver drv(g);
    drv.Image(TableImage(g, 26, {})).Option("Bad Block Marker Offset", 199).Option("Special BB Mark Valid", 1);
    const auto st = drv.Build(kMx51);
    EXPECT_EQ(st.call.code, 553u);
    EXPECT_EQ(st.message(), "Invalid setting for \"BB Marker Offset\"");
}

// Only blocks strictly between D - M - 4 and D - 4 are taken out and only
// those above D - 4 put in: D - M - 4, D - 4 and the data blocks keep the
// user's selection (D = 64, M = 4).
TEST(SkipMx51, SelectionKeepsTheUsersChoiceAtTheEdges) {
    const Geometry g = Mx51Chip(64, 4);
    SchemeDriver drv(g);
    drv.Image(TableImage(g, 26, {}));
    for (u32 b : {3u, 56u, 60u, 62u}) drv.host().SetSectorSelected(1, b, false);
    ASSERT_TRUE(drv.Build(kMx51).ok());
    const struct {
        u32 block;
        bool on;
    } rows[] = {{0, true},   {3, false},  {55, true},  {56, false}, {57, false},
                {59, false}, {60, false}, {61, true},  {62, true},  {63, true}};
    for (const auto& r : rows) EXPECT_EQ(drv.host().SectorSelected(1, r.block), r.on) << r.block;
}

TEST(SkipMx51, Refusals) {
    {
        SchemeDriver drv(Mx31Chip(64, 4));  // the module's 2,048 + 64-byte chip
        drv.Image(TableImage(Mx31Chip(64, 4), 26, {}));
        const auto st = drv.Build(kMx51);
        EXPECT_EQ(st.call.code, 40u);
        EXPECT_EQ(st.message(), "");
    }
    {
        const Geometry g = Mx51Chip(64, 4);
        std::vector<u8> image = TableImage(g, 26, {});
        image[std::size_t(60) * 4 * g.PageBytes()] = 0;
        SchemeDriver drv(g);
        drv.Image(image);
        const auto st = drv.Build(kMx51);
        EXPECT_EQ(st.call.code, 40u);
        EXPECT_TRUE(drv.LogHas("Wrong KVT Signature in data file"));
    }
    {
        const Geometry g = Mx51Chip(64, 4);
        SchemeDriver drv(g);
        drv.Image(TableImage(g, 26, {}));
        drv.host().SetWorkSpaceSize(5 * 0x4380 - 4);
        EXPECT_EQ(drv.Build(kMx51).call.code, 545u);
    }
    {
        Geometry g = Mx31Chip(64, 4);
        SchemeDriver drv(g);
        drv.Image(TableImage(g, 26, {})).Option("Bad Block Marker Offset", 2);
        const auto st = drv.Build(kMx51);
        EXPECT_EQ(st.message(), "Invalid setting for \"BB Marker Offset\"");
    }
    {
        const Geometry g = Mx51Chip(64, 4);
        SchemeDriver drv(g);
        drv.Image(TableImage(g, 26, {}));
        ASSERT_TRUE(drv.Build(kMx51).ok());
        const auto lines = schemekit::DestroySchemeLines(drv);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "BBMgr_Skip_MX51: dtor");
        EXPECT_EQ(lines[1], "BBMgr_Skip: dtor");
    }
}

}  // namespace
