// The zone skip schemes "1000 Logical Block Skip" (0x15) and its version 2.0
// (0x36): each logical block in its own zone of 1,024 physical blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "kernel/DebugChannel.h"
#include "support/SchemeDriver.h"

namespace {

using schemetest::Geometry;
using schemetest::kNoBlock;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

Geometry Chip(u32 blocks, u32 badMax = 20) {
    Geometry g = Geometry::Small();
    g.blocks = blocks;
    g.bad_max = badMax;
    return g;
}

struct LayoutCase {
    const char* what;
    u32 id;
    u32 blocks;
    std::vector<u32> bad0;  // DUT index 0; DUT index 1 has none
    u32 logical;
    u32 phys0;
    u32 phys1;
};

// Zones of the chip; bad blocks below a zone's first block never shift it.
TEST(ZoneSkip, LogicalBlocksLandInTheirOwnZone) {
    const LayoutCase cases[] = {
        {"v1 zone 0 holds 1,001", 0x15, 2048, {}, 1000, 1000, 1000},
        {"v1 zone 1 starts at 1,001", 0x15, 2048, {}, 1001, 1024, 1024},
        {"v1 last block", 0x15, 2048, {}, 2000, 2023, 2023},
        {"v1 zone 0 bad block shifts zone 0", 0x15, 2048, {5}, 10, 11, 10},
        {"v1 zone 0 bad block does not shift zone 1", 0x15, 2048, {5}, 1001, 1024, 1024},
        {"v1 zone 1 bad blocks", 0x15, 2048, {5, 1030, 1031}, 1007, 1032, 1030},
        {"v1 zone 0 end", 0x15, 1024, {5}, 1000, 1001, 1000},
        {"v2 zone 0 ends at 999", 0x36, 2048, {}, 999, 999, 999},
        {"v2 zone 1 starts at 1,000", 0x36, 2048, {}, 1000, 1024, 1024},
        {"v2 zone 0 bad block shifts zone 0", 0x36, 2048, {5}, 10, 11, 10},
        {"v2 zone 0 bad block does not shift zone 1", 0x36, 2048, {5, 1023}, 1000, 1024, 1024},
        {"v2 zone 1 bad blocks", 0x36, 2048, {1024, 1026}, 1001, 1027, 1025},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver drv(Chip(c.blocks));
        drv.Sockets(0x3).Bad(0, c.bad0);
        ASSERT_TRUE(drv.Build(c.id).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        const auto phys = drv.Translate(c.logical);
        EXPECT_EQ(phys[0], c.phys0);
        EXPECT_EQ(phys[1], c.phys1);
        EXPECT_EQ(phys[2], c.phys1);  // an inactive socket is translated alike
    }
}

struct CountCase {
    u32 id;
    u32 blocks;
    u32 logical;  // NumBlocksProgGet and NumBlocksReadGet
    u32 last;     // physical block of the last logical block
    const char* dtor;
};

// Whole passes with bad blocks 7 and 1,500: every walked block gets its own
// image pages; the zone's last 24 blocks stay spare, and past the count the
// translation leaves the chip and raises 40.
TEST(ZoneSkip, PassesCoverTheZonesLogicalBlocks) {
    const CountCase cases[] = {
        {0x15, 1024, 1001, 1001, "BBMgr_1000_Logical_Block_Skip: dtor"},
        {0x36, 1024, 1000, 1000, "BBMgr_2_1000_LogBlock_Skip: dtor"},
        {0x15, 2048, 2001, 2024, "BBMgr_1000_Logical_Block_Skip: dtor"},
        {0x36, 2048, 2000, 2024, "BBMgr_2_1000_LogBlock_Skip: dtor"},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " on " + std::to_string(c.blocks));
        SchemeDriver drv(Chip(c.blocks));
        drv.Sockets(0x1).Bad(0, {7, 1500}).PatternImage();
        ASSERT_TRUE(drv.Build(c.id).ok());
        EXPECT_EQ(drv.MarkOffset(), 0u);
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), 0);
        const ProgramPass pass = drv.Program();
        ASSERT_TRUE(pass.step.ok()) << pass.step.message();
        EXPECT_EQ(pass.blocks, c.logical);
        EXPECT_EQ(pass.blocks_written[0], c.logical);
        EXPECT_EQ(pass.image_pages[0], 2 * c.logical);
        EXPECT_EQ(pass.phys[0][6], 6u);
        EXPECT_EQ(pass.phys[0][7], 8u);
        EXPECT_EQ(pass.phys[0][c.logical - 1], c.last);
        const ProgramPass read = drv.Read();
        EXPECT_EQ(read.blocks, c.logical);
        EXPECT_EQ(read.image_pages[0], 2 * c.logical);

        std::array<u32, 4> phys;
        EXPECT_EQ(drv.TranslateStep(c.logical, phys).call.code, 40u);

        plat::DebugChannel::Clear();
        drv.Build(0x01);
        auto lines = plat::DebugChannel::Lines();
        lines.resize(std::min<std::size_t>(lines.size(), 2));
        EXPECT_EQ(lines, (std::vector<std::string>{c.dtor, "BadBlockMgr: dtor"}));
    }
}

// Version 1 allows 22 bad blocks in a zone, not the 24 spares; version 2.0
// uses all 24.
TEST(ZoneSkip, VersionOneFailsASocketWithTooManyBadBlocksInAZone) {
    struct Case {
        u32 id;
        u32 zone0, zone1;  // bad blocks of DUT index 1 in zones 0 and 1
        u8 failed;
        const char* line;
    };
    const Case cases[] = {
        {0x15, 22, 22, 0, nullptr},
        {0x15, 23, 0, 0x2, "Too many bad blocks in DUT2 (Zone 0: 23 blks)"},
        {0x15, 3, 24, 0x2, "Too many bad blocks in DUT2 (Zone 1: 24 blks)"},
        {0x15, 23, 23, 0x2, "Too many bad blocks in DUT2 (Zone 0: 23 blks)"},  // one message per socket
        {0x36, 23, 24, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + ": " + std::to_string(c.zone0) + "/" + std::to_string(c.zone1));
        SchemeDriver drv(Chip(2048, 60));
        drv.BadRun(1, 100, c.zone0).BadRun(1, 1100, c.zone1).Bad(2, {3});
        ASSERT_TRUE(drv.Build(c.id).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), c.failed);
        std::vector<std::string> about;
        for (const auto& line : drv.LogAbout(1)) {
            if (line.rfind("Skt3 bad blocks=", 0) != 0) about.push_back(line);
        }
        if (!c.line) {
            EXPECT_TRUE(about.empty());
            EXPECT_TRUE(drv.FailReports().empty());
            continue;
        }
        EXPECT_EQ(about, (std::vector<std::string>{c.line}));
        ASSERT_EQ(drv.FailReports().size(), 1u);
        EXPECT_EQ(drv.FailReports()[0].op, 6u);
        EXPECT_EQ(drv.FailReports()[0].dutMask, 0x2);
        EXPECT_EQ(drv.FailReports()[0].address, 0u);
        EXPECT_EQ(drv.FailReports()[0].value, 1u);
    }
}

// A socket failed for its zone (30 bad blocks in zone 1, more than its 24
// spares) would put the chip's last logical blocks beyond its end; it is not
// programmed, so the others' pass goes on.
TEST(ZoneSkip, AFailedSocketPastTheChipDoesNotStopTheOthers) {
    SchemeDriver drv(Chip(2048, 60));
    drv.Sockets(0x3).BadRun(1, 1100, 30).PatternImage();
    ASSERT_TRUE(drv.Build(0x15).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x2);
    EXPECT_TRUE(drv.LogHas("Too many bad blocks in DUT2 (Zone 1: 30 blks)"));
    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.blocks_written[0], 2001u);
    EXPECT_EQ(pass.phys[0][2000], 2023u);
}

// A zone with more bad blocks than it has spares pushes its last logical
// blocks into the next zone, onto blocks that hold that zone's own, or past
// the chip's end: version 2.0 fails such a socket as version 1 does, and so
// do both for the part zone at the end of a chip whose size is no multiple
// of 1,024, which has no spares. The other sockets' passes go on.
TEST(ZoneSkip, AZoneThatCannotHoldItsBlocksFailsOnlyItsSocket) {
    struct Case {
        const char* what;
        u32 id;
        u32 blocks;
        u32 from, n;  // bad blocks of DUT index 1
        const char* line;
    };
    const Case cases[] = {
        {"v2 zone 0 with its 24 spares used", 0x36, 2048, 100, 24, nullptr},
        {"v2 zone 0 one over", 0x36, 2048, 100, 25, "Too many bad blocks in DUT2 (Zone 0: 25 blks)"},
        {"v2 zone 1 past the chip", 0x36, 2048, 1100, 30, "Too many bad blocks in DUT2 (Zone 1: 30 blks)"},
        {"v2 part zone", 0x36, 1536, 1100, 1, "Too many bad blocks in DUT2 (Zone 1: 1 blks)"},
        {"v1 part zone", 0x15, 1536, 1100, 1, "Too many bad blocks in DUT2 (Zone 1: 1 blks)"},
        {"v2 part zone, bad blocks in zone 0 only", 0x36, 1536, 1000, 24, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeDriver drv(Chip(c.blocks, 60));
        drv.Sockets(0x3).BadRun(1, c.from, c.n).Bad(0, {7}).PatternImage();
        ASSERT_TRUE(drv.Build(c.id).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        const ProgramPass pass = drv.Program();
        ASSERT_TRUE(pass.step.ok()) << pass.step.message();
        EXPECT_EQ(pass.blocks_written[0], pass.blocks);
        std::vector<std::string> about;
        for (const auto& line : drv.LogAbout(1)) {
            if (line.rfind("Skt3 bad blocks=", 0) != 0) about.push_back(line);
        }
        if (!c.line) {
            EXPECT_EQ(drv.FailedDuts(), 0);
            EXPECT_TRUE(about.empty());
            // Every walked block of the socket on a block of its own.
            std::vector<u32> seen;
            for (u32 b = 0; b < pass.blocks; ++b) seen.push_back(pass.phys[1][b]);
            std::sort(seen.begin(), seen.end());
            EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
            EXPECT_LT(seen.back(), c.blocks);
            continue;
        }
        EXPECT_EQ(drv.FailedDuts(), 0x2);
        EXPECT_EQ(about, (std::vector<std::string>{c.line}));
        ASSERT_EQ(drv.FailReports().size(), 1u);
        EXPECT_EQ(drv.FailReports()[0].op, 6u);
        EXPECT_EQ(drv.FailReports()[0].dutMask, 0x2);
    }
}

// The base checks still run first: block 0 and the overall limit.
TEST(ZoneSkip, BaseChecksStillFailSockets) {
    for (u32 id : {0x15u, 0x36u}) {
        SCOPED_TRACE(id);
        SchemeDriver drv(Chip(1024));
        drv.Bad(0, {0}).BadRun(3, 10, 21);
        ASSERT_TRUE(drv.Build(id).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), 0x9);
        EXPECT_TRUE(drv.LogHas("Block 0 is bad on Skt4"));
        EXPECT_TRUE(drv.LogHas("To many bad blocks on Skt1, need:22 blocks"));
    }
}

TEST(ZoneSkip, ChipsWithoutAWholeZoneAreRefused) {
    for (u32 id : {0x15u, 0x36u}) {
        SCOPED_TRACE(id);
        SchemeDriver drv(Chip(1023));
        const auto step = drv.Build(id);
        EXPECT_EQ(step.call.code, 553u);
        EXPECT_EQ(step.message(), "Device does not contain the correct number of blocks for this method");
    }
}

// Version 1 only: "Bad Block Marker Offset" 1 puts the mark of a 2,048-word
// page at spare word 53 and is refused on any other page.
TEST(ZoneSkip, MarkerOffsetOption) {
    struct Case {
        u32 id;
        bool set;
        u32 value;
        u32 mainWords;
        bool ok;
        u32 offset;
    };
    const Case cases[] = {
        {0x15, false, 0, 2048, true, 0}, {0x15, true, 1, 2048, true, 53}, {0x15, true, 0, 2048, true, 0},
        {0x15, true, 2, 2048, true, 0},  {0x15, true, 1, 16, false, 0},   {0x15, true, 2, 16, true, 0},
        {0x36, true, 1, 2048, true, 0},  {0x36, true, 1, 16, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + ": " + std::to_string(c.value) + " on " + std::to_string(c.mainWords));
        Geometry g = Chip(1024);
        g.main_words = c.mainWords;
        SchemeDriver drv(g);
        if (c.set) drv.Option("Bad Block Marker Offset", c.value);
        const u32 live = LM_Phapi::PoolLiveCount();
        const auto step = drv.Build(c.id);
        EXPECT_EQ(step.ok(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(step.call.code, 553u);
            EXPECT_EQ(step.message(), "Invalid setting for \"BB Marker Offset\"");
            EXPECT_EQ(LM_Phapi::PoolLiveCount(), live);
            continue;
        }
        EXPECT_EQ(drv.MarkOffset(), c.offset);
    }
}

}  // namespace
