// FlashFX Pro 3.3 (0xCE): the image 1:1, the reserved area deselected, bad
// blocks replaced from the chip's top, and the CRC-protected header in the
// second-highest good block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FfxTestSupport.h"

namespace {

using ffxtest::Le32;
using schemetest::kNoBlock;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

constexpr u32 kV33 = 0xCE;
constexpr u32 kHeaderKind = 0x10000000u;

// The entry of physical block p in a header held as its logical stream.
u32 Entry(const std::vector<u8>& h, u32 p) { return Le32(h, 44 + 4 * std::size_t(1024 - p)); }

std::vector<u8> HeaderPage(SchemeDriver& drv, u32 dut, u32 page = 0) {
    const u32 header = drv.geometry().ImageBlocks() - 2;
    const ProgramPass pass = drv.Program(header, 1);
    EXPECT_TRUE(pass.step.ok()) << pass.step.message();
    return ffxtest::GeneratedPage(pass, dut, header, page);
}

TEST(DatalightV33, DefaultLayoutAndHeader) {
    SchemeDriver drv(ffxtest::Chip());
    drv.PatternImage();
    ASSERT_TRUE(drv.Build(kV33).ok());
    EXPECT_TRUE(drv.LogHas("Please note the blocks from #1000 to #1023 of data file will be truncated as this is bad "
                           "block reserved area!\n"));
    EXPECT_TRUE(drv.LogHas("Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n"));
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program();
    ASSERT_TRUE(pass.step.ok()) << pass.step.message();
    EXPECT_EQ(pass.blocks, 1024u);
    for (u32 d = 0; d < 4; ++d) {
        EXPECT_EQ(pass.blocks_written[d], 1001u);
        EXPECT_EQ(pass.phys[d][999], 999u);
        EXPECT_EQ(pass.phys[d][1022], 1022u);
        for (u32 b : {1000u, 1021u, 1023u}) EXPECT_EQ(pass.phys[d][b], kNoBlock) << b;
        EXPECT_EQ(pass.generated_pages[d], 1u);
    }
    const std::vector<u8> page = ffxtest::GeneratedPage(pass, 3, 1022, 0);
    EXPECT_EQ(std::string(page.begin(), page.begin() + 8), "dBBM5.00");
    EXPECT_EQ(Le32(page, 24), 998u);
    EXPECT_EQ(Le32(page, 28), 26u);
    EXPECT_EQ(Entry(page, 1023), kHeaderKind | 1023);
    EXPECT_EQ(Entry(page, 1022), kHeaderKind | 1022);
    for (u32 p = 1021; p > 1024 - 26; --p) EXPECT_EQ(Entry(page, p), 0xFFFFFFFFu) << p;
    // 152 header bytes, then FF to the main area's end; the spare area is the
    // image's.
    for (u32 i = 152; i < 2048; ++i) ASSERT_EQ(page[i], 0xFF) << i;
    for (u32 i = 2048; i < 2112; ++i) EXPECT_EQ(page[i], SchemeDriver::PatternByte(1022 * 2, i)) << i;
    // Page 1 of the header block is the image's.
    EXPECT_EQ(pass.image_pages[3], 1001u * 2 - 1);
}

TEST(DatalightV33, HeaderBytesOfA128KBlockChip) {
    schemetest::Geometry g = ffxtest::Chip();
    g.pages_per_blk = 64;
    g.image_blocks = 4;  // the header block is logical 2, physical 1,022
    SchemeDriver drv(g);
    drv.PatternImage();
    ASSERT_TRUE(drv.Build(kV33).ok());
    EXPECT_TRUE(drv.LogHas(
        "WARNNING!!!!Only #4 blocks had been supported by the algo while this chips has #1024 blocks, Please note "
        "the block#2th within your data file have to be empty, otherwise this BBM CANNOT work properly!\n"));
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.Translate(2)[0], 1022u);
    const std::vector<u8> page = HeaderPage(drv, 0);
    const std::vector<u8> want = {0x64, 0x42, 0x42, 0x4D, 0x35, 0x2E, 0x30, 0x30, 0x00, 0x00, 0x00, 0x00,
                                  0x0C, 0x00, 0x00, 0x00, 0x40, 0x00, 0x0B, 0x00, 0x1A, 0x00, 0x00, 0x00,
                                  0xE6, 0x03, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                                  0xFF, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x64, 0xC6, 0xEE};
    EXPECT_EQ(std::vector<u8>(page.begin(), page.begin() + 48), want);
}

TEST(DatalightV33, HeaderBlocksAndReplacementsPerSocket) {
    SchemeDriver drv(ffxtest::Chip());
    drv.Bad(1, {1023}).Bad(2, {7}).Bad(3, {7, 1021, 1010}).PatternImage();
    ASSERT_TRUE(drv.Build(kV33).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);

    const auto header = drv.Translate(1022);
    EXPECT_EQ(header[0], 1022u);
    EXPECT_EQ(header[1], 1021u);
    EXPECT_EQ(header[2], 1022u);
    EXPECT_EQ(drv.Translate(7)[2], 1021u);
    EXPECT_EQ(drv.Translate(7)[3], 1020u);  // past 1,023, 1,022 and the bad 1,021
    EXPECT_EQ(drv.Translate(7)[0], 7u);

    const std::vector<u8> dut1 = HeaderPage(drv, 1);
    EXPECT_EQ(Entry(dut1, 1023), 1023u);  // a bad reserved block holds itself, kind 0
    EXPECT_EQ(Entry(dut1, 1022), kHeaderKind | 1022);
    EXPECT_EQ(Entry(dut1, 1021), kHeaderKind | 1021);
    const std::vector<u8> dut2 = HeaderPage(drv, 2);
    EXPECT_EQ(Le32(dut2, 56), 7u);
    const std::vector<u8> dut3 = HeaderPage(drv, 3);
    EXPECT_EQ(Entry(dut3, 1020), 7u);
    EXPECT_EQ(Entry(dut3, 1021), 1021u);
    EXPECT_EQ(Entry(dut3, 1010), 1010u);
}

TEST(DatalightV33, BadBlockLimitAndSerialNumberOptions) {
    const struct {
        u32 limit;
        u32 reserved;  // R2
    } rows[] = {{2000, 26}, {10, 12}, {1023, 1025}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.limit);
        SchemeDriver drv(ffxtest::Chip());
        drv.Option("BB: max allowed", r.limit).Option("Serial Number", 0x12345678).PatternImage();
        ASSERT_TRUE(drv.Build(kV33).ok());
        ASSERT_TRUE(drv.PowerUp().ok());
        const std::vector<u8> page = HeaderPage(drv, 0);
        EXPECT_EQ(Le32(page, 8), 0x12345678u);
        EXPECT_EQ(Le32(page, 28), r.reserved);
        EXPECT_EQ(ffxtest::Le16(page, 20), r.reserved);
        EXPECT_EQ(Le32(page, 24), 1024 - r.reserved);
    }
}

TEST(DatalightV33, HeaderOverSeveralSmallPages) {
    // R2 = 202: a header of 856 bytes fills page 0 and part of page 1.
    schemetest::Geometry g = ffxtest::SmallPageChip();
    SchemeDriver drv(g);
    drv.Option("BB: max allowed", 200).PatternImage();
    ASSERT_TRUE(drv.Build(kV33).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const ProgramPass pass = drv.Program(1022, 1);
    const std::vector<u8> p0 = ffxtest::GeneratedPage(pass, 0, 1022, 0);
    const std::vector<u8> p1 = ffxtest::GeneratedPage(pass, 0, 1022, 1);
    EXPECT_EQ(std::string(p0.begin(), p0.begin() + 8), "dBBM5.00");
    // Entries 1023 and 1022 at 48 and 52; the rest of the header FF; page 1
    // holds header bytes 512 .. 855, then FF.
    for (u32 i = 0; i < 512; ++i) EXPECT_EQ(p1[i], 0xFF) << i;
    for (u32 i = 512; i < 528; ++i) EXPECT_EQ(p1[i], SchemeDriver::PatternByte(1022 * 2 + 1, i)) << i;
    EXPECT_EQ(pass.image_pages[0], 0u);
}

TEST(DatalightV33, SocketWithoutRoomForItsHeaderBlocksFails) {
    SchemeDriver drv(ffxtest::Chip());
    drv.Option("BB: max allowed", 10);
    drv.BadRun(0, 1015, 9);   // 1,015 .. 1,023: the free block lands on 1,014
    drv.BadRun(1, 1014, 9);   // 1,014 .. 1,022: the header lands on 1,013
    drv.BadRun(2, 1016, 7);   // 1,016 .. 1,022: the header on 1,015 still fits
    ASSERT_TRUE(drv.Build(kV33).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_TRUE(drv.LogHas("FAILED to found m_HeaderPhyBlockNext at dut0"));
    EXPECT_TRUE(drv.LogHas("FAILED to found m_HeaderPhyBlock at dut1"));
    EXPECT_EQ(drv.FailedDuts(), 0x3);
    EXPECT_EQ(drv.FirstFailure(1)->op, AlgorithmTypes::DEV_OP_READ);
    EXPECT_EQ(drv.Translate(1022)[2], 1015u);
}

// R = 24: blocks 1,000 .. 1,023 are reserved, 1,023 and 1,022 hold the
// header, so 22 replacements fit (1,021 .. 1,000). One more would land on
// image block 999, which is programmed with its own data.
TEST(DatalightV33, SocketWhoseReplacementsLeaveTheReservedAreaFails) {
    SchemeDriver drv(ffxtest::Chip());
    drv.BadRun(0, 10, 22);                 // the last replacement on 1,000
    drv.BadRun(1, 10, 23);                 // R - 1 below the reserved area
    drv.BadRun(2, 10, 24);                 // R
    drv.BadRun(3, 10, 22).Bad(3, {1010});  // a bad reserved block takes room
    ASSERT_TRUE(drv.Build(kV33).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0xE);
    EXPECT_EQ(drv.Translate(31)[0], 1000u);
    EXPECT_TRUE(drv.LogHas("Reserved block array too small, need:25 blocks on DUT2 \n"));
    EXPECT_TRUE(drv.LogHas("Reserved block array too small, need:26 blocks on DUT3 \n"));
    EXPECT_TRUE(drv.LogHas("Reserved block array too small, need:25 blocks on DUT4 \n"));
    ASSERT_EQ(drv.FailReports().size(), 3u);
    for (u32 d = 1; d < 4; ++d) {
        const plat::FailReport* f = drv.FirstFailure(d);
        ASSERT_NE(f, nullptr) << d;
        EXPECT_EQ(f->op, AlgorithmTypes::DEV_OP_READ);
        EXPECT_EQ(f->dutMask, 1u << d);
        EXPECT_EQ(f->address, 0u);
        EXPECT_EQ(f->value, 1u);
    }
}

// The reserved area's lowest block, bad, takes no replacement of its own:
// the socket's 21 bad blocks below it still fit into the 21 good blocks
// between it and the two header blocks.
TEST(DatalightV33, ABadLowestReservedBlockHoldsItself) {
    SchemeDriver drv(ffxtest::Chip());
    drv.BadRun(0, 10, 21).Bad(0, {1000}).PatternImage();
    ASSERT_TRUE(drv.Build(kV33).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    EXPECT_EQ(drv.Translate(30)[0], 1001u);
    const std::vector<u8> header = HeaderPage(drv, 0);
    EXPECT_EQ(Entry(header, 1000), 1000u);
    EXPECT_EQ(Entry(header, 1001), 30u);
}

// With an image of 512 blocks nothing is programmed onto 999 or 998, and
// the header names both (R2 = 26 blocks from the top).
TEST(DatalightV33, ReplacementsPastAShortImageStillFit) {
    schemetest::Geometry g = ffxtest::Chip();
    g.image_blocks = 512;
    SchemeDriver drv(g);
    drv.BadRun(1, 10, 24).PatternImage();
    ASSERT_TRUE(drv.Build(kV33).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    EXPECT_EQ(drv.FailedDuts(), 0);
    EXPECT_EQ(drv.Translate(33)[1], 998u);
    EXPECT_EQ(Entry(HeaderPage(drv, 1), 998), 33u);
}

TEST(DatalightV33, ANoSocketLeftAnswerEndsTheScan) {
    SchemeDriver drv(ffxtest::Chip());
    drv.Sockets(0x1).Option("BB: max allowed", 10).BadRun(0, 1015, 9);
    ASSERT_TRUE(drv.Build(kV33).ok());
    const auto up = drv.PowerUp();
    EXPECT_EQ(up.call.code, 553u);
    EXPECT_TRUE(drv.LogHas("FAILED to found m_HeaderPhyBlockNext at dut0"));
}

TEST(DatalightV33, SixteenBitBusHeaderIsSwappedInPairs) {
    SchemeDriver drv(ffxtest::Chip(16));
    drv.PatternImage();
    ASSERT_TRUE(drv.Build(kV33).ok());
    ASSERT_TRUE(drv.PowerUp().ok());
    const std::vector<u8> bus = HeaderPage(drv, 0);
    EXPECT_EQ(bus[0], 'B');
    EXPECT_EQ(bus[1], 'd');
    const std::vector<u8> page = ffxtest::PairSwapped(bus);
    EXPECT_EQ(std::string(page.begin(), page.begin() + 8), "dBBM5.00");
    EXPECT_EQ(Le32(page, 28), 26u);
    EXPECT_EQ(Entry(page, 1023), kHeaderKind | 1023);
}

TEST(DatalightV33, ShortOfMemory) {
    schemekit::ExpectInitializeShortOfMemory(kV33, 152 + 2112, 3, "NO enough memory gotten\n");
    schemekit::ExpectInitializeShortOfMemory(kV33, 2112, 2, "NO enough memory gotten\n");
}

}  // namespace
