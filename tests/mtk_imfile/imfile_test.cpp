// The IM-file layout scheme: the file's checks, the per-socket remap of boot,
// code and FS images, the pages it patches (in the controller's sector
// layout with fresh BCH codes), the remark block and the indicator check.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "board/Bus.h"
#include "controller/AddressMap.h"
#include "ecc/Sector528Bch4.h"
#include "mtk_schemes/MtkEngineSupport.h"
#include "support/EngineFixture.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using schemetest::Geometry;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

constexpr u32 kScheme = 0xE8;
constexpr u32 kMain = 2048;
constexpr u32 kPage = 2112;
constexpr u32 kPages = 4;
constexpr u32 kBlocks = 1024;

Geometry Chip() {
    Geometry g;
    g.pages_per_blk = kPages;
    return g;
}

struct Img {
    u32 first, count, attr, reserve;
};

// An IM file on a chip of 4-page blocks. Structures live in the main area of
// block 0 (the offsets count main and spare bytes, as the file does).
class ImFile {
public:
    explicit ImFile(u32 pages = kPages) : pages(pages), bytes(std::size_t(kBlocks) * pages * kPage, 0xFF) {
        Put16(0, kMain);
        Put16(2, pages * kMain >> 10);
        bytes[8] = 8;
        bytes[9] = bytes[10] = bytes[11] = 0;
        Put16(12, 0x500);
        Put16(14, 3);
        Put32(16, 1);
        Put32(32, kBootTable);
        Put32(36, kImageTable);
        Put32(40, kCtrl);
    }
    void Boot(const std::vector<Img>& v) { Table(kBootTable, 44, v); }
    void Images(const std::vector<Img>& v) { Table(kImageTable, 46, v); }
    void Ctrl(const std::vector<u32>& blocks) {
        Put32(kCtrl, static_cast<u32>(blocks.size()));
        for (std::size_t i = 0; i < blocks.size(); ++i) Put32(kCtrl + 4 + 4 * static_cast<u32>(i), blocks[i]);
    }
    // An FS region at block `start`: header block(s), data and mapped blocks.
    void Region(u32 start, u32 h, u32 t, const std::vector<u32>& map, u32 k, u32 s, u32 size) {
        const std::size_t at = std::size_t(start) * pages * kPage;
        const u32 f[8] = {h, t, static_cast<u32>(map.size()), k, 0, s, 0, size};
        for (u32 i = 0; i < 8; ++i) Put32(at + 4 * i, f[i]);
        for (std::size_t i = 0; i < map.size(); ++i) Put32(at + 48 + 4 * i, map[i]);
    }
    std::size_t PageAt(u32 blk, u32 page) const { return (std::size_t(blk) * pages + page) * kPage; }
    void Put16(std::size_t at, u32 v) {
        bytes[at] = static_cast<u8>(v);
        bytes[at + 1] = static_cast<u8>(v >> 8);
    }
    void Put32(std::size_t at, u32 v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<u8>(v >> (8 * i));
    }
    u32 pages;
    std::vector<u8> bytes;

private:
    static constexpr u32 kBootTable = 64, kImageTable = 256, kCtrl = 1024;
    void Table(u32 at, u32 countAt, const std::vector<Img>& v) {
        Put16(countAt, static_cast<u32>(v.size()));
        for (std::size_t i = 0; i < v.size(); ++i) {
            const u32 r = at + 16 * static_cast<u32>(i);
            Put32(r, v[i].first);
            Put32(r + 4, v[i].count);
            Put32(r + 8, v[i].attr);
            Put32(r + 12, v[i].reserve);
        }
    }
};

// Boot images at 1..2 and 5, code images at 10..12 and 13..15 (mapped), an
// FS image at 20..23 with one region: header block 20, one data block 21,
// two mapped blocks 22, 23 from a map whose tag-1 entries 0..3 name blocks
// 40..43 and tag-0 entries 44, 45 (replacements searched from entry 2). The
// control list names blocks 0..39 in order.
constexpr u32 kMappedAttr = 0x01;

ImFile Standard(u32 pages = kPages) {
    ImFile f(pages);
    f.Boot({{1, 2, 0, 4}, {5, 1, 0, 2}});
    f.Images({{10, 3, 0, 0}, {13, 3, kMappedAttr, 0}, {20, 4, 0x04, 0}});
    std::vector<u32> ctrl;
    for (u32 b = 0; b < 40; ++b) ctrl.push_back(b);
    f.Ctrl(ctrl);
    f.Region(20, 1, 2, {40 << 8 | 1, 41 << 8 | 1, 42 << 8 | 1, 43 << 8 | 1, 44 << 8, 45 << 8}, 2, 2, kMain);
    return f;
}

std::vector<u8> Generated(const ProgramPass& pass, u32 dut, u32 logical, u32 page) {
    for (const auto& r : pass.others)
        if (r.dut == dut && r.logical == logical && r.page == page) return r.bytes;
    return {};
}

// Page bytes of the image page as the chip holds them: main byte i of sector
// s at 528 s + i.
u32 Sectored32(const std::vector<u8>& p, u32 offset) {
    const u32 at = (offset / 512) * 528 + offset % 512;
    return u32(p[at]) | u32(p[at + 1]) << 8 | u32(p[at + 2]) << 16 | u32(p[at + 3]) << 24;
}

bool CodesHold(const std::vector<u8>& p) {
    for (u32 s = 0; s < 4; ++s) {
        std::vector<u8> sector(p.begin() + 528 * s, p.begin() + 528 * (s + 1));
        std::vector<u8> coded = sector;
        make_ecc_512_4bit_v31(coded.data());
        if (coded != sector) return false;
    }
    return true;
}

TEST(MtkImFile, Registered) {
    schemekit::ExpectRegistered(kScheme, "MTK LDV/RA4/NM7 Style V310", schemekit::SourceFile("BBMgr_MTK_LDV_V310"));
}

TEST(MtkImFile, RefusedFiles) {
    struct Case {
        const char* what;
        void (*spoil)(ImFile&);
        const char* message;
    };
    const Case cases[] = {
        {"FDM 4", [](ImFile& f) { f.Put16(12, 0x400); }, "IM File is not supported"},
        {"page size", [](ImFile& f) { f.Put16(0, 4096); }, "IM File is unmatch with device"},
        {"no boot image", [](ImFile& f) { f.Put16(44, 0); }, "Invalid parameter for GetImageData.\n"},
        {"no image entry", [](ImFile& f) { f.Put16(46, 0); }, "Invalid parameter for GetImageData.\n"},
        {"B-image first",
         [](ImFile& f) { f.Images({{10, 3, 0x80, 0}, {13, 3, 0, 0}}); }, "B-Image is not the last code image"},
        {"U-image without B-image",
         [](ImFile& f) { f.Images({{10, 3, 0x10, 0}, {13, 3, 0, 0}}); }, "U-Image is not the last code image"},
        {"image beyond the chip", [](ImFile& f) { f.Images({{1020, 8, 0, 0}}); }, "IM File Error.\n"},
        // The engine walks the chip's blocks but the bad-block limit's last
        // ones: a block beyond would be selected, never programmed.
        {"image beyond the blocks programmed",
         [](ImFile& f) { f.Images({{10, 3, 0, 0}, {1000, 5, kMappedAttr, 0}, {20, 4, 0x04, 0}}); }, "IM File Error.\n"},
        {"region past its image",
         [](ImFile& f) { f.Region(20, 1, 2, {44 << 8}, 1, 0, 8 * kMain * kPages); }, "IM File Error.\n"},
        {"region without tags", [](ImFile& f) { f.Region(20, 1, 0, {44 << 8}, 1, 0, kMain); }, "IM File Error.\n"},
        {"dummy block in an image", [](ImFile& f) { f.Boot({{0, 2, 0, 0}}); }, "DummyBlk shouldn't be programmed!"},
    };
    for (const Case& c : cases) {
        ImFile f = Standard();
        c.spoil(f);
        SchemeDriver drv(Chip());
        drv.Image(f.bytes);
        const auto r = drv.Build(kScheme);
        EXPECT_FALSE(r.ok()) << c.what;
        EXPECT_NE(r.message().find(c.message), std::string::npos) << c.what << ": " << r.message();
    }
}

TEST(MtkImFile, RemapPerSocket) {
    ImFile f = Standard();
    SchemeDriver drv(Chip());
    // DUT 0: bad 1 (under boot image 0), 8 (under code image 0), 41 (FS map), 1023.
    drv.Sockets(0x3).Bad(0, {1, 8, 41, 1023}).Image(f.bytes);
    ASSERT_TRUE(drv.Build(kScheme).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    struct Land {
        u32 logical, dut0, dut1;
    };
    for (const Land& l : {// the remark block: the highest good block
                          Land{0, 1022, 1023},
                          // boot image 0 from block 0 up, past bad blocks
                          Land{1, 0, 0}, Land{2, 2, 1},
                          // boot image 1 from the control list behind boot 0's reserve
                          Land{5, 5, 5},
                          // code image 0 behind the boot area; a bad block is
                          // replaced from behind the image, the others keep
                          // their places
                          Land{10, 7, 7}, Land{11, 10, 8}, Land{12, 9, 9},
                          // code image 1 follows code image 0's spares
                          Land{13, 11, 10},
                          // FS: mapped block 23 (entry 1, block 41) takes entry
                          // 2 on DUT 0 only; the data block takes the map's top
                          // tag-0 entry
                          Land{22, 40, 40}, Land{23, 42, 41}, Land{21, 45, 45}}) {
        EXPECT_EQ(drv.Translate(l.logical)[0], l.dut0) << l.logical;
        EXPECT_EQ(drv.Translate(l.logical)[1], l.dut1) << l.logical;
    }
}

// The reserve is the area an image owns: code image 1 (three blocks in an
// area of four, control positions 10..13 behind code image 0) with two bad
// blocks there fails DUT 0; code image 0 (reserve 0) is never refused and
// runs on behind its range on DUT 1, which moves image 1's area behind it.
TEST(MtkImFile, ReserveFailsOnlyTheSocketBeyondIt) {
    ImFile f = Standard();
    f.Images({{10, 3, 0, 0}, {13, 3, kMappedAttr, 4}, {20, 4, 0x04, 0}});
    SchemeDriver drv(Chip());
    drv.Sockets(0x3).Bad(0, {11, 12}).Bad(1, {7, 8, 9, 10, 11, 12}).Image(f.bytes);
    ASSERT_TRUE(drv.Build(kScheme).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x1);
    EXPECT_TRUE(drv.LogHas("Not enough blocks on SKT 4 \n"));
    EXPECT_FALSE(drv.LogHas("Not enough blocks on SKT 3 \n"));
    EXPECT_EQ(drv.Translate(10)[1], 13u);
    EXPECT_EQ(drv.Translate(12)[1], 15u);
    EXPECT_EQ(drv.Translate(13)[1], 16u);
}

// An image larger than its area runs past it on every socket: each socket in
// the job fails (so none is left), and only those.
TEST(MtkImFile, ImageLargerThanItsReserveFailsTheSocketsOfTheJob) {
    ImFile f = Standard();
    f.Images({{10, 3, 0, 0}, {13, 3, kMappedAttr, 2}, {20, 4, 0x04, 0}});
    SchemeDriver drv(Chip());
    drv.Sockets(0x5).Image(f.bytes);
    ASSERT_TRUE(drv.Build(kScheme).ok());
    EXPECT_NE(drv.PowerUp().message().find("unexpected number or position of bad blocks"), std::string::npos);
    EXPECT_EQ(drv.FailedDuts(), 0x5);
    EXPECT_TRUE(drv.LogHas("Not enough blocks on SKT 4 \n"));
    EXPECT_TRUE(drv.LogHas("Not enough blocks on SKT 2 \n"));
    EXPECT_FALSE(drv.LogHas("Not enough blocks on SKT 3 \n"));
    EXPECT_FALSE(drv.LogHas("Not enough blocks on SKT 1 \n"));
}

TEST(MtkImFile, GeneratedPagesAndRemark) {
    ImFile f = Standard();
    // A plain image page: main bytes 0, spare 0xFF.
    std::memset(&f.bytes[f.PageAt(10, 1)], 0, kMain);
    SchemeDriver drv(Chip());
    drv.Sockets(0x3).Bad(0, {41}).Image(f.bytes).Option("MTK: Rmark pattern BI", 300);
    ASSERT_TRUE(drv.Build(kScheme).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();

    // Not generated: four sectors of 512 zeros and 16 0xFF, codes untouched.
    const auto plain = Generated(pass, 0, 10, 1);
    ASSERT_EQ(plain.size(), kPage);
    for (u32 s = 0; s < 4; ++s)
        for (u32 i = 0; i < 528; ++i) EXPECT_EQ(plain[528 * s + i], i < 512 ? 0 : 0xFF) << s << " " << i;

    // CBR page: the code area's start; list page: its bounds; fresh codes.
    const auto cbr = Generated(pass, 0, 10, 0);
    ASSERT_EQ(cbr.size(), kPage);
    const u32 codeStart = Sectored32(cbr, 64);
    EXPECT_TRUE(CodesHold(cbr));
    const auto list = Generated(pass, 0, 10, 2);
    EXPECT_EQ(Sectored32(list, 24), codeStart);
    EXPECT_EQ(Sectored32(list, 20), codeStart - 1);
    // Space page: w67 is the 32-bit sum of w0..w66.
    const auto space = Generated(pass, 1, 10, 3);
    u32 sum = 0;
    for (u32 w = 0; w < 67; ++w) sum += Sectored32(space, 4 * w);
    EXPECT_EQ(Sectored32(space, 4 * 67), sum);
    EXPECT_EQ(Sectored32(space, 4 * 32), 0xFFFFFFFFu);
    EXPECT_TRUE(CodesHold(space));

    // Mapping table of the 3-block mapped image: words 0..2 of page 0 hold
    // the cursor positions of blocks 14, 15, 16; page 1 stays the image's.
    const auto map = Generated(pass, 0, 13, 0);
    ASSERT_EQ(map.size(), kPage);
    EXPECT_NE(Sectored32(map, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Sectored32(map, 0) + 1, Sectored32(map, 4));
    const auto map1 = Generated(pass, 0, 13, 1);
    EXPECT_EQ(map1[0], 0xFF);  // converted image bytes, no table

    // FS data page: patched only on DUT 0, whose entry 1 was replaced.
    const auto fs0 = Generated(pass, 0, 21, 0), fs1 = Generated(pass, 1, 21, 0);
    ASSERT_EQ(fs0.size(), kPage);
    ASSERT_EQ(fs1.size(), kPage);
    EXPECT_EQ(fs0[2], 2 / 2);  // n / T at byte 2k, k = 1
    EXPECT_EQ(fs1[2], 0xFF);
    EXPECT_TRUE(CodesHold(fs0));

    // Block 0: the remark text and the indicator 300, low byte first.
    const auto remark = Generated(pass, 0, 0, 0);
    ASSERT_EQ(remark.size(), kPage);
    EXPECT_EQ(std::string(remark.begin(), remark.begin() + 14), "REMARKED BLOCK");
    EXPECT_EQ(remark[14], 0xFF);
    EXPECT_EQ(remark[512], 0x2C);
    EXPECT_EQ(remark[513], 0x01);
    EXPECT_EQ(Generated(pass, 0, 0, 1), std::vector<u8>(kPage, 0xFF));
}

// With attribute 0x20 the mapping table starts on page 1: page 0 stays the
// image's, page 1 holds the cursor positions of blocks 14 and 15 (and of
// block 16 behind the image, which has none), page 2 has no entries.
TEST(MtkImFile, MappingTableFromPageOne) {
    ImFile f = Standard();
    f.Images({{10, 3, 0, 0}, {13, 3, kMappedAttr | 0x20, 0}, {20, 4, 0x04, 0}});
    SchemeDriver drv(Chip());
    drv.Sockets(0x1).Image(f.bytes);
    ASSERT_TRUE(drv.Build(kScheme).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(13, 1);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    const auto p0 = Generated(pass, 0, 13, 0), p1 = Generated(pass, 0, 13, 1), p2 = Generated(pass, 0, 13, 2);
    ASSERT_EQ(p1.size(), kPage);
    EXPECT_EQ(Sectored32(p0, 0), 0xFFFFFFFFu);
    EXPECT_NE(Sectored32(p1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Sectored32(p1, 4), Sectored32(p1, 0) + 1);
    EXPECT_EQ(Sectored32(p1, 8), 0xFFFFFFFFu);
    EXPECT_TRUE(CodesHold(p1));
    EXPECT_EQ(Sectored32(p2, 0), 0xFFFFFFFFu);
}

// On a 16-bit bus the engine's pages hold every bus word with its two bytes
// exchanged against the target's order: the file is read, the patched u32
// fields are written and the codes computed in the target's order.
TEST(MtkImFile, SixteenBitBusPagesInTargetOrder) {
    Geometry g = Chip();
    g.width = 16;
    g.main_words = kMain / 2;
    g.spare_words = (kPage - kMain) / 2;
    ImFile f = Standard();
    f.bytes[8] = 16;
    const auto swap = [](std::vector<u8> v) {
        for (std::size_t i = 0; i + 1 < v.size(); i += 2) std::swap(v[i], v[i + 1]);
        return v;
    };
    SchemeDriver drv(g);
    drv.Sockets(0x1).Image(swap(f.bytes));
    ASSERT_TRUE(drv.Build(kScheme).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(0, 11);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();

    // Code image 0 lies behind the boot area, which ends at block 7.
    const auto cbr = swap(Generated(pass, 0, 10, 0));
    ASSERT_EQ(cbr.size(), kPage);
    EXPECT_EQ(Sectored32(cbr, 64), 7u);
    EXPECT_TRUE(CodesHold(cbr));
    const auto list = swap(Generated(pass, 0, 10, 2));
    EXPECT_EQ(Sectored32(list, 20), 6u);
    EXPECT_EQ(Sectored32(list, 24), 7u);
    const auto space = swap(Generated(pass, 0, 10, 3));
    u32 sum = 0;
    for (u32 w = 0; w < 67; ++w) sum += Sectored32(space, 4 * w);
    EXPECT_EQ(Sectored32(space, 4 * 67), sum);
    // BRLYT: the second boot image starts at block 5 of the socket's layout.
    const auto brlyt = swap(Generated(pass, 0, 1, 1));
    EXPECT_EQ(Sectored32(brlyt, 12), 5 * kPages);

    const auto remark = swap(Generated(pass, 0, 0, 0));
    ASSERT_EQ(remark.size(), kPage);
    EXPECT_EQ(std::string(remark.begin(), remark.begin() + 14), "REMARKED BLOCK");
    EXPECT_EQ(remark[512], 0x34);
    EXPECT_EQ(remark[513], 0x12);
}

TEST(MtkImFile, IndicatorCheck) {
    ImFile f = Standard();
    SchemeDriver drv(Chip());
    drv.Sockets(0x1).Image(f.bytes);
    ASSERT_TRUE(drv.Build(kScheme).ok());
    // Results as the engine hands them: bit 0 set where DUT 0 differs.
    auto scan = [&](u32 remarkBlock, u32 badBlock) {
        std::vector<u16> result(kPage, 0);
        return drv.Run("scan", [&](BadBlockMgr& s) {
            for (u32 b = 0; b < kBlocks; ++b) {
                const bool erased = b != remarkBlock && b != badBlock;
                const bool remark = b == remarkBlock;
                result[512] = result[513] = erased ? 0 : 1;
                s.BB_MarkAnalyzePageResult(0, static_cast<int>(b), result.data());
                result[512] = result[513] = remark ? 0 : 1;
                s.BB_MarkAnalyzePageResult(1, static_cast<int>(b), result.data());
            }
        });
    };
    std::vector<u8> info(kBlocks, 0);
    bool answer = true;
    ASSERT_TRUE(scan(kBlocks, kBlocks).ok());  // a fresh chip: no remark block
    drv.Run("info", [&](BadBlockMgr& s) { answer = s.BB_GetBadBlockInfo(info.data()); });
    EXPECT_FALSE(answer);

    ASSERT_TRUE(scan(1023, 600).ok());
    drv.Run("info", [&](BadBlockMgr& s) { answer = s.BB_GetBadBlockInfo(info.data()); });
    EXPECT_TRUE(answer);
    EXPECT_EQ(info[1023], 0);
    EXPECT_EQ(info[600], 1);
    EXPECT_EQ(info[5], 0);

    int page = -1;
    std::vector<u16> data(kPage), mask(kPage);
    drv.Run("query", [&](BadBlockMgr& s) { s.BB_MarkQueryPage(1, 7, page, data.data(), mask.data()); });
    EXPECT_EQ(page, 0);
    EXPECT_EQ(data[512], 0x34);
    EXPECT_EQ(data[513], 0x12);
    EXPECT_EQ(mask[512], 0xFF00);
    EXPECT_EQ(mask[0], 0xFFFF);
}

// A page that ends before the indicator (20 bytes here, the file refused
// with it) has nothing to compare: the check is refused, and nothing is
// written past the engine's arrays of one word per bus word.
TEST(MtkImFile, IndicatorCheckOnAPageWithoutIndicator) {
    const Geometry g = Geometry::Small();
    SchemeDriver drv(g);
    drv.Image(std::vector<u8>(std::size_t(g.blocks) * g.pages_per_blk * g.PageBytes(), 0xFF));
    EXPECT_FALSE(drv.Build(kScheme).ok());
    std::vector<u16> data(g.PageBytes()), mask(g.PageBytes());
    const auto query = drv.Run("query", [&](BadBlockMgr& s) {
        int page = 0;
        s.BB_MarkQueryPage(0, 3, page, data.data(), mask.data());
    });
    EXPECT_EQ(query.message(), "Parament Error");
    const auto analyze = drv.Run("analyze", [&](BadBlockMgr& s) { s.BB_MarkAnalyzePageResult(0, 3, data.data()); });
    EXPECT_EQ(analyze.message(), "Parament Error");
}

// The file's pages as the scheme writes those it does not generate: main
// byte 512 i + k and spare byte 16 i + k of sector i at 528 i + k and
// 528 i + 512 + k.
std::vector<u8> SectorLayout(const std::vector<u8>& page) {
    std::vector<u8> out(page.size(), 0xFF);
    for (u32 s = 0; s < 4; ++s) {
        std::copy(page.begin() + 512 * s, page.begin() + 512 * (s + 1), out.begin() + 528 * s);
        std::copy(page.begin() + kMain + 16 * s, page.begin() + kMain + 16 * (s + 1), out.begin() + 528 * s + 512);
    }
    return out;
}

// An engine-sized IM file whose every page carries its block and page number
// (main bytes 1600..1607, where no structure lies), so that a chip's pages
// tell which logical block they belong to.
ImFile Tagged(ImFile f) {
    for (u32 b = 0; b < 64; ++b)
        for (u32 p = 0; p < enginetest::kPagesPerBlock; ++p) {
            f.Put32(f.PageAt(b, p) + 1600, b);
            f.Put32(f.PageAt(b, p) + 1604, p);
        }
    return f;
}

struct JobCase {
    const char* what;
    std::vector<u32> bad;  // on DUT index 0; the others are good
    bool fails;
    const char* line;      // the event-log line of the failure
    std::vector<std::pair<u32, u32>> lands;  // logical -> physical on DUT 0
};

// Runs a whole job on four sockets and checks every passed chip: no page
// programmed twice, no block holding two logical blocks, and the blocks
// where the case puts them.
void RunJobCases(const ImFile& file, const std::vector<JobCase>& cases) {
    for (const JobCase& c : cases) {
        SCOPED_TRACE(c.what);
        enginetest::EngineJob job;
        job.Options({{"Bad block handling type", kScheme}});
        job.FactoryBad(0, c.bad);
        job.Image(file.bytes);
        ASSERT_TRUE(schemekit::RanWholeJob(job));
        EXPECT_EQ(job.Failed(), c.fails ? 0x1 : 0x0);
        if (c.line) {
            EXPECT_TRUE(job.LogHas(c.line)) << c.line;
        }
        for (int d = 0; d < 4; ++d) {
            if (d == 0 && c.fails) continue;
            const mtktest::ChipSurvey s(job, d, file.bytes, 64, SectorLayout);
            EXPECT_TRUE(s.Sound());
            if (d != 0) continue;
            for (const auto& l : c.lands) EXPECT_EQ(s.PhysOf(l.first), l.second) << "logical " << l.first;
        }
        schemekit::ExpectNothingLeft(job);
    }
}

// Code image 1 (logical 13..15) has an area of four blocks (reserve 4) in
// the control list, positions 10..13 behind code image 0; code image 2
// (16, 17) starts behind that area. Bad blocks there that leave fewer than
// three good positions fail the socket: image 1 would run on into image 2's
// blocks.
TEST(MtkImFileEngine, SlowImageRunningPastItsReserveFailsTheSocket) {
    ImFile f = Standard(enginetest::kPagesPerBlock);
    f.Images({{10, 3, 0, 0}, {13, 3, 0, 4}, {16, 2, 0, 0}, {20, 4, 0x04, 0}});
    RunJobCases(Tagged(f), {
        {"good chips", {}, false, nullptr, {{13, 10}, {15, 12}, {16, 14}, {17, 15}}},
        {"one bad block in the area", {11}, false, nullptr, {{13, 10}, {14, 12}, {15, 13}, {16, 14}}},
        {"two bad blocks in the area", {11, 12}, true, "Not enough blocks on SKT 4 \n", {}},
        {"bad blocks under the image's logical numbers only", {14, 15, 16}, false, nullptr,
         {{13, 10}, {15, 12}, {16, 17}, {17, 18}}},
    });
}

// A chip this scheme programmed keeps its factory bad blocks' marks (spare
// byte 0 of pages 0 and 1; such a block takes no program) beside the
// indicators at byte 512. The indicator check finds both: the power-down
// check of a first job (whose power-up, on fresh chips, falls back to the
// factory marks) sees the same bad blocks, and so does the power-up of a
// second job on the programmed chips, with bad blocks below the remark
// block, the chip's last block (above it) bad, or none. (A socket whose last
// block is bad made the first job's power-down fall back to the factory
// marks for all, so the first case has none.)
// The FS region's data block takes map entry 5, block 14, which lies in the
// control list just behind code image 1 (positions 10..12, reserve 0): bad
// blocks there push image 1 onto block 14 on that socket only, which then
// fails; the others keep their layout.
TEST(MtkImFileEngine, SlowImagesMeetingOnOneBlockFailTheSocket) {
    ImFile f = Standard(enginetest::kPagesPerBlock);
    f.Region(20, 1, 2, {40 << 8 | 1, 41 << 8 | 1, 42 << 8 | 1, 43 << 8 | 1, 13 << 8, 14 << 8}, 2, 2, kMain);
    RunJobCases(Tagged(f), {
        {"good chips", {}, false, nullptr, {{13, 10}, {15, 12}, {21, 14}}},
        {"code image 1 pushed onto block 13", {11}, false, nullptr, {{13, 10}, {14, 12}, {15, 13}, {21, 14}}},
        {"code image 1 pushed onto block 14", {11, 12}, true, "Blocks overlap at block 14 on SKT 4 \n", {}},
    });
}

// Bad blocks at the chip's ends, under the images' first blocks, on FS map
// entries (a mapped block's, the data block's) and up to the limit are
// served; a bad block 0, or one over the limit, fails the socket.
TEST(MtkImFileEngine, SlowBadBlocksAtTheBoundariesAndTheLimit) {
    std::vector<u32> limit;
    for (u32 b = 400; b < 420; ++b) limit.push_back(b);
    std::vector<u32> over = limit;
    over.push_back(420);
    RunJobCases(Tagged(Standard(enginetest::kPagesPerBlock)), {
        {"the last block", {1023}, false, nullptr, {{1, 0}, {10, 7}, {21, 45}, {23, 41}}},
        {"the images' first blocks, FS map entries", {1, 7, 41, 45}, false, nullptr,
         {{1, 0}, {2, 2}, {10, 10}, {11, 8}, {21, 44}, {23, 42}}},
        {"the limit", limit, false, nullptr, {{10, 7}, {21, 45}}},
        {"one over the limit", over, true, nullptr, {}},
        {"block 0", {0}, true, "Block 0 is bad on Skt4", {}},
    });
}

// The event log from line `from` on names every socket's bad blocks, as the
// power-up's scan found them, exactly.
void ExpectBadBlocksFound(const enginetest::EngineJob& job, std::size_t from,
                          const std::array<std::vector<u32>, 4>& bad) {
    const std::vector<std::string> log(job.EventLog().begin() + static_cast<std::ptrdiff_t>(from),
                                       job.EventLog().end());
    for (int d = 0; d < 4; ++d) {
        const auto& blocks = bad[static_cast<std::size_t>(d)];
        std::string line = "Skt" + std::to_string(4 - d) + " bad blocks= < " + std::to_string(blocks.size()) + ">";
        for (u32 b : blocks) line += " " + std::to_string(b) + ",";
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
    }
}

TEST(MtkImFileEngine, SlowProgrammedChipsKeepTheirFactoryBadBlocks) {
    const struct {
        const char* what;
        std::array<std::vector<u32>, 4> bad;
    } cases[] = {
        {"below the remark block", {{{600}, {}, {5, 700, 1022}, {}}}},
        {"the chip's last block", {{{}, {1023}, {1, 2, 1022, 1023}, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto& bad = c.bad;
        enginetest::EngineJob job;
        job.Options({{"Bad block handling type", kScheme}, {"bad block detection", 2}});
        for (int d = 0; d < 4; ++d) job.FactoryBad(d, bad[static_cast<std::size_t>(d)]);
        job.Image(Standard(enginetest::kPagesPerBlock).bytes);
        ASSERT_TRUE(schemekit::RanWholeJob(job));
        EXPECT_EQ(job.Failed(), 0);
        EXPECT_TRUE(job.LogHas("Use BBMARK_DEFAULT BB mark style As error met\n")) << "fresh chips have no remark block";

        job.Option("bad block detection", 1);
        const std::size_t from = job.EventLog().size();
        ASSERT_TRUE(schemekit::RanWholeJob(job));
        EXPECT_EQ(job.Failed(), 0);
        ExpectBadBlocksFound(job, from, bad);
        for (int d = 0; d < 4; ++d) {
            const auto& blocks = bad[static_cast<std::size_t>(d)];
            // The remark block stays the highest good block.
            u32 top = kBlocks - 1;
            while (std::find(blocks.begin(), blocks.end(), top) != blocks.end()) --top;
            const auto remark = job.Chip(d)->PageBytes(top, 0);
            EXPECT_EQ(std::string(remark.begin(), remark.begin() + 14), "REMARKED BLOCK") << d;
        }
        schemekit::ExpectNothingLeft(job);
    }
}

// The standard IM file with data: every page of blocks 1 to 63 but the FS
// region's header block the pattern page, so that main byte 2000 (page byte
// 2048 on the chip, where the factory mark lies) holds data on pages 0
// and 1 as well. The pattern keeps spare byte 0 of those pages erased, so
// page 0's indicator (spare bytes 0 and 1, bad only where both differ from
// 0xFF) reads erased though its second byte holds data.
ImFile WithData() {
    ImFile f = Standard(enginetest::kPagesPerBlock);
    for (u32 b = 1; b < 64; ++b)
        for (u32 p = 0; b != 20 && p < enginetest::kPagesPerBlock; ++p)
            enginetest::EngineJob::PatternPage(b, p, &f.bytes[f.PageAt(b, p)]);
    return f;
}

// A job on chips this scheme programmed, with factory bad blocks below the
// remark block, on the chip's last block, inside code image 0 and on an FS
// map entry: the power-up's indicator check finds every remark block and
// exactly the factory bad blocks, though the programmed pages carry data at
// the factory mark's byte; each socket then reads back every page of the
// images' blocks in the chip's sector layout (the pages the scheme makes for
// the socket's layout aside) and the remark page on logical block 0.
TEST(MtkImFileEngine, SlowProgrammedChipReadsBackWithItsFactoryBadBlocks) {
    const std::array<std::vector<u32>, 4> bad = {{{600}, {1023}, {8, 41, 700}, {}}};
    const ImFile file = WithData();
    enginetest::EngineJob job;
    job.Options({{"Bad block handling type", kScheme}, {"Check BB Marker In DataFile", 0}, {"bad block detection", 2}});
    for (int d = 0; d < 4; ++d) job.FactoryBad(d, bad[static_cast<std::size_t>(d)]);
    job.Image(file.bytes);
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    ASSERT_EQ(job.Failed(), 0);

    // A failed check now fails every socket instead of falling back to the
    // factory marks.
    job.Option("bad block detection", 1);
    const std::size_t from = job.EventLog().size();
    for (const char* op : {"PowerUp", "IDCheck"}) ASSERT_FALSE(job.Call(op).raised) << op;
    EXPECT_EQ(job.Failed(), 0);
    ExpectBadBlocksFound(job, from, bad);

    // DUT 2's bad map entry 41 patches its copy of the FS data page; the
    // sockets after it in the same call get fresh codes on that page.
    const auto generated = [](int d, u32 blk, u32 page) {
        return (blk == 1 && page == 1) || (blk == 10 && page != 1) || (blk == 13 && page == 0) ||
               (d >= 2 && blk == 21 && page == 0);
    };
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE("DUT " + std::to_string(d));
        enginetest::EngineJob::SelectReadSocket(d);
        std::vector<u8> read(std::size_t(24) * enginetest::kBlockBytes, 0x00);
        const plat::CallResult r = job.ReadInto(read);
        ASSERT_FALSE(r.raised) << r.text;
        ASSERT_EQ(r.result, 0u);
        EXPECT_EQ(job.Failed(), 0);
        EXPECT_EQ(std::string(read.begin(), read.begin() + 14), "REMARKED BLOCK");
        const auto same = [&](u32 blk, u32 p) {
            const auto at = static_cast<std::ptrdiff_t>(file.PageAt(blk, p));
            const std::vector<u8> want =
                SectorLayout(std::vector<u8>(file.bytes.begin() + at, file.bytes.begin() + at + kPage));
            return std::equal(want.begin(), want.end(), read.begin() + at);
        };
        u32 differ = 0;
        for (u32 blk : {1u, 2u, 5u, 10u, 11u, 12u, 13u, 14u, 15u, 21u, 22u, 23u})
            for (u32 p = 0; p < enginetest::kPagesPerBlock; ++p)
                if (!generated(d, blk, p) && !same(blk, p)) ++differ;
        EXPECT_EQ(differ, 0u);
        // Blocks the file's images leave out hold nothing of the chip: they
        // read as erased, not as the last block they are parked on.
        for (u32 blk : {3u, 4u, 6u, 9u, 16u, 19u})
            EXPECT_TRUE(std::all_of(read.begin() + std::ptrdiff_t(blk) * enginetest::kBlockBytes,
                                    read.begin() + std::ptrdiff_t(blk + 1) * enginetest::kBlockBytes,
                                    [](u8 b) { return b == 0xFF; }))
                << "block " << blk;
        // Mapped block 1 (entry 41) replaced by entry 2: data bytes 2 and
        // 2,034 (the tag's word behind the data) hold 1 and 2.
        const auto fs = static_cast<std::ptrdiff_t>(file.PageAt(21, 0));
        if (d == 2) {
            EXPECT_EQ(std::vector<u8>(read.begin() + fs + 2, read.begin() + fs + 4), (std::vector<u8>{1, 0}));
            EXPECT_EQ(std::vector<u8>(read.begin() + fs + 3 * 528 + 498, read.begin() + fs + 3 * 528 + 500),
                      (std::vector<u8>{2, 0}));
        } else {
            EXPECT_EQ(same(21, 0), d < 2);
            for (u32 k = 0; k < 4; ++k)
                EXPECT_TRUE(std::equal(read.begin() + fs + 528 * k, read.begin() + fs + 528 * k + 512,
                                       file.bytes.begin() + fs + 512 * k));
        }
    }
    EXPECT_FALSE(job.Call("PowerDown").raised);
    EXPECT_EQ(job.Failed(), 0);
    schemekit::ExpectNothingLeft(job);
}

TEST(MtkImFileEngine, SlowWholeJobProgramsTheLayoutAndVerifies) {
    enginetest::EngineJob job;
    job.Options({{"Bad block handling type", kScheme}});
    job.FactoryBad(1, {8});
    job.Image(Standard(enginetest::kPagesPerBlock).bytes);
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    for (int d : {0, 1}) {
        const auto remark = job.Chip(d)->PageBytes(1023, 0);
        ASSERT_EQ(remark.size(), kPage);
        EXPECT_EQ(std::string(remark.begin(), remark.begin() + 14), "REMARKED BLOCK");
    }
    // The CBR page on code image 0's first block (physical 7 behind the boot
    // area) names the code area's start; DUT 1's bad block 8 moved only
    // the image's second block.
    const auto cbr = job.Chip(1)->PageBytes(7, 0);
    ASSERT_EQ(cbr.size(), kPage);
    EXPECT_EQ(Sectored32(cbr, 64), 7u);
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
