// Tarvelind2 (0x33) and Tarvelind2 with 4 or 5 language regions (0x41): the
// fixed area map, the management page per socket and the patched address
// blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "GeneratedPages.h"
#include "kernel/DebugChannel.h"
#include "schemes/skip/shared/BBMgr_Tarvelind2_Map.h"
#include "support/SchemeDriver.h"

namespace {

using schemetest::Geometry;
using schemetest::kNoBlock;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

// Runs both schemes in a simulated driver and compares their answers with worked-out values.
// Image, bad blocks, options and work space are set before Build, which raises the errors for
// options, chip size and work space; PowerUp comes next, and only then are pages or translations
// asked for. Results come back by three paths: PageDataGet for a single management page, Translate
// for the block map, and a Program pass for the bytes each socket gets. BigChip gives the
// management page full-size addresses, while SmallChip keeps passes over the whole chip cheap.
constexpr u32 kT2 = 0x33;
constexpr u32 kT21 = 0x41;
const char* const kLangCnt = "Tarvelind2 - language cnt";

// The chip of the format's examples: 4,096 blocks of 64 pages of 2,048 + 64
// bytes, A = 0x20000.
Geometry BigChip() {
    Geometry g;
    g.blocks = 4096;
    return g;
}

// Just big enough for the areas, with small pages: A = 512 bytes.
Geometry SmallChip() {
    Geometry g;
    // Enough for the 2,037 blocks that 0x33 needs and for 0x41 with four regions, but not for the
    // 2,439 blocks of five regions, which the size error test relies on.
    g.blocks = 2048;
    g.pages_per_blk = 2;
    g.main_words = 256;
    // Spare bytes count in the image but not in addresses: a block takes 2 * (256 + 8) = 528 image
    // bytes, while its address advances by A = 2 * 256 = 512.
    g.spare_words = 8;
    return g;
}

// Takes the most significant byte first, so 00 82 00 00 gives 0x00820000. The index is not
// checked: at + 3 must lie inside b.
u32 BE32(const std::vector<u8>& b, std::size_t at) {
    return u32(b[at]) << 24 | u32(b[at + 1]) << 16 | u32(b[at + 2]) << 8 | b[at + 3];
}

// The management page of DUT index dut, as PageDataGet answers for logical
// block blk, page 0.
std::vector<u8> ManagementPage(SchemeDriver& drv, u32 dut, u32 blk = 0) {
    std::vector<u8> out;
    const u32 bytes = drv.geometry().PageBytes();
    const auto step = drv.Run("PageDataGet", [&](BadBlockMgr& s) {
        // Starts as gang mode with null pointers, so that the result stays empty unless the scheme
        // itself switches to per-DUT data and supplies a page for this socket.
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
        u8* data[4] = {nullptr, nullptr, nullptr, nullptr};
        ImagePageInfo window = drv.host().MakeWindow(blk, 1);
        s.PageDataGet(blk, 0, mode, data, window);
        if (mode == BadBlockMgr::DATA_MODE_PER_DUT && data[dut]) out.assign(data[dut], data[dut] + bytes);
    });
    EXPECT_TRUE(step.ok()) << step.message();
    return out;
}

// The first input is the address of block 1 on BigChip, 1 * 0x20000. The other two show that 0 is
// an ordinary result, so it cannot serve as a mark for "no ECC".
TEST(Tarvelind2Ecc, KnownWords) {
    const u8 address[4] = {0x00, 0x02, 0x00, 0x00};
    const u8 mixed[4] = {0x01, 0x23, 0x45, 0x67};
    u8 ramp[128];
    for (int i = 0; i < 128; ++i) ramp[i] = static_cast<u8>(i);
    EXPECT_EQ(BBMgr_Tarvelind2_Map::tools_calculate_ecc(address, 4), 0x00160006u);
    EXPECT_EQ(BBMgr_Tarvelind2_Map::tools_calculate_ecc(mixed, 4), 0u);
    EXPECT_EQ(BBMgr_Tarvelind2_Map::tools_calculate_ecc(ramp, 128), 0u);
}

// What one management page must hold. The ECC words are read from bytes 124 and 252, the bad block
// list from byte 256 on; kNoBlock in ecc1 leaves that word unchecked.
struct PageCase {
    const char* title;
    u32 scheme;
    std::vector<u32> bad;
    std::vector<u8> head;  // bytes 0..25
    u32 ecc0, ecc1;
    u32 slot200;           // kNoBlock: the list is empty
};

const std::vector<u8> kSignature = {0x54, 0x61, 0x72, 0x76, 0x65, 0x6C, 0x69, 0x6E, 0x64, 0x32};

// Puts the 10 signature bytes before four big-endian address words, 16 bytes, which makes the 26
// bytes the test compares.
std::vector<u8> Head(std::vector<u8> words) {
    std::vector<u8> h = kSignature;
    h.insert(h.end(), words.begin(), words.end());
    return h;
}

// The words are block numbers times 0x20000. Clean on 0x33 holds blocks 1, 65, 65 and 67. With
// block 66 bad the last two become 0x00860000 and 0x008A0000, blocks 67 and 69, because the pair
// at 65 moves up by two; the second word stays at 65. The list entry 0x00840000 is block 66
// itself.
const PageCase kPages[] = {
    {"Clean", kT2, {}, Head({0, 2, 0, 0, 0, 0x82, 0, 0, 0, 0x82, 0, 0, 0, 0x86, 0, 0}), 0x00003300u, 0x001A1696u,
     kNoBlock},
    {"Block66Bad", kT2, {66}, Head({0, 2, 0, 0, 0, 0x82, 0, 0, 0, 0x86, 0, 0, 0, 0x8A, 0, 0}), 0x0019165Au,
     kNoBlock, 0x00840000u},
    {"FourRegionsClean", kT21, {}, Head({0, 2, 0, 0, 0, 0x82, 0, 0, 0, 0x82, 0, 0, 0, 0x84, 0, 0}), 0x001A15AAu,
     0x00333CF3u, kNoBlock},
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.title; }

class Tarvelind2Page : public ::testing::TestWithParam<PageCase> {};

TEST_P(Tarvelind2Page, SignatureSlotsAndEccWords) {
    const PageCase& c = GetParam();
    const Geometry g = BigChip();
    SchemeDriver drv(g);
    // Room for 140 blocks of 64 * 2,112 bytes. It has to be set before Build, which raises an
    // error when the work space is too small.
    drv.host().SetWorkSpaceSize(140u * 64 * g.PageBytes());
    drv.Sockets(0x3).Bad(0, c.bad).Image({});
    drv.Option(kLangCnt, 4);
    ASSERT_TRUE(drv.Build(c.scheme).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);

    const std::vector<u8> page = ManagementPage(drv, 0);
    ASSERT_EQ(page.size(), g.PageBytes());
    EXPECT_EQ(std::vector<u8>(page.begin(), page.begin() + 26), c.head);
    EXPECT_EQ(BE32(page, 124), c.ecc0);
    if (c.ecc1 != kNoBlock) {
        EXPECT_EQ(BE32(page, 252), c.ecc1);
    }
    if (c.slot200 != kNoBlock) {
        EXPECT_EQ(BE32(page, 256), c.slot200);
    }
    // The list takes four bytes per bad block, so with one entry everything from byte 260 on must
    // still be erased.
    for (std::size_t i = 256 + 4 * c.bad.size(); i < page.size(); ++i) ASSERT_EQ(page[i], 0xFF) << i;
    // Logical block 65 carries the same page; the clean socket its own.
    EXPECT_EQ(ManagementPage(drv, 0, 65), page);
    if (!c.bad.empty()) {
        EXPECT_NE(ManagementPage(drv, 1), page);
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, Tarvelind2Page, ::testing::ValuesIn(kPages),
                         [](const auto& info) { return std::string(info.param.title); });

struct MapCase {
    const char* title;
    u32 scheme;
    std::vector<u32> bad;  // DUT 0; DUT 1 has none
    // Rows sit on both sides of the area borders, where an offset that leaks from one area into
    // the next would show.
    std::vector<std::array<u32, 3>> rows;  // logical, DUT 0, DUT 1
};

// SmallChip (2,048 blocks). Tarvelind2: regions at 524, 922, 1320, the last
// area from 1718. Tarvelind2_1 with 4 regions: 456, 854, 1252, 1650.
const MapCase kMaps[] = {
    {"Tarvelind2",
     kT2,
     {10, 66, 200, 525, 600, 1800},
     {{0, 0, 0},       {9, 9, 9},         {10, 11, 10},     {64, 64, 64},     {65, 67, 65},     {66, 68, 66},
      {67, 69, 67},    {78, 80, 78},      {79, 81, 79},     {81, 83, 81},     {82, 192, 192},   {192, 192, 192},
      {193, 193, 193}, {200, 201, 200},   {448, 448, 448},  {449, 449, 449},  {513, 513, 513},  {523, 523, 523},
      {524, 526, 524}, {525, 527, 525},   {526, 528, 526},  {527, 529, 527},  {528, 530, 528},  {591, 591, 591},
      {592, 592, 592}, {600, 601, 600},   {921, 921, 921},  {922, 922, 922},  {1717, 1717, 1717},
      {1718, 1718, 1718}, {1800, 1801, 1800}, {2047, 2047, 2047}}},
    {"Tarvelind2_1",
     kT21,
     {66, 130, 457},
     {{65, 65, 65},    {66, 67, 66},      {67, 68, 67},     {68, 69, 68},     {79, 80, 79},     {80, 81, 80},
      {83, 84, 83},    {84, 85, 84},      {87, 88, 87},     {88, 128, 128},   {128, 128, 128},  {129, 129, 129},
      {130, 131, 130}, {384, 384, 384},   {385, 385, 385},  {449, 449, 449},  {455, 455, 455},  {456, 458, 456},
      {457, 459, 457}, {458, 460, 458},   {460, 462, 460},  {2047, 2047, 2047}}},
};

void PrintTo(const MapCase& c, std::ostream* os) { *os << c.title; }

class Tarvelind2Map : public ::testing::TestWithParam<MapCase> {};

// A bad block moves blocks only within its own area. On 0x33, bad block 200 sends logical 200 to
// 201, yet 448 is back at 448. Bad block 525 sends 524 to 526, while 591 and 592 stay. Logical 82
// already answers 192, the same block as logical 192, so the map is not one-to-one.
TEST_P(Tarvelind2Map, LaysEachAreaOut) {
    const MapCase& c = GetParam();
    SchemeDriver drv(SmallChip());
    drv.Sockets(0x3).Bad(0, c.bad).Option(kLangCnt, 4).PatternImage();
    ASSERT_TRUE(drv.Build(c.scheme).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    for (const auto& r : c.rows) {
        const auto phys = drv.Translate(r[0]);
        EXPECT_EQ(phys[0], r[1]) << "logical " << r[0];
        EXPECT_EQ(phys[1], r[2]) << "logical " << r[0];
    }
    std::array<u32, 4> phys{};
    // Logical 2,047 is the chip's last block and still translates; 2,048 is the first number past
    // the end and raises 40.
    EXPECT_EQ(drv.TranslateStep(2048, phys).call.code, 40u);
}

INSTANTIATE_TEST_SUITE_P(Both, Tarvelind2Map, ::testing::ValuesIn(kMaps),
                         [](const auto& info) { return std::string(info.param.title); });

// A whole program pass: page 0 of blocks 0 and 65 is generated, page 1 is
// the image's; every block of the chip is walked.
TEST(Tarvelind2Pass, ManagementPagesInAProgramPass) {
    SchemeDriver drv(SmallChip());
    drv.Sockets(0x1).PatternImage();
    ASSERT_TRUE(drv.Build(kT2).ok());
    // Already true after Build, before any power-up: the scheme selects block 65 itself, with a
    // single selection update.
    EXPECT_TRUE(drv.host().SectorSelected(1, 65));
    EXPECT_EQ(drv.host().SectorSelectUpdates(), 1u);
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.blocks, 2048u);
    std::vector<std::pair<u32, u32>> managed;
    for (const auto* p : skiptables::Generated(pass, 0)) {
        // The signature tells management pages from the address and ECC copies, which Generated
        // returns too. The length test comes first so that the ten bytes can be read.
        if (p->bytes.size() > 10 && std::string(p->bytes.begin(), p->bytes.begin() + 10) == "Tarvelind2") {
            managed.emplace_back(p->logical, p->page);
        }
    }
    EXPECT_EQ(managed, (std::vector<std::pair<u32, u32>>{{0, 0}, {65, 0}}));
    // The 20 address blocks and companions are copies from the work space,
    // so they count as generated; the rest is the image's own.
    EXPECT_EQ(pass.generated_pages[0], 2u + 20 * 2);
    // One socket gets 2,048 * 2 = 4,096 pages: 2 management pages, 20 * 2 copied ones and the
    // remaining 4,054 from the image.
    EXPECT_EQ(pass.image_pages[0], 2048u * 2 - 42);
}

// The at-most rule puts the last logical blocks of an area that ran out of
// good blocks onto the area's last block, and logical 82 to 191 onto 192,
// where another logical block lies: their blank pages are withheld there, so
// that no block is programmed twice; blocks of their own keep their pages,
// blank or not. DUT index 0 has bad block 10 (logical 63 and 64 both on 64);
// the image is blank in blocks 64 and 82 to 191.
TEST(Tarvelind2Pass, BlankPagesOfBlocksThatShareABlockAreWithheld) {
    const Geometry g = SmallChip();
    SchemeDriver drv(g);
    drv.Sockets(0x3).Bad(0, {10}).PatternImage();
    std::vector<u8> image = drv.host().Image();
    const std::size_t block = std::size_t(g.pages_per_blk) * g.PageBytes();
    std::fill(image.begin() + 64 * block, image.begin() + 65 * block, u8(0xFF));
    std::fill(image.begin() + 82 * block, image.begin() + 192 * block, u8(0xFF));
    drv.Image(image);
    ASSERT_TRUE(drv.Build(kT2).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(60, 140);
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.phys[0][63], 64u);
    EXPECT_EQ(pass.phys[0][64], 64u);
    EXPECT_EQ(pass.phys[1][64], 64u);
    // Logical 64 on DUT index 0 and 82 to 191 on both: 2 pages each.
    EXPECT_EQ(pass.skipped_pages[0], 2u * (1 + 110));
    EXPECT_EQ(pass.skipped_pages[1], 2u * 110);
    std::array<std::vector<u32>, 2> written;
    for (u32 d = 0; d < 2; ++d) {
        for (u32 b = 60; b < 200; ++b) {
            const bool withheld = (b >= 82 && b < 192) || (d == 0 && b == 64);
            if (!withheld) written[d].push_back(pass.phys[d][b]);
        }
        std::sort(written[d].begin(), written[d].end());
        EXPECT_EQ(std::adjacent_find(written[d].begin(), written[d].end()), written[d].end()) << d;
    }
}

// SmallChip geometry, A = 512: a word at byte 16 of an address block.
struct PatchCase {
    const char* title;
    u32 scheme;
    // The ECC block's distance varies with the area: two blocks behind the address block in the
    // 0x33 region cases (524 and 526), one behind in the others (79 and 80).
    u32 address_block, ecc_block;  // image blocks
    u32 word;                      // the image's word
    std::vector<u32> bad1;         // DUT 1's bad blocks
    std::array<u32, 2> want;       // DUT 0 and DUT 1 words
};

constexpr u32 kA = 512;

// A moved word changes its block number and keeps its offset: with block 250 bad, 300 * 512 + 16
// becomes 301 * 512 + 16, while bad block 350 lies behind the target and changes nothing. In the
// triple and quad cases the image's block number is replaced outright, so 100 * 512 + 8 becomes 81
// * 512 + 8 even on the clean socket.
const PatchCase kPatches[] = {
    // Block 300 moves by one on DUT 1 only: its address moves with it.
    {"RegionWordMoves", kT2, 524, 526, 300 * kA + 0x10, {250}, {300 * kA + 0x10, 301 * kA + 0x10}},
    // An address beyond the chip points at nothing that moves.
    {"BeyondTheChipStays", kT2, 524, 526, 3000 * kA, {250}, {3000 * kA, 3000 * kA}},
    {"RegionWordStays", kT2, 525, 527, 300 * kA + 0x10, {350}, {300 * kA + 0x10, 300 * kA + 0x10}},
    // The third block of the triple: 81 with no bad blocks, 83 when 70 is bad
    // (the third pair moves to 71).
    {"TripleTarget", kT2, 79, 80, 100 * kA + 8, {70}, {81 * kA + 8, 83 * kA + 8}},
    {"SecondRegionThirdDataBlock", kT21, 854 + 68, 854 + 69, 200 * kA, {140}, {200 * kA, 201 * kA}},
    {"QuadTarget", kT21, 84, 85, 7 * kA + 4, {}, {86 * kA + 4, 86 * kA + 4}},
};

void PrintTo(const PatchCase& c, std::ostream* os) { *os << c.title; }

class Tarvelind2Patch : public ::testing::TestWithParam<PatchCase> {};

TEST_P(Tarvelind2Patch, AddressWordsFollowTheirBlocks) {
    const PatchCase& c = GetParam();
    const Geometry g = SmallChip();
    const u32 blockBytes = g.PageBytes() * g.pages_per_blk;
    std::vector<u8> image(std::size_t(g.blocks) * blockBytes, 0xFF);
    // Positions in the image count 528 bytes per block, spare included, whereas the word stored
    // there counts 512. Mixing the two would put the word in the wrong block.
    u8* word = &image[std::size_t(c.address_block) * blockBytes + 16];
    for (int i = 0; i < 4; ++i) word[i] = static_cast<u8>(c.word >> (24 - 8 * i));
    // A marker rather than a computed ECC, so that an ECC byte left alone can be told from a
    // recalculated one.
    image[std::size_t(c.ecc_block) * blockBytes + 16] = 0x5A;  // the image's own ECC byte

    SchemeDriver drv(g);
    drv.Sockets(0x3).Bad(1, c.bad1).Option(kLangCnt, 4).Image(image);
    ASSERT_TRUE(drv.Build(c.scheme).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();

    for (u32 d = 0; d < 2; ++d) {
        const std::vector<u8>* address = nullptr;
        const std::vector<u8>* ecc = nullptr;
        for (const auto& r : pass.others) {
            // Both patched blocks reach the socket as work space copies, so they are found among
            // the pass's other pages by logical block; only page 0 holds the word.
            if (r.dut != d || r.page != 0) continue;
            if (r.logical == c.address_block) address = &r.bytes;
            if (r.logical == c.ecc_block) ecc = &r.bytes;
        }
        ASSERT_NE(address, nullptr) << d;
        ASSERT_NE(ecc, nullptr) << d;
        EXPECT_EQ(BE32(*address, 16), c.want[d]) << d;
        // Every other word stays erased.
        for (std::size_t i = 0; i < address->size(); ++i) {
            if (i < 16 || i >= 20) {
                ASSERT_EQ((*address)[i], 0xFF) << i;
            }
        }
        // An unchanged word must keep the image's ECC, whatever its value. Only a moved word gets
        // a new one, calculated over its four big-endian bytes and stored at the word's own offset
        // in the ECC block.
        if (c.want[d] == c.word) {
            EXPECT_EQ((*ecc)[16], 0x5A) << d;
        } else {
            u8 moved[4];
            for (int i = 0; i < 4; ++i) moved[i] = static_cast<u8>(c.want[d] >> (24 - 8 * i));
            EXPECT_EQ(BE32(*ecc, 16), BBMgr_Tarvelind2_Map::tools_calculate_ecc(moved, 4)) << d;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Both, Tarvelind2Patch, ::testing::ValuesIn(kPatches),
                         [](const auto& info) { return std::string(info.param.title); });

// A later device in the same socket starts again from the image: a word that
// moved for the earlier device's bad block, and its ECC, are the image's again.
TEST(Tarvelind2PatchLifecycle, NextDeviceStartsFromTheImage) {
    const Geometry g = SmallChip();
    const u32 blockBytes = g.PageBytes() * g.pages_per_blk;
    std::vector<u8> image(std::size_t(g.blocks) * blockBytes, 0xFF);
    const u32 word = 300 * kA + 0x10;
    for (int i = 0; i < 4; ++i) image[std::size_t(524) * blockBytes + 16 + i] = static_cast<u8>(word >> (24 - 8 * i));
    image[std::size_t(526) * blockBytes + 16] = 0x5A;

    SchemeDriver drv(g);
    drv.Sockets(0x3).Bad(1, {250}).Image(image);
    ASSERT_TRUE(drv.Build(kT2).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    // Programs just one logical block and returns the whole of page 0 as DUT 1 got it. The bytes
    // are copied out because the pass ends with the call; an empty vector means that no such page
    // was generated.
    const auto wordOf = [&](u32 logical) {
        const ProgramPass pass = drv.Program(logical, 1);
        for (const auto& r : pass.others) {
            if (r.dut == 1 && r.page == 0 && r.logical == logical) return r.bytes;
        }
        return std::vector<u8>{};
    };
    // Confirms that the first device did move the word, from block 300 to 301. Without this the
    // checks after the device change would also pass if nothing had ever been patched.
    ASSERT_EQ(BE32(wordOf(524), 16), word + kA);

    // No bad block is reported between the two notifications, so the new device counts as clean
    // and the word has no reason to move.
    const auto next = drv.Run("next device", [](BadBlockMgr& s) {
        s.NewDevicesNotify();
        s.BadBlocksReadNotify();
    });
    ASSERT_TRUE(next.ok()) << next.message();
    const std::vector<u8> address = wordOf(524);
    const std::vector<u8> ecc = wordOf(526);
    ASSERT_FALSE(address.empty());
    ASSERT_FALSE(ecc.empty());
    EXPECT_EQ(BE32(address, 16), word);
    EXPECT_EQ(ecc[16], 0x5A);
}

// Counts 3 and 6 lie just outside the allowed 4 and 5. Count 5 is allowed, but regions start 398
// blocks apart and the fifth raises the need to 2,439 blocks on a chip of 2,048. The 52,800 bytes
// in the last case are 100 blocks of 528 bytes.
TEST(Tarvelind2Options, LanguageCountAndSizeErrors) {
    const struct {
        u32 scheme;
        Geometry geo;
        u32 count;  // kNoBlock: absent
        u32 work;   // work space bytes, 0: the default
        u32 code;
        const char* message;
    } cases[] = {
        {kT21, SmallChip(), 3, 0, 553, "Parameter out of range: Tarvelind2 - language cnt "},
        {kT21, SmallChip(), 6, 0, 553, "Parameter out of range: Tarvelind2 - language cnt "},
        {kT21, SmallChip(), kNoBlock, 0, 553, "Missing parameter: Tarvelind2 - language cnt"},
        {kT21, SmallChip(), 5, 0, 552, "Device too small for Tarvelind2 (2439 blocks needed)"},
        {kT2, Geometry::Small(), kNoBlock, 0, 552, "Device too small for Tarvelind2 (2037 blocks needed)"},
        {kT2, SmallChip(), kNoBlock, 4096, 545, "Workspace too small: 52800 bytes needed"},
    };
    for (const auto& c : cases) {
        SchemeDriver drv(c.geo);
        // Left unset for kNoBlock, because a missing option has its own message on 0x41, while
        // 0x33 builds without it.
        if (c.count != kNoBlock) drv.Option(kLangCnt, c.count);
        if (c.work) drv.host().SetWorkSpaceSize(c.work);
        drv.PatternImage();
        const auto step = drv.Build(c.scheme);
        EXPECT_EQ(step.call.code, c.code) << c.message;
        // Compared in full, including the blank that ends the out-of-range message.
        EXPECT_EQ(step.message(), c.message);
    }
}

}  // namespace
