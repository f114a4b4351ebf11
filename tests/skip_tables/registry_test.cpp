// The table-page schemes: registered under their numbers with their display
// names and source names; their destructors end the chain through the skip
// scheme and give back the host memory they took.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace {

using schemetest::Geometry;
using schemetest::SchemeDriver;

struct SchemeRow {
    u32 id;
    const char* name;
    const char* file;
    const char* dtor;           // first debug line of the destructor chain
    const char* second;         // the next one
    std::size_t host_buffers;   // host allocations held after a power-up
};

const SchemeRow kRows[] = {
    {0x35, "Brellin Mode4 style", "..\\BBMgr_MODE4.cpp", "BBMgr_MODE4: dtor", "BBMgr_Skip: dtor", 0},
    {0x48, "Brellin Mode5 style", "..\\BBMgr_MODE5.cpp", "BBMgr_MODE5: dtor", "BBMgr_Skip: dtor", 0},
    {0x27, "Skip QuenbyOne", "..\\BBMgr_Skip_QuenbyOne.cpp", "BBMgr_Skip_QuenbyOne: dtor", "BadBlockMgr: dtor", 16},
    {0x33, "Tarvelind2", "..\\BBMgr_Tarvelind2.cpp", "BBMgr_Tarvelind2: dtor", "BBMgr_Skip: dtor", 4},
    {0x41, "Tarvelind2", "..\\BBMgr_Tarvelind2_1_27.cpp", "BBMgr_Tarvelind2_1: dtor", "BBMgr_Skip: dtor", 4},
};

TEST(SkipTableRegistry, EachSchemeUnderItsNumber) {
    for (const auto& r : kRows) schemekit::ExpectRegistered(r.id, r.name, r.file);
}

TEST(SkipTableRegistry, DestructorChainAndHostMemory) {
    Geometry g;  // big enough for the Tarvelind2 areas, small pages
    g.blocks = 2048;
    g.pages_per_blk = 16;
    g.main_words = 256;
    g.spare_words = 8;
    for (const auto& r : kRows) {
        auto drv = std::make_unique<SchemeDriver>(g);
        drv->Option("Tarvelind2 - language cnt", 4).PatternImage();
        ASSERT_TRUE(drv->Build(r.id).ok()) << r.name;
        ASSERT_TRUE(drv->PowerUp().ok()) << r.name;
        EXPECT_EQ(drv->host().LiveAllocations(), r.host_buffers) << r.dtor;
        const auto lines = schemekit::DestroySchemeLines(*drv);
        EXPECT_EQ(drv->host().LiveAllocations(), 0u) << r.dtor;
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], r.dtor);
        EXPECT_EQ(lines[1], r.second);
    }
}

}  // namespace
