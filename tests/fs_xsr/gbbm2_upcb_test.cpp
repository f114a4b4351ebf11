// Samsung GBBM2_UPCB (0x1C): GBBM 2 with headers in both unlocked control
// blocks merged into the image's pages, the LPCB's image page from the
// device's last block on request, and read-back of the control blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "XsrJob.h"
#include "ecc/Hamming.h"

namespace {

using namespace xsrtest;

constexpr u32 kUpcb = 0x1C;

// Sets the three areas first, then the options this scheme reads. Both OS values are 0 here and
// only the LPCB location changes between tests; a test that needs other areas passes its own.
void UpcbOptions(SchemeDriver& drv, u32 location, const Areas& a = Areas{}) {
    SetAreas(drv, a);
    drv.Option("OS: Start block", 0).Option("OS: Number of blocks", 0).Option("LPCB location in image file", location);
}

// Expected spare bytes for one 512-byte sector of a composed control page: 16 bytes of 0xFF with
// byte 5 set to 0xFE. Tests compare it chunk by chunk, so chunk n of a 2 KB page sits at 2048 + 16
// * n.
std::vector<u8> LargeChunk() {
    std::vector<u8> c(16, 0xFF);
    c[5] = 0xFE;
    return c;
}

TEST(Gbbm2UpcbScheme, Registered) {
    schemekit::ExpectRegistered(kUpcb, "Samsung GBBM2_UPCB", "..\\BBMgr_GBBM2_UPCB.cpp");
}

TEST(Gbbm2UpcbScheme, LocationOptionLines) {
    struct Case {
        u32 value;
        const char* line;
    } cases[] = {
        {0, "m_LPCB_Location=0, Next block after UPCB#2"},
        {1, "m_LPCB_Location=1, Last block of device image"},
        {2, "m_LPCB_Location=2, Last block of device image (DLL handle)"},
        {3, "Error: m_LPCB_Location = 3 is larger than 2"},
    };
    // A value above 2 is logged as an error but does not stop the build, so all four values must
    // give ok(). Only a missing option makes Build fail, which the block after the loop checks.
    for (const Case& c : cases) {
        SchemeDriver drv(Chip());
        UpcbOptions(drv, c.value);
        ASSERT_TRUE(drv.Build(kUpcb).ok()) << c.value;
        EXPECT_TRUE(drv.LogHas(c.line)) << c.value;
    }
    SchemeDriver drv(Chip());
    UpcbOptions(drv, 0);
    drv.host().RemoveOption("LPCB location in image file");
    EXPECT_EQ(drv.Build(kUpcb).message(), "Missing parameter: LPCB location in image file");
}

// 2 KB pages: both UPCBs get a header naming the other over the image's
// page; the maps fill page 1; the control blocks are programmed whatever
// the user's selection holds.
TEST(Gbbm2UpcbScheme, LargePagesMergeTheHeadersIntoTheImage) {
    for (u32 location : {0u, 3u}) {
        const Geometry g = Chip(2048, 64, 8, 4);
        SchemeDriver drv(g);
        drv.Sockets(0x3).Bad(1, {240, 30}).PatternImage();
        drv.host().SetSectorSelected(1, 241, false);
        UpcbOptions(drv, location);
        ASSERT_TRUE(drv.Build(kUpcb).ok());
        for (u32 b = 240; b < 243; ++b) EXPECT_TRUE(drv.host().SectorSelected(1, b) && drv.host().SectorSelected(0, b));
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.scheme()->NumBlocksReadGet(), 243u);
        EXPECT_EQ(drv.Translate(240), (std::array<u32, 4>{240, 241, 240, 240}));
        EXPECT_EQ(drv.Translate(241), (std::array<u32, 4>{241, 242, 241, 241}));

        const ProgramPass pass = drv.Program(240, 3);
        ASSERT_TRUE(pass.step.ok()) << pass.step.message();
        EXPECT_EQ(pass.blocks_written[0], 3u);  // 241 too, which the user had not selected

        const std::vector<u8> img = ImagePage(g, 240 * 4);
        for (u32 d = 0; d < 2; ++d) {
            const std::vector<u8> u = PageOf(pass, d, 240, 0);
            ASSERT_EQ(u.size(), 2112u);
            EXPECT_EQ(Bytes(u, 0, 20), Header("ULOCKPCH", d == 0 ? 241 : 242)) << d;
            EXPECT_EQ(Bytes(u, 512, 512), Bytes(u, 0, 512));
            EXPECT_EQ(Bytes(u, 1024, 1024), Bytes(img, 1024, 1024));
            EXPECT_EQ(Bytes(u, 2048, 16), LargeChunk());
            EXPECT_EQ(Bytes(u, 2064, 16), LargeChunk());
            EXPECT_EQ(Bytes(u, 2080, 32), Bytes(img, 2080, 32));
        }
        const std::vector<u8> mu = PageOf(pass, 1, 240, 1);
        EXPECT_EQ(Bytes(mu, 0, 9), Map({{30, 3}}));
        EXPECT_EQ(Bytes(mu, 512, 9), Map({{30, 3}}));
        EXPECT_EQ(Bytes(mu, 1024, 5), Map({}));
        EXPECT_EQ(Bytes(mu, 1536, 5), Map({}));
        EXPECT_EQ(Bytes(mu, 2096, 16), LargeChunk());
        EXPECT_EQ(PageOf(pass, 1, 240, 2), std::vector<u8>(2112, 0xFF));

        const std::vector<u8> l = PageOf(pass, 0, 242, 0);
        EXPECT_EQ(Bytes(l, 0, 20), Header("LOCKPCHD", 255));
        EXPECT_EQ(Bytes(l, 1024, 1024), Bytes(ImagePage(g, 242 * 4), 1024, 1024));
    }
}

// Bad block 240 puts the UPCBs at 241 and 242, so the two headers must name each other crosswise:
// the first holds 242, the second 241. Job parameter 8 set to 0 stores words low byte first, which
// swaps each byte pair of the header.
TEST(Gbbm2UpcbScheme, SecondUpcbHeaderOnAWordBus) {
    for (u32 highFirst : {1u, 0u}) {
        SchemeDriver drv(Chip(1024, 32, 16, 4));
        drv.host().SetJobParam(8, highFirst);
        drv.Sockets(0x1).Bad(0, {240}).PatternImage();
        UpcbOptions(drv, 0);
        ASSERT_TRUE(drv.Build(kUpcb).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        const ProgramPass pass = drv.Program(240, 2);
        const std::vector<u8> first = PageOf(pass, 0, 240, 0);
        const std::vector<u8> second = PageOf(pass, 0, 241, 0);
        std::vector<u8> want1 = Header("ULOCKPCH", 242);
        std::vector<u8> want2 = Header("ULOCKPCH", 241);
        if (!highFirst) {
            want1 = SwapPairs(want1);
            want2 = SwapPairs(want2);
        }
        EXPECT_EQ(Bytes(first, 0, 20), want1) << highFirst;
        EXPECT_EQ(Bytes(second, 0, 20), want2) << highFirst;
        EXPECT_EQ(Bytes(second, 512, 20), want2) << highFirst;
    }
}

// The LPCB's page 0 from the device's last block: from the window when it
// lies there, else fetched from the host's image; read-back goes there
// with location 1 only.
TEST(Gbbm2UpcbScheme, LpcbFromTheLastBlock) {
    const Geometry g = Chip(2048, 64, 8, 2);
    for (u32 location : {1u, 2u}) {
        SchemeDriver drv(g);
        drv.Sockets(0x1).PatternImage();
        UpcbOptions(drv, location);
        ASSERT_TRUE(drv.Build(kUpcb).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        // The window covers blocks 240 to 242 only, so block 255 is outside it and its page has to
        // be fetched separately. The whole-device pass further down must give the same upper half.
        const ProgramPass pass = drv.Program(240, 3);
        ASSERT_TRUE(pass.step.ok()) << pass.step.message();
        const std::vector<u8> l = PageOf(pass, 0, 242, 0);
        EXPECT_EQ(Bytes(l, 0, 20), Header("LOCKPCHD", 255));
        const std::vector<u8> last = ImagePage(g, 255 * 2);
        EXPECT_EQ(Bytes(l, 1024, 1024), Bytes(last, 1024, 1024)) << location;
        EXPECT_EQ(Bytes(l, 2048, 16), LargeChunk());
        EXPECT_EQ(Bytes(l, 2080, 32), Bytes(last, 2080, 32));

        const ProgramPass whole = drv.Program();
        ASSERT_TRUE(whole.step.ok()) << whole.step.message();
        EXPECT_EQ(Bytes(PageOf(whole, 0, 242, 0), 1024, 1024), Bytes(last, 1024, 1024));

        const ProgramPass read = drv.Read(240, 3);
        // With location 1 the read goes to the last block, which this window does not hold, and
        // ends with code 40. With location 2 all three blocks are read as they stand: 3 blocks of
        // 2 pages make 6 image pages.
        if (location == 1) {
            EXPECT_EQ(read.step.call.code, 40u);
        } else {
            ASSERT_TRUE(read.step.ok()) << read.step.message();
            EXPECT_EQ(read.image_pages[0], 6u);
        }
    }
    // An image that stops short of the last block cannot give its page.
    Geometry shortImage = g;
    // The image ends at block 249 while the device's last block is 255, so there is no page to
    // merge into the LPCB and programming ends with code 40.
    shortImage.image_blocks = 250;
    SchemeDriver drv(shortImage);
    Areas a;
    a.rba_start = 240;
    drv.Sockets(0x1).PatternImage();
    UpcbOptions(drv, 1, a);
    ASSERT_TRUE(drv.Build(kUpcb).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(234, 3);
    EXPECT_EQ(pass.step.call.code, 40u);
}

// On 512-word pages a 16-bit bus gets the spare forms too, over the first
// 512 main bytes.
TEST(Gbbm2UpcbScheme, SmallPagesOnAWordBusCarryTheForms) {
    SchemeDriver drv(Chip(512, 16, 16, 8));
    drv.host().SetJobParam(8, 1);
    drv.Sockets(0x1).PatternImage();
    UpcbOptions(drv, 1);
    ASSERT_TRUE(drv.Build(kUpcb).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(240, 3);
    const std::vector<u8> u = PageOf(pass, 0, 240, 0);
    ASSERT_EQ(u.size(), 1056u);
    // Fills the shared ecc_gen from the first 512 of the page's 1,024 main bytes. It has to run
    // before formA is built, which copies those three bytes.
    EccGen3(u.data(), false);
    // The first three bytes are the page address, low byte first: block 240 * 8 pages = 1920 =
    // 0x780, stored as 80 07 00.
    const std::vector<u8> formA = {0x80, 0x07, 0x00, 0xFE, 0xFF, 0xFF, ecc_gen[0], ecc_gen[1],
                                   ecc_gen[2], 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Bytes(u, 1024, 16), formA);
    EXPECT_EQ(Bytes(u, 1040, 16), std::vector<u8>(16, 0xFF));
    // The LPCB's pages 2 and 3 stay the image's own whatever the location.
    EXPECT_EQ(PageOf(pass, 0, 242, 2), std::vector<u8>{});
}

TEST(Gbbm2UpcbScheme, DestructorLines) {
    SchemeDriver drv(Chip());
    UpcbOptions(drv, 0);
    ASSERT_TRUE(drv.Build(kUpcb).ok());
    // The derived class's line must come before the base's, the order in which C++ runs
    // destructors. Further lines may follow, hence the check for at least two.
    const std::vector<std::string> lines = schemekit::DestroySchemeLines(drv);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "BBMgr_GBBM2_UPCB: dtor");
    EXPECT_EQ(lines[1], "BadBlockMgr: dtor");
}

}  // namespace
