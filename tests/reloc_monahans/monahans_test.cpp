// The Monahans relocation-table schemes (0x6C, 0xC9, 0xE6, 0xE9, 0xF8): the
// relocation table in the last page of block 0 of every socket, the
// replacements from the top of the chip, the spare-area code of each
// variant, the option errors, and one whole job on the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "ecc/ECC_Monahans_2_3BByte.h"
#include "ecc/ECC_Monahans_6BYTE.h"
#include "ecc/Monahans_BCH.h"
#include "kernel/DebugChannel.h"
#include "nand/NandChip.h"
#include "reloc_tables/RelocPages.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using schemetest::Geometry;
using schemetest::PageRecord;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

constexpr u32 kMonahans = 0x6C;
constexpr u32 kAtmel = 0xC9;
constexpr u32 kInternal = 0xE6;
constexpr u32 kInternalV2 = 0xE9;
constexpr u32 kBch = 0xF8;
constexpr u32 kAll[] = {kMonahans, kAtmel, kInternal, kInternalV2, kBch};
constexpr const char* kReserved = "MON: Number of Reserved blocks";
using reloctest::ImagePage;
using reloctest::kMain;
using reloctest::kPageBytes;
using reloctest::Large;
using reloctest::LogContains;

// The table page that DUT index dut got in a pass (block 0, page 63).
std::vector<u8> TablePage(const ProgramPass& pass, u32 dut) { return reloctest::GeneratedPage(pass, dut, 0, 63); }

// ---- registry and destructors ----

TEST(MonahansRegistry, EachSchemeUnderItsNumberAndItsDestructorLine) {
    struct Row {
        u32 id;
        const char* name;
        const char* source;
        const char* dtor;
    } rows[] = {
        {kMonahans, "Monahans BBM", "BBMgr_Monahans", "BBMgr_Monahans: dtor"},
        {kAtmel, "Monahans with AtmelECC", "BBMgr_Monahans_AtmelECC", "BBMgr_Monahans_AtmelECC: dtor"},
        {kInternal, "Monahans with InternalECC", "BBMgr_Monahans_InternalECC", "BBMgr_Monahans_InternalECC: dtor"},
        {kInternalV2, "Monahans with InternalECC V2", "BBMgr_Monahans_InternalECC_V2",
         "BBMgr_Monahans_InternalECC_V2: dtor"},
        {kBch, "Monahans with BCH ECC", "BBMgr_Monahans_with_BCH_ECC", "BBMgr_Monahans: dtor"},
    };
    for (const Row& r : rows) {
        schemekit::ExpectRegistered(r.id, r.name, schemekit::SourceFile(r.source));
        SchemeDriver drv(Large());
        drv.Option(kReserved, 16).PatternImage();
        plat::DebugChannel::Clear();
        ASSERT_TRUE(drv.Build(r.id).ok()) << r.name;
        const std::string name = std::string(r.dtor).substr(0, std::string(r.dtor).find(':'));
        const auto built = plat::DebugChannel::Lines();
        EXPECT_NE(std::find(built.begin(), built.end(), name + "::Initialize () m_dev_word_size = #1Byte"),
                  built.end())
            << r.name;
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.host().LiveAllocations(), 8u) << r.name;
        const auto lines = schemekit::DestroySchemeLines(drv);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], r.dtor);
        EXPECT_EQ(lines[1], "BadBlockMgr: dtor");
        EXPECT_EQ(drv.host().LiveAllocations(), 0u) << r.name;
    }
}

// ---- the table page ----

struct TableCase {
    const char* title;
    u8 width;
    std::vector<u32> bad;    // DUT index 0's list
    std::vector<u8> head;    // the page from byte 0
    std::vector<u32> phys;   // the translation of each listed block
};

const TableCase kTables[] = {
    {"NoBadBlock", 8, {}, {0x4E, 0x52, 0x00, 0x00}, {}},
    {"TwoBad", 8, {5, 1023}, {0x4E, 0x52, 0x02, 0x00, 0x05, 0x00, 0xFE, 0x03, 0xFF, 0x03, 0xFF, 0xFF}, {1022, 1021}},
    {"TwoBad16Bit", 16, {5, 1023}, {0x52, 0x4E, 0x00, 0x02, 0x00, 0x05, 0x03, 0xFE, 0x03, 0xFF, 0xFF, 0xFF},
     {1022, 1021}},
    {"ReservedAreaMarker",
     8,
     {10, 20, 1010},
     {0x4E, 0x52, 0x03, 0x00, 0x0A, 0x00, 0xFF, 0x03, 0x14, 0x00, 0xFE, 0x03, 0xF2, 0x03, 0xFF, 0xFF},
     {1023, 1022, 1021}},
    {"ListedTopBlocksPassedOver",
     8,
     {100, 1022, 1023},
     {0x4E, 0x52, 0x03, 0x00, 0x64, 0x00, 0xFD, 0x03, 0xFE, 0x03, 0xFF, 0xFF, 0xFF, 0x03, 0xFF, 0xFF},
     {1021, 1020, 1019}},
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.title; }

class MonahansTable : public ::testing::TestWithParam<TableCase> {};

// R = 16: header and entries, FF up to byte 67, the image's page from byte
// 68 on (no spare code without "Spare area"); the other socket has its own
// table; every other page of block 0 is the image's, also on a read.
TEST_P(MonahansTable, LastPageOfBlock0PerSocket) {
    const TableCase& c = GetParam();
    const Geometry g = Large(c.width);
    SchemeDriver drv(g);
    drv.Option(kReserved, 16).Sockets(0x3).Bad(0, c.bad).Bad(1, {9}).PatternImage();
    ASSERT_TRUE(drv.Build(kMonahans).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);

    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.generated_pages[0], 1u);
    EXPECT_EQ(pass.image_pages[0], 2 * 64 - 1u);

    std::vector<u8> want = ImagePage(g, 0, 63);
    std::fill(want.begin(), want.begin() + 68, 0xFF);
    std::copy(c.head.begin(), c.head.end(), want.begin());
    EXPECT_EQ(TablePage(pass, 0), want);

    const std::vector<u8> other = TablePage(pass, 1);
    ASSERT_EQ(other.size(), kPageBytes);
    const std::vector<u8> nine = c.width == 8 ? std::vector<u8>{0x4E, 0x52, 1, 0, 9, 0, 0xFF, 0x03}
                                              : std::vector<u8>{0x52, 0x4E, 0, 1, 0, 9, 0x03, 0xFF};
    EXPECT_TRUE(std::equal(nine.begin(), nine.end(), other.begin()));

    for (std::size_t i = 0; i < c.bad.size(); ++i) {
        const auto phys = drv.Translate(c.bad[i]);
        EXPECT_EQ(phys[0], c.phys[i]) << c.bad[i];
        EXPECT_EQ(phys[1], c.bad[i]);
    }
    const ProgramPass read = drv.Read();
    EXPECT_EQ(read.image_pages[0], 2 * 64u);
}

INSTANTIATE_TEST_SUITE_P(Lists, MonahansTable, ::testing::ValuesIn(kTables),
                         [](const auto& info) { return std::string(info.param.title); });

// Rebuilt on every scan: chips scanned later with fewer bad blocks get a
// table without stale entries.
TEST(MonahansTable, RebuiltOnTheNextScan) {
    SchemeDriver drv(Large());
    drv.Option(kReserved, 16).Sockets(0x1).Bad(0, {5, 6, 7}).PatternImage();
    ASSERT_TRUE(drv.Build(kMonahans).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(TablePage(drv.Program(), 0)[2], 3);

    ASSERT_TRUE(drv.Run("rescan", [](BadBlockMgr& s) {
                       s.NewDevicesNotify();
                       s.ReportBadBlock(0x1, 8);
                       EXPECT_EQ(s.BadBlocksReadNotify(), 0);
                   }).ok());
    const std::vector<u8> page = TablePage(drv.Program(), 0);
    ASSERT_EQ(page.size(), kPageBytes);
    const std::vector<u8> head = {0x4E, 0x52, 1, 0, 8, 0, 0xFF, 0x03};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), page.begin()));
    EXPECT_TRUE(std::all_of(page.begin() + 8, page.begin() + 68, [](u8 b) { return b == 0xFF; }));
    EXPECT_EQ(drv.Translate(5)[0], 5u);
    EXPECT_EQ(drv.Translate(8)[0], 1023u);
}

// More listed bad blocks than R fail that socket with its line; the other
// sockets keep their tables. When no socket is left the power-up raises.
TEST(MonahansTable, TooManyBadBlocksFailTheSocket) {
    SchemeDriver drv(Large());
    drv.Option(kReserved, 2).Sockets(0x3).Bad(0, {7}).Bad(1, {3, 4, 5}).PatternImage();
    ASSERT_TRUE(drv.Build(kMonahans).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_TRUE(LogContains(drv, "Found too many bad blocks: 3, on DUT3, max allowed is 2 "));
    EXPECT_EQ(drv.FailedDuts(), 0x2);
    ASSERT_NE(drv.FirstFailure(1), nullptr);
    EXPECT_EQ(drv.FirstFailure(1)->op, AlgorithmTypes::DEV_OP_READ);
    EXPECT_EQ(drv.FirstFailure(1)->address, 0u);
    EXPECT_EQ(drv.FirstFailure(1)->value, 1u);
    EXPECT_EQ(drv.FirstFailure(0), nullptr);
    // The failed socket has no replacements: its blocks stay themselves.
    const auto phys = drv.Translate(3);
    EXPECT_EQ(phys[1], 3u);
    EXPECT_EQ(drv.Translate(7)[0], 1023u);

    SchemeDriver alone(Large());
    alone.Option(kReserved, 2).Sockets(0x1).Bad(0, {3, 4, 5}).PatternImage();
    ASSERT_TRUE(alone.Build(kMonahans).ok());
    const auto step = alone.PowerUp();
    EXPECT_FALSE(step.ok());
    EXPECT_EQ(step.call.code, 553u);
}

// ---- layout ----

// The top R blocks leave the selection whatever E is; the image ends below
// them; a block listed on one socket goes to its replacement there only; a
// replacement beyond the chip raises 40 when it is translated.
TEST(MonahansLayout, ReservedAreaSelectionAndTranslation) {
    SchemeDriver drv(Large(8, 1024));
    drv.Option(kReserved, 16).Option("MON: Next Block of Reserved Area", 1030).Bad(1, {4}).Bad(2, {1}).PatternImage();
    ASSERT_TRUE(drv.Build(kMonahans).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    for (u32 b = 1000; b < 1024; ++b) EXPECT_EQ(drv.host().SectorSelected(1, b), b < 1008) << b;
    EXPECT_EQ(drv.scheme()->NumBlocksProgGet(), 1008u);
    EXPECT_EQ(drv.scheme()->NumBlocksReadGet(), 1008u);
    // DUT index 2's block 1 goes to 1029, past the chip, and DUT index 1's
    // block 4 too (E counts, not the selection): both sockets fail at the
    // scan, and their translations stop nobody (they raised 40 before).
    EXPECT_TRUE(drv.LogHas("Replacement block 1029 of bad block 1 is beyond the device or in use on DUT2 \n"));
    EXPECT_TRUE(drv.LogHas("Replacement block 1029 of bad block 4 is beyond the device or in use on DUT3 \n"));
    EXPECT_EQ(drv.FailedDuts(), 0x6);
    std::array<u32, 4> phys{};
    ASSERT_TRUE(drv.TranslateStep(1, phys).ok());
    EXPECT_EQ(phys, (std::array<u32, 4>{1, 1, 1029, 1}));
    ASSERT_TRUE(drv.TranslateStep(4, phys).ok());
    EXPECT_EQ(phys, (std::array<u32, 4>{4, 1029, 4, 4}));

    SchemeDriver mon(Large(8, 2));
    mon.Option(kReserved, 16).Bad(1, {4}).PatternImage();
    ASSERT_TRUE(mon.Build(kMonahans).ok());
    ASSERT_TRUE(mon.PowerUp().ok());
    EXPECT_EQ(mon.Translate(4), (std::array<u32, 4>{4, 1023, 4, 4}));
    EXPECT_EQ(mon.scheme()->NumBlocksProgGet(), 2u);
    // Outside the program range and the block: 40.
    const auto step = mon.Run("PageDataGet", [](BadBlockMgr& s) {
        BadBlockMgr::DATA_MODE_E mode;
        u8* data[4];
        ImagePageInfo w{};
        s.PageDataGet(2, 0, mode, data, w);
    });
    EXPECT_EQ(step.call.code, 40u);
    const auto page = mon.Run("PageDataGet", [](BadBlockMgr& s) {
        BadBlockMgr::DATA_MODE_E mode;
        u8* data[4];
        ImagePageInfo w{};
        s.PageDataGet(0, 64, mode, data, w);
    });
    EXPECT_EQ(page.call.code, 40u);
}

// "MON: Force filling FF to reserved bad block tables" = 1 leaves pages 40
// to 62 of block 0 erased on every socket; any other value does nothing.
TEST(MonahansLayout, ForceFillLeavesThePagesBeforeTheTableErased) {
    for (u32 value : {1u, 2u}) {
        SchemeDriver drv(Large());
        drv.Option(kReserved, 16).Option("MON: Force filling FF to reserved bad block tables", value).PatternImage();
        ASSERT_TRUE(drv.Build(kMonahans).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        const ProgramPass pass = drv.Program(0, 1);
        for (u32 d = 0; d < 4; ++d) {
            EXPECT_EQ(pass.skipped_pages[d], value == 1 ? 23u : 0u) << value;
            EXPECT_EQ(pass.generated_pages[d], 1u);
            EXPECT_EQ(pass.image_pages[d], value == 1 ? 40u : 63u);
        }
        EXPECT_EQ(TablePage(pass, 0)[0], 0x4E);
    }
}

// ---- option errors ----

TEST(MonahansOptions, RefusedSettings) {
    const std::vector<reloctest::SettingCase> cases = {
        {"SmallPage", reloctest::SmallPage(), true, 16, "Only Large page devices supportted by this BBM now"},
        {"NoReserved", Large(), false, 0, "Missed Special Feature 'MON: Number of Reserved blocks'"},
        {"ReservedBeyondChip", Large(), true, 1025, "the value of 'MON: Number of Reserved blocks' is over range!"},
        {"TableFillsTheMainArea", Large(), true, 511, "No Enough space for the BB table\n"},
        {"TableFillsTheMainArea16", Large(16), true, 511, "No Enough space for the BB table\n"},
        {"LargestTable", Large(), true, 510, nullptr},
    };
    for (u32 id : kAll) reloctest::ExpectSettings(id, kReserved, cases);
}

// The host's memory running out while the tables are taken: 553 and
// nothing left behind.
TEST(MonahansOptions, ShortOfMemory) {
    for (int nth : {1, 4}) {
        enginetest::EngineJob job(std::make_unique<schemekit::ShortOfMemoryHost>(4 * 13, nth));
        job.Options({{"Bad block handling type", kMonahans}, {kReserved, 13}});
        const plat::CallResult r = job.Call("Initialize");
        EXPECT_TRUE(r.raised);
        EXPECT_EQ(r.code, 553u);
        EXPECT_NE(r.text.find("No Enough memory allocated"), std::string::npos) << r.text;
        schemekit::ExpectNothingLeft(job);
    }
}

// ---- spare-area codes ----

enum class Code { Image, SixByte, Atmel, Internal, Bch };

// The spare area (64 bytes) that the table page should carry: the code of
// the page as merged, over the image's spare bytes.
std::vector<u8> ExpectedSpare(Code code, const std::vector<u8>& page, const std::vector<u8>& image, u8 width,
                              bool byteSwap) {
    std::vector<u8> spare(image.begin() + kMain, image.end());
    const bool pairs = width == 16;
    for (u32 s = 0; s < 4; ++s) {
        u8 e[6];
        switch (code) {
        case Code::SixByte:
            ECC_Monahans_6BYTE(page.data() + 512 * s, e, width / 8);
            for (u32 k = 0; k < 6; ++k) spare[40 + 6 * s + k] = pairs ? e[k ^ 1] : e[k];
            break;
        case Code::Atmel:
            ECC_Monahans_2_3BByte(page.data() + 512 * s, e);
            for (u32 k = 0; k < 6; ++k) spare[40 + 6 * s + k] = pairs && !byteSwap ? e[k ^ 1] : e[k];
            break;
        case Code::Internal:
            for (u32 k = 8; k < 16; ++k) spare[16 * s + k] = 0xFF;
            break;
        default:
            break;
        }
    }
    if (code == Code::Bch) {
        u8 parity[30];
        CalBootRomEcc(page.data(), parity);
        for (u32 k = 0; k < 30; ++k) spare[32 + (pairs ? k ^ 1 : k)] = parity[29 - k];
    }
    return spare;
}

struct SpareCase {
    const char* title;
    u32 id;
    u8 width;
    std::vector<std::pair<const char*, u32>> options;
    Code code;
    int query0;  // QueryExpOnChipECCState of blocks 0 and 1
    int query1;
};

const SpareCase kSpares[] = {
    {"MonahansWithoutSpareArea", kMonahans, 8, {}, Code::Image, 0, 0},
    {"AtmelWithoutSpareArea", kAtmel, 8, {}, Code::Image, 0, 0},
    {"InternalWithoutSpareArea", kInternal, 8, {}, Code::Image, 15, 15},
    {"InternalV2WithoutSpareArea", kInternalV2, 8, {}, Code::Image, 0, 15},
    {"BchWithoutSpareArea", kBch, 8, {}, Code::Image, 0, 0},
    {"Monahans", kMonahans, 8, {{"Spare area", 1}}, Code::SixByte, 0, 0},
    {"Monahans16", kMonahans, 16, {{"Spare area", 1}}, Code::SixByte, 0, 0},
    {"Atmel", kAtmel, 8, {{"Spare area", 4}}, Code::Atmel, 0, 0},
    {"Atmel16", kAtmel, 16, {{"Spare area", 1}}, Code::Atmel, 0, 0},
    {"Atmel16ByteSwap", kAtmel, 16, {{"Spare area", 1}, {"ECC Byte Swap Enable", 1}}, Code::Atmel, 0, 0},
    {"Internal", kInternal, 8, {{"Spare area", 1}}, Code::Internal, 15, 15},
    {"Internal16", kInternal, 16, {{"Spare area", 1}}, Code::Internal, 15, 15},
    {"InternalV2", kInternalV2, 8, {{"Spare area", 1}}, Code::SixByte, 0, 15},
    {"InternalV2NoOmapBlock", kInternalV2, 8, {{"Spare area", 1}, {"OMAP ECC Block Cnt", 0}}, Code::Internal, 15, 15},
    {"InternalV2TwoOmapBlocks", kInternalV2, 8, {{"Spare area", 1}, {"OMAP ECC Block Cnt", 2}}, Code::SixByte, 0, 0},
    {"Bch", kBch, 8, {{"Spare area", 1}}, Code::Bch, 0, 0},
    {"Bch16", kBch, 16, {{"Spare area", 1}}, Code::Bch, 0, 0},
};

void PrintTo(const SpareCase& c, std::ostream* os) { *os << c.title; }

class MonahansSpare : public ::testing::TestWithParam<SpareCase> {};

// The table page's main area is the table and the image; its spare area
// the image's, with the variant's code over its own bytes (computed over
// the merged page); the on-chip-ECC answer follows the variant.
TEST_P(MonahansSpare, TablePageCode) {
    const SpareCase& c = GetParam();
    const Geometry g = Large(c.width);
    SchemeDriver drv(g);
    drv.Option(kReserved, 16).Bad(0, {5, 1023}).Bad(3, {1}).PatternImage();
    for (const auto& o : c.options) drv.Option(o.first, o.second);
    ASSERT_TRUE(drv.Build(c.id).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(0, 1);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    const std::vector<u8> image = ImagePage(g, 0, 63);
    const bool byteSwap = std::any_of(c.options.begin(), c.options.end(),
                                      [](const auto& o) { return std::string(o.first) == "ECC Byte Swap Enable"; });
    for (u32 d : {0u, 3u}) {
        const std::vector<u8> page = TablePage(pass, d);
        ASSERT_EQ(page.size(), kPageBytes);
        EXPECT_TRUE(std::equal(page.begin() + 68, page.begin() + kMain, image.begin() + 68));
        const std::vector<u8> spare(page.begin() + kMain, page.end());
        EXPECT_EQ(spare, ExpectedSpare(c.code, page, image, c.width, byteSwap)) << "DUT index " << d;
    }
    EXPECT_NE(TablePage(pass, 0), TablePage(pass, 3));
    EXPECT_EQ(drv.scheme()->QueryExpOnChipECCState(0), c.query0);
    EXPECT_EQ(drv.scheme()->QueryExpOnChipECCState(1), c.query1);
}

INSTANTIATE_TEST_SUITE_P(Variants, MonahansSpare, ::testing::ValuesIn(kSpares),
                         [](const auto& info) { return std::string(info.param.title); });

// A 4 KB main area with its 64 spare bytes: the codes of the first four
// sectors fill the spare area; the later sectors have no room and get none.
TEST(MonahansSpareLargePage, CodesStopAtTheSpareAreasEnd) {
    Geometry g = Large();
    g.main_words = 4096;
    for (u32 id : {kMonahans, kInternal}) {
        SchemeDriver drv(g);
        drv.Option(kReserved, 16).Option("Spare area", 1).Sockets(0x1).Bad(0, {5}).PatternImage();
        ASSERT_TRUE(drv.Build(id).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        const std::vector<u8> page = TablePage(drv.Program(0, 1), 0);
        ASSERT_EQ(page.size(), 4096u + 64);
        const std::vector<u8> image = ImagePage(g, 0, 63);
        std::vector<u8> spare(image.begin() + 4096, image.end());
        for (u32 s = 0; s < 4; ++s) {
            u8 e[6];
            ECC_Monahans_6BYTE(page.data() + 512 * s, e, 1);
            for (u32 k = 0; k < 6; ++k) {
                if (id == kMonahans) spare[40 + 6 * s + k] = e[k];
            }
            for (u32 k = 8; k < 16; ++k) {
                if (id == kInternal) spare[16 * s + k] = 0xFF;
            }
        }
        EXPECT_EQ(std::vector<u8>(page.begin() + 4096, page.end()), spare) << id;
    }
}

// ---- a whole job on the engine ----

TEST(MonahansJob, WholeJobWritesTheTableAndTheReplacement) {
    enginetest::EngineJob job;
    job.Options({{"Bad block handling type", kMonahans}, {kReserved, 16}, {"Spare area", 1}});
    job.FactoryBad(0, {2}).PatternImage(4);
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);

    const std::vector<u8> page = job.Chip(0)->PageBytes(0, 63);
    ASSERT_EQ(page.size(), kPageBytes);
    const std::vector<u8> head = {0x4E, 0x52, 1, 0, 2, 0, 0xFF, 0x03};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), page.begin()));
    EXPECT_TRUE(std::all_of(page.begin() + 8, page.begin() + 68, [](u8 b) { return b == 0xFF; }));
    const std::vector<u8>& image = job.Host().Image();
    const std::size_t at = 63 * std::size_t(kPageBytes);
    EXPECT_TRUE(std::equal(page.begin() + 68, page.begin() + kMain + 40, image.begin() + at + 68));
    u8 e[6];
    ECC_Monahans_6BYTE(page.data(), e, 1);
    EXPECT_TRUE(std::equal(e, e + 6, page.begin() + kMain + 40));

    EXPECT_EQ(job.Chip(1)->PageBytes(0, 63)[2], 0);
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 1023, 2, 5));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 2, 2, 5));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 3, 3, 0));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 0, 0, 62));
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
