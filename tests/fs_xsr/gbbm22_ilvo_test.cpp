// ILVO GBBM v2.2 (0x70): the TQX layout, with the control pages rebuilt at
// the first page of every pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "XsrJob.h"
#include "kernel/DebugChannel.h"

namespace {

using namespace xsrtest;

constexpr u32 kIlvo = 0x70;

void IlvoOptions(SchemeDriver& drv, const Areas& a = Areas{}) {
    SetAreas(drv, a);
    drv.Option("NumOfPartEntry", 1)
        .Option("Partition 1 ID", 3)
        .Option("Partition 1 Attribute", 4)
        .Option("Partition 1 Start", 5)
        .Option("Partition 1 Length", 6)
        .Option("OKRUID", 1)
        .Option("OKRUSize", 2);
}

std::size_t Lines(const SchemeDriver& drv, const std::string& line) {
    return static_cast<std::size_t>(std::count(drv.EventLog().begin(), drv.EventLog().end(), line));
}

TEST(Gbbm22IlvoScheme, Registered) { schemekit::ExpectRegistered(kIlvo, "ILVO GBBM v2.2", "..\\BBMgr_GBBM22_ILVO.cpp"); }

// Each pass from block 0 reports the socket over the map limit again; a
// pass that starts later does not rebuild.
TEST(Gbbm22IlvoScheme, EveryPassFromBlockZeroRebuilds) {
    Geometry g = Chip(2048, 64, 8, 2);
    g.blocks = 600;
    SchemeDriver drv(g);
    Areas a;
    a.rba_start = 300;
    a.rba_blocks = 300;
    drv.Sockets(0x3).BadRun(0, 25, 255).Bad(1, {30, 4}).PatternImage();
    IlvoOptions(drv, a);
    ASSERT_TRUE(drv.Build(kIlvo).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const std::string line = "Map table is too small for 255 blocks on DUT1 \n";
    EXPECT_EQ(Lines(drv, line), 1u);
    const std::size_t reports = drv.FailReports().size();

    const ProgramPass first = drv.Program();
    ASSERT_TRUE(first.step.ok()) << first.step.message();
    EXPECT_EQ(Lines(drv, line), 2u);
    EXPECT_EQ(drv.FailReports().size(), reports + 1);

    const ProgramPass later = drv.Program(1, 305);
    ASSERT_TRUE(later.step.ok()) << later.step.message();
    EXPECT_EQ(Lines(drv, line), 2u);

    // The lists did not change, so the rebuilt pages are those of the scan.
    const ProgramPass again = drv.Program();
    EXPECT_EQ(Lines(drv, line), 3u);
    for (u32 k = 0; k < 6; ++k) {
        for (u32 p = 0; p < 2; ++p) {
            EXPECT_EQ(PageOf(again, 1, 300 + k, p), PageOf(later, 1, 300 + k, p)) << k << " " << p;
        }
    }
    EXPECT_EQ(Bytes(PageOf(again, 1, 302, 1), 0, 9), Map({{30, 4}}));
    EXPECT_EQ(Bytes(PageOf(again, 1, 304, 1), 0, 9), Map({{4, 297}}));
}

TEST(Gbbm22IlvoScheme, ConstructorAndDestructorLines) {
    SchemeDriver drv(Chip());
    IlvoOptions(drv);
    plat::DebugChannel::Clear();
    ASSERT_TRUE(drv.Build(kIlvo).ok());
    EXPECT_EQ(plat::DebugChannel::Count("BBMgr_GBBM22_ILVO::ctor"), 1u);
    const std::vector<std::string> lines = schemekit::DestroySchemeLines(drv);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "BBMgr_GBBM22_ILVO: dtor");
    EXPECT_EQ(lines[1], "BadBlockMgr: dtor");
}

}  // namespace
