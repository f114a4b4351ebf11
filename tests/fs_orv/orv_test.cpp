// Samsung GBBM2.2 For ORV File (0x4D): partition reader, control and
// replacement blocks in the RBA, the five control pages per socket with
// their spare areas, and the pages handed to the engine per geometry.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "OrvSupport.h"
#include "kernel/DebugChannel.h"
#include "schemes/fs/BBMgr_GBBM2_ORV_RFS121.h"
#include "support/EngineFixture.h"

namespace {

using namespace orvtest;
using schemetest::Geometry;

// The scheme number passed to Build and set as "Bad block handling type" in the engine job.
constexpr u32 kOrv = 0x4D;
constexpr u32 kN = 100;  // RBA start: the control blocks are logical 100..105
// In order: RBA start 100, 28 RBA blocks, UBA start 0, unlocked area from block 40. The RBA has to
// end exactly at the device end, here 100 + 28 = 128, or Build refuses the layout.
const AreaOptions kAreas = {100, 28, 0, 40};

// First four bytes of both replacement maps. Four-byte entries follow, low byte first: the bad
// block's number, then its replacement counted from the RBA start, so 50, 0, 4, 0 sends block 50
// to 100 + 4 = 104. Unused entries stay 0xFF.
const std::vector<u8> kMapHead = {0xFE, 0xFC, 0x01, 0x00};

// Builds the 20 bytes that open a control block. Exactly eight characters of sig are copied,
// without a terminator, so shorter text must not be passed. The block number sits at bytes 10 and
// 11, low byte first. In these tests it is the higher number of the pair: 103 for UPCBs 102 and
// 103, 127 for LPCBs 127 and 126.
std::vector<u8> Header(const char* sig, u32 partner) {
    std::vector<u8> h(sig, sig + 8);
    const u8 rest[12] = {1, 0, u8(partner), u8(partner >> 8), 0, 0, 0, 0, 0, 0, 0, 0};
    h.insert(h.end(), rest, rest + 12);
    return h;
}

TEST(OrvScheme, Registered) {
    schemekit::ExpectRegistered(kOrv, "Samsung GBBM2.2 For ORV File", "..\\BBMgr_GBBM2_ORV_RFS121.cpp");
}

// Pins the code with fixed values, because the large-page test below builds its expected spare
// bytes with GetECC itself and could not notice a change in the algorithm.
TEST(OrvScheme, GetEccKnownValues) {
    std::array<u8, 512> d;
    u8 out[4];
    d.fill(0xFF);
    BBMgr_GBBM2_ORV_RFS121::GetECC(d.data(), out);
    EXPECT_EQ(std::vector<u8>(out, out + 4), (std::vector<u8>{0xFF, 0xFF, 0xFF, 0xF0}));
    // All zeros give the same code as all ones: each parity covers an even number of bits, so
    // 4,096 ones cancel out just as none do.
    d.fill(0x00);
    BBMgr_GBBM2_ORV_RFS121::GetECC(d.data(), out);
    EXPECT_EQ(std::vector<u8>(out, out + 4), (std::vector<u8>{0xFF, 0xFF, 0xFF, 0xF0}));
    // A single one bit flips one half of each parity pair, which turns 0xFF into 0xAA.
    d[0] = 0x01;
    BBMgr_GBBM2_ORV_RFS121::GetECC(d.data(), out);
    EXPECT_EQ(std::vector<u8>(out, out + 4), (std::vector<u8>{0xAA, 0xAA, 0xAA, 0xA0}));
    d[300] = 0x5A;
    BBMgr_GBBM2_ORV_RFS121::GetECC(d.data(), out);
    // The reference yields three bytes only, so the fourth is checked by itself. It follows the
    // parity of the whole sector: 0xF0 for an even count of ones, 0xA0 for an odd one.
    const auto ref = ReferenceEccGen3(d.data(), true);
    EXPECT_EQ(std::vector<u8>(out, out + 3), std::vector<u8>(ref.begin(), ref.end()));
    EXPECT_EQ(out[3], 0xA0);  // 1 + 4 one bits
}

// One bad block list with the layout it must lead to. The list goes to socket 1, while socket 0
// has none and shows that the sockets do not influence each other.
struct BlockCase {
    const char* title;
    std::vector<u32> bad;                // DUT index 1
    // The index is the offset from logical block kN, so the order must match the order in which
    // the scheme numbers its control blocks.
    std::array<u32, 6> control;          // blank 1, blank 2, UPCB 1, UPCB 2, LPCB 1, LPCB 2
    std::vector<std::array<u32, 2>> moved;  // chip block -> replacement
};

// Blank and UPCB blocks are taken upward from 100, LPCBs downward from 127, each skipping bad
// blocks. Replacements go on from there: blocks below 40 continue downward, the others upward. In
// the last case 5 would get 125, but that is bad, so it gets 124 and 6 gets 123; 50 skips 104 and
// gets 105.
const BlockCase kBlocks[] = {
    {"Clean", {}, {100, 101, 102, 103, 127, 126}, {}},
    {"BadInsideTheRba", {101, 126}, {100, 102, 103, 104, 127, 125}, {}},
    {"LockedFromTheTopUnlockedFromTheBottom", {5, 50}, {100, 101, 102, 103, 127, 126}, {{5, 125}, {50, 104}}},
    {"SearchesStepOverListedBlocks",
     {5, 6, 50, 104, 125},
     {100, 101, 102, 103, 127, 126},
     {{5, 124}, {6, 123}, {50, 105}}},
};

// GoogleTest finds this overload by argument lookup and prints the title in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.title; }

class OrvBlocks : public ::testing::TestWithParam<BlockCase> {};

// Each socket's own control blocks and replacements; a block listed on one
// socket is redirected on that socket only.
TEST_P(OrvBlocks, ControlAndReplacementBlocks) {
    const BlockCase& c = GetParam();
    SchemeDriver drv(Small8());
    SetAreas(drv, kAreas);
    drv.Sockets(0x3).Bad(1, c.bad).PatternImage();
    // Build reads the options and checks the layout; PowerUp then scans for bad blocks and assigns
    // the control blocks. Translate gives meaningful results only after both, hence the fatal
    // assertions.
    ASSERT_TRUE(drv.Build(kOrv).ok()) << drv.EventLog().back();
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    // 100 image blocks and the six control blocks behind them make 106 logical blocks, for
    // programming and reading alike.
    EXPECT_EQ(drv.scheme()->NumBlocksProgGet(), kN + 6);
    EXPECT_EQ(drv.scheme()->NumBlocksReadGet(), kN + 6);
    const std::array<u32, 6> clean = {100, 101, 102, 103, 127, 126};
    for (u32 k = 0; k < 6; ++k) {
        EXPECT_EQ(drv.Translate(kN + k)[1], c.control[k]) << k;
        EXPECT_EQ(drv.Translate(kN + k)[0], clean[k]) << k;
    }
    for (const auto& m : c.moved) {
        // Index 1 is the socket with the list and must be redirected; index 0 must still map the
        // block to itself.
        EXPECT_EQ(drv.Translate(m[0])[1], m[1]) << m[0];
        EXPECT_EQ(drv.Translate(m[0])[0], m[0]) << m[0];
    }
    std::array<u32, 4> phys{};
    // Logical 106 is the first number past the control blocks. It must be refused with code 40
    // even though the chip has a block 106.
    EXPECT_EQ(drv.TranslateStep(kN + 6, phys).call.code, 40u);
    EXPECT_EQ(drv.TranslateStep(kN + 7, phys).call.code, 40u);
}

// The titles become part of the test names, so they must be unique and made of letters and digits
// without spaces.
INSTANTIATE_TEST_SUITE_P(Lists, OrvBlocks, ::testing::ValuesIn(kBlocks),
                         [](const auto& info) { return std::string(info.param.title); });

// With a UBA start the image moves up on the chip.
TEST(OrvLayout, UbaStartMovesTheImage) {
    SchemeDriver drv(Small8());
    SetAreas(drv, {100, 28, 3, 40});
    drv.Sockets(0x1).Bad(0, {9}).PatternImage();
    ASSERT_TRUE(drv.Build(kOrv).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    // Blocks 0 to 2 lie below the UBA start, which leaves 100 - 3 = 97 image blocks ahead of the
    // six control blocks.
    EXPECT_EQ(drv.scheme()->NumBlocksProgGet(), 97u + 6);
    EXPECT_EQ(drv.Translate(0)[0], 3u);
    // Logical 6 lands on 6 + 3 = 9, which is bad and below 40, so it takes the first free block
    // from the top after LPCBs 127 and 126.
    EXPECT_EQ(drv.Translate(6)[0], 125u);  // chip block 9, locked area
    EXPECT_EQ(drv.Translate(96)[0], 99u);
    EXPECT_EQ(drv.Translate(97)[0], 100u);  // the first control block
}

// 512-byte pages on an 8-bit bus: headers on pages 0 and 1, the partition
// page on 2 and 3 of the first LPCB, the maps from page 4 on, each with its
// spare form.
TEST(OrvPages, SmallPagesOnAnEightBitBus) {
    const Geometry g = Small8();
    SchemeDriver drv(g);
    SetAreas(drv, kAreas);
    drv.Sockets(0x3).Bad(1, {5, 50, 101}).PatternImage();
    ASSERT_TRUE(drv.Build(kOrv).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(kN, 6);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    // Bad block 101 shifts the bottom group on socket 1: blanks at 100 and 102, UPCBs at 103 and
    // 104. The top group stays at 127 and 126.
    EXPECT_EQ(pass.phys[1][kN + 2], 103u);
    EXPECT_EQ(pass.phys[1][kN + 4], 127u);

    // The 16 spare bytes of the first form: a three-byte page address, low byte first, 0xFE and
    // two 0xFF, three ECC bytes, then seven fixed bytes. The ECC is taken over the 512 main bytes,
    // so p must hold its final main content before this is called.
    const auto spareA = [](const std::vector<u8>& p, u32 address) {
        std::vector<u8> s = {u8(address), u8(address >> 8), u8(address >> 16), 0xFE, 0xFF, 0xFF};
        const auto e = ReferenceEccGen3(p.data(), false);
        s.insert(s.end(), e.begin(), e.end());
        for (u8 b : {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) s.push_back(b);
        return s;
    };
    for (u32 page = 0; page < 8; ++page) {
        const std::vector<u8> u = PageOf(pass, 1, kN + 2, page);
        const std::vector<u8> l = PageOf(pass, 1, kN + 4, page);
        ASSERT_EQ(u.size(), 528u);
        ASSERT_EQ(l.size(), 528u);
        // Both pages start out as 0xFF, so every byte a branch leaves alone is checked to be blank
        // too. That covers UPCB pages 2 and 3, which no branch fills.
        std::vector<u8> wantU(528, 0xFF), wantL(528, 0xFF);
        if (page < 2) {
            const auto h = Header("ULOCKPCH", 104);
            std::copy(h.begin(), h.end(), wantU.begin());
            // 800 is 100 * 8, the first page of the RBA, and not the first page of UPCB 103, which
            // would be 824. Page 1 repeats page 0 with the same address. The LPCB does carry its
            // own first page, 127 * 8 = 1016.
            const auto s = spareA(wantU, 800);
            std::copy(s.begin(), s.end(), wantU.begin() + 512);
            const auto hl = Header("LOCKPCHD", 127);
            std::copy(hl.begin(), hl.end(), wantL.begin());
            const auto sl = spareA(wantL, 127 * 8);
            std::copy(sl.begin(), sl.end(), wantL.begin() + 512);
        } else if (page < 4) {
            // Signature, four fixed bytes, then a record count of 1 and one record of 16 zeros,
            // since no partition option is set. The spare of these pages stays 0xFF, with no ECC.
            const std::vector<u8> x = {'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I', 0x00, 0x10, 0x01, 0x00, 1, 0, 0, 0,
                                       0,   0,   0,   0,   0,   0,   0,   0,   0,    0,    0,    0,    0, 0, 0, 0};
            std::copy(x.begin(), x.end(), wantL.begin());
        } else {
            // Block 50 goes to 105, offset 5, because 104 is already the second UPCB here. Bad
            // block 101 appears in neither map: it lies in the RBA and is simply passed over.
            const std::vector<u8> mu = {0xFE, 0xFC, 0x01, 0x00, 50, 0, 5, 0};
            std::copy(mu.begin(), mu.end(), wantU.begin());
            const auto s = spareA(wantU, 802);
            std::copy(s.begin(), s.end(), wantU.begin() + 512);
            const std::vector<u8> ml = {0xFE, 0xFC, 0x01, 0x00, 5, 0, 25, 0};
            std::copy(ml.begin(), ml.end(), wantL.begin());
            const auto e = ReferenceEccGen3(wantL.data(), false);
            // The locked map has its own spare form: no page address, 0xFE as the first byte and
            // the ECC at bytes 3 to 5. Only eight bytes are set, the other eight stay 0xFF.
            const std::vector<u8> sb = {0xFE, 0xFF, 0xFF, e[0], e[1], e[2], 0x00, 0x00};
            std::copy(sb.begin(), sb.end(), wantL.begin() + 512);
        }
        EXPECT_EQ(u, wantU) << "UPCB page " << page;
        EXPECT_EQ(l, wantL) << "LPCB page " << page;
        // Offsets 0 and 1 are the blanks, 3 and 5 the second UPCB and LPCB. All four are handed
        // over as 0xFF throughout, spare included.
        for (u32 k : {0u, 1u, 3u, 5u}) EXPECT_EQ(PageOf(pass, 1, kN + k, page), std::vector<u8>(528, 0xFF)) << k;
    }
    // The clean socket's maps hold their header alone.
    EXPECT_EQ(Bytes(PageOf(pass, 0, kN + 2, 4), 0, 8), (std::vector<u8>{0xFE, 0xFC, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
    // Bytes 10 and 11 hold the block number of the header. Without bad blocks the UPCBs are 102
    // and 103, so 103 is expected here against 104 on socket 1.
    EXPECT_EQ(Bytes(PageOf(pass, 0, kN + 2, 0), 10, 2), (std::vector<u8>{103, 0}));
}

// 2,048-byte pages: each control sector twice; the unlocked map's page
// repeats its spare chunk in chunks 2 and 3 behind sectors that hold the
// map's header alone.
TEST(OrvPages, LargePagesComposeTwoSectorsTwice) {
    SchemeDriver drv(Large());
    SetAreas(drv, kAreas);
    drv.Sockets(0x3).Bad(0, {5, 50}).PatternImage();
    ASSERT_TRUE(drv.Build(kOrv).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(kN, 6);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();

    // One 16-byte spare chunk for a 512-byte sector: 0xFE at byte 5, the four GetECC bytes at 8 to
    // 11, 0xFF elsewhere. Unlike the small-page form it carries no page address.
    const auto chunkOf = [](const std::vector<u8>& sector) {
        std::vector<u8> c = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
        u8 code[4];
        BBMgr_GBBM2_ORV_RFS121::GetECC(sector.data(), code);
        c.insert(c.end(), code, code + 4);
        c.insert(c.end(), 4, 0xFF);
        return c;
    };
    const auto sectorOf = [](const std::vector<u8>& head) {
        std::vector<u8> s(512, 0xFF);
        std::copy(head.begin(), head.end(), s.begin());
        return s;
    };
    // Puts the four sectors first and the four spare chunks after them: 4 * 512 + 4 * 16 = 2,112
    // bytes, the page as handed to the engine.
    const auto compose = [](const std::array<std::vector<u8>, 4>& s, const std::array<std::vector<u8>, 4>& c) {
        std::vector<u8> p;
        for (const auto& x : s) p.insert(p.end(), x.begin(), x.end());
        for (const auto& x : c) p.insert(p.end(), x.begin(), x.end());
        return p;
    };
    const std::vector<u8> blank(512, 0xFF), blankChunk(16, 0xFF);

    const auto u = sectorOf(Header("ULOCKPCH", 103));
    EXPECT_EQ(PageOf(pass, 0, kN + 2, 0), compose({u, u, blank, blank}, {chunkOf(u), chunkOf(u), blankChunk, blankChunk}));
    // Both blocks in the list lie outside the RBA, so the UPCBs stay at 102 and 103 and block 50
    // gets 104, offset 4.
    const auto mu = sectorOf({0xFE, 0xFC, 0x01, 0x00, 50, 0, 4, 0});
    const auto head = sectorOf(kMapHead);
    EXPECT_EQ(PageOf(pass, 0, kN + 2, 1),
              compose({mu, mu, head, head}, {chunkOf(mu), chunkOf(mu), chunkOf(mu), chunkOf(mu)}));

    const auto l = sectorOf(Header("LOCKPCHD", 127));
    const auto x = sectorOf({'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I', 0x00, 0x10, 0x01, 0x00, 1, 0, 0, 0});
    std::vector<u8> xs = x;
    // With no partition options the single record is 16 zero bytes, right behind the 16-byte head
    // of the partition sector.
    std::fill(xs.begin() + 16, xs.begin() + 32, 0);
    EXPECT_EQ(PageOf(pass, 0, kN + 4, 0), compose({l, l, xs, xs}, {chunkOf(l), chunkOf(l), chunkOf(xs), chunkOf(xs)}));
    const auto ml = sectorOf({0xFE, 0xFC, 0x01, 0x00, 5, 0, 25, 0});
    EXPECT_EQ(PageOf(pass, 0, kN + 4, 1),
              compose({ml, ml, head, head}, {chunkOf(ml), chunkOf(ml), chunkOf(ml), chunkOf(ml)}));
    for (u32 page : {2u, 3u})
        for (u32 k = 0; k < 6; ++k) EXPECT_EQ(PageOf(pass, 0, kN + k, page), std::vector<u8>(2112, 0xFF)) << k;
    // A socket without bad blocks: four identical header-only sectors.
    EXPECT_EQ(PageOf(pass, 1, kN + 2, 1),
              compose({head, head, head, head}, {chunkOf(head), chunkOf(head), chunkOf(head), chunkOf(head)}));
}

// On a 16-bit bus whose image stores words low byte first every control
// page is stored with its bytes swapped in pairs, spare included; its 512
// bytes twice, then its spare.
TEST(OrvPages, SixteenBitBusSwapsEveryPage) {
    // Job parameter 8 selects the byte order of the image. With 1 the bytes stay as tabled; with 0
    // each pair is swapped, so "ULOCKPCH" becomes "LUCOPKHC".
    for (u32 highFirst : {0u, 1u}) {
        Geometry g = Small8();
        g.width = 16;
        SchemeDriver drv(g);
        drv.host().SetJobParam(8, highFirst);
        SetAreas(drv, kAreas);
        drv.Sockets(0x1).Bad(0, {50}).PatternImage();
        ASSERT_TRUE(drv.Build(kOrv).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        const ProgramPass pass = drv.Program(kN, 6);
        ASSERT_TRUE(pass.step.ok()) << pass.step.message();
        const std::vector<u8> u = PageOf(pass, 0, kN + 2, 0);
        // 512 words of 16 bits are 1,024 main bytes, followed by 32 spare bytes.
        ASSERT_EQ(u.size(), 1056u);
        const std::string sig(u.begin(), u.begin() + 8);
        EXPECT_EQ(sig, highFirst ? "ULOCKPCH" : "LUCOPKHC");
        EXPECT_EQ(Bytes(u, 512, 20), Bytes(u, 0, 20));
        // The spare starts at 1024 and has 0xFE at byte 5 of each 16-byte chunk. Swapping moves it
        // to byte 4, and in the second chunk from 21 to 20.
        EXPECT_EQ(u[1024 + (highFirst ? 5 : 4)], 0xFE);
        EXPECT_EQ(u[1024 + (highFirst ? 21 : 20)], 0xFE);
        EXPECT_EQ(u[1024 + (highFirst ? 4 : 5)], 0xFF);
        const std::vector<u8> map = PageOf(pass, 0, kN + 2, 2);
        const std::vector<u8> asTabled = {0xFE, 0xFC, 0x01, 0x00, 50, 0, 4, 0};
        const std::vector<u8> swapped = {0xFC, 0xFE, 0x00, 0x01, 0, 50, 0, 4};
        EXPECT_EQ(Bytes(map, 0, 8), highFirst ? asTabled : swapped);
        // The doubled page size changes the page numbers: the header is on page 0 alone, the
        // partition data on page 1 of the LPCB, and the map on pages 2 and 3. The UPCB has nothing
        // on page 1 or from page 4.
        EXPECT_EQ(PageOf(pass, 0, kN + 2, 3), map);
        EXPECT_EQ(PageOf(pass, 0, kN + 2, 1), std::vector<u8>(1056, 0xFF));
        const std::string x = highFirst ? "XSRP" : "SXPR";
        EXPECT_EQ(Bytes(PageOf(pass, 0, kN + 4, 1), 0, 4), std::vector<u8>(x.begin(), x.end()));
        EXPECT_EQ(PageOf(pass, 0, kN + 2, 4), std::vector<u8>(1056, 0xFF));
    }
}

// The partition page from the reader: the list ends at the first partition
// with an option missing; a first partition at block 0 is its own record.
TEST(OrvPartitions, ReaderAndPartitionPage) {
    struct Case {
        const char* title;
        u32 partitions;      // partitions 1..n fully given
        bool sixth_id_only;  // "Partition n+1 ID" given, its attribute missing
        u32 first_start;
        u32 in_bytes;
        // The texts show the option values in hexadecimal: ID 0x10 + 5 appears as 15 and start
        // 0x1000 * 5 as 5000. With all 31 partitions given, neither line is posted, so the list is
        // empty.
        std::vector<std::string> lines;  // posted by the reader
        // Records on the partition page: at least one, and one more than the partitions if the
        // first starts after block 0. The limit is 31, because a 16-byte head and 31 * 16 bytes
        // fill the 512-byte page exactly.
        u32 records;
    } cases[] = {
        {"None", 0, false, 0, 0,
         {"Partition info number is 0 \n",
          "Last partition info = 0, ID =    0, Attribute =    0, Start =    0, m_Length =    0, \n"},
         1},
        {"FiveAndAnIncompleteSixth", 5, true, 0, 0,
         {"Partition info number is 5 \n",
          "Last partition info = 5, ID =   15, Attribute =   25, Start = 5000, m_Length =   10, \n"},
         5},
        {"FirstStartsLate", 3, false, 7, 0,
         {"Partition info number is 3 \n",
          "Last partition info = 3, ID =   13, Attribute =   23, Start = 3000, m_Length =   10, \n"},
         4},
        {"AllThirtyOne", 31, false, 0, 0, {}, 31},
        {"AllThirtyOneFirstLate", 31, false, 7, 0, {}, 31},
        {"InBytes", 2, false, 0, 1,
         {"Partition info number is 2 \n",
          "Last partition info = 2, ID =   12, Attribute =   22, Start = 2000, m_Length =   10, \n"},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SchemeDriver drv(Small8());
        SetAreas(drv, kAreas);
        drv.Option("Partition Table Format start size", c.in_bytes);
        for (u32 n = 1; n <= c.partitions; ++n) {
            const std::string p = "Partition " + std::to_string(n);
            drv.Option(p + " ID", 0x10 + n)
                .Option(p + " Attribute", 0x20 + n)
                .Option(p + " Start", n == 1 ? c.first_start : 0x1000 * n)
                .Option(p + " Length", 0x10);
        }
        // The next partition gets an ID but no attribute, start or length, and must not be
        // counted.
        if (c.sixth_id_only) drv.Option("Partition " + std::to_string(c.partitions + 1) + " ID", 0x99);
        drv.Sockets(0x1).PatternImage();
        ASSERT_TRUE(drv.Build(kOrv).ok());
        std::size_t posted = 0;
        // rfind with position 0 tests for a prefix. Counting the reader's lines as well as looking
        // for the expected ones also catches any additional line.
        for (const auto& l : drv.EventLog()) posted += l.rfind("Partition info", 0) == 0 || l.rfind("Last partition", 0) == 0;
        EXPECT_EQ(posted, c.lines.size());
        for (const auto& l : c.lines) EXPECT_TRUE(drv.LogHas(l)) << l;
        ASSERT_TRUE(drv.PowerUp().ok());
        const ProgramPass pass = drv.Program(kN + 4, 1);
        const std::vector<u8> x = PageOf(pass, 0, kN + 4, 2);
        ASSERT_EQ(x.size(), 528u);
        EXPECT_EQ(Le32(x, 12), c.records);
        const u32 blockBytes = 8 * 512;
        // Stops at the given partitions, so a record added for a late first start is counted
        // through c.records but its content is not compared here.
        for (u32 r = 0; r < c.records && r < c.partitions; ++r) {
            const u32 start = r == 0 ? c.first_start : 0x1000 * (r + 1);
            EXPECT_EQ(Le32(x, 16 + 16 * r), 0x11 + r) << r;
            EXPECT_EQ(Le32(x, 20 + 16 * r), 0x21 + r) << r;
            // With the byte option set, starts and lengths are divided by the block size, 8 * 512
            // = 4096, rounding down: start 0x2000 becomes block 2 and length 0x10 becomes 0.
            EXPECT_EQ(Le32(x, 24 + 16 * r), c.in_bytes ? start / blockBytes : start) << r;
            EXPECT_EQ(Le32(x, 28 + 16 * r), c.in_bytes ? 0u : 0x10u) << r;
        }
        // The byte behind the last record must be blank. With 31 records the index is 16 + 16 * 31
        // = 512, the first spare byte, so there the byte is only compared with itself.
        EXPECT_EQ(x[16 + 16 * c.records], c.records < 31 ? 0xFF : x[16 + 16 * c.records]);
        EXPECT_EQ(Bytes(x, 16, 16), c.partitions ? Bytes(x, 16, 16) : std::vector<u8>(16, 0));
    }
}

TEST(OrvFailures, MapTooSmallFailsTheSocket) {
    Geometry g;
    g.pages_per_blk = 8;
    g.main_words = 512;
    g.spare_words = 16;
    SchemeDriver drv(g);
    SetAreas(drv, {800, 224, 0, 400});
    // A map page holds (512 - 4) / 4 = 127 entries. Socket 0 gets 128 bad blocks, one too many,
    // and socket 1 exactly 127. All of them lie below 400 and therefore go into the locked map.
    drv.Sockets(0x3).BadRun(0, 100, 128).BadRun(1, 100, 127).PatternImage();
    ASSERT_TRUE(drv.Build(kOrv).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    // The step itself succeeds and only socket 0 is marked: the value is a bit mask, while the
    // message counts sockets from 1.
    EXPECT_EQ(drv.FailedDuts(), 0x1);
    EXPECT_TRUE(drv.LogHas("Map table is too small for 128 blocks on DUT1 \n"));
    ASSERT_EQ(drv.FailReports().size(), 1u);
    EXPECT_EQ(drv.FailReports()[0].op, AlgorithmTypes::DEV_OP_READ);
    const ProgramPass pass = drv.Program(800 + 4, 1);
    const std::vector<u8> full = PageOf(pass, 1, 804, 4);
    ASSERT_EQ(full.size(), 528u);
    // The last entry starts at 4 + 4 * 126 = 508, so its four bytes end exactly at the page end.
    // Its bad block number is 100 + 126 = 226.
    EXPECT_EQ(Le16(full, 4 + 4 * 126), 226u);
}

TEST(OrvFailures, OptionAndLayoutErrors) {
    // The order of the checks matters. Both UBA rows also put the unlocked start, 40, below the
    // UBA start, yet the UBA message is expected, so that check must come first. The RBA row with
    // 123 + 5 = 128 ends at the device end and fails only because five blocks cannot hold six
    // control blocks.
    struct Case {
        const char* title;
        AreaOptions areas;
        const char* missing;
        u32 code;
        const char* message;
    } cases[] = {
        {"RbaNotAtTheEnd", {90, 28, 0, 40}, nullptr, 553, "RBA area is not at the end of the device"},
        {"RbaPastTheDevice", {110, 28, 0, 40}, nullptr, 553, "RBA area exceeds device size."},
        {"UbaInTheRba", {100, 28, 100, 40}, nullptr, 553, "UBA start block is in RBA area."},
        {"UbaPastTheDevice", {100, 28, 128, 40}, nullptr, 553, "UBA area exceeds device size."},
        {"UnlockedBelowUba", {100, 28, 10, 5}, nullptr, 553, "Start of second partition is below UBA start"},
        {"UnlockedInTheRba", {100, 28, 0, 100}, nullptr, 553, "Start of second partition overlaps with RBA area"},
        {"RbaBelowSix", {123, 5, 0, 40}, nullptr, 553, "RBA area too small for the control blocks."},
        {"MissingRbaStart", kAreas, "RBA area: Start block", 553, "Missing parameter: RBA area: Start block"},
        {"MissingUnlocked", kAreas, "Unlocked area: Start block", 553,
         "Missing parameter: Unlocked area: Start block"},
        {"MissingUba", kAreas, "UBA area: Start block", 553, "Missing parameter: UBA area: Start block"},
    };
    for (const auto& c : cases) {
        SchemeDriver drv(Small8());
        SetAreas(drv, c.areas);
        // The option is removed after SetAreas has set it, because an absent option is an error
        // while a value of 0 is valid for the UBA start.
        if (c.missing) drv.host().RemoveOption(c.missing);
        drv.PatternImage();
        const auto step = drv.Build(kOrv);
        EXPECT_EQ(step.call.code, c.code) << c.title;
        EXPECT_EQ(step.message(), c.message) << c.title;
    }
    {
        Geometry g = Small8();
        // One block more than the 128 of the device; Build must refuse it although the area
        // options are valid.
        g.image_blocks = 129;
        SchemeDriver drv(g);
        SetAreas(drv, kAreas);
        EXPECT_EQ(drv.Build(kOrv).message(), "Image blks exceed device blks");
    }
}

// Page sizes without a spare layout end the scan; the missing format
// option ends it too.
TEST(OrvFailures, PageSizesAndTheFormatOption) {
    struct Case {
        u32 main_words;
        u32 code;
        const char* message;
    } cases[] = {{256, 552, "Under development."}, {128, 552, "Not defined spare area."}};
    for (const auto& c : cases) {
        Geometry g = Small8();
        g.main_words = c.main_words;
        SchemeDriver drv(g);
        SetAreas(drv, kAreas);
        drv.PatternImage();
        // Build accepts these page sizes; the error appears only in PowerUp. Both share code 552,
        // so the message has to tell them apart.
        ASSERT_TRUE(drv.Build(kOrv).ok());
        const auto step = drv.PowerUp();
        EXPECT_EQ(step.call.code, c.code) << c.main_words;
        EXPECT_EQ(step.message(), c.message);
    }
    EXPECT_GE(plat::DebugChannel::Count("m_page_size = 128"), 1u);

    SchemeDriver drv(Small8());
    SetAreas(drv, kAreas);
    // Unlike the area options, whose absence stops Build, this one is noticed only in PowerUp.
    drv.host().RemoveOption("Partition Table Format start size");
    drv.PatternImage();
    ASSERT_TRUE(drv.Build(kOrv).ok());
    EXPECT_EQ(drv.PowerUp().message(), "Missing parameter: Partition Table Format start size");
}

TEST(OrvLifecycle, SelectionDebugLinesAndDestructor) {
    // The debug channel is shared by the whole test program. The exact counts below would be wrong
    // if lines from earlier tests were still in it.
    plat::DebugChannel::Clear();
    SchemeDriver drv(Small8());
    SetAreas(drv, kAreas);
    drv.PatternImage();
    // Everything from 95 up is deselected in both selection sets, so that any block found selected
    // afterwards was selected by Build.
    for (u32 b = 95; b < 128; ++b) {
        drv.host().SetSectorSelected(0, b, false);
        drv.host().SetSectorSelected(1, b, false);
    }
    ASSERT_TRUE(drv.Build(kOrv).ok());
    EXPECT_EQ(plat::DebugChannel::Count("BBMgr_GBBM2_ORV_RFS121::ctor"), 1u);
    EXPECT_EQ(plat::DebugChannel::Count("m_partition_num = 1"), 1u);
    EXPECT_TRUE(drv.LogHas("m_usRBAStartNo=100, m_usRBABlkAmount=28"));
    EXPECT_TRUE(drv.LogHas("m_usUBAStartNo=0"));
    EXPECT_TRUE(drv.LogHas("m_UnlockedAreaStartBlk=40"));
    for (u32 b = 95; b < 128; ++b) {
        // Only logical blocks 100 to 105 are switched on. 95 to 99 are image blocks and keep the
        // user's choice.
        const bool control = b >= 100 && b < 106;
        EXPECT_EQ(drv.host().SectorSelectGet(1, b), control) << b;
        EXPECT_EQ(drv.host().SectorSelectGet(0, b), control) << b;
    }
    // The bad block is added after Build and still takes effect, since the list is read in
    // PowerUp. On socket 2 the blanks move to 101 and 102 and the first UPCB to 103.
    ASSERT_TRUE(drv.Bad(2, {100}).PowerUp().ok());
    EXPECT_EQ(plat::DebugChannel::Count(" m_first_UPCB_blk[2] = 103 m_first_LPCB_blk[2] = 127"), 1u);
    EXPECT_EQ(plat::DebugChannel::Count(" m_first_UPCB_blk[0] = 102 m_first_LPCB_blk[0] = 127"), 1u);
    const auto lines = schemekit::DestroySchemeLines(drv);
    ASSERT_GE(lines.size(), 2u);
    // C++ runs the derived destructor before that of its base, which fixes the order of these two
    // lines.
    EXPECT_EQ(lines[0], "BBMgr_GBBM2_ORV_RFS121: dtor");
    EXPECT_EQ(lines[1], "BadBlockMgr: dtor");
    EXPECT_EQ(drv.host().LiveAllocations(), 0u);
}

// A short job on a device record of 64 blocks (RBA 40..63): four image
// blocks and the six control blocks are written and verified.
TEST(OrvEngine, WholeJobWritesTheControlBlocks) {
    enginetest::EngineJob job;
    // Block 2 is an image block in the locked area and needs a replacement; 41 is in the RBA and
    // shifts the control blocks of chip 1 only.
    job.FactoryBad(1, {2, 41});
    // The logical blocks end with the control blocks, at 46.
    ASSERT_TRUE(RunSmallDeviceJob(job,
                                  {{"Bad block handling type", kOrv},
                                   {"RBA area: Start block", 40},
                                   {"RBA area: Number of blocks", 24},
                                   {"UBA area: Start block", 0},
                                   {"Unlocked area: Start block", 10},
                                   {"Partition Table Format start size", 0}},
                                  4, 40));
    // Block 50 lies in the RBA but is neither a control block nor a replacement, so the job must
    // leave it erased.
    EXPECT_TRUE(job.Chip(0)->PageErased(50, 0));
    EXPECT_EQ(job.Failed(), 0);
    // LPCBs take 63 and 62, so image block 2 of chip 1 moves to 61. Chip 0 keeps it in place.
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 1, 61, 2, 7));
    EXPECT_TRUE(schemekit::HoldsImagePage(job, 0, 2, 2, 7));
    // The first UPCB is 42 on chip 0, after blanks 40 and 41. Chip 1 skips 41, uses 40 and 42 as
    // blanks and has it at 43.
    const std::vector<u8> u0 = job.Chip(0)->PageBytes(42, 0);
    const std::vector<u8> u1 = job.Chip(1)->PageBytes(43, 0);
    ASSERT_EQ(u1.size(), enginetest::kPageBytes);
    EXPECT_EQ(std::string(u1.begin(), u1.begin() + 8), "ULOCKPCH");
    EXPECT_EQ(Bytes(u1, 512, 20), Header("ULOCKPCH", 44));
    EXPECT_EQ(Bytes(u0, 0, 20), Header("ULOCKPCH", 43));
    const std::vector<u8> ml = job.Chip(1)->PageBytes(63, 1);
    // The entry sends block 2 to offset 21, that is 40 + 21 = 61, the block in which the image
    // page was found above.
    EXPECT_EQ(Bytes(ml, 0, 8), (std::vector<u8>{0xFE, 0xFC, 0x01, 0x00, 2, 0, 21, 0}));
    // A blank control block may be skipped or programmed with 0xFF; both count as blank.
    EXPECT_TRUE(job.Chip(1)->PageErased(40, 0) || job.Chip(1)->PageBytes(40, 0) == std::vector<u8>(2112, 0xFF));
    schemekit::ExpectNothingLeft(job);
}

}  // namespace
