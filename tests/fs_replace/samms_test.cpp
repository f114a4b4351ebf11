// Samsung Windows CE style (0x10): the block-information table in the
// highest good block, replacements taken downward below it, and the image
// moved one page back with its first page in the table block.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "ecc/Hamming.h"
#include "nand/NandChip.h"
#include "skip_variants/WholeJobInvariants.h"
#include "stdnand.h"
#include "support/EngineFixture.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using schemetest::Geometry;
using schemetest::PageRecord;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

constexpr u32 kSamMS = 0x10;
constexpr u32 kTable = 1003;  // logical table block: 1,024 - 20 - 1

// 1,024 blocks of two 2,048 + 64-byte pages: the table is one page.
Geometry Large() {
    Geometry g;
    g.pages_per_blk = 2;
    return g;
}

u32 Le16(const std::vector<u8>& b, std::size_t at) { return u32(b[at]) | u32(b[at + 1]) << 8; }

// The scheme's mark byte in the spare area, where the target's driver
// keeps its bad-block marks (the chip's factory marks sit at spare byte 0).
constexpr u32 kMarkByte = 2;

// Page 0 of each block carries 0x00 at the scheme's mark byte, every other
// byte erased: a block this driver marked bad.
void MarkForTheDriver(enginetest::EngineJob& job, int dut, std::initializer_list<u32> blocks) {
    std::vector<u8> page(enginetest::kPageBytes, 0xFF);
    page[2048 + kMarkByte] = 0x00;
    for (u32 b : blocks) job.Chip(dut)->SetPageBytes(b, 0, page.data());
}

TEST(SamMSLifecycle, Registered) {
    schemekit::ExpectRegistered(kSamMS, "Samsung Windows CE style", "..\\BBMgr_SamMS.cpp");
}

TEST(SamMSLifecycle, MarkOffsetIsSpareByteTwo) {
    SchemeDriver drv(Large());
    drv.PatternImage();
    ASSERT_TRUE(drv.Build(kSamMS).ok());
    EXPECT_EQ(drv.MarkOffset(), kMarkByte);
}

struct TableCase {
    const char* title;
    std::vector<u32> bad;
    u32 table_block;
    u32 count;
    std::vector<std::array<u32, 2>> entries;  // {block, entry}
};

const TableCase kTables[] = {
    {"Clean", {}, 1023, 0, {{0, 0xFFFF}, {500, 0xFFFF}, {1023, 0xFFFF}}},
    {"TopBlockBad", {1023}, 1022, 2, {{1023, 1021}, {1022, 0xFFFF}}},
    {"TwoLowBlocks", {10, 11}, 1023, 2, {{10, 1022}, {11, 1021}, {12, 0xFFFF}}},
    {"ReplacementsPassListedBlocks", {10, 1021}, 1023, 3, {{10, 1022}, {1021, 1020}}},
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.title; }

class SamMSTable : public ::testing::TestWithParam<TableCase> {};

// On an 8-bit bus with 2,048-byte pages the 1,024 entries fill bytes
// 2..2,049 of the table page; no table page is completed, so the spare
// area carries nothing.
TEST_P(SamMSTable, TableBlockAndEntries) {
    const TableCase& c = GetParam();
    SchemeDriver drv(Large());
    drv.Sockets(0x3).Bad(1, c.bad).PatternImage();
    ASSERT_TRUE(drv.Build(kSamMS).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    EXPECT_EQ(drv.scheme()->NumBlocksProgGet(), 1004u);
    EXPECT_EQ(drv.Translate(kTable)[1], c.table_block);
    EXPECT_EQ(drv.Translate(kTable)[0], 1023u);

    const ProgramPass pass = drv.Program(kTable, 1);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.phys[1][kTable], c.table_block);
    const PageRecord* first = schemekit::OtherPage(pass, 1, kTable, 0);
    const PageRecord* table = schemekit::OtherPage(pass, 1, kTable, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(table, nullptr);
    for (u32 j : {0u, 100u, 2111u}) EXPECT_EQ(first->bytes[j], SchemeDriver::PatternByte(0, j)) << j;
    EXPECT_EQ(Le16(table->bytes, 0), c.count);
    for (const auto& e : c.entries) {
        EXPECT_EQ(Le16(table->bytes, 2 + 2 * e[0]), e[1]) << e[0];
        EXPECT_EQ(drv.Translate(e[0])[1], e[1] == 0xFFFF ? e[0] : e[1]) << e[0];
        EXPECT_EQ(drv.Translate(e[0])[0], e[0]) << e[0];
    }
    for (u32 j = 2050; j < 2112; ++j) EXPECT_EQ(table->bytes[j], 0xFF) << j;
}

INSTANTIATE_TEST_SUITE_P(Lists, SamMSTable, ::testing::ValuesIn(kTables),
                         [](const auto& info) { return std::string(info.param.title); });

// The image moves one page back: chip page 0 of block 0 holds image page 1
// and each block's last page the next block's first; at the end of the
// window the next page is fetched from the image.
TEST(SamMSLayout, ImageShiftedByOnePage) {
    SchemeDriver drv(Large());
    drv.Sockets(0x1).Bad(0, {1}).PatternImage();
    ASSERT_TRUE(drv.Build(kSamMS).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(0, 3);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.phys[0][1], 1022u);
    const PageRecord* p00 = schemekit::OtherPage(pass, 0, 0, 0);
    const PageRecord* p01 = schemekit::OtherPage(pass, 0, 0, 1);
    const PageRecord* p21 = schemekit::OtherPage(pass, 0, 2, 1);
    ASSERT_NE(p00, nullptr);
    ASSERT_NE(p01, nullptr);
    ASSERT_NE(p21, nullptr);
    EXPECT_EQ(p00->image_page, 1u);
    EXPECT_EQ(p01->image_page, 2u);
    EXPECT_EQ(p00->phys, 0u);
    // Block 2 ends the window: its last page is image page 6, from outside.
    EXPECT_EQ(pass.generated_pages[0], 1u);
    ASSERT_EQ(p21->bytes.size(), 2112u);
    for (u32 j = 0; j < 2112; j += 97) EXPECT_EQ(p21->bytes[j], SchemeDriver::PatternByte(6, j)) << j;
}

// On a 16-bit bus with 512-byte main areas the entries fill the main areas
// exactly, 256 a page (255 on the first, behind the count); each completed
// page gets the image's first spare area with the page's code at 8..10,
// the count included in the first page's code; the last, partly filled
// page gets no spare data.
TEST(SamMSLayout, SixteenBitTablePagesCarryTheirCode) {
    Geometry g;
    g.pages_per_blk = 6;
    g.main_words = 256;
    g.spare_words = 8;
    g.width = 16;
    g.image_blocks = 1004;
    SchemeDriver drv(g);
    drv.Sockets(0x1).Bad(0, {300}).PatternImage();
    ASSERT_TRUE(drv.Build(kSamMS).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(kTable, 1);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();

    std::vector<u8> table;
    for (u32 p = 1; p < 6; ++p) {
        const PageRecord* r = schemekit::OtherPage(pass, 0, kTable, p);
        ASSERT_NE(r, nullptr) << p;
        ASSERT_EQ(r->bytes.size(), 528u);
        table.insert(table.end(), r->bytes.begin(), r->bytes.end());
    }
    EXPECT_EQ(Le16(table, 0), 1u);
    EXPECT_EQ(Le16(table, 2 + 2 * 254), 0xFFFFu);    // last entry of page 0
    EXPECT_EQ(Le16(table, 528 + 2 * 45), 1022u);     // block 300 on page 1
    EXPECT_EQ(Le16(table, 4 * 528), 0xFFFFu);        // block 1023 opens page 4
    for (u32 k = 0; k < 5; ++k) {
        const std::vector<u8> spare(table.begin() + 528 * k + 512, table.begin() + 528 * (k + 1));
        if (k == 4) {
            EXPECT_EQ(spare, std::vector<u8>(16, 0xFF));
            continue;
        }
        std::vector<u8> want(16);
        for (u32 j = 0; j < 16; ++j) want[j] = SchemeDriver::PatternByte(0, 512 + j);
        make_ecc_512(&table[528 * k]);
        std::copy(ecc_gen, ecc_gen + 3, want.begin() + 8);
        EXPECT_EQ(spare, want) << k;
    }
}

// On an 8-bit bus with 512-byte main areas the entries run on through the
// spare areas: page 0 completes with block 510, and its spare area (bytes
// 512..527, the entries of blocks 255..262) keeps the entries.
TEST(SamMSLayout, EightBitSpareLeavesTheEntries) {
    Geometry g;
    g.pages_per_blk = 6;
    g.main_words = 512;
    g.spare_words = 16;
    SchemeDriver drv(g);
    drv.Sockets(0x1).Bad(0, {256, 300}).PatternImage();
    ASSERT_TRUE(drv.Build(kSamMS).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.Translate(256)[0], 1022u);
    EXPECT_EQ(drv.Translate(257)[0], 257u);
    EXPECT_EQ(drv.Translate(300)[0], 1021u);
    const ProgramPass pass = drv.Program(kTable, 1);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    const PageRecord* r = schemekit::OtherPage(pass, 0, kTable, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Le16(r->bytes, 0), 2u);
    EXPECT_EQ(Le16(r->bytes, 2 + 2 * 256), 1022u);
    EXPECT_EQ(Le16(r->bytes, 2 + 2 * 255), 0xFFFFu);
    EXPECT_EQ(Le16(r->bytes, 2 + 2 * 262), 0xFFFFu);
}

TEST(SamMSFailures, TooManyBadBlocksFailTheSocket) {
    struct Case {
        const char* title;
        u32 from, n;
        bool fails;
    } cases[] = {
        {"TwentyAtTheTop", 1004, 20, true},    // while the table block is sought
        {"TwentyLow", 100, 20, true},          // while the table is built
        {"TenAtTheTop", 1014, 10, true},       // counted twice: found, then walked
        {"NineAtTheTop", 1015, 9, false},
        {"NineteenLow", 100, 19, false},
    };
    for (const auto& c : cases) {
        SchemeDriver drv(Large());
        drv.Sockets(0x3).BadRun(0, c.from, c.n).Bad(1, {5}).PatternImage();
        ASSERT_TRUE(drv.Build(kSamMS).ok()) << c.title;
        ASSERT_TRUE(drv.PowerUp().ok()) << c.title;
        EXPECT_EQ(drv.FailedDuts(), c.fails ? 0x1 : 0) << c.title;
        EXPECT_EQ(drv.LogHas("Number of bad blocks exceeds maximum on dut4"), c.fails) << c.title;
        if (c.fails) {
            ASSERT_EQ(drv.FailReports().size(), 1u) << c.title;
            EXPECT_EQ(drv.FailReports()[0].value, 1u);
        }
        EXPECT_EQ(drv.Translate(5)[1], 1022u) << c.title;
    }
}

TEST(SamMSFailures, SetUpErrors) {
    {
        // 16 + 4-byte pages: two pages cannot hold 1,024 entries.
        SchemeDriver drv(Geometry::Small());
        drv.PatternImage();
        const auto step = drv.Build(kSamMS);
        EXPECT_EQ(step.call.code, 553u);
        EXPECT_EQ(step.message(), "BBFI table exceeds the table block.");
    }
    {
        SchemeDriver drv(Large());
        const auto step = drv.Build(kSamMS);
        EXPECT_EQ(step.call.code, 553u);
        EXPECT_EQ(step.message(), "Image page get failed.");
    }
    schemekit::ExpectInitializeShortOfMemory(kSamMS, enginetest::kPageBytes, 1,
                                             "Allocation of BBFI page buffers Failed.");
    // The tables come after the image's first page.
    enginetest::EngineJob job(std::make_unique<schemekit::ShortOfMemoryHost>(63 * enginetest::kPageBytes, 3));
    job.Options({{"Bad block handling type", kSamMS}}).PatternImage(1);
    const auto r = job.Call("Initialize");
    EXPECT_TRUE(r.raised);
    EXPECT_NE(r.text.find("Allocation of BBFI table Failed."), std::string::npos) << r.text;
    schemekit::ExpectNothingLeft(job);
}

TEST(SamMSFailures, TablePageBeyondTheTable) {
    SchemeDriver drv(Large());
    drv.PatternImage();
    ASSERT_TRUE(drv.Build(kSamMS).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const auto step = drv.Run("PageDataGet", [](BadBlockMgr& s) {
        BadBlockMgr::DATA_MODE_E mode;
        u8* data[4];
        ImagePageInfo w{};
        s.PageDataGet(kTable, 2, mode, data, w);
    });
    EXPECT_EQ(step.call.code, 553u);
    EXPECT_EQ(step.message(), "Bad pBFFI");
}

TEST(SamMSLifecycle, DestructorGivesBackTheBuffers) {
    SchemeDriver drv(Large());
    drv.PatternImage();
    ASSERT_TRUE(drv.Build(kSamMS).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.host().LiveAllocations(), 7u);
    const auto lines = schemekit::DestroySchemeLines(drv);
    EXPECT_EQ(drv.host().LiveAllocations(), 0u);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "BBMgr_SamMS: dtor");
    EXPECT_EQ(lines[1], "BadBlockMgr: dtor");
}

// A short job on the engine with a device record of five logical blocks
// (four image blocks and the table): the table lands in each chip's top
// good block and the image one page back.
TEST(SamMSEngine, WholeJobWritesTheTable) {
    enginetest::EngineJob job;
    job.Device([](DEVPARMS&, StdNandParamsPins& p) {
        p.image_blocks = 5;
        p.blk_bad_max = 1019;
    });
    job.Options({{"Bad block handling type", kSamMS}});
    MarkForTheDriver(job, 1, {2, 1000});
    // Every image page may reach a mark page once moved: all keep the mark
    // byte good.
    job.PatternImage(5);
    std::vector<u8> image = job.Host().Image();
    for (std::size_t at = 2048 + kMarkByte; at < image.size(); at += enginetest::kPageBytes) image[at] = 0xFF;
    job.Image(image);
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 1023, 0, 0));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 1023, 0, 0));
    const auto imagePage = [&image](u32 n) {
        return std::vector<u8>(image.begin() + std::size_t(n) * enginetest::kPageBytes,
                               image.begin() + std::size_t(n + 1) * enginetest::kPageBytes);
    };
    EXPECT_EQ(job.Chip(0)->PageBytes(0, 0), imagePage(1));
    EXPECT_EQ(job.Chip(0)->PageBytes(3, 63), imagePage(4 * 64));
    EXPECT_EQ(job.Chip(1)->PageBytes(1022, 0), imagePage(2 * 64 + 1));
    const std::vector<u8> table = job.Chip(1)->PageBytes(1023, 1);
    ASSERT_EQ(table.size(), enginetest::kPageBytes);
    EXPECT_EQ(Le16(table, 0), 2u);
    EXPECT_EQ(Le16(table, 2 + 2 * 2), 1022u);
    EXPECT_EQ(Le16(table, 2 + 2 * 1000), 1021u);
    EXPECT_EQ(Le16(table, 2 + 2 * 1023), 0xFFFFu);
    schemekit::ExpectNothingLeft(job);
}

// The engine's power-up scan reads the mark at the scheme's byte: a block
// marked there is replaced, a factory mark at spare byte 0 goes unseen.
TEST(SamMSEngine, ScanReadsTheMarkAtSpareByteTwo) {
    enginetest::EngineJob job;
    job.Options({{"Bad block handling type", kSamMS}});
    job.FactoryBad(2, {7});
    job.PatternImage(1);
    MarkForTheDriver(job, 1, {7});
    const auto results = job.Run({"Initialize", "PowerUp"});
    for (const auto& r : results) ASSERT_FALSE(r.raised) << r.text;
    BadBlockMgr* scheme = job.Engine()->Scheme();
    ASSERT_NE(scheme, nullptr);
    EXPECT_EQ(scheme->GetBadBlockMarkOffset(), kMarkByte);
    u32 phys[4] = {};
    scheme->BlockNumTranslate(7, phys);
    EXPECT_EQ(phys[0], 7u);
    EXPECT_EQ(phys[1], 1022u);
    EXPECT_EQ(phys[2], 7u);
    EXPECT_EQ(phys[3], 7u);
    EXPECT_EQ(job.Failed(), 0);
    schemekit::ExpectNothingLeft(job);
}

// An 8-block file in the device's whole image (0xFF behind it), on the
// chip's own record: the table block (logical 1,003) lies past the file and
// is written into every socket's top good block, and the last file block's
// last page takes the next image page (blank) instead of ending the job for
// every socket. Bad blocks are marked at the scheme's byte.
TEST(SamMSEngine, WholeChipJobWritesTheTableBehindAShortFile) {
    const std::vector<std::vector<u32>> bad = {{1023}, {5, 10, 11}, {}, jobinv::Blocks(500, 19)};
    jobinv::JobCase c = {"0x10, 8-block file", kSamMS, {}, bad, 8, 0x0, 0, nullptr, 6};
    c.marks = {kMarkByte};
    enginetest::EngineJob job;
    jobinv::RunJobCase(job, c);
    const std::vector<u8>& image = job.Host().Image();
    const auto imagePage = [&image](u32 b, u32 p) {
        const std::size_t at = std::size_t(b) * enginetest::kBlockBytes + std::size_t(p) * enginetest::kPageBytes;
        return std::vector<u8>(image.begin() + at, image.begin() + at + enginetest::kPageBytes);
    };
    const u32 top[4] = {1022, 1023, 1023, 1023};
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(job.Chip(d)->PageBytes(top[d], 0), imagePage(0, 0));
        const std::vector<u8> table = job.Chip(d)->PageBytes(top[d], 1);
        ASSERT_EQ(table.size(), enginetest::kPageBytes);
        EXPECT_EQ(Le16(table, 0), d == 0 ? 2u : bad[d].size());
        for (u32 b = 0; b < 8; ++b) {
            const u32 phys = d == 1 && b == 5 ? 1022 : b;
            EXPECT_EQ(Le16(table, 2 + 2 * b), phys == b ? 0xFFFFu : phys) << b;
            for (u32 p : {1u, 40u, 63u}) EXPECT_EQ(job.Chip(d)->PageBytes(phys, p - 1), imagePage(b, p)) << b;
            EXPECT_EQ(job.Chip(d)->PageBytes(phys, 63), imagePage(b + 1, 0)) << b;
        }
    }
    schemekit::ExpectNothingLeft(job);
}

}  // namespace

namespace {

// A Read of a chip the scheme programmed gives the image back where it came
// from: chip page p of a block into image page p + 1, its last page into the
// next block's first, page 0 of the table block into the image's first page;
// the table pages are no image data and are not read into it. A window of
// ten blocks from block 100 takes their pages that it holds and nothing
// else (page 100/0 lies on block 99). One socket with the top block and two
// data blocks bad, the whole device image.
TEST(SamMSEngine, WholeChipReadUndoesThePageShift) {
    jobinv::JobCase c = {"0x10, whole image", kSamMS, {}, {{5, 10, 1023}}, enginetest::kBlocks, 0x0, 0, nullptr, 6};
    c.marks = {kMarkByte};
    enginetest::EngineJob job;
    job.Sockets(0x1);
    jobinv::RunJobCase(job, c);
    ASSERT_EQ(job.Failed(), 0);
    const std::vector<u8> image = job.Host().Image();
    job.Image(std::vector<u8>(image.size(), 0x00));
    for (const auto& r : job.Run({"PowerUp", "Read"})) {
        ASSERT_FALSE(r.raised) << r.operation << ": " << r.text;
        EXPECT_EQ(r.result, 0u) << r.operation;
    }
    const auto page = [](const std::vector<u8>& bytes, u32 b, u32 p) {
        const std::size_t at = std::size_t(b) * enginetest::kBlockBytes + std::size_t(p) * enginetest::kPageBytes;
        return std::vector<u8>(bytes.begin() + at, bytes.begin() + at + enginetest::kPageBytes);
    };
    const std::vector<u8> unread(enginetest::kPageBytes, 0x00);
    // Every page of blocks from .. from + blocks - 1 in read: the image's
    // where laid says so, untouched elsewhere.
    using Laid = std::function<bool(u32, u32)>;
    const auto expect = [&](const std::vector<u8>& read, u32 from, u32 blocks, const Laid& laid) {
        ASSERT_EQ(read.size(), std::size_t(blocks) * enginetest::kBlockBytes);
        u32 wrong = 0;
        for (u32 b = from; b < from + blocks && wrong < 8; ++b) {
            for (u32 p = 0; p < 64 && wrong < 8; ++p) {
                const bool ours = laid(b, p);
                if (page(read, b - from, p) == (ours ? page(image, b, p) : unread)) continue;
                ADD_FAILURE() << "image page " << b << "/" << p
                              << (ours ? " reads back otherwise" : " was read into");
                ++wrong;
            }
        }
    };
    expect(job.Host().Image(), 0, enginetest::kBlocks,
           [](u32 b, u32 p) { return b < kTable || (b == kTable && p == 0); });
    std::vector<u8> part(10 * enginetest::kBlockBytes, 0x00);
    const plat::CallResult r = job.ReadInto(part, 100);
    ASSERT_FALSE(r.raised) << r.text;
    EXPECT_EQ(r.result, 0u);
    expect(part, 100, 10, [](u32 b, u32 p) { return b > 100 || p > 0; });
    ASSERT_TRUE(schemekit::RanClean(job, {"PowerDown"}));
    schemekit::ExpectNothingLeft(job);
}

}  // namespace

namespace {

// A file handed over as it is (not padded to the device): the host selects
// its blocks alone, and the scheme selects the table block behind it, so
// that every socket's top good block gets the image's first page and the
// table. A Read takes the image's first page from the table block: a window
// that reaches it gives the page back, the file's own window (which ends
// below it) leaves the page unread and reads the rest. A device record of
// nine logical blocks puts the table block at logical 8; the file is four.
TEST(SamMSEngine, ShortFileSelectsTheTableBlock) {
    constexpr u32 kShortTable = 8;
    constexpr u32 kFile = 4;
    enginetest::EngineJob job;
    job.Device([](DEVPARMS&, StdNandParamsPins& p) {
        p.image_blocks = kShortTable + 1;
        p.blk_bad_max = 1015;
    });
    job.Option("Bad block handling type", kSamMS);
    std::vector<u8> file = jobinv::TaggedImage(kFile, kFile);
    for (std::size_t at = 2048 + kMarkByte; at < file.size(); at += enginetest::kPageBytes) file[at] = 0xFF;
    job.Image(file);
    ASSERT_TRUE(job.Start());
    MarkForTheDriver(job, 0, {1023});
    MarkForTheDriver(job, 1, {2});
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_TRUE(job.Host().SectorSelected(1, kShortTable));
    EXPECT_FALSE(job.Host().SectorSelected(1, kFile));
    const std::vector<u8> first(file.begin(), file.begin() + enginetest::kPageBytes);
    const u32 top[4] = {1022, 1023, 1023, 1023};
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(job.Chip(d)->PageBytes(top[d], 0), first);
        const std::vector<u8> table = job.Chip(d)->PageBytes(top[d], 1);
        EXPECT_EQ(Le16(table, 0), d == 0 ? 2u : d == 1 ? 1u : 0u);
        EXPECT_EQ(Le16(table, 2 + 2 * 2), d == 1 ? 1022u : 0xFFFFu);
    }

    ASSERT_TRUE(schemekit::RanClean(job, {"PowerUp"}));
    const std::vector<u8> unread(enginetest::kPageBytes, 0x00);
    const auto page = [](const std::vector<u8>& bytes, u32 b, u32 p) {
        const std::size_t at = std::size_t(b) * enginetest::kBlockBytes + std::size_t(p) * enginetest::kPageBytes;
        return std::vector<u8>(bytes.begin() + at, bytes.begin() + at + enginetest::kPageBytes);
    };
    // The read socket is DUT index 0's (its table block is 1022).
    std::vector<u8> reach((kShortTable + 1) * enginetest::kBlockBytes, 0x00);
    const plat::CallResult whole = job.ReadInto(reach, 0);
    ASSERT_FALSE(whole.raised) << whole.text;
    EXPECT_EQ(whole.result, 0u);
    std::vector<u8> own(kFile * enginetest::kBlockBytes, 0x00);
    const plat::CallResult part = job.ReadInto(own, 0);
    ASSERT_FALSE(part.raised) << part.text;
    EXPECT_EQ(part.result, 0u);
    for (u32 b = 0; b < kFile; ++b) {
        for (u32 p = 0; p < 64; ++p) {
            EXPECT_EQ(page(reach, b, p), page(file, b, p)) << "window to the table block, image page " << b << "/" << p;
            EXPECT_EQ(page(own, b, p), b == 0 && p == 0 ? unread : page(file, b, p))
                << "the file's window, image page " << b << "/" << p;
        }
    }
    ASSERT_TRUE(schemekit::RanClean(job, {"PowerDown"}));
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
