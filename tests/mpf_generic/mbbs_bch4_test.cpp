// The multi-bad-block scheme with a BCH-4 table (0xF9): boot group in block
// groups, skipped partitions, the table page written to the top of the
// reserved range on every socket and read back from there.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "ecc/BCH_4bits_m13.h"
#include "QmpOptions.h"
#include "kernel/DebugChannel.h"
#include "schemes/mpf/shared/MbbsBch4TablePage.h"
#include "support/SchemeDriver.h"

namespace {

using schemetest::Geometry;
using schemetest::kNoBlock;
using schemetest::PageRecord;
using schemetest::SchemeDriver;
using Page = MbbsBch4TablePage;

constexpr u32 kMbbs = 0xF9;

struct Part {
    // Length is the data and Size the room including reserve, both in blocks, so Length may not
    // exceed Size and the partition ends at Start + Size.
    u32 start, length, size;
};

// The chip's page and block count with two pages per block.
Geometry Chip() {
    Geometry g;
    g.pages_per_blk = 2;
    return g;
}

void SetParts(SchemeDriver& drv, const std::vector<Part>& parts) {
    for (u32 i = 0; i < parts.size(); ++i) {
        const std::string base = "ALG_MBBS: Partition " + std::to_string(i) + " ";
        drv.Option(base + "Start", parts[i].start).Option(base + "Length", parts[i].length);
        drv.Option(base + "Size", parts[i].size);
    }
}

// The boot partition holds 6 data blocks in 0 to 11; the data partition holds 100 in 12 to 131,
// which leaves 20 in reserve.
const std::vector<Part> kBootAndData = {{0, 6, 12}, {12, 100, 120}};

TEST(MbbsBch4TablePage, LayoutsAndPairs) {
    std::vector<u8> logical(Page::kPageBytes), physical(Page::kPageBytes), back(Page::kPageBytes);
    for (u32 i = 0; i < Page::kPageBytes; ++i) logical[i] = static_cast<u8>(i * 7 + i / 256);
    Page::ToPhysical(physical.data(), logical.data());
    // Physically each sector is 512 data bytes followed by its 8 parity bytes, hence the step of
    // 520. Logically the parity of all four sectors is gathered behind the data at 2048 to 2079,
    // and at 2080 the two layouts meet again.
    EXPECT_EQ(physical[520], logical[512]);          // sector 1 starts at 520
    EXPECT_EQ(physical[512], logical[2048]);         // sector 0's parity after it
    EXPECT_EQ(physical[520 * 3 + 519], logical[2048 + 31]);
    EXPECT_EQ(physical[2080], logical[2080]);
    Page::ToLogical(back.data(), physical.data());
    EXPECT_EQ(back, logical);

    std::vector<u8> t(Page::kPageBytes, 0xFF);
    // Each block has two bits, four blocks to a byte, lowest pair first, and marking it bad clears
    // both. Block 5 is pair 1 of byte 1, so 0xFF becomes 0xF3; block 10 is pair 2 of byte 2,
    // giving 0xCF.
    for (u32 b : {0u, 5u, 10u, 15u}) Page::MarkBad(t.data(), b);
    EXPECT_EQ(t[0], 0xFC);
    EXPECT_EQ(t[1], 0xF3);
    EXPECT_EQ(t[2], 0xCF);
    EXPECT_EQ(t[3], 0x3F);
    Page::MarkBad(t.data(), Page::kMaxBlocks);  // beyond the table: nothing
    EXPECT_EQ(t[Page::kMainBytes], 0xFF);
    t[4] = 0xFD;  // block 16: 01 is not counted as bad
    EXPECT_FALSE(Page::IsMarkedBad(t.data(), 16));
    EXPECT_TRUE(Page::IsMarkedBad(t.data(), 15));
    Page::SetMarker(t.data(), 1);
    EXPECT_EQ(Page::FindMarker(t.data()), 1);
    Page::SetMarker(t.data(), 0);
    EXPECT_EQ(Page::FindMarker(t.data()), 0);
}

// Finds the record of page 0 of a logical block on one socket, or returns null when there is none.
// The pointer goes into pass.others, so the pass has to outlive it.
const PageRecord* TablePage(const schemetest::ProgramPass& pass, u32 dut, u32 logical) {
    for (const auto& r : pass.others) {
        if (r.dut == dut && r.logical == logical && r.page == 0) return &r;
    }
    return nullptr;
}

TEST(MbbsBch4, LayoutAndNewTablesPerSocket) {
    SchemeDriver drv(Chip());
    SetParts(drv, kBootAndData);
    // Index 0 loses one boot block and goes on without it. Index 1 loses a data block and the top
    // table block. Index 2 loses boot blocks 3 to 5 and fails although 6 to 11 are good, as bad
    // boot blocks are not replaced from the reserve. Index 3 has no bad blocks.
    drv.Bad(0, {4}).Bad(1, {50, 1023}).Bad(2, {3, 4, 5}).PatternImage();
    ASSERT_TRUE(drv.Build(kMbbs).ok()) << drv.Build(kMbbs).message();
    EXPECT_EQ(mpftest::Selection(drv, 1024), mpftest::Expected(1024, {{0, 6}, {12, 112}, {1022, 1024}}));
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0x4);
    EXPECT_TRUE(drv.LogHas("Not enough blocks in partition 0 on SKT 2 \n"));

    struct Expect {
        u32 logical;
        u32 phys[4];
    };
    // A block not programmed on a socket (bad in the boot group, or on the
    // failed DUT 3) translates to its own block of the chip there, its page
    // withheld (the pass below): all ones would make the engine fail it.
    const Expect want[] = {
        {3, {3, 3, 3, 3}},                 {4, {4, 4, 4, 4}},               {5, {5, 5, 5, 5}},
        {6, {6, 6, 6, 6}},                 {12, {12, 12, 12, 12}},          {50, {50, 51, 50, 50}},
        {1023, {1023, 1022, 1023, 1023}},  {1022, {1022, 1021, 1022, 1022}},
    };
    for (const Expect& e : want) {
        const auto phys = drv.Translate(e.logical);
        for (u32 d = 0; d < 4; ++d) EXPECT_EQ(phys[d], e.phys[d]) << "L" << e.logical << " DUT index " << d;
    }

    const auto pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.blocks_written[2], 0u);  // the failed socket takes no part
    for (u32 d : {0u, 1u, 3u}) {
        for (u32 copy = 0; copy < 2; ++copy) {
            // Copy 0, the main table, belongs to logical block 1023 and copy 1, the mirror, to
            // 1022, whatever physical block each lands on.
            const PageRecord* r = TablePage(pass, d, 1023 - copy);
            ASSERT_NE(r, nullptr) << d << " " << copy;
            ASSERT_EQ(r->bytes.size(), Page::kPageBytes);
            const std::string marker(r->bytes.begin() + 2104, r->bytes.begin() + 2108);
            EXPECT_EQ(marker, copy == 0 ? "Bbt0" : "1tbB");
            EXPECT_EQ(r->bytes[2108], 0u);  // a new table: 0xFF + 1
            for (u32 s = 0; s < 4; ++s) {
                std::array<u8, 8> parity{};
                BCH_4bits_m13(r->bytes.data() + 520 * s, parity.data(), 512, 8);
                EXPECT_TRUE(std::equal(parity.begin(), parity.end(), r->bytes.begin() + 520 * s + 512)) << s;
            }
        }
    }
    EXPECT_EQ(TablePage(pass, 0, 1023)->bytes[1], 0xFC);     // block 4
    // Block 50 is pair 2 of byte 50 / 4 = 12. Map bytes below 512 lie in sector 0, where physical
    // and logical offsets are the same, so block 1023 can be looked up directly at byte 255.
    EXPECT_EQ(TablePage(pass, 1, 1023)->bytes[12], 0xCF);    // block 50
    EXPECT_EQ(TablePage(pass, 1, 1023)->bytes[255], 0x3F);   // block 1023
    EXPECT_EQ(TablePage(pass, 3, 1022)->bytes[1], 0xFF);
    // Page 1 of each table block and the bad boot blocks are not programmed.
    EXPECT_EQ(pass.skipped_pages[0], 2u + 2u);
    // Just the second pages of the two table blocks are left out here; index 0 adds both pages of
    // its bad boot block 4.
    EXPECT_EQ(pass.skipped_pages[3], 2u);
}

// The physical page of a table copy with the given bad blocks, as the
// engine hands it over on an 8-bit bus: one byte per u16 word.
std::vector<u16> TableWords(u32 copy, const std::vector<u32>& bad, u8 version) {
    std::vector<u8> logical(Page::kPageBytes, 0xFF), physical(Page::kPageBytes);
    for (u32 b : bad) Page::MarkBad(logical.data(), b);
    Page::SetMarker(logical.data(), copy);
    logical[Page::kVersionAt] = version;
    // Parity covers the map, so it is set after the bad blocks are marked, and it must be in place
    // before ToPhysical spreads it behind the sectors.
    Page::SetParity(logical.data());
    Page::ToPhysical(physical.data(), logical.data());
    return std::vector<u16>(physical.begin(), physical.end());
}

TEST(MbbsBch4, ExistingTablesAreReadBack) {
    SchemeDriver drv(Chip());
    drv.Sockets(0x7);
    SetParts(drv, kBootAndData);
    ASSERT_TRUE(drv.Build(kMbbs).ok());
    std::vector<u8> info(1024, 0);
    std::vector<int> answers;
    bool complete = false;
    auto main0 = TableWords(0, {7}, 5);
    auto blank = std::vector<u16>(Page::kPageBytes, 0xFF);
    auto mirror1 = TableWords(1, {9}, 2);
    auto main2 = TableWords(0, {}, 0);
    drv.Run("table scan", [&](BadBlockMgr& s) {
        s.BB_InitialHandleBBMark();
        int blk = 0, page = 1;
        // The scan looks at one page in each of the four reserved blocks, from the top down, so
        // number 1 is page 0 of block 1022. The variable page starts at 1 so that the 0 has to be
        // written.
        EXPECT_EQ(s.BB_TableGetNumPages(), 4);
        s.BB_TableQueryPage(1, blk, page);
        EXPECT_EQ(blk, 1022);
        EXPECT_EQ(page, 0);
        u16* first[4] = {main0.data(), blank.data(), main2.data(), nullptr};
        // The answer 1 asks for another page, because index 1 has shown a blank one; 0 comes once
        // each socket in use has given a table. A blank page from a socket already served changes
        // nothing. BB_GetBadBlockInfo returns false until the tables are complete.
        answers.push_back(s.BB_TableAnalyzeResult(0, first));
        EXPECT_FALSE(s.BB_GetBadBlockInfo(info.data()));
        u16* second[4] = {blank.data(), mirror1.data(), blank.data(), nullptr};
        answers.push_back(s.BB_TableAnalyzeResult(1, second));
        complete = s.BB_GetBadBlockInfo(info.data());
    });
    EXPECT_EQ(answers, (std::vector<int>{1, 0}));
    ASSERT_TRUE(complete);
    // Each byte of info is a mask of the sockets on which that block is bad: 7 comes from index
    // 0's main table, 9 from index 1's mirror.
    EXPECT_EQ(info[7], 0x1);
    EXPECT_EQ(info[9], 0x2);
    EXPECT_EQ(std::count(info.begin(), info.end(), 0), 1022);

    // Tables found keep their blocks and count their version on.
    plat::DebugChannel::Clear();
    // The chips get the same bad blocks as their tables name, so index 0 logs no update and the
    // versions move on from 5 to 6 and from 2 to 3.
    drv.Bad(0, {7}).Bad(1, {9}).PatternImage();
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(plat::DebugChannel::Count("BBMgr_MBBS_MPF_BCH4::CreateBB dut 0 BB-Table version 6"), 1u);
    EXPECT_EQ(plat::DebugChannel::Count("BBMgr_MBBS_MPF_BCH4::CreateBB dut 1 BB-Table version 3"), 1u);
    EXPECT_EQ(plat::DebugChannel::Count("BBMgr_MBBS_MPF_BCH4::CreateBB dut 0 Update BB-Table"), 0u);
}

TEST(MbbsBch4, AnUnreadPageStartsNoTable) {
    SchemeDriver drv(Chip());
    SetParts(drv, kBootAndData);
    ASSERT_TRUE(drv.Build(kMbbs).ok());
    // A page of zeros would read as every block bad, but it has no marker and must not be taken
    // for a table.
    std::vector<u16> junk(Page::kPageBytes, 0x00);
    drv.Run("table scan", [&](BadBlockMgr& s) {
        s.BB_InitialHandleBBMark();
        u16* pages[4] = {junk.data(), junk.data(), junk.data(), junk.data()};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(s.BB_TableAnalyzeResult(i, pages), 1);
    });
    drv.Bad(0, {30}).PatternImage();
    ASSERT_TRUE(drv.PowerUp().ok());
    const auto pass = drv.Program(1022, 2);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    const PageRecord* r = TablePage(pass, 0, 1023);
    ASSERT_NE(r, nullptr);
    // 30 / 4 is byte 7 and 30 % 4 is pair 2, which turns 0xFF into 0xCF. Byte 0 at 0xFF shows that
    // none of the zeros were taken over.
    EXPECT_EQ(r->bytes[7], 0xCF);  // block 30 only
    EXPECT_EQ(r->bytes[0], 0xFF);
    EXPECT_EQ(r->bytes[2108], 0u);
}

TEST(MbbsBch4, InitVersionAndSelectedTableBlocks) {
    SchemeDriver drv(Chip());
    // Partition 1 now runs to block 1023, over the table blocks. That is allowed with a warning
    // for each, numbered from 1 in the text, and the table takes the place of the data.
    SetParts(drv, {{0, 6, 12}, {12, 1012, 1012}});
    drv.Option("MBBS BCH4: BB-Table Init Version", 9).PatternImage();
    ASSERT_TRUE(drv.Build(kMbbs).ok());
    EXPECT_TRUE(drv.LogHas("Warning: BBT reserved block 1024 may be replaced with BBT information!\n"));
    EXPECT_TRUE(drv.LogHas("Warning: BBT reserved block 1023 may be replaced with BBT information!\n"));
    ASSERT_TRUE(drv.PowerUp().ok());
    const auto pass = drv.Program(1022, 2);
    ASSERT_TRUE(pass.step.ok());
    ASSERT_NE(TablePage(pass, 2, 1022), nullptr);
    // A version given as an option is written unchanged to a new table.
    EXPECT_EQ(TablePage(pass, 2, 1022)->bytes[2108], 9u);
}

TEST(MbbsBch4, TableBlocksFromTheReservedRange) {
    struct Case {
        std::vector<u32> bad;
        u32 main, mirror;
        bool fails;
    };
    // Table blocks are taken from the four reserved ones, 1023 down to 1020, and the main copy
    // goes first. With one good block left the main copy alone is written and the socket passes;
    // with none it fails.
    const Case cases[] = {
        {{}, 1023, 1022, false},
        {{1023}, 1022, 1021, false},
        // No block for the mirror: 1022 stays itself and is not written.
        {{1022, 1021, 1020}, 1023, kNoBlock, false},
        {{1023, 1022, 1021, 1020}, kNoBlock, kNoBlock, true},
    };
    for (const Case& c : cases) {
        SchemeDriver drv(Chip());
        SetParts(drv, kBootAndData);
        drv.Bad(1, c.bad);
        ASSERT_TRUE(drv.Build(kMbbs).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        EXPECT_EQ(drv.Translate(1023)[1], c.main == kNoBlock ? 1023u : c.main);
        EXPECT_EQ(drv.Translate(1022)[1], c.mirror == kNoBlock ? 1022u : c.mirror);
        if (!c.fails) {
            const auto pass = drv.Program(1022, 2);
            ASSERT_TRUE(pass.step.ok());
            EXPECT_EQ(TablePage(pass, 1, 1023) != nullptr, c.main != kNoBlock);
            EXPECT_EQ(TablePage(pass, 1, 1022) != nullptr, c.mirror != kNoBlock);
        }
        EXPECT_EQ(drv.LogHas("Not enough blocks to store BBTable on SKT 3 \n"), c.fails);
        EXPECT_EQ(drv.FailedDuts(), c.fails ? 0x2 : 0);
    }
}

TEST(MbbsBch4, OptionErrors) {
    struct Case {
        const char* what;
        Geometry geo;
        std::vector<Part> parts;
        std::vector<std::pair<const char*, u32>> options;
        const char* message;
    };
    Geometry small = Chip();
    small.main_words = 512;
    small.spare_words = 16;
    Geometry big = Chip();
    big.blocks = 8193;
    big.image_blocks = 1;
    // Overlap goes by Size, not Length: partition 1 covers 12 to 31, so a Start of 30 is refused
    // though its data ends at 21. The map's 2048 bytes hold 8192 blocks, one fewer than the big
    // chip has. Location 2 with four reserved blocks would reach down to -1, and a single reserved
    // block cannot hold both copies.
    const Case cases[] = {
        {"small page", small, kBootAndData, {}, "This BBM only support large page device."},
        {"too many blocks", big, kBootAndData, {}, "BBTable format is wrong."},
        {"length above size", Chip(), {{0, 6, 12}, {12, 130, 120}}, {}, "Partition size too small for data."},
        {"overlap", Chip(), {{0, 6, 12}, {12, 10, 20}, {30, 1, 1}}, {}, "Partition overlap."},
        {"boot not in groups", Chip(), {{0, 7, 12}}, {}, "U-Boot Size must be multiple of Blocks Group."},
        {"group of none", Chip(), kBootAndData, {{"MBBS BCH4: Blocks Group for U-Boot", 0}},
         "U-Boot Size must be multiple of Blocks Group."},
        {"boundary beyond partition 15", Chip(), kBootAndData, {{"ALG_MBBS: BBS 0 partition", 16}},
         "BBS Partition index error."},
        {"one table block", Chip(), kBootAndData, {{"BB-Table reserved block number", 1}},
         "BB-Table location or reserved block number error."},
        {"location beyond", Chip(), kBootAndData, {{"BB-Table location", 1024}},
         "BB-Table location or reserved block number error."},
        {"range below block 0", Chip(), kBootAndData, {{"BB-Table location", 2}, {"BB-Table reserved block number", 4}},
         "BB-Table location or reserved block number error."},
    };
    for (const Case& c : cases) {
        SchemeDriver drv(c.geo);
        SetParts(drv, c.parts);
        for (const auto& o : c.options) drv.Option(o.first, o.second);
        const auto step = drv.Build(kMbbs);
        EXPECT_EQ(step.call.code, 553u) << c.what;
        EXPECT_EQ(step.message(), c.message) << c.what;
    }
    // Partitions 0 and 1 may overlap.
    SchemeDriver drv(Chip());
    SetParts(drv, {{0, 6, 12}, {6, 10, 20}});
    EXPECT_TRUE(drv.Build(kMbbs).ok());
}

}  // namespace
