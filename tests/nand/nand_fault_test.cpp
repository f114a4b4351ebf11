/*
 * Gives a simulated NAND chip faults through its configuration and checks what they look like from
 * the bus and in the chip's own records. A test fills a NandChipConfig first, because the chip
 * takes it at construction, and then drives the chip through a ChipDriver that returns status
 * bytes and page data. PageBytes and PageErased give the state of the array to hold against the
 * bus view, and FaultCount tells how often a fault acted. Several faults act at a numbered
 * operation or read, so the order and number of bus calls in a test matter.
 */
#include <gtest/gtest.h>

#include <set>

#include "nand/ChipDriver.h"
#include "nand/NandChip.h"

using nandtest::ChipDriver;
using nandtest::Pattern;
using plat::NandChip;
using plat::NandChipConfig;
using plat::NandFault;
using plat::NandGeometry;

namespace {

// Bit 0 of the status byte. The tests mask with it so that the other status bits, such as ready at
// 0x40, do not disturb the comparison.
constexpr std::uint8_t kFail = 0x01;
// Column of the first byte after the main area, where a block's bad mark lies. 0xFF there means
// unmarked.
constexpr std::uint32_t kMark = NandGeometry::kMainBytes;

std::vector<std::uint8_t> Zeros() { return std::vector<std::uint8_t>(NandGeometry::kPageBytes, 0); }

// Positions of the bits that differ between a read and the array.
std::set<std::uint32_t> FlippedBits(NandChip& chip, std::uint32_t block, std::uint32_t page) {
    // Every call makes one bus read, which counts towards a flip that starts at the n-th read;
    // PageBytes shows the array without the flips.
    ChipDriver bus(chip);
    auto got = bus.ReadPage(block, page);
    auto want = chip.PageBytes(block, page);
    std::set<std::uint32_t> bits;
    // Bits are numbered from the lowest bit of byte 0, so bit 3 of byte 100 is 803.
    for (std::uint32_t i = 0; i < got.size(); ++i)
        for (int b = 0; b < 8; ++b)
            if ((got[i] ^ want[i]) >> b & 1) bits.insert(i * 8 + b);
    return bits;
}

}  // namespace

TEST(NandFaults, FactoryBadBlocksCarryTheirMarkAndRefuseChanges) {
    // The pages field is a mask: bit 0 puts the mark in page 0, bit 1 in page 1. The two flags say
    // where it is then expected.
    struct Case {
        std::uint8_t pages;
        bool page0, page1;
    };
    for (Case c : {Case{0x1, true, false}, Case{0x2, false, true}, Case{0x3, true, true}}) {
        SCOPED_TRACE(static_cast<int>(c.pages));
        NandChipConfig cfg;
        cfg.factoryBadBlocks = {0, 513, 1023, 5000};  // 5000 does not exist and is dropped
        cfg.factoryMarkPages = c.pages;
        NandChip chip(cfg);
        ChipDriver bus(chip);
        for (std::uint32_t b : {0u, 513u, 1023u}) {
            EXPECT_EQ(bus.ReadPage(b, 0, kMark, 1)[0] != 0xFF, c.page0);
            EXPECT_EQ(bus.ReadPage(b, 1, kMark, 1)[0] != 0xFF, c.page1);
            EXPECT_EQ(bus.ReadPage(b, 0, 0, 1)[0], 0xFF);  // only the mark byte
        }
        // The neighbour of bad block 513 must stay unmarked.
        EXPECT_EQ(bus.ReadPage(512, 0, kMark, 1)[0], 0xFF);
        EXPECT_EQ(bus.Erase(513) & kFail, kFail);
        EXPECT_EQ(bus.Program(513, 5, Zeros()) & kFail, kFail);
        // A refused program reports failure and leaves the array as it was.
        EXPECT_TRUE(chip.PageErased(513, 5));
        EXPECT_EQ(bus.ReadPage(513, c.page0 ? 0 : 1, kMark, 1)[0], 0x00);
        EXPECT_GT(chip.FaultCount(NandFault::FactoryBadBlock), 0u);
    }
}

TEST(NandFaults, ProgramAndEraseFailAtTheNthOperationOfTheirBlock) {
    NandChipConfig cfg;
    // Block 40 fails at its third program, counted from 1 within that block, which here is the one
    // to page 2.
    cfg.programFails = {{40, 3}};
    cfg.eraseFails = {{41, 2}};
    NandChip chip(cfg);
    ChipDriver bus(chip);
    EXPECT_EQ(bus.Program(40, 0, Zeros()) & kFail, 0);
    EXPECT_EQ(bus.Program(40, 1, Zeros()) & kFail, 0);
    EXPECT_EQ(bus.Program(40, 2, Zeros()) & kFail, kFail);
    EXPECT_TRUE(chip.PageErased(40, 2));
    EXPECT_EQ(bus.Program(40, 3, Zeros()) & kFail, 0);  // only the n-th one
    EXPECT_EQ(bus.Program(39, 0, Zeros()) & kFail, 0);
    EXPECT_EQ(chip.FaultCount(NandFault::ProgramFail), 1u);

    // Page 0 gets data before each erase, so that the failed second erase has something to leave
    // behind.
    bus.Program(41, 0, Zeros());
    EXPECT_EQ(bus.Erase(41) & kFail, 0);
    bus.Program(41, 0, Zeros());
    EXPECT_EQ(bus.Erase(41) & kFail, kFail);
    EXPECT_FALSE(chip.PageErased(41, 0));
    EXPECT_EQ(bus.Erase(41) & kFail, 0);
    EXPECT_EQ(chip.FaultCount(NandFault::EraseFail), 1u);
    // The fail bit belongs to the last operation: a reset clears it.
    bus.Program(40, 9, Zeros());
    bus.Cmd(0xFF);
    EXPECT_EQ(bus.WaitReady() & kFail, 0);
}

TEST(NandFaults, ABlockGoesBadDuringTheJob) {
    NandChipConfig cfg;
    // Erases and programs count together here: the erase is operation 1, the first program 2, and
    // the program of page 1 is the third, from which on the block refuses.
    cfg.growBad = {{7, 3, true}};
    NandChip chip(cfg);
    ChipDriver bus(chip);
    EXPECT_EQ(bus.Erase(7) & kFail, 0);
    EXPECT_EQ(bus.Program(7, 0, Pattern(1)) & kFail, 0);
    // Until the block goes bad this column holds ordinary programmed data.
    EXPECT_EQ(bus.ReadPage(7, 0, kMark, 1)[0], Pattern(1)[kMark]);
    EXPECT_EQ(bus.Program(7, 1, Pattern(1)) & kFail, kFail);
    EXPECT_EQ(bus.Erase(7) & kFail, kFail);
    EXPECT_EQ(bus.ReadPage(7, 0, kMark, 1)[0], 0x00);  // the mark a later scan sees
    // The refused program and the refused erase count once each; the reads add nothing.
    EXPECT_EQ(chip.FaultCount(NandFault::GrowBad), 2u);
}

TEST(NandFaults, BitFlipsAtAGivenPositionAreTransient) {
    NandChipConfig cfg;
    cfg.bitFlips = {{12, 4, 2, 100, 3, 2}};  // block 12 page 4, 2 bits of byte 100 from bit 3, from the 2nd read
    NandChip chip(cfg);
    ChipDriver bus(chip);
    bus.Program(12, 4, Pattern(6));
    EXPECT_TRUE(FlippedBits(chip, 12, 4).empty());
    EXPECT_EQ(FlippedBits(chip, 12, 4), (std::set<std::uint32_t>{803, 804}));
    EXPECT_EQ(FlippedBits(chip, 12, 4), (std::set<std::uint32_t>{803, 804}));
    EXPECT_TRUE(FlippedBits(chip, 12, 5).empty());
    EXPECT_EQ(chip.PageBytes(12, 4), Pattern(6));
    // The count is of bits, not reads: two reads with two flipped bits each.
    EXPECT_EQ(chip.FaultCount(NandFault::BitFlip), 4u);
}

TEST(NandFaults, RandomBitFlipsFollowTheSeed) {
    NandChipConfig cfg;
    // Block and page -1 match any page. Byte and bit are left out, so the chip draws the three
    // positions.
    cfg.bitFlips = {{-1, -1, 3}};
    // A new chip per run starts the draws afresh from the seed; a reused chip would carry on from
    // earlier draws.
    auto run = [&](std::uint64_t seed) {
        NandChip chip(cfg, seed);
        std::vector<std::set<std::uint32_t>> seen;
        for (std::uint32_t p = 0; p < 4; ++p) seen.push_back(FlippedBits(chip, 100, p));
        return seen;
    };
    auto a = run(11);
    EXPECT_EQ(a, run(11));
    EXPECT_NE(a, run(12));
    for (const auto& s : a) EXPECT_EQ(s.size(), 3u);
}

TEST(NandFaults, BitFlipsAreDistinctBitsWhateverIsDrawn) {
    // Drawn positions that coincide would flip a bit back; more flips than a
    // byte has bits go on into the bytes after a given byte.
    struct Case {
        int byte, bit;
        std::uint32_t bits;
        std::uint32_t firstByte, lastByte;  // the bytes the flips lie in (first > last: wrapping)
    };
    // A given byte is used up before the next one starts: 13 flips from byte 40 take its 8 bits
    // and 5 of byte 41, and 20 reach byte 42. Starting at bit 6 does not change that, as 8 flips
    // still stay in byte 40. With only the bit given, the 300 flips need 300 different bytes.
    const Case cases[] = {
        {-1, -1, 64, 0, NandGeometry::kPageBytes - 1},  {-1, 5, 300, 0, NandGeometry::kPageBytes - 1},
        {40, -1, 8, 40, 40},                            {40, -1, 13, 40, 41},
        {40, 6, 8, 40, 40},                             {40, 6, 20, 40, 42},
        {NandGeometry::kPageBytes - 1, 0, 12, NandGeometry::kPageBytes - 1, 0},  // on past the page's end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.byte) + "/" + std::to_string(c.bit) + " x" + std::to_string(c.bits));
        NandChipConfig cfg;
        cfg.bitFlips = {{7, 0, c.bits, c.byte, c.bit, 1}};
        for (std::uint64_t seed : {1u, 2u, 3u}) {
            NandChip chip(cfg, seed);
            ChipDriver(chip).Program(7, 0, Pattern(2));
            const std::set<std::uint32_t> flipped = FlippedBits(chip, 7, 0);
            EXPECT_EQ(flipped.size(), c.bits) << "seed " << seed;
            for (std::uint32_t b : flipped) {
                const std::uint32_t at = b / 8;
                // In the wrapping case first is greater than last, so a byte is in range on either
                // side of the page's end.
                const bool inRange = c.firstByte <= c.lastByte ? at >= c.firstByte && at <= c.lastByte
                                                               : at >= c.firstByte || at <= c.lastByte;
                EXPECT_TRUE(inRange) << b;
                // A fixed bit binds every flip only while the byte is free; with a given byte the
                // flips go on to its other bits.
                if (c.bit >= 0 && c.byte < 0) {
                    EXPECT_EQ(b % 8, static_cast<std::uint32_t>(c.bit)) << b;
                }
            }
            EXPECT_EQ(chip.FaultCount(NandFault::BitFlip), c.bits);
        }
    }
}

TEST(NandFaults, StuckBusyChipNeverGetsReady) {
    NandChipConfig cfg;
    cfg.stuckBusyFrom = 2;  // the reset passes, the erase never ends
    NandChip chip(cfg);
    ChipDriver bus(chip);
    bus.Cmd(0xFF);
    EXPECT_EQ(bus.WaitReady() & 0x40, 0x40);
    bus.Erase(0);
    // The driver's wait is bounded, so the endless erase returns after 1000 busy polls instead of
    // hanging the test.
    EXPECT_EQ(bus.BusySeen(), 1000u);
    bus.Cmd(0xFF);
    // Not even a reset frees the chip. The limit of 50 keeps this second wait short.
    EXPECT_EQ(bus.WaitReady(50) & 0x40, 0);
    EXPECT_EQ(chip.FaultCount(NandFault::StuckBusy), 1u);
}

TEST(NandFaults, WrongIdByte) {
    NandChipConfig cfg;
    // The index counts from 0, so the second ID byte changes and the first stays 0xAD.
    cfg.wrongIdIndex = 1;
    cfg.wrongIdValue = 0xDA;
    NandChip chip(cfg);
    ChipDriver bus(chip);
    EXPECT_EQ(bus.ReadId(2), (std::vector<std::uint8_t>{0xAD, 0xDA}));
    EXPECT_EQ(chip.FaultCount(NandFault::WrongIdByte), 1u);
}

TEST(NandFaults, IdIsRightOnlyWhenTheLinesIdleHigh) {
    NandChipConfig cfg;
    cfg.idNeedsIdleHigh = true;
    NandChip chip(cfg);
    ChipDriver bus(chip, 0xFF);
    EXPECT_EQ(bus.ReadId(2), (std::vector<std::uint8_t>{0xAD, 0xF1}));
    EXPECT_EQ(chip.FaultCount(NandFault::IdNeedsIdleHigh), 0u);
    bus.SetLineLevel(0x00);
    EXPECT_EQ(bus.ReadId(2), (std::vector<std::uint8_t>{0x00, 0x00}));
    // Counted per ID byte: both bytes of the second read were affected.
    EXPECT_EQ(chip.FaultCount(NandFault::IdNeedsIdleHigh), 2u);
    bus.Program(0, 0, Pattern(2));  // data output is driven normally
    EXPECT_EQ(bus.ReadPage(0, 0), Pattern(2));
}

TEST(NandFaults, ReportNamesTheSeedAndTheFaultsThatActed) {
    NandChipConfig cfg;
    cfg.wrongIdIndex = 0;
    NandChip chip(cfg, 4242);
    ChipDriver bus(chip);
    bus.ReadId(1);
    std::string r = chip.Report();
    EXPECT_NE(r.find("seed=4242"), std::string::npos);
    EXPECT_NE(r.find("wrong-id-byte=1"), std::string::npos);
    EXPECT_EQ(r.find("bit-flip"), std::string::npos);
    EXPECT_EQ(r.find("misuse"), std::string::npos);
    // The string in r was built earlier, so the report is fetched again to see this command
    // counted.
    bus.Cmd(0x50);
    EXPECT_NE(chip.Report().find("unknown-commands=1"), std::string::npos);
}
