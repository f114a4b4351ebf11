// Samsung GBBM2 (0x21): image blocks from the UBA start, bad ones replaced
// from the RBA, and three control blocks per socket after the image blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ecc/Hamming.h"
#include "kernel/DebugChannel.h"
#include "XsrJob.h"

namespace {

using namespace xsrtest;

constexpr u32 kGbbm2 = 0x21;

void Gbbm2Options(SchemeDriver& drv, const Areas& a = Areas{}) {
    SetAreas(drv, a);
    drv.Option("OS: Start block", 7).Option("OS: Number of blocks", 9);
}

std::vector<u8> FormA(const std::vector<u8>& page, u32 address) {
    EccGen3(page.data(), false);
    return {static_cast<u8>(address), static_cast<u8>(address >> 8), static_cast<u8>(address >> 16), 0xFE, 0xFF,
            0xFF, ecc_gen[0], ecc_gen[1], ecc_gen[2], 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
}

std::vector<u8> FormB(const std::vector<u8>& page) {
    EccGen3(page.data(), false);
    return {0xFE, 0xFF, 0xFF, ecc_gen[0], ecc_gen[1], ecc_gen[2], 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
}

TEST(Gbbm2Scheme, Registered) { schemekit::ExpectRegistered(kGbbm2, "Samsung GBBM2", "..\\BBMgr_GBBM2.cpp"); }

// Where image and control blocks land per socket, and the 512-byte pages of
// the control blocks.
TEST(Gbbm2Scheme, LayoutAndSmallPages) {
    const Geometry g = Chip();
    SchemeDriver drv(g);
    drv.Bad(0, {5, 30, 240}).Bad(2, {255}).PatternImage();
    Gbbm2Options(drv);
    drv.host().SetSectorSelected(1, 241, false);
    drv.host().SetSectorSelected(0, 242, false);
    ASSERT_TRUE(drv.Build(kGbbm2).ok());
    EXPECT_TRUE(drv.LogHas("m_usRBAStartNo=240, m_usRBABlkAmount=16"));
    EXPECT_TRUE(drv.LogHas("m_usUBAStartNo=0"));
    EXPECT_TRUE(drv.LogHas("m_UnlockedAreaStartBlk=20"));
    for (u32 b = 240; b < 243; ++b) {
        EXPECT_TRUE(drv.host().SectorSelected(1, b)) << b;
        EXPECT_TRUE(drv.host().SectorSelected(0, b)) << b;
    }
    EXPECT_GE(drv.host().SectorSelectUpdates(), 1u);
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    EXPECT_EQ(drv.scheme()->NumBlocksProgGet(), 243u);
    EXPECT_EQ(drv.scheme()->NumBlocksReadGet(), 240u);

    // The locked-area block 5 takes the top of the RBA below the LPCB, the
    // unlocked-area block 30 the bottom above the UPCBs; both follow a bad
    // RBA start.
    EXPECT_EQ(drv.Translate(5), (std::array<u32, 4>{254, 5, 5, 5}));
    EXPECT_EQ(drv.Translate(30), (std::array<u32, 4>{243, 30, 30, 30}));
    EXPECT_EQ(drv.Translate(240), (std::array<u32, 4>{241, 240, 240, 240}));
    EXPECT_EQ(drv.Translate(241), (std::array<u32, 4>{242, 241, 241, 241}));
    EXPECT_EQ(drv.Translate(242), (std::array<u32, 4>{255, 255, 254, 255}));
    std::array<u32, 4> phys{};
    EXPECT_EQ(drv.TranslateStep(243, phys).call.code, 40u);
    EXPECT_EQ(drv.TranslateStep(244, phys).call.code, 40u);

    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.phys[0][5], 254u);
    EXPECT_EQ(pass.phys[1][239], 239u);
    EXPECT_EQ(pass.generated_pages[0], 22u);
    EXPECT_EQ(pass.image_pages[0], 240u * 8 + 2);

    const std::vector<u8> u = PageOf(pass, 0, 240, 0);
    ASSERT_EQ(u.size(), 528u);
    EXPECT_EQ(Bytes(u, 0, 20), Header("ULOCKPCH", 242));
    EXPECT_EQ(u[20], 0xFF);
    EXPECT_EQ(Bytes(u, 512, 16), FormA(u, 240 * 8));
    EXPECT_EQ(PageOf(pass, 0, 240, 1), u);
    EXPECT_EQ(PageOf(pass, 0, 240, 2), std::vector<u8>(528, 0xFF));
    EXPECT_EQ(Bytes(PageOf(pass, 1, 240, 0), 0, 20), Header("ULOCKPCH", 241));

    // The unlocked map on every page from page 4 on, form A at RBA start + 2.
    const std::vector<u8> mu = PageOf(pass, 0, 240, 4);
    EXPECT_EQ(Bytes(mu, 0, 9), Map({{30, 3}}));
    EXPECT_EQ(Bytes(mu, 512, 16), FormA(mu, 240 * 8 + 2));
    EXPECT_EQ(PageOf(pass, 0, 240, 7), mu);
    EXPECT_EQ(Bytes(PageOf(pass, 1, 240, 4), 0, 5), Map({}));

    EXPECT_EQ(PageOf(pass, 0, 241, 0), std::vector<u8>(528, 0xFF));
    EXPECT_EQ(PageOf(pass, 3, 241, 7), std::vector<u8>(528, 0xFF));

    const std::vector<u8> l = PageOf(pass, 2, 242, 0);
    EXPECT_EQ(Bytes(l, 0, 20), Header("LOCKPCHD", 254));
    EXPECT_EQ(Bytes(l, 512, 16), FormA(l, 255 * 8));
    EXPECT_EQ(PageOf(pass, 2, 242, 2), std::vector<u8>{});  // the image's own page
    const std::vector<u8> ml = PageOf(pass, 0, 242, 5);
    EXPECT_EQ(Bytes(ml, 0, 9), Map({{5, 14}}));
    EXPECT_EQ(Bytes(ml, 512, 16), FormB(ml));

    // Read stops before the control blocks.
    const ProgramPass read = drv.Read();
    ASSERT_TRUE(read.step.ok()) << read.step.message();
    EXPECT_EQ(read.blocks, 240u);
    EXPECT_EQ(read.phys[0][30], 243u);
}

// A UBA start moves the image up; the unlocked area may start right there.
TEST(Gbbm2Scheme, UbaStartAndRescan) {
    SchemeDriver drv(Chip());
    Areas a;
    a.uba = 4;
    a.unlocked = 4;
    drv.Sockets(0x1).Bad(0, {3, 10}).PatternImage();
    Gbbm2Options(drv, a);
    ASSERT_TRUE(drv.Build(kGbbm2).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.scheme()->NumBlocksReadGet(), 236u);
    EXPECT_EQ(drv.Translate(0)[0], 4u);
    EXPECT_EQ(drv.Translate(6)[0], 242u);  // block 10, unlocked
    const ProgramPass pass = drv.Program(236, 3);
    EXPECT_EQ(Bytes(PageOf(pass, 0, 238, 4), 0, 9), Map({{3, 14}}));
    EXPECT_EQ(Bytes(PageOf(pass, 0, 236, 4), 0, 9), Map({{10, 2}}));

    // A new scan rebuilds the choice and the maps.
    drv.Bad(0, {241});
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.Translate(236)[0], 240u);
    EXPECT_EQ(drv.Translate(237)[0], 242u);
    EXPECT_EQ(drv.Translate(6)[0], 243u);
    const ProgramPass again = drv.Program(236, 1);
    EXPECT_EQ(Bytes(PageOf(again, 0, 236, 0), 0, 20), Header("ULOCKPCH", 242));
    // Block 241 lies in the RBA: in no map.
    EXPECT_EQ(Bytes(PageOf(again, 0, 236, 4), 0, 9), Map({{10, 3}}));
}

// 2,048-byte pages of a 16-bit bus: composed pages, with the buffers' words
// swapped when the image stores them low byte first.
TEST(Gbbm2Scheme, LargePagesOnAWordBus) {
    for (u32 highFirst : {1u, 0u}) {
        const Geometry g = Chip(1024, 32, 16, 4);
        SchemeDriver drv(g);
        drv.host().SetJobParam(8, highFirst);
        drv.Sockets(0x1).Bad(0, {5}).PatternImage();
        Gbbm2Options(drv);
        ASSERT_TRUE(drv.Build(kGbbm2).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        const ProgramPass pass = drv.Program(240, 3);
        ASSERT_TRUE(pass.step.ok()) << pass.step.message();
        auto stored = [&](std::vector<u8> v) { return highFirst ? v : SwapPairs(v); };

        std::vector<u8> chunk(16, 0xFF);
        chunk[5] = 0xFE;
        const std::vector<u8> u = PageOf(pass, 0, 240, 0);
        ASSERT_EQ(u.size(), 2112u) << highFirst;
        EXPECT_EQ(Bytes(u, 0, 20), stored(Header("ULOCKPCH", 241)));
        EXPECT_EQ(Bytes(u, 512, 512), Bytes(u, 0, 512));
        EXPECT_EQ(Bytes(u, 1024, 1024), std::vector<u8>(1024, 0xFF));
        EXPECT_EQ(Bytes(u, 2048, 16), stored(chunk));
        EXPECT_EQ(Bytes(u, 2064, 16), stored(chunk));
        EXPECT_EQ(Bytes(u, 2080, 32), std::vector<u8>(32, 0xFF));

        const std::vector<u8> mu = PageOf(pass, 0, 240, 1);
        EXPECT_EQ(Bytes(mu, 0, 4), stored({0xFE, 0xFC, 0x01, 0x00}));
        EXPECT_EQ(Bytes(mu, 4, 4), std::vector<u8>(4, 0xFF));
        EXPECT_EQ(Bytes(mu, 1024, 4), stored({0xFE, 0xFC, 0x01, 0x00}));
        EXPECT_EQ(Bytes(mu, 1028, 508), std::vector<u8>(508, 0xFF));
        for (u32 j = 0; j < 4; ++j) EXPECT_EQ(Bytes(mu, 2048 + 16 * j, 16), stored(chunk)) << j;
        EXPECT_EQ(PageOf(pass, 0, 240, 2), std::vector<u8>(2112, 0xFF));

        // The LPCB's page 0 is the image's page with its first two sectors
        // and chunks taken by the header.
        const std::vector<u8> l = PageOf(pass, 0, 242, 0);
        const std::vector<u8> img = ImagePage(g, 242 * 4);
        EXPECT_EQ(Bytes(l, 0, 20), stored(Header("LOCKPCHD", 255)));
        EXPECT_EQ(Bytes(l, 1024, 1024), Bytes(img, 1024, 1024));
        EXPECT_EQ(Bytes(l, 2064, 16), stored(chunk));
        EXPECT_EQ(Bytes(l, 2080, 32), Bytes(img, 2080, 32));
        const std::vector<u8> ml = PageOf(pass, 0, 242, 1);
        EXPECT_EQ(Bytes(ml, 0, 8), stored({0xFE, 0xFC, 0x01, 0x00, 5, 0, 14, 0}));
        EXPECT_EQ(PageOf(pass, 0, 241, 0), std::vector<u8>(2112, 0xFF));
    }
}

// 512-word pages of a 16-bit bus: the control pages keep a blank spare.
TEST(Gbbm2Scheme, SmallPagesOnAWordBusLeaveTheSpareBlank) {
    SchemeDriver drv(Chip(512, 16, 16, 8));
    drv.host().SetJobParam(8, 1);
    drv.Sockets(0x1).Bad(0, {30}).PatternImage();
    Gbbm2Options(drv);
    ASSERT_TRUE(drv.Build(kGbbm2).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(240, 3);
    for (u32 page : {0u, 4u}) {
        const std::vector<u8> p = PageOf(pass, 0, 240, page);
        ASSERT_EQ(p.size(), 1056u);
        EXPECT_EQ(Bytes(p, 1024, 32), std::vector<u8>(32, 0xFF)) << page;
    }
    EXPECT_EQ(Bytes(PageOf(pass, 0, 240, 4), 0, 9), Map({{30, 2}}));
}

// 2 KB pages on an 8-bit bus have no control pages: refused at the scan,
// before any block is programmed (the image blocks were programmed onto
// every chip before, and the first control page raised).
TEST(Gbbm2Scheme, LargePagesOnAByteBusAreRefusedAtTheScan) {
    SchemeDriver drv(Chip(2048, 64, 8, 2));
    drv.Sockets(0x1).PatternImage();
    Gbbm2Options(drv);
    ASSERT_TRUE(drv.Build(kGbbm2).ok());
    const auto up = drv.PowerUp();
    EXPECT_EQ(up.call.code, 552u);
    EXPECT_EQ(up.message(), "Under development.");
}

TEST(Gbbm2Scheme, UnsupportedPageSizesAtTheScan) {
    {
        SchemeDriver drv(Chip(256, 8));
        Gbbm2Options(drv);
        ASSERT_TRUE(drv.Build(kGbbm2).ok());
        const auto up = drv.PowerUp();
        EXPECT_EQ(up.call.code, 552u);
        EXPECT_EQ(up.message(), "Under development.");
    }
    {
        // A page too small for a map sector is refused before any is written.
        SchemeDriver drv(Chip(128, 4));
        drv.Bad(0, {30, 31});
        Gbbm2Options(drv);
        ASSERT_TRUE(drv.Build(kGbbm2).ok());
        plat::DebugChannel::Clear();
        const auto up = drv.PowerUp();
        EXPECT_EQ(up.call.code, 552u);
        EXPECT_EQ(up.message(), "Not defined spare area.");
        EXPECT_EQ(plat::DebugChannel::Count("m_page_size = 128"), 1u);
    }
}

TEST(Gbbm2Scheme, OptionAndAreaErrors) {
    struct Case {
        Areas a;
        u32 image_blocks;
        const char* missing;
        const char* message;
    } cases[] = {
        {{20, 16, 240, 0}, 257, nullptr, "Image blks exceed device blks"},
        {{20, 16, 240, 256}, 0, nullptr, "UBA area exceeds device size."},
        {{20, 16, 241, 0}, 0, nullptr, "RBA area exceeds device size."},
        {{20, 16, 230, 0}, 0, nullptr, "RBA area is not at the end of the device"},
        {{245, 16, 240, 245}, 0, nullptr, "UBA start block is in RBA area."},
        {{3, 16, 240, 4}, 0, nullptr, "Start of second partition is below UBA start"},
        {{240, 16, 240, 0}, 0, nullptr, "Start of second partition overlaps with RBA area"},
        {{20, 16, 240, 8}, 20, nullptr, "Image blks do not reach the RBA area"},
        {{}, 0, "OS: Start block", "Missing parameter: OS: Start block"},
        {{}, 0, "OS: Number of blocks", "Missing parameter: OS: Number of blocks"},
        {{}, 0, "Unlocked area: Start block", "Missing parameter: Unlocked area: Start block"},
        {{}, 0, "UBA area: Start block", "Missing parameter: UBA area: Start block"},
    };
    for (const Case& c : cases) {
        Geometry g = Chip();
        g.image_blocks = c.image_blocks;
        SchemeDriver drv(g);
        Gbbm2Options(drv, c.a);
        if (c.missing) drv.host().RemoveOption(c.missing);
        const auto step = drv.Build(kGbbm2);
        EXPECT_EQ(step.call.code, 553u) << c.message;
        EXPECT_EQ(step.message(), c.message);
    }
}

// An RBA of three blocks allows no bad block; more than 127 listed blocks
// do not fit the map; either fails that socket alone.
TEST(Gbbm2Scheme, SocketFailures) {
    {
        SchemeDriver drv(Chip());
        Areas a;
        a.rba_blocks = 3;
        a.rba_start = 253;
        drv.Sockets(0x3).Bad(1, {5}).PatternImage();
        Gbbm2Options(drv, a);
        ASSERT_TRUE(drv.Build(kGbbm2).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), 0x2);
        EXPECT_TRUE(drv.LogHas("To many bad blocks on Skt3, need:2 blocks"));
        EXPECT_EQ(drv.Translate(253)[0], 253u);
    }
    {
        // Two RBA blocks cannot hold the three control blocks: no bad block
        // is allowed, and the scan refuses the RBA.
        SchemeDriver drv(Chip());
        Areas a;
        a.rba_blocks = 2;
        a.rba_start = 254;
        drv.Sockets(0x1).PatternImage();
        Gbbm2Options(drv, a);
        ASSERT_TRUE(drv.Build(kGbbm2).ok());
        EXPECT_TRUE(drv.host().Problems().empty()) << drv.host().Problems().front();
        const auto up = drv.PowerUp();
        EXPECT_EQ(up.call.code, 552u);
        EXPECT_EQ(up.message(), "RBA table overflow");
    }
    {
        Geometry g = Chip();
        g.blocks = 512;
        SchemeDriver drv(g);
        Areas a;
        a.rba_blocks = 212;
        a.rba_start = 300;
        drv.Sockets(0x7).BadRun(0, 30, 128).BadRun(1, 30, 127).PatternImage();
        Gbbm2Options(drv, a);
        ASSERT_TRUE(drv.Build(kGbbm2).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), 0x1);
        EXPECT_TRUE(drv.LogHas("Map table is too small for 128 blocks on DUT1 \n"));
        ASSERT_NE(drv.FirstFailure(0), nullptr);
        EXPECT_EQ(drv.FirstFailure(0)->op, AlgorithmTypes::DEV_OP_READ);
        // 127 entries fill the sector exactly.
        const ProgramPass pass = drv.Program(300, 1);
        const std::vector<u8> mu = PageOf(pass, 1, 300, 4);
        EXPECT_EQ(Bytes(mu, 508, 4), (std::vector<u8>{156, 0, 128, 0}));
    }
}

TEST(Gbbm2Scheme, DestructorLines) {
    SchemeDriver drv(Chip());
    Gbbm2Options(drv);
    ASSERT_TRUE(drv.Build(kGbbm2).ok());
    const std::vector<std::string> lines = schemekit::DestroySchemeLines(drv);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "BBMgr_GBBM2: dtor");
    EXPECT_EQ(lines[1], "BadBlockMgr: dtor");
}

}  // namespace
