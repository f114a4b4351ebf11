// Mixed style Multiple Partition (0x9C): per-partition styles and limits from
// the options, the table block traded with block 0 while programming, the
// table pages per socket, and the tables read back from the chips.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "ecc/ReedSolomonGf1024.h"
#include "kernel/DebugChannel.h"
#include "schemes/mpf/shared/LinuxBbtPage.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using schemekit::OtherPage;
using schemetest::Geometry;
using schemetest::PageRecord;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

constexpr u32 kScheme = 0x9C;
constexpr u32 kNone = 0xFFFFFFFFu;

// The chip's blocks and 2,112-byte pages (four table sectors), two pages per
// block so that a whole image stays small.
Geometry ChipPages(u32 imageBlocks = 0) {
    Geometry g;
    g.pages_per_blk = 2;
    g.image_blocks = imageBlocks;
    return g;
}

// The optional fields default to kNone, which makes Set leave the option out. The attribute packs
// several settings in one word: 0x00050082 gives style 2 in its low bits, no padding through 0x80
// and a limit of 5 bad blocks in its upper half.
struct Part {
    u32 n;  // 1-based option number
    u32 start, end, length;
    u32 style = kNone;      // kNone: option absent
    u32 maxBB = kNone;      // kNone: option absent
    u32 attribute = kNone;  // kNone: option absent
};

void Set(SchemeDriver& drv, const Part& p) {
    const std::string at = "QMP Partition " + std::to_string(p.n) + " ";
    drv.Option(at + "Start", p.start).Option(at + "End", p.end).Option(at + "Length", p.length);
    if (p.style != kNone) drv.Option(at + "Style", p.style);
    if (p.maxBB != kNone) drv.Option(at + "maxBB", p.maxBB);
    if (p.attribute != kNone) drv.Option(at + "Attribute", p.attribute);
}

// In a 2,112-byte page of four 528-byte sectors, byte 514 is the third spare byte of sector 0 (512
// + 2). The four bytes read Bbt0 in the main table and the reverse, 1tbB, in its copies.
std::string Marker(const std::vector<u8>& page) { return std::string(page.begin() + 514, page.begin() + 518); }

TEST(MixedStyle, OptionsGiveStyleAndLimit) {
    struct Case {
        Part part;
        const char* line;
    };
    // Without a limit from maxBB or the attribute, the style decides. For ten blocks with 6 of
    // data, styles 1 and 2 allow the 10 - 6 = 4 spare blocks, style 0 allows 9 and style 3 allows
    // 8; the one-block partition of style 3 gets 0 rather than a negative number. A Style option
    // outranks the attribute's style: 3 beats the 1 in 0x00070001, while the limit of 7 still
    // comes from the attribute.
    const Case cases[] = {
        {{1, 10, 19, 6, kNone, kNone, 0x00050082},
         "start = 0xA, end = 0x13, length = 0x6, (datafile start = #10) NO PADDING style = 0x2, maxBB = #5 [IN BLOCK]\n"},
        {{1, 10, 19, 6, kNone, kNone, 0xFFFFFFFF},
         "start = 0xA, end = 0x13, length = 0x6, (datafile start = #10) style = 0x1, maxBB = #4 [IN BLOCK]\n"},
        {{1, 10, 19, 6, 3, kNone, 0x00070001},
         "start = 0xA, end = 0x13, length = 0x6, (datafile start = #10) style = 0x3, maxBB = #7 [IN BLOCK]\n"},
        {{1, 10, 19, 6, kNone, 2, 0xFFFF0000},
         "start = 0xA, end = 0x13, length = 0x6, (datafile start = #10) style = 0x0, maxBB = #2 [IN BLOCK]\n"},
        // A Style option of all ones falls back to the attribute.
        {{1, 10, 19, 6, kNone, kNone, kNone},
         "start = 0xA, end = 0x13, length = 0x6, (datafile start = #10) style = 0x1, maxBB = #4 [IN BLOCK]\n"},
        {{1, 10, 19, 6, 0, kNone, kNone},
         "start = 0xA, end = 0x13, length = 0x6, (datafile start = #10) style = 0x0, maxBB = #9 [IN BLOCK]\n"},
        {{1, 10, 19, 6, 3, kNone, kNone},
         "start = 0xA, end = 0x13, length = 0x6, (datafile start = #10) style = 0x3, maxBB = #8 [IN BLOCK]\n"},
        {{1, 10, 19, 6, 2, kNone, kNone},
         "start = 0xA, end = 0x13, length = 0x6, (datafile start = #10) style = 0x2, maxBB = #4 [IN BLOCK]\n"},
        {{1, 10, 10, 1, 3, kNone, kNone},
         "start = 0xA, end = 0xA, length = 0x1, (datafile start = #10) style = 0x3, maxBB = #0 [IN BLOCK]\n"},
    };
    for (const Case& c : cases) {
        SchemeDriver drv(Geometry::Small());
        Set(drv, c.part);
        // Set drops a Style of kNone, so rows with neither a style nor an attribute get the
        // all-ones option value here.
        if (c.part.attribute == kNone && c.part.style == kNone) drv.Option("QMP Partition 1 Style", kNone);
        const auto step = drv.Build(kScheme);
        ASSERT_TRUE(step.ok()) << step.message();
        EXPECT_TRUE(drv.LogHas(std::string("Partition#0: ") + c.line)) << c.line;
    }
}

TEST(MixedStyle, InitializeLogsAndChecksTheEnd) {
    // End is inclusive: 1023 is the chip's last block and passes, 1024 is the first to raise. All
    // ones passes too, so it is not treated as a block number that is too large.
    const struct {
        u32 end;
        bool raises;
    } rows[] = {{1023, false}, {1024, true}, {5000, true}, {kNone, false}};
    for (const auto& r : rows) {
        SchemeDriver drv(Geometry::Small());
        Set(drv, {1, 0, 1023, 100});
        Set(drv, {2, 900, r.end, 10});
        const auto step = drv.Build(kScheme);
        EXPECT_EQ(!step.ok(), r.raises) << r.end;
        if (r.raises) {
            EXPECT_EQ(step.call.code, u32(ERR_GENERAL));
            EXPECT_EQ(step.message(), "Partition End Address exceeds device size.");
            continue;
        }
        EXPECT_TRUE(drv.LogHas("style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; other, not "
                               "supportted!\n"));
    }
    for (u8 width : {u8(8), u8(16)}) {
        Geometry g = ChipPages(4);
        g.width = width;
        g.main_words = 2048 / (width / 8);
        g.spare_words = 64 / (width / 8);
        SchemeDriver drv(g);
        ASSERT_TRUE(drv.Build(kScheme).ok());
        // Byte 2,097 of the page, counted in bus words from the spare area.
        EXPECT_TRUE(drv.LogHas(width == 8 ? "BB Mark Location = #49, m_bbmarkmask = 0xFF00\n"
                                          : "BB Mark Location = #536, m_bbmarkmask = 0xFF00\n"));
        EXPECT_EQ(drv.LogHas("Warning: Mixed style for 16bit device has not been implemented yet. Only support "
                             "remapping function under 16bit mode.\n"),
                  width == 16);
    }
}

// A style 2 table partition at the chip's end behind a skipped partition.
void TablePartitionAtTheEnd(SchemeDriver& drv) {
    // Style 2 puts its data at the end of the partition and skips backwards, so length 4 means
    // logical 1020 .. 1023, with 1000 .. 1019 as room for bad blocks. Partition 1 skips forwards
    // and has its data on logical 0 .. 989.
    Set(drv, {1, 0, 999, 990, 1});
    Set(drv, {2, 1000, 1023, 4, 2});
}

TEST(MixedStyle, SelectionTableBlockAndBackwardSkip) {
    SchemeDriver drv(ChipPages());
    TablePartitionAtTheEnd(drv);
    drv.Bad(1, {1022}).Bad(2, {1021, 1023});
    plat::DebugChannel::Clear();
    ASSERT_TRUE(drv.Build(kScheme).ok());
    for (u32 b : {0u, 989u, 1020u, 1021u, 1022u, 1023u}) EXPECT_TRUE(drv.host().SectorSelected(1, b)) << b;
    for (u32 b : {990u, 999u, 1000u, 1019u}) EXPECT_FALSE(drv.host().SectorSelected(1, b)) << b;
    const auto lines = plat::DebugChannel::Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Found BBMAP block, setting program flag for block #1023"),
              lines.end());
    EXPECT_EQ(drv.scheme()->BB_QueryStyle(), BadBlockMgr::BBMARK_TABLE);
    // The four copies' blocks, and the 20 below them that bad blocks may
    // push the copies to.
    EXPECT_EQ(drv.scheme()->BB_TableGetNumPages(), 24);
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);

    // No program operation: the plain mapping.
    const struct {
        u32 logical;
        std::array<u32, 4> phys;
    } rows[] = {{1023, {1023, 1023, 1022, 1023}}, {1022, {1022, 1021, 1020, 1022}}, {1021, {1021, 1020, 1019, 1021}},
                {1020, {1020, 1019, 1018, 1020}}, {0, {0, 0, 0, 0}},                   {989, {989, 989, 989, 989}}};
    for (const auto& r : rows) EXPECT_EQ(drv.Translate(r.logical), r.phys) << r.logical;
    // Blocks of no partition's data (a read of the whole chip asks for them).
    for (u32 b : {995u, 1019u}) EXPECT_EQ(drv.Translate(b), (std::array<u32, 4>{kNone, kNone, kNone, kNone})) << b;
    // Program and its verify: block 0 and the table block trade places.
    for (u32 op : {3u, 10u}) {
        drv.host().SetCurOperation(op);
        EXPECT_EQ(drv.Translate(0), (std::array<u32, 4>{1023, 1023, 1022, 1023})) << op;
        EXPECT_EQ(drv.Translate(1023), (std::array<u32, 4>{0, 0, 0, 0})) << op;
    }
    drv.host().SetCurOperation(13);
    EXPECT_EQ(drv.Translate(0)[0], 0u);
}

// Four good blocks in [c, 3] with block 2 bad on DUT index 1: c would be -1.
// Whether maxBB allows it one bad block or leaves the limit to the style,
// the partition has no room for it: the socket is failed at power-up and
// gets no block, without a raise, while the others keep theirs.
TEST(MixedStyle, BackwardSkipOffTheChipFailsThatSocketAtPowerUp) {
    for (u32 maxBB : {1u, kNone}) {
        SCOPED_TRACE(maxBB);
        SchemeDriver drv(ChipPages(8));
        Set(drv, {1, 0, 3, 4, 2, maxBB});
        drv.Bad(1, {2});
        ASSERT_TRUE(drv.Build(kScheme).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), 0x2);
        EXPECT_TRUE(drv.LogHas("There are too many bad blocks(1) in partition#0 on DUT1, only #0 BB allowed\n"));
        std::array<u32, 4> phys{};
        const auto step = drv.TranslateStep(0, phys);
        ASSERT_TRUE(step.ok()) << step.message();
        EXPECT_EQ(phys[1], kNone);
        EXPECT_EQ(phys[0], 0u);
        EXPECT_EQ(drv.Translate(1)[1], 0u);
    }
}

TEST(MixedStyle, TableBlockProgrammedFirstWithPerSocketPages) {
    SchemeDriver drv(ChipPages());
    TablePartitionAtTheEnd(drv);
    drv.Bad(1, {5, 1022}).Bad(3, {700}).PatternImage();
    ASSERT_TRUE(drv.Build(kScheme).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    drv.host().SetCurOperation(3);
    // The operation set above turns this one-block pass into the writing of the table block. Index
    // 1 stays on 1023 because its bad block 1022 lies below the point where the backward skip
    // starts.
    const ProgramPass first = drv.Program(0, 1);
    ASSERT_TRUE(first.step.ok()) << first.step.message();
    EXPECT_EQ(first.phys[1][0], 1023u);
    const ReedSolomonGf1024 rs;
    const auto& image = drv.host().Image();
    for (u32 d = 0; d < 4; ++d) {
        const PageRecord* table = OtherPage(first, d, 0, 0);
        ASSERT_NE(table, nullptr) << d;
        EXPECT_EQ(Marker(table->bytes), "Bbt0");
        EXPECT_EQ(table->bytes[528 + 512], 1);  // version
        std::vector<u8> info(1024, 0);
        EXPECT_EQ(LinuxBbtPage::Analyze(table->bytes.data(), 2112, 0, 1024, rs, info.data(), 1),
                  LinuxBbtPage::READ_ACCEPTED);
        std::vector<u32> bad;
        for (u32 b = 0; b < 1024; ++b) {
            if (info[b]) bad.push_back(b);
        }
        const std::vector<u32> want = d == 1 ? std::vector<u32>{5, 1022} : d == 3 ? std::vector<u32>{700} : std::vector<u32>{};
        EXPECT_EQ(bad, want) << d;
        // The image's own bytes where the table has none.
        EXPECT_EQ(table->bytes[513], image[1023 * 2 * 2112 + 513]);
        // Page 1 of the table block: the image's page, fetched for block 0.
        const PageRecord* next = OtherPage(first, d, 0, 1);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->bytes, std::vector<u8>(image.begin() + (1023 * 2 + 1) * 2112,
                                               image.begin() + (1023 * 2 + 2) * 2112));
    }
    const ProgramPass copies = drv.Program(1020, 4);
    ASSERT_TRUE(copies.step.ok()) << copies.step.message();
    // The loop stops before 1023 because the main table went out with logical 0; 1020 .. 1022
    // carry the copies with the reversed marker.
    for (u32 b = 1020; b < 1023; ++b) {
        const PageRecord* rec = OtherPage(copies, 0, b, 0);
        ASSERT_NE(rec, nullptr) << b;
        EXPECT_EQ(Marker(rec->bytes), "1tbB") << b;
    }
    // Logical 1023 is block 0's data now: partition 1's image page, not
    // the table.
    EXPECT_EQ(copies.phys[0][1023], 0u);
    ASSERT_NE(OtherPage(copies, 0, 1023, 0), nullptr);
    EXPECT_EQ(OtherPage(copies, 0, 1023, 0)->bytes, std::vector<u8>(image.begin(), image.begin() + 2112));
}

// Where a read puts a page: a block the window does not hold is not read
// (null), nothing raised. While block 0 and the table block trade places
// (the host naming the program pass), each goes into the other's place, and
// block 0's turn in a window without the table block is refused: block 0's
// own data would be read in the table block's turn, which that window never
// walks.
TEST(MixedStyle, ReadOfAShortWindowAsksNothingOutsideIt) {
    SchemeDriver drv(ChipPages());
    TablePartitionAtTheEnd(drv);
    drv.PatternImage();
    ASSERT_TRUE(drv.Build(kScheme).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    ImagePageInfo first48 = drv.host().MakeWindow(0, 48);
    ImagePageInfo whole = drv.host().MakeWindow(0, 1024);
    const struct {
        u32 op, blk;
        bool wholeWindow;
        u32 place;  // kNone: not read
        bool raises;
    } cases[] = {
        {13, 5, false, 5, false},    {13, 100, false, kNone, false}, {13, 1023, false, kNone, false},
        {3, 5, false, 5, false},     {3, 0, true, 1023, false},      {3, 1023, true, 0, false},
        {3, 1023, false, 0, false},  {3, 0, false, kNone, true},
    };
    const std::size_t blockBytes = 2 * 2112;
    for (const auto& c : cases) {
        SCOPED_TRACE("operation " + std::to_string(c.op) + ", block " + std::to_string(c.blk) +
                     (c.wholeWindow ? ", the whole image" : ", the first 48 blocks"));
        drv.host().SetCurOperation(c.op);
        u8* out = nullptr;
        const auto step = drv.Run("PageDataGetRead", [&](BadBlockMgr& s) {
            s.PageDataGetRead(c.blk, 1, out, c.wholeWindow ? whole : first48);
        });
        if (c.raises) {
            EXPECT_EQ(step.call.code, u32(ERR_BLOCK_RANGE)) << step.message();
            continue;
        }
        ASSERT_TRUE(step.ok()) << step.message();
        if (c.place == kNone) {
            EXPECT_EQ(out, nullptr);
        } else {
            EXPECT_EQ(out, drv.host().Image().data() + c.place * blockBytes + 2112);
        }
    }
}

TEST(MixedStyle, OneToOneBadBlockLeftOutOnItsSocketOnly) {
    SchemeDriver drv(ChipPages(20));
    Set(drv, {1, 0, 9, 10, 0});
    Set(drv, {2, 10, 19, 2, 3});
    drv.Bad(2, {5, 11}).PatternImage();
    ASSERT_TRUE(drv.Build(kScheme).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    // True with a table partition present; in the last test a lone style 1 partition gives false.
    EXPECT_TRUE(drv.scheme()->BBMDisturbBlankCheck());
    const ProgramPass pass = drv.Program(0, 12);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    // Two bad blocks of two pages each. Style 0 maps one to one, so block 5 still translates to 5
    // and is merely not programmed on this socket.
    EXPECT_EQ(pass.skipped_pages[2], 4u);  // block 5, block 11
    for (u32 d : {0u, 1u, 3u}) EXPECT_EQ(pass.skipped_pages[d], 0u) << d;
    EXPECT_EQ(pass.phys[2][5], 5u);
    // Style 3: table copies one to one, the copy on a bad block left out.
    for (u32 d : {0u, 1u, 3u}) {
        ASSERT_NE(OtherPage(pass, d, 11, 0), nullptr) << d;
        EXPECT_EQ(Marker(OtherPage(pass, d, 11, 0)->bytes), "1tbB");
    }
    EXPECT_EQ(OtherPage(pass, 2, 11, 0), nullptr);
    ASSERT_NE(OtherPage(pass, 2, 10, 0), nullptr);
}

TEST(MixedStyle, NoPaddingPartitionPacksTheNextOnesData) {
    SchemeDriver drv(ChipPages(12));
    // Without padding the image keeps no room for partition 1's unused blocks 6 .. 9, so partition
    // 2's data begins at image block 0 + 6 = 6.
    Set(drv, {1, 0, 9, 6, kNone, kNone, 0xFFFF0081});  // style 1, no padding
    Set(drv, {2, 10, 19, 4, 0});
    drv.PatternImage();
    ASSERT_TRUE(drv.Build(kScheme).ok());
    EXPECT_TRUE(drv.LogHas(
        "Partition#1: start = 0xA, end = 0x13, length = 0x4, (datafile start = #6) style = 0x0, maxBB = #9 [IN "
        "BLOCK]\n"));
    ASSERT_TRUE(drv.PowerUp().ok());
    // Image blocks 6 .. 9 are partition 2's data on blocks 10 .. 13.
    for (u32 b = 0; b < 12; ++b) EXPECT_EQ(drv.host().SectorSelected(1, b), b < 10) << b;
    EXPECT_EQ(drv.Translate(6)[0], 10u);
    EXPECT_EQ(drv.Translate(9)[3], 13u);
    EXPECT_EQ(drv.Translate(5)[0], 5u);
}

TEST(MixedStyle, PartitionOverItsLimitFailsTheSocket) {
    SchemeDriver drv(ChipPages(4));
    Set(drv, {1, 0, 99, 95, 1});      // 5 allowed
    Set(drv, {2, 100, 199, 100, 0, 1});  // 1 allowed
    // Index 1 has five bad blocks, exactly the 100 - 95 = 5 allowed, and stays in; a sixth fails
    // index 0. Index 2 has two in partition 2, whose limit is 1. That leaves bits 0 and 2, mask
    // 0x5.
    drv.BadRun(0, 1, 6).Bad(1, {1, 2, 3, 4, 5}).Bad(2, {101, 150});
    ASSERT_TRUE(drv.Build(kScheme).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x5);
    EXPECT_TRUE(drv.LogHas("There are too many bad blocks(6) in partition#0 on DUT0, only #5 BB allowed\n"));
    EXPECT_TRUE(drv.LogHas("There are too many bad blocks(2) in partition#1 on DUT2, only #1 BB allowed\n"));
    ASSERT_NE(drv.FirstFailure(2), nullptr);
    EXPECT_EQ(drv.FirstFailure(2)->op, u32(AlgorithmTypes::DEV_OP_BBMARK));
    EXPECT_EQ(drv.FirstFailure(2)->dutMask, 0x4);

    // The last socket failing ends the power-up.
    SchemeDriver one(ChipPages(4));
    Set(one, {1, 0, 99, 95, 1});
    one.Sockets(0x1).BadRun(0, 1, 6);
    ASSERT_TRUE(one.Build(kScheme).ok());
    EXPECT_FALSE(one.PowerUp().ok());
}

// The engine's table read: page words as the bus gives them (one byte per
// word on this x8 chip).
std::vector<u16> Words(const std::vector<u8>& page) { return std::vector<u16>(page.begin(), page.end()); }

std::vector<u8> TablePage(const std::vector<u32>& bad, bool mainCopy = true) {
    std::vector<BadBlockMgr::BadBlkTable> list;
    for (u32 b : bad) list.push_back({b, 0});
    std::vector<u8> page(2112, 0x5A);
    const ReedSolomonGf1024 rs;
    LinuxBbtPage::Compose(page.data(), 2112, 0, mainCopy, list.data(), static_cast<u32>(list.size()), 1024, rs);
    return page;
}

TEST(MixedStyle, TablesReadBackReplaceTheMarks) {
    struct Case {
        const char* name;
        // One page per socket. The tables are accepted or refused together, so one damaged page on
        // index 2 also discards the good ones on 0 and 1.
        std::array<std::vector<u8>, 3> pages;
        bool taken;
    };
    std::vector<u8> wrongMarker = TablePage({7});
    wrongMarker[514] = 'X';
    std::vector<u8> wrongParity = TablePage({7});
    // This flips a data bit and leaves the stored parity as it was, so the two no longer agree.
    // Even a single wrong bit is refused rather than corrected.
    wrongParity[3] ^= 0x10;
    const Case cases[] = {
        {"all three", {TablePage({5, 77}), TablePage({300}, false), TablePage({})}, true},
        {"marker", {TablePage({5, 77}), TablePage({300}), wrongMarker}, false},
        {"parity", {TablePage({5, 77}), TablePage({300}), wrongParity}, false},
    };
    for (const Case& c : cases) {
        SchemeDriver drv(ChipPages(4));
        Set(drv, {1, 0, 19, 18, 1});
        Set(drv, {2, 20, 29, 2, 3});
        drv.Sockets(0x7);
        ASSERT_TRUE(drv.Build(kScheme).ok());
        plat::DebugChannel::Clear();
        bool got = true;
        std::vector<u8> info(1024, 0xEE);
        const auto step = drv.Run("table read", [&](BadBlockMgr& s) {
            EXPECT_EQ(s.BB_InitialHandleBBMark(), 1);
            ASSERT_EQ(s.BB_TableGetNumPages(), 2);
            int blk = -1, page = -1;
            // Page numbers run over the partition's data blocks: number 1 is on 20 + 1 = 21, and
            // number 2 is past the last of the two and gives 0.
            ASSERT_EQ(s.BB_TableQueryPage(1, blk, page), 1);
            EXPECT_EQ(blk, 21);
            EXPECT_EQ(page, 0);
            EXPECT_EQ(s.BB_TableQueryPage(2, blk, page), 0);
            // One buffer per DUT index, four in all although three sockets are in use. The vectors
            // must outlive the analyze calls, as data holds bare pointers into them.
            std::array<std::vector<u16>, 4> words = {Words(c.pages[0]), Words(c.pages[1]), Words(c.pages[2]),
                                                     std::vector<u16>(2112, 0)};
            u16* data[4] = {words[0].data(), words[1].data(), words[2].data(), words[3].data()};
            // This returns 1 for the damaged pages as well. Whether the tables were usable shows
            // in the result of BB_GetBadBlockInfo, so that is the one to check.
            EXPECT_EQ(s.BB_TableAnalyzeResult(0, data), 1);
            EXPECT_EQ(s.BB_TableAnalyzeResult(2, data), 0);
            got = s.BB_GetBadBlockInfo(info.data());
            EXPECT_FALSE(s.BB_GetBadBlockInfo(nullptr));
        });
        ASSERT_TRUE(step.ok()) << step.message();
        EXPECT_EQ(got, c.taken) << c.name;
        if (c.taken) {
            for (u32 b = 0; b < 1024; ++b) {
                // Each entry is a mask of sockets: 5 and 77 come from index 0 (bit 0, value 1) and
                // 300 from index 1 (bit 1, value 2).
                const u8 want = b == 5 || b == 77 ? 1 : b == 300 ? 2 : 0;
                ASSERT_EQ(info[b], want) << b;
            }
        } else {
            EXPECT_EQ(info[0], 0xEE);  // untouched
        }
    }
}

TEST(MixedStyle, RefusedTablePageNamesWhy) {
    std::vector<u8> wrongParity = TablePage({7});
    wrongParity[100] ^= 0x01;  // sector 0: the only one over the chip's blocks
    std::vector<u8> wrongMarker = TablePage({7});
    wrongMarker[517] = 0;
    const struct {
        std::vector<u8> page;
        const char* line;
    } rows[] = {{wrongParity, "BBMgr_MixedStyleMPF::BB_TableAnalyzeResult ECC check error"},
                {wrongMarker, "BBMgr_MixedStyleMPF::BB_TableAnalyzeResult signature check error"}};
    for (const auto& r : rows) {
        SchemeDriver drv(ChipPages(4));
        Set(drv, {1, 1000, 1023, 2, 2});
        drv.Sockets(0x1);
        ASSERT_TRUE(drv.Build(kScheme).ok());
        plat::DebugChannel::Clear();
        std::vector<u16> words = Words(r.page);
        const auto step = drv.Run("table read", [&](BadBlockMgr& s) {
            int blk = -1, page = -1;
            // Style 2 with length 2 uses 1022 and 1023 at the partition's end, and page number 0
            // is on the lower of the two.
            ASSERT_EQ(s.BB_TableQueryPage(0, blk, page), 1);
            EXPECT_EQ(blk, 1022);
            // Index 0 is the one socket in use, so the analysis has to manage without buffers for
            // the other three.
            u16* data[4] = {words.data(), nullptr, nullptr, nullptr};
            s.BB_InitialHandleBBMark();
            s.BB_TableAnalyzeResult(0, data);
            u8 info[1024];
            EXPECT_FALSE(s.BB_GetBadBlockInfo(info));
        });
        ASSERT_TRUE(step.ok()) << step.message();
        const auto lines = plat::DebugChannel::Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), r.line), lines.end()) << r.line;
    }
}

TEST(MixedStyle, NoTablePartitionLeavesTheMarksAndBlankCheck) {
    SchemeDriver drv(ChipPages(4));
    Set(drv, {1, 0, 99, 95, 1});
    ASSERT_TRUE(drv.Build(kScheme).ok());
    // Style 1 brings no table with it, so the mark style stays at its default and there are no
    // table pages to query.
    EXPECT_EQ(drv.scheme()->BB_QueryStyle(), BadBlockMgr::BBMARK_DEFAULT);
    EXPECT_EQ(drv.scheme()->BB_TableGetNumPages(), 0);
    EXPECT_FALSE(drv.scheme()->BBMDisturbBlankCheck());
}

}  // namespace
