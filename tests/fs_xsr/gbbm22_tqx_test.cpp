// GBBM v2.2 for TQX images (0x5F): six control blocks per socket, the
// partition page and, on 2,048-word pages, the OKRU page; page buffers in
// the host's work space.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "XsrJob.h"
#include "ecc/Hamming.h"
#include "kernel/DebugChannel.h"
#include "support/EngineFixture.h"

namespace {

using namespace xsrtest;

constexpr u32 kTqx = 0x5F;

// Field order matters: the tests fill records by position as {id, attr, start, length}, and
// PartitionPage writes them out in the same order.
struct Part {
    u32 id, attr, start, length;
};

// The default records split the chip as the default Areas do: blocks 0..19 below the unlocked
// start, 20..239 up to the RBA at 240. No OKRU text is set here, so a test that wants one adds it
// before Build. Tests that need a broken set call this first, then overwrite or remove single
// options.
void TqxOptions(SchemeDriver& drv, const std::vector<Part>& parts = {{1, 0x10, 0, 20}, {2, 0x21, 20, 220}},
                const Areas& a = Areas{}) {
    SetAreas(drv, a);
    drv.Option("NumOfPartEntry", static_cast<u32>(parts.size()));
    // Option names count partitions from 1 while the vector counts from 0, so parts[2] becomes
    // "Partition 3 ...".
    for (std::size_t r = 0; r < parts.size(); ++r) {
        const std::string p = "Partition " + std::to_string(r + 1) + " ";
        drv.Option(p + "ID", parts[r].id)
            .Option(p + "Attribute", parts[r].attr)
            .Option(p + "Start", parts[r].start)
            .Option(p + "Length", parts[r].length);
    }
    drv.Option("OKRUID", 0x4F4B5255).Option("OKRUSize", 0x200);
}

// Builds the expected bytes by hand, independent of the scheme: a fixed 12-byte head, the record
// count, then 16 bytes per record. The length is 16 + 16 * n, so two records give 48 bytes and
// none gives 16. The result is in unswapped order; word-bus tests pass it through SwapPairs.
std::vector<u8> PartitionPage(const std::vector<Part>& parts) {
    std::vector<u8> p = {'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I', 0x00, 0x10, 0x01, 0x00};
    // Appends four bytes, lowest first: a length of 220 becomes DC 00 00 00.
    auto le = [&](u32 v) {
        for (u32 i = 0; i < 4; ++i) p.push_back(static_cast<u8>(v >> (8 * i)));
    };
    le(static_cast<u32>(parts.size()));
    for (const Part& r : parts) {
        le(r.id);
        le(r.attr);
        le(r.start);
        le(r.length);
    }
    return p;
}

// The complemented EccGen3 of the 512 bytes at page[at].
std::vector<u8> Code(const std::vector<u8>& page, std::size_t at) {
    // The result lands in the global ecc_gen, which the next call overwrites, so the three bytes
    // are copied out at once. Nothing here checks the length: the page must hold 512 bytes from
    // at, and PageOf returns an empty vector for a page that was not generated.
    EccGen3(page.data() + at, true);
    return {ecc_gen[0], ecc_gen[1], ecc_gen[2]};
}

TEST(Gbbm22TqxScheme, Registered) {
    schemekit::ExpectRegistered(kTqx, "GBBM v2.2 for TQX Image Format", "..\\BBMgr_GBBM22_TQXImageFormat.cpp");
}

TEST(Gbbm22TqxScheme, SixControlBlocksPerSocket) {
    SchemeDriver drv(Chip());
    drv.Bad(0, {5, 30, 241}).Bad(3, {255, 254}).PatternImage();
    TqxOptions(drv);
    // Block 243 is deselected before Build, so the loop below shows that building the scheme
    // selects the control blocks itself and does not just find them selected.
    drv.host().SetSectorSelected(1, 243, false);
    plat::DebugChannel::Clear();
    ASSERT_TRUE(drv.Build(kTqx).ok());
    EXPECT_EQ(plat::DebugChannel::Count("BBMgr_GBBM22_TQXImageFormat::ctor"), 1u);
    for (u32 b = 240; b < 246; ++b) EXPECT_TRUE(drv.host().SectorSelected(1, b) && drv.host().SectorSelected(0, b));
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(plat::DebugChannel::Count(" m_first_UPCB_blk[0] = 243 m_first_LPCB_blk[0] = 255"), 1u);
    // 246 is the 240 blocks below the RBA plus the six control blocks; reading covers the 240
    // alone.
    EXPECT_EQ(drv.scheme()->NumBlocksProgGet(), 246u);
    EXPECT_EQ(drv.scheme()->NumBlocksReadGet(), 240u);
    // Rows are logical blocks 240..245, columns are sockets. The first four take good RBA blocks
    // upwards, the last two downwards from the device's end. Socket 0 skips bad block 241, so its
    // row 1 is 242 and later ones shift by one; socket 3 has 255 and 254 bad, so its last two fall
    // to 253 and 252.
    const std::array<u32, 4> want[6] = {{240, 240, 240, 240}, {242, 241, 241, 241}, {243, 242, 242, 242},
                                        {244, 243, 243, 243}, {255, 255, 255, 253}, {254, 254, 254, 252}};
    for (u32 k = 0; k < 6; ++k) EXPECT_EQ(drv.Translate(240 + k), want[k]) << k;
    // Replacements continue from where the control blocks stopped. Block 5 lies below the unlocked
    // start of 20 and takes the next one down after 255 and 254, which is 253. Block 30 lies above
    // it and takes the next one up after 244, which is 245. Socket 3 has no bad block 5 and keeps
    // it in place.
    EXPECT_EQ(drv.Translate(5)[0], 253u);
    EXPECT_EQ(drv.Translate(30)[0], 245u);
    EXPECT_EQ(drv.Translate(5)[3], 5u);
    // 246 is the first number past the programmable range 0..245, so translating it must fail
    // instead of returning a block.
    std::array<u32, 4> phys{};
    EXPECT_EQ(drv.TranslateStep(246, phys).call.code, 40u);
}

// A UBA start shifts the control blocks' logical numbers, and the selection
// with them (it stayed on the six blocks from the RBA start, so that with a
// selection of the image's blocks alone no control block was programmed).
TEST(Gbbm22TqxScheme, SelectionFollowsTheControlBlocks) {
    SchemeDriver drv(Chip());
    Areas a;
    a.uba = 2;
    a.unlocked = 2;
    drv.host().SetSectorSelected(1, 238, false);
    TqxOptions(drv, {}, a);
    ASSERT_TRUE(drv.Build(kTqx).ok());
    EXPECT_EQ(drv.scheme()->NumBlocksReadGet(), 238u);
    for (u32 b = 238; b < 244; ++b) EXPECT_TRUE(drv.host().SectorSelected(1, b) && drv.host().SectorSelected(0, b)) << b;
}

// 512-byte pages: placement and the spare forms.
TEST(Gbbm22TqxScheme, SmallPages) {
    SchemeDriver drv(Chip());
    drv.Sockets(0x1).Bad(0, {5, 30}).PatternImage();
    const std::vector<Part> parts = {{1, 0x10, 0, 20}, {2, 0x21, 20, 220}};
    TqxOptions(drv, parts);
    ASSERT_TRUE(drv.Build(kTqx).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    // Passes and PageOf count in logical blocks, here 240..245, while the partner and map entries
    // inside the pages refer to physical places. All 6 * 8 = 48 pages are generated, blank ones
    // included.
    const ProgramPass pass = drv.Program(240, 6);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.generated_pages[0], 48u);

    const std::vector<u8> u = PageOf(pass, 0, 242, 0);
    EXPECT_EQ(Bytes(u, 0, 20), Header("ULOCKPCH", 243));
    EXPECT_EQ(Bytes(u, 512, 3), (std::vector<u8>{0x80, 0x07, 0x00}));
    EXPECT_EQ(PageOf(pass, 0, 242, 2), std::vector<u8>(528, 0xFF));
    const std::vector<u8> mu = PageOf(pass, 0, 242, 4);
    // Block 30 is replaced by 244, the block after control blocks 240..243, and the map stores the
    // offset 244 - 240 = 4.
    EXPECT_EQ(Bytes(mu, 0, 9), Map({{30, 4}}));
    EXPECT_EQ(Bytes(mu, 512, 3), (std::vector<u8>{0x82, 0x07, 0x00}));

    const std::vector<u8> l = PageOf(pass, 0, 244, 1);
    // Logical 244 sits at physical 255 and its partner at 254, so the header names 254 and not the
    // logical 245.
    EXPECT_EQ(Bytes(l, 0, 20), Header("LOCKPCHD", 254));
    EXPECT_EQ(Bytes(l, 512, 3), (std::vector<u8>{0xF8, 0x07, 0x00}));
    const std::vector<u8> x = PageOf(pass, 0, 244, 3);
    EXPECT_EQ(Bytes(x, 0, 48), PartitionPage(parts));
    // Two records end at byte 48; the page stays FF from there.
    EXPECT_EQ(x[48], 0xFF);
    EXPECT_EQ(Bytes(x, 512, 16), std::vector<u8>(16, 0xFF));  // form C
    const std::vector<u8> ml = PageOf(pass, 0, 244, 6);
    // Block 5 is in the locked part, so it is listed here and not in the map of 242. Its
    // replacement is 253, giving offset 253 - 240 = 13.
    EXPECT_EQ(Bytes(ml, 0, 9), Map({{5, 13}}));
    EXPECT_EQ(ml[512], 0xFE);  // form B

    for (u32 k : {240u, 241u, 243u, 245u}) EXPECT_EQ(PageOf(pass, 0, k, 0), std::vector<u8>(528, 0xFF)) << k;
}

// 512-word pages of a 16-bit bus: each control page twice in its main area,
// FE at spare bytes 5 and 21, all swapped in pairs for a low-byte-first image.
TEST(Gbbm22TqxScheme, SmallPagesOnAWordBus) {
    SchemeDriver drv(Chip(512, 16, 16, 8));
    drv.host().SetJobParam(8, 0);
    drv.Sockets(0x1).PatternImage();
    const std::vector<Part> parts = {{7, 1, 2, 3}};
    TqxOptions(drv, parts);
    ASSERT_TRUE(drv.Build(kTqx).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(240, 6);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    const std::vector<u8> x = PageOf(pass, 0, 244, 1);
    // 512 main words and 16 spare words of two bytes each make 1024 + 32 = 1056 bytes. The check
    // stops the test before the spare offsets are used on a missing page.
    ASSERT_EQ(x.size(), 1056u);
    EXPECT_EQ(Bytes(x, 0, 32), SwapPairs(PartitionPage(parts)));
    EXPECT_EQ(Bytes(x, 512, 512), Bytes(x, 0, 512));
    std::vector<u8> spare(32, 0xFF);
    // The pair swap exchanges bytes 4 and 5, and 20 and 21, so a mark set at 5 and 21 is found at
    // 4 and 20.
    spare[4] = spare[20] = 0xFE;
    EXPECT_EQ(Bytes(x, 1024, 32), spare);
    EXPECT_EQ(Bytes(PageOf(pass, 0, 242, 0), 0, 8), SwapPairs({'U', 'L', 'O', 'C', 'K', 'P', 'C', 'H'}));
    // The partition page belongs to block 244 only, so the page at the same place in 242 stays
    // blank.
    EXPECT_EQ(PageOf(pass, 0, 242, 1), std::vector<u8>(1056, 0xFF));
    EXPECT_EQ(Bytes(PageOf(pass, 0, 242, 3), 0, 4), SwapPairs({0xFE, 0xFC, 0x01, 0x00}));
    EXPECT_EQ(PageOf(pass, 0, 242, 4), std::vector<u8>(1056, 0xFF));
}

// 2,048-word pages: both UPCBs with their headers and the OKRU page, each
// sector twice, and the sectors' codes in their chunks.
TEST(Gbbm22TqxScheme, LargePagesWithOkru) {
    SchemeDriver drv(Chip(2048, 64, 8, 4));
    drv.Sockets(0x1).Bad(0, {30}).PatternImage();
    TqxOptions(drv, {{1, 2, 3, 4}});
    drv.OptionText("OKRUInf1", "first text");
    ASSERT_TRUE(drv.Build(kTqx).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(240, 6);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();

    std::vector<u8> chunk(16, 0xFF);
    chunk[5] = 0xFE;
    // Expected 16-byte spare chunk of sector j: FE at byte 5, the sector's code at bytes 8..10, FF
    // elsewhere. The code is computed from the generated page itself, so this proves that spare
    // and main area agree, while the content is checked separately.
    auto coded = [&](const std::vector<u8>& page, u32 j) {
        std::vector<u8> c = chunk;
        const std::vector<u8> e = Code(page, 512 * j);
        std::copy(e.begin(), e.end(), c.begin() + 8);
        return c;
    };
    // OKRUID 0x4F4B5255 and OKRUSize 0x200, both low byte first, then the first text from byte 8
    // with its closing zero. The last FF shows that the rest of the field is left unwritten.
    std::vector<u8> okru = {0x55, 0x52, 0x4B, 0x4F, 0x00, 0x02, 0x00, 0x00};
    for (char ch : std::string("first text")) okru.push_back(static_cast<u8>(ch));
    okru.push_back(0);
    okru.push_back(0xFF);

    for (u32 k : {2u, 3u}) {
        const std::vector<u8> u = PageOf(pass, 0, 240 + k, 0);
        ASSERT_EQ(u.size(), 2112u);
        // Each of the two blocks names the other as partner: 242 holds 243 and 243 holds 242.
        EXPECT_EQ(Bytes(u, 0, 20), Header("ULOCKPCH", k == 2 ? 243 : 242)) << k;
        EXPECT_EQ(Bytes(u, 512, 512), Bytes(u, 0, 512));
        EXPECT_EQ(Bytes(u, 1024, okru.size()), okru);
        EXPECT_EQ(u[260 + 1024], 0xFF);  // no second text
        EXPECT_EQ(Bytes(u, 1536, 512), Bytes(u, 1024, 512));
        for (u32 j = 0; j < 4; ++j) EXPECT_EQ(Bytes(u, 2048 + 16 * j, 16), coded(u, j)) << k << j;

        const std::vector<u8> mu = PageOf(pass, 0, 240 + k, 1);
        EXPECT_EQ(Bytes(mu, 0, 9), Map({{30, 4}}));
        // The second map sector carries its own head even though the single entry fits in the
        // first.
        EXPECT_EQ(Bytes(mu, 1024, 5), Map({}));
        for (u32 j = 0; j < 4; ++j) EXPECT_EQ(Bytes(mu, 2048 + 16 * j, 16), coded(mu, j)) << k << j;
        EXPECT_EQ(PageOf(pass, 0, 240 + k, 2), std::vector<u8>(2112, 0xFF));
    }
    const std::vector<u8> l = PageOf(pass, 0, 244, 0);
    EXPECT_EQ(Bytes(l, 0, 20), Header("LOCKPCHD", 254));
    EXPECT_EQ(Bytes(l, 1024, 32), PartitionPage({{1, 2, 3, 4}}));
    // Chunk 2 starts at 2048 + 2 * 16 = 2080 and covers the sector at 1024, which holds the
    // partition page.
    EXPECT_EQ(Bytes(l, 2080, 16), coded(l, 2));
    EXPECT_EQ(PageOf(pass, 0, 245, 0), std::vector<u8>(2112, 0xFF));
    EXPECT_EQ(PageOf(pass, 0, 240, 0), std::vector<u8>(2112, 0xFF));
}

// No partition record: no partition option is asked for and the page holds
// the count 0; a text longer than 252 bytes fills its field and stops there.
TEST(Gbbm22TqxScheme, NoPartitionRecordsAndALongOkruText) {
    SchemeDriver drv(Chip(2048, 64, 8, 2));
    drv.Sockets(0x1).PatternImage();
    TqxOptions(drv, {});
    drv.OptionText("OKRUInf2", std::string(300, 'y'));
    ASSERT_TRUE(drv.Build(kTqx).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(240, 6);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    const std::vector<u8> l = PageOf(pass, 0, 244, 0);
    EXPECT_EQ(Bytes(l, 1024, 17), []() {
        std::vector<u8> x = PartitionPage({});
        x.push_back(0xFF);
        return x;
    }());
    const std::vector<u8> u = PageOf(pass, 0, 242, 0);
    EXPECT_EQ(Bytes(u, 1024 + 8, 252), std::vector<u8>(252, 0xFF));  // no first text
    // The second text starts at 8 + 252 = 260 and its field ends at 260 + 252 = 512, the end of
    // the sector. All 252 bytes are text, with no closing zero, and the equal copy in the next
    // sector shows that the other 48 characters did not run over.
    EXPECT_EQ(Bytes(u, 1024 + 260, 252), std::vector<u8>(252, 'y'));
    EXPECT_EQ(Bytes(u, 1536, 512), Bytes(u, 1024, 512));
}

// On 1,024 words (a 16-bit bus) the second UPCB stays blank, and the codes
// are those of the sectors as stored, themselves unswapped.
TEST(Gbbm22TqxScheme, WordBusCodesOverTheStoredSectors) {
    SchemeDriver drv(Chip(1024, 32, 16, 4));
    drv.host().SetJobParam(8, 0);
    drv.Sockets(0x1).PatternImage();
    TqxOptions(drv);
    ASSERT_TRUE(drv.Build(kTqx).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(240, 6);
    const std::vector<u8> u = PageOf(pass, 0, 242, 0);
    ASSERT_EQ(u.size(), 2112u);
    EXPECT_EQ(Bytes(u, 0, 8), SwapPairs({'U', 'L', 'O', 'C', 'K', 'P', 'C', 'H'}));
    // The code is taken over the bytes after the pair swap, and its three bytes are compared in
    // plain order, unlike the FE mark, which moves from 5 to 4.
    EXPECT_EQ(Bytes(u, 2048 + 8, 3), Code(u, 0));
    EXPECT_EQ(u[2048 + 4], 0xFE);
    // The header and its copy fill the first 1024 bytes. There is no OKRU sector at this page
    // size, so the other half and its two spare chunks stay FF.
    EXPECT_EQ(Bytes(u, 1024, 1024), std::vector<u8>(1024, 0xFF));
    EXPECT_EQ(Bytes(u, 2080, 32), std::vector<u8>(32, 0xFF));
    EXPECT_EQ(PageOf(pass, 0, 243, 0), std::vector<u8>(2112, 0xFF));
}

TEST(Gbbm22TqxScheme, OptionErrors) {
    {
        SchemeDriver drv(Chip());
        TqxOptions(drv, {{1, 0, 0, 1}, {2, 0, 1, 1}, {3, 0, 2, 1}, {4, 0, 3, 1}, {5, 0, 4, 1}});
        // The records around the gap are complete, so the message must name exactly the third one.
        drv.host().RemoveOption("Partition 3 ID");
        EXPECT_EQ(drv.Build(kTqx).message(), "Missing parameter: Partition 3 ID");
    }
    {
        SchemeDriver drv(Chip());
        TqxOptions(drv, {});
        // None of the 32 partitions has its options set, yet the error is about the count, so the
        // count is checked before any partition option is asked for.
        drv.Option("NumOfPartEntry", 32);
        const auto step = drv.Build(kTqx);
        EXPECT_EQ(step.call.code, 553u);
        EXPECT_EQ(step.message(), "NumOfPartEntry 32 exceeds the 31 partition records");
    }
    for (const char* name : {"OKRUID", "OKRUSize", "RBA area: Start block"}) {
        SchemeDriver drv(Chip());
        TqxOptions(drv);
        drv.host().RemoveOption(name);
        EXPECT_EQ(drv.Build(kTqx).message(), std::string("Missing parameter: ") + name);
    }
    {
        SchemeDriver drv(Chip());
        Areas a;
        // 230 + 16 = 246, ten blocks short of the device's 256.
        a.rba_start = 230;
        TqxOptions(drv, {}, a);
        EXPECT_EQ(drv.Build(kTqx).message(), "RBA area is not at the end of the device");
    }
    {
        SchemeDriver drv(Chip());
        // One byte less than 28 whole pages of 528 bytes: 14784 - 1 = 14783.
        drv.host().SetWorkSpaceSize(28 * 528 - 1);
        TqxOptions(drv);
        const auto step = drv.Build(kTqx);
        EXPECT_EQ(step.call.code, 545u);
        EXPECT_EQ(step.message(), "Work space too small for the PCB pages.");
    }
}

// 255 listed blocks do not fit the map even in a large RBA; 127 on pages
// that show one map sector; an RBA of six allows none.
TEST(Gbbm22TqxScheme, SocketFailures) {
    {
        Geometry g = Chip(2048, 64, 8, 2);
        g.blocks = 600;
        SchemeDriver drv(g);
        Areas a;
        a.rba_start = 300;
        a.rba_blocks = 300;
        // A 512-byte map sector holds (512 - 4) / 4 = 127 entries, and these pages show two
        // different sectors, so 254 is the limit. Socket 0 is one over and fails; socket 1 fills
        // the map exactly and is still programmed below.
        drv.Sockets(0x3).BadRun(0, 25, 255).BadRun(1, 25, 254).PatternImage();
        TqxOptions(drv, {}, a);
        ASSERT_TRUE(drv.Build(kTqx).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), 0x1);
        EXPECT_TRUE(drv.LogHas("Map table is too small for 255 blocks on DUT1 \n"));
        const ProgramPass pass = drv.Program(302, 1);
        const std::vector<u8> mu = PageOf(pass, 1, 302, 1);
        // 254 entries: sectors 0 and 1 full, each written twice.
        EXPECT_EQ(Bytes(mu, 508, 2), (std::vector<u8>{151, 0}));
        // The last entry of a sector starts at 4 + 126 * 4 = 508. In the first sector that is
        // block 25 + 126 = 151, in the second block 25 + 253 = 278, stored as 16 01.
        EXPECT_EQ(Bytes(mu, 1024 + 508, 2), (std::vector<u8>{(25 + 253) & 0xFF, (25 + 253) >> 8}));
        EXPECT_EQ(Bytes(mu, 1536, 512), Bytes(mu, 1024, 512));
    }
    {
        Geometry g = Chip();
        g.blocks = 600;
        SchemeDriver drv(g);
        Areas a;
        a.rba_start = 300;
        a.rba_blocks = 300;
        // With one map sector the limit is 127, so 128 blocks fail socket 0 and 127 pass on socket
        // 1.
        drv.Sockets(0x3).BadRun(0, 25, 128).BadRun(1, 25, 127).PatternImage();
        TqxOptions(drv, {}, a);
        ASSERT_TRUE(drv.Build(kTqx).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), 0x1);
        EXPECT_TRUE(drv.LogHas("Map table is too small for 128 blocks on DUT1 \n"));
    }
    {
        SchemeDriver drv(Chip());
        Areas a;
        a.rba_start = 250;
        a.rba_blocks = 6;
        // The six control blocks use up the whole RBA, leaving no replacement for block 3. Socket
        // 1 has no bad block and passes with the same RBA.
        drv.Sockets(0x3).Bad(0, {3}).PatternImage();
        TqxOptions(drv, {}, a);
        ASSERT_TRUE(drv.Build(kTqx).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.FailedDuts(), 0x1);
        EXPECT_TRUE(drv.LogHas("To many bad blocks on Skt4, need:2 blocks"));
    }
}

// An RBA of four blocks: the six selected blocks stop at the device's end,
// and the scan refuses the RBA.
TEST(Gbbm22TqxScheme, RbaTooSmallForTheControlBlocks) {
    SchemeDriver drv(Chip());
    Areas a;
    a.rba_start = 252;
    a.rba_blocks = 4;
    drv.Sockets(0x1).PatternImage();
    TqxOptions(drv, {}, a);
    // Build accepts the small RBA, because it does end at the device's end (252 + 4 = 256); only
    // the scan at power-up rejects it.
    ASSERT_TRUE(drv.Build(kTqx).ok());
    EXPECT_TRUE(drv.host().Problems().empty()) << drv.host().Problems().front();
    EXPECT_TRUE(drv.host().SectorSelected(1, 255));
    const auto up = drv.PowerUp();
    EXPECT_EQ(up.call.code, 552u);
    EXPECT_EQ(up.message(), "RBA table overflow");
}

TEST(Gbbm22TqxScheme, DestructorLines) {
    SchemeDriver drv(Chip());
    TqxOptions(drv);
    ASSERT_TRUE(drv.Build(kTqx).ok());
    // The derived class's line comes before the base class's, as C++ runs destructors in that
    // order. Further lines may follow, so only the first two are fixed.
    const std::vector<std::string> lines = schemekit::DestroySchemeLines(drv);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "BBMgr_GBBM22_TQXImageFormat: dtor");
    EXPECT_EQ(lines[1], "BadBlockMgr: dtor");
}

// A short job on the engine: the image blocks and the six control blocks
// of every socket reach the chips.
TEST(Gbbm22TqxScheme, WholeJobOnTheEngine) {
    enginetest::EngineJob job;
    // The RBA is 1017..1023: six control blocks and a single spare one for a replacement.
    job.Options({{"Bad block handling type", kTqx},
                 {"Unlocked area: Start block", 1},
                 {"RBA area: Number of blocks", 7},
                 {"RBA area: Start block", 1017},
                 {"UBA area: Start block", 0},
                 {"NumOfPartEntry", 0},
                 {"OKRUID", 1},
                 {"OKRUSize", 2}});
    job.FactoryBad(1, {2});
    job.PatternImage(10);
    ASSERT_TRUE(schemekit::RanWholeJob(job));
    EXPECT_EQ(job.Failed(), 0);
    // Socket 0 holds image block 2 in place. On socket 1 block 2 is factory bad, so the same image
    // page must appear in 1017 + 4 = 1021.
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 2, 2, 5));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 1021, 2, 5));  // above the four bottom control blocks
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
