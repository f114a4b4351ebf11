// The read-back scheme "BBM_ReadBack" (0x8C): a range of chip blocks read
// 1:1, in place or moved to the image's start, with or without the pages of
// listed bad blocks, and an optional one-code mark table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "kernel/DebugChannel.h"
#include "support/SchemeDriver.h"

namespace {

using schemetest::Geometry;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

// The scheme's own event-log lines, from its first one on.
std::vector<std::string> SchemeLines(const SchemeDriver& drv) {
    const auto& log = drv.EventLog();
    auto at = std::find(log.begin(), log.end(), "BBMgr_ReadBack::Initialize()\n");
    std::vector<std::string> out(at, log.end());
    out.erase(std::remove_if(out.begin(), out.end(),
                             [](const std::string& l) { return l.rfind("Skt", 0) == 0; }),
              out.end());
    return out;
}

std::vector<std::string> Explanations(const std::vector<std::string>& middle, const std::string& only,
                                      const std::string& where) {
    const std::string bang(58, '!');
    std::vector<std::string> lines = {
        "BBMgr_ReadBack::Initialize()\n",
        "\n" + bang + "\n",
        "This BBM can only be used for 'Load Master' or 'Read Job'\n",
        "If you machine get dead while read or verify, Please ask Velmora Algo Engineer\n",
        "wether the algo had handled the NULL return of data_p of PageDataGet() and PageDataGetRead() properly\n",
        "\nAnd, it's prefered to close the 'partial download' feature\n",
        bang + "\n\n",
    };
    lines.push_back("\nAccording the default settings and/or the special feature settings, \n");
    lines.push_back("This BBM will work as below information: \n");
    lines.insert(lines.end(), middle.begin(), middle.end());
    lines.push_back(only);
    lines.push_back(where);
    lines.push_back(
        "\nPlease Note that this BBM may automatically adjust some parameters if you settings had been over range!\n");
    return lines;
}

// No options: every chip block to the same image block, the pages of listed
// bad blocks (on any socket) left out, the engine's own mark check, and no
// socket failed whatever its bad blocks.
TEST(ReadBack, DefaultsReadTheWholeChipInPlace) {
    SchemeDriver drv(Geometry::Small());
    drv.Bad(0, {0, 5}).BadRun(1, 100, 30).Bad(2, {9}).PatternImage();
    ASSERT_TRUE(drv.Build(0x8C).ok());
    EXPECT_TRUE(drv.LogHas("Bad blocking scheme = BBM_ReadBack"));
    EXPECT_EQ(SchemeLines(drv),
              Explanations({},
                           "Only blocks #0th ~ #1023th of the chip will be read and other location of the image file "
                           "is meaningless\n",
                           "#0th ~ #1023th blocks of the chip will located at the same location of the image file.\n"));
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    EXPECT_TRUE(drv.FailReports().empty());
    ASSERT_TRUE(drv.Run("marks", [](BadBlockMgr& s) {
                       EXPECT_FALSE(s.HasSpecialBBmark());
                       EXPECT_EQ(s.GetSpecialBBmark(), nullptr);
                   }).ok());

    // The lists keep 21 of DUT index 1's 30 bad blocks (100 to 120); the
    // rest are read as good.
    const u32 leftOut = 2 + 21 + 1;
    plat::DebugChannel::Clear();
    const ProgramPass read = drv.Read();
    ASSERT_TRUE(read.step.ok()) << read.step.message();
    EXPECT_EQ(read.blocks, 1024u);
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(read.image_pages[d], (1024u - leftOut) * 2);
        EXPECT_EQ(read.skipped_pages[d], leftOut * 2);
        for (u32 b : {0u, 5u, 9u, 120u, 1023u}) EXPECT_EQ(read.phys[d][b], b);
    }
    EXPECT_EQ(plat::DebugChannel::Count("PageDataGetRead Bad block at dut #0, block #5"), 1u);
    EXPECT_EQ(plat::DebugChannel::Count("PageDataGetRead Bad block at dut #2, block #9"), 1u);
    EXPECT_EQ(plat::DebugChannel::Count("PageDataGetRead Bad block at dut #1, block #121"), 0u);

    // A program job programs the same pages.
    plat::DebugChannel::Clear();
    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.image_pages[3], (1024u - leftOut) * 2);
    EXPECT_EQ(pass.skipped_pages[3], leftOut * 2);
    EXPECT_EQ(plat::DebugChannel::Count("BlockNumTranslate Bad block at dut #0, block #5"), 1u);

    plat::DebugChannel::Clear();
    drv.Build(0x01);
    auto lines = plat::DebugChannel::Lines();
    lines.resize(std::min<std::size_t>(lines.size(), 2));
    EXPECT_EQ(lines, (std::vector<std::string>{"BBMgr_ReadBack: dtor", "BadBlockMgr: dtor"}));
}

struct RangeCase {
    const char* what;
    bool move;
    bool setFrom;
    u32 from;
    bool setTotal;
    u32 total;
    u32 f, t;  // the range the scheme settles on
};

// The read range from the options, corrected where they are out of range;
// the chip blocks F to F + T - 1 land on the same image blocks, or on image
// blocks 0 to T - 1 when moving.
TEST(ReadBack, ReadRangeOptions) {
    const RangeCase cases[] = {
        {"in place 100 + 50", false, true, 100, true, 50, 100, 50},
        {"moved 100 + 50", true, true, 100, true, 50, 100, 50},
        {"moved 1,000 + 0", true, true, 1000, true, 0, 1000, 24},
        {"in place from beyond the chip", false, true, 2000, false, 0, 0, 1024},
        {"moved from beyond the chip", true, true, 1024, true, 8, 0, 8},
        {"in place 100 + too many", false, true, 100, true, 2000, 100, 924},
        {"moved 100 + too many", true, true, 100, true, 1000, 100, 924},
        {"in place, a count that would wrap", false, true, 10, true, 0xFFFFFFFAu, 10, 1014},
        {"moved, a count that would wrap", true, true, 10, true, 0xFFFFFFF9u, 10, 1014},
        // Moving without a count keeps the range inside the chip.
        {"moved 100, no count", true, true, 100, false, 0, 100, 924},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver drv(Geometry::Small());
        drv.Bad(1, {c.f + 3}).PatternImage();
        drv.Option("BBM RB: Move Read Blocks", c.move ? 7 : 0);
        if (c.setFrom) drv.Option("BBM RB: Read Chip Blocks From", c.from);
        if (c.setTotal) drv.Option("BBM RB: Total Read Blocks", c.total);
        ASSERT_TRUE(drv.Build(0x8C).ok());
        const std::string f = std::to_string(c.f), last = std::to_string(c.f + c.t - 1);
        const auto lines = SchemeLines(drv);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[lines.size() - 3], "Only blocks #" + f + "th ~ #" + last +
                                                "th of the chip will be read and other location of the image "
                                                "file is meaningless\n");
        EXPECT_EQ(lines[lines.size() - 2],
                  c.move ? "#" + f + "th ~ #" + last + "th blocks of the chip will located from 0th ~ #" +
                               std::to_string(c.t - 1) + "th blocks of the image file.\n"
                         : "#" + f + "th ~ #" + last +
                               "th blocks of the chip will located at the same location of the image file.\n");
        ASSERT_TRUE(drv.PowerUp().ok());

        plat::DebugChannel::Clear();
        const ProgramPass read = drv.Read();
        ASSERT_TRUE(read.step.ok()) << read.step.message();
        // Blocks outside the range are named once each (on their page 0).
        if (!c.move && c.f > 0) {
            EXPECT_EQ(plat::DebugChannel::Count("PageDataGetRead Block #" + std::to_string(c.f - 1) + " over range A"), 1u);
        }
        const u32 first = c.move ? 0 : c.f;  // first image block read
        EXPECT_EQ(read.blocks, c.move ? c.t : 1024u);
        EXPECT_EQ(read.image_pages[0], c.t * 2 - 2);  // chip block F + 3 is bad on DUT index 1
        EXPECT_EQ(read.skipped_pages[0], (read.blocks - c.t + 1) * 2);
        EXPECT_EQ(read.phys[0][first], c.f);
        EXPECT_EQ(read.phys[0][first + c.t - 1], c.f + c.t - 1);
        EXPECT_EQ(read.phys[1][first + 3], c.f + 3);
    }
}

// Moved, the bad-block test is on the chip block that is read: chip block
// 105 bad leaves out image block 5, while a bad chip block 3 outside the
// range leaves image block 3 (chip block 103) alone.
TEST(ReadBack, MovedBlocksAreTestedByTheirChipBlock) {
    SchemeDriver drv(Geometry::Small());
    drv.Bad(1, {105}).Bad(0, {3}).PatternImage();
    drv.Option("BBM RB: Move Read Blocks", 1)
        .Option("BBM RB: Read Chip Blocks From", 100)
        .Option("BBM RB: Total Read Blocks", 50);
    ASSERT_TRUE(drv.Build(0x8C).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    plat::DebugChannel::Clear();
    const ProgramPass read = drv.Read();
    ASSERT_TRUE(read.step.ok()) << read.step.message();
    EXPECT_EQ(read.blocks, 50u);
    EXPECT_EQ(read.phys[0][0], 100u);
    EXPECT_EQ(read.phys[0][49], 149u);
    EXPECT_EQ(read.skipped_pages[0], 2u);
    EXPECT_EQ(plat::DebugChannel::Count("PageDataGetRead Bad block at dut #1, block #105"), 1u);
    EXPECT_EQ(plat::DebugChannel::Count("PageDataGetRead Bad block at dut #0, block #3"), 0u);
    ASSERT_TRUE(drv.Run("page", [&](BadBlockMgr& s) {
                       ImagePageInfo window = drv.host().MakeWindow(0, 50);
                       u8* data = nullptr;
                       s.PageDataGetRead(5, 1, data, window);
                       EXPECT_EQ(data, nullptr);
                       s.PageDataGetRead(3, 1, data, window);
                       EXPECT_NE(data, nullptr);
                   }).ok());
}

// "BBM RB: Read Bad Blocks" reads the bad blocks like good ones and adds the
// three lines of caution.
TEST(ReadBack, ReadingBadBlocksToo) {
    SchemeDriver drv(Geometry::Small());
    drv.Bad(0, {5, 6}).PatternImage().Option("BBM RB: Read Bad Blocks", 1);
    ASSERT_TRUE(drv.Build(0x8C).ok());
    EXPECT_EQ(SchemeLines(drv),
              Explanations({"As enabled to read the bad block, Please pay attention to the below settings:\n",
                            "___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware ECC';\n",
                            "___2nd, Verify may have errors because of the error-bits;\n\n"},
                           "Only blocks #0th ~ #1023th of the chip will be read and other location of the image file "
                           "is meaningless\n",
                           "#0th ~ #1023th blocks of the chip will located at the same location of the image file.\n"));
    ASSERT_TRUE(drv.PowerUp().ok());
    plat::DebugChannel::Clear();
    const ProgramPass read = drv.Read();
    EXPECT_EQ(read.image_pages[0], 2048u);
    EXPECT_EQ(read.skipped_pages[0], 0u);
    EXPECT_EQ(plat::DebugChannel::Lines().size(), 0u);
}

struct MarkCase {
    bool setStyle;
    u32 style;
    bool setAt;
    u32 at;
    u32 spareWords;
    const char* error;             // null: accepted
    std::vector<u16> table;        // entries 0 .. spare words
};

TEST(ReadBack, MarkTableFromStyleAndLocation) {
    const MarkCase cases[] = {
        {false, 0, false, 0, 4, nullptr, {}},
        {true, 0, true, 2, 4, nullptr, {}},
        {true, 3, true, 0, 4, nullptr, {3, 15, 15, 15, 15}},
        {true, 0x12, true, 2, 4, nullptr, {0, 0, 0x12, 15, 15}},
        {true, 4, true, 3, 4, nullptr, {0, 0, 0, 4, 15}},
        {true, 3, true, 4, 4, "'BBM RB: BB Mark Location' has bad value", {}},
        {true, 3, true, 64, 64, "'BBM RB: BB Mark Location' has bad value", {}},
        {true, 3, false, 0, 4, "'BBM RB: BB Mark Location' missed", {}},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.style) + " at " + std::to_string(c.at));
        Geometry g = Geometry::Small();
        g.spare_words = c.spareWords;
        SchemeDriver drv(g);
        if (c.setStyle) drv.Option("BBM RB: BB Mark Style", c.style);
        if (c.setAt) drv.Option("BBM RB: BB Mark Location", c.at);
        const std::size_t before = drv.host().LiveAllocations();
        const auto step = drv.Build(0x8C);
        if (c.error) {
            EXPECT_EQ(step.call.code, 553u);
            EXPECT_EQ(step.message(), c.error);
            continue;
        }
        ASSERT_TRUE(step.ok()) << step.message();
        ASSERT_TRUE(drv.Run("marks", [&](BadBlockMgr& s) {
                           EXPECT_EQ(s.HasSpecialBBmark(), !c.table.empty());
                           const u16* t = s.GetSpecialBBmark();
                           if (c.table.empty()) {
                               EXPECT_EQ(t, nullptr);
                               return;
                           }
                           ASSERT_NE(t, nullptr);
                           EXPECT_EQ(std::vector<u16>(t, t + c.table.size()), c.table);
                       }).ok());
        char line[96];
        std::snprintf(line, sizeof line, "BB mark located at #%uth of spare area, style is 0x%X\n", c.at, c.style);
        EXPECT_EQ(drv.LogHas(line), !c.table.empty());
        drv.Build(0x01);  // the table goes back to the host
        EXPECT_EQ(drv.host().LiveAllocations(), before);
    }
}

// A page outside the host's window raises 40, whether or not it is read.
TEST(ReadBack, PagesOutsideTheWindowRaise) {
    SchemeDriver drv(Geometry::Small());
    drv.PatternImage().Option("BBM RB: Read Chip Blocks From", 100).Option("BBM RB: Total Read Blocks", 10);
    ASSERT_TRUE(drv.Build(0x8C).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    for (u32 blk : {4u, 7u, 104u}) {
        SCOPED_TRACE(blk);
        const auto step = drv.Run("page", [&](BadBlockMgr& s) {
            ImagePageInfo window = drv.host().MakeWindow(5, 2);
            u8* data = nullptr;
            s.PageDataGetRead(blk, 0, data, window);
        });
        EXPECT_EQ(step.call.code, 40u);
    }
}

}  // namespace
