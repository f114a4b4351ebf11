/*
 * Drives the NAND chip model through its command, address and data cycles and checks both what the
 * bus returns and what the chip reports about itself. Each test builds its own chip with a
 * ChipDriver on top, so no array contents or counters carry over. The driver runs whole operations
 * such as Program, ReadPage and Erase, while single Cmd and Address calls build the sequences
 * where order matters. Results are then compared with the page contents, program counts and event
 * counters read straight from the chip, bypassing the bus.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "nand/ChipDriver.h"
#include "nand/NandChip.h"

using nandtest::ChipDriver;
using nandtest::Pattern;
using plat::NandChip;
using plat::NandChipConfig;
using plat::NandFault;
using plat::NandGeometry;

namespace {

// Tests compare the whole status byte, so an extra or missing bit fails them. Write protect
// removes 0x80 and leaves 0x60; a busy chip shows 0x80 alone, with both ready bits clear.
constexpr std::uint8_t kReadyNotProtected = 0xE0;  // 0x80 | 0x40 | 0x20

// The parentheses matter: they choose the count-and-value constructor, where braces would prefer
// the initializer list.
std::vector<std::uint8_t> Filled(std::uint8_t v, std::uint32_t n = NandGeometry::kPageBytes) {
    return std::vector<std::uint8_t>(n, v);
}

}  // namespace

// Programming can turn a 1 into a 0 but not back, so the second program ANDs with what is stored:
// 0xF0 & 0x3C = 0x30. The chip still reports success; only the doublePrograms counter shows that
// the page was written twice without an erase.
TEST(NandChip, ProgrammingOnlyClearsBitsAndSecondProgramIsFlagged) {
    NandChip chip;
    ChipDriver bus(chip);
    EXPECT_EQ(bus.Program(5, 3, Filled(0xF0)), kReadyNotProtected);
    EXPECT_EQ(chip.Counters().doublePrograms, 0u);
    EXPECT_EQ(bus.Program(5, 3, Filled(0x3C)), kReadyNotProtected);  // not an error of the chip

    EXPECT_EQ(bus.ReadPage(5, 3), Filled(0x30));
    EXPECT_EQ(chip.PageProgramCount(5, 3), 2u);
    EXPECT_EQ(chip.Counters().doublePrograms, 1u);
    EXPECT_TRUE(chip.PageErased(5, 2));
}

TEST(NandChip, PartialPageProgramLeavesOtherBytesErased) {
    NandChip chip;
    ChipDriver bus(chip);
    bus.Program(1, 0, {0x12, 0x34}, 2050);
    auto page = chip.PageBytes(1, 0);
    EXPECT_EQ(page[2049], 0xFF);
    EXPECT_EQ(page[2050], 0x12);
    EXPECT_EQ(page[2051], 0x34);
    EXPECT_EQ(bus.ReadPage(1, 0, 2050, 3), (std::vector<std::uint8_t>{0x12, 0x34, 0xFF}));
}

TEST(NandChip, EraseSetsTheWholeBlockToFFAndFreesIt) {
    NandChip chip;
    ChipDriver bus(chip);
    // Pages 0, 9, 18 and so on up to 63 make eight programmed pages. With the one in block 18 that
    // gives the nine stored pages expected below, and erasing block 17 must leave one.
    for (std::uint32_t p = 0; p < 64; p += 9) bus.Program(17, p, Pattern(static_cast<std::uint8_t>(p)));
    bus.Program(18, 0, Pattern(1));
    EXPECT_EQ(chip.StoredPages(), 9u);

    EXPECT_EQ(bus.Erase(17), kReadyNotProtected);
    for (std::uint32_t p = 0; p < 64; ++p) {
        EXPECT_TRUE(chip.PageErased(17, p));
        EXPECT_EQ(chip.PageProgramCount(17, p), 0u);
    }
    EXPECT_EQ(bus.ReadPage(17, 0), Filled(0xFF));
    EXPECT_EQ(bus.ReadPage(18, 0), Pattern(1));
    EXPECT_EQ(chip.StoredPages(), 1u);
    EXPECT_EQ(chip.Counters().erases, 1u);
}

// Block 1023, page 63 is row 1023 * 64 + 63 = 65535, the largest that fits in two row bytes. Both
// address lengths can therefore name it, and the shorter one must not be counted as a short
// address.
TEST(NandChip, FourAndFiveAddressCyclesReachTheSamePage) {
    NandChip chip;
    ChipDriver bus(chip);
    bus.Program(1023, 63, Pattern(9));
    EXPECT_EQ(bus.ReadPage(1023, 63, 0, NandGeometry::kPageBytes, false), Pattern(9));
    EXPECT_EQ(bus.ReadPage(1023, 63, 0, NandGeometry::kPageBytes, true), Pattern(9));
    auto tail = Pattern(9);
    EXPECT_EQ(bus.ReadPage(1023, 63, 2000, 112), std::vector<std::uint8_t>(tail.begin() + 2000, tail.end()));
    EXPECT_EQ(chip.Counters().shortAddresses, 0u);
}

// A page holds 2112 bytes, so ten of the bytes sent are dropped and counted. Reading four from
// column 2110 gives the last two stored bytes, then 0xFF for the columns past the end.
TEST(NandChip, ReadsBeyondThePageAndDataBeyondItStayInBounds) {
    NandChip chip;
    ChipDriver bus(chip);
    auto big = Pattern(3, NandGeometry::kPageBytes + 10);
    bus.Program(2, 0, big);
    EXPECT_EQ(chip.Counters().columnOverruns, 10u);
    auto out = bus.ReadPage(2, 0, 2110, 4);
    EXPECT_EQ(out[0], big[2110]);
    EXPECT_EQ(out[1], big[2111]);
    EXPECT_EQ(out[2], 0xFF);
    EXPECT_EQ(out[3], 0xFF);
}

TEST(NandChip, StatusAfterEachOperationAndStatusReturnsToData) {
    NandChip chip;
    ChipDriver bus(chip);
    bus.Program(0, 0, Pattern(4));
    bus.Cmd(0x00);
    bus.Address(0, 0, 0);
    bus.Cmd(0x30);
    EXPECT_EQ(bus.WaitReady(), kReadyNotProtected);
    bus.Cmd(0x00);  // back to data output, from the read's column
    auto want = Pattern(4);
    EXPECT_EQ(bus.Out(4), std::vector<std::uint8_t>(want.begin(), want.begin() + 4));
    bus.Cmd(0x70);
    EXPECT_EQ(bus.Out(), kReadyNotProtected);
}

TEST(NandChip, WriteProtectRefusesProgramAndEraseAndShowsInStatus) {
    NandChip chip;
    ChipDriver bus(chip);
    bus.Program(3, 1, Filled(0x00));
    // The pin is active low: false turns protection on. Both refused operations must leave the
    // array untouched, which pages 1 and 2 show.
    chip.SetWriteProtectPin(false);
    EXPECT_EQ(bus.Program(3, 2, Filled(0x00)), 0x60);  // ready, protected
    EXPECT_EQ(bus.Erase(3), 0x60);
    EXPECT_TRUE(chip.PageErased(3, 2));
    EXPECT_FALSE(chip.PageErased(3, 1));
    EXPECT_EQ(chip.Counters().protectedOps, 2u);
    chip.SetWriteProtectPin(true);
    EXPECT_EQ(bus.Erase(3), kReadyNotProtected);
    EXPECT_TRUE(chip.PageErased(3, 1));
}

TEST(NandChip, IdBytesRepeatAndCanBeChanged) {
    NandChip chip;
    ChipDriver bus(chip);
    // The fifth byte read is the first one again, because the default ID is four bytes long. The
    // configured ID below has five, so its fifth byte is its own.
    EXPECT_EQ(bus.ReadId(5), (std::vector<std::uint8_t>{0xAD, 0xF1, 0x00, 0x1D, 0xAD}));

    NandChipConfig cfg;
    cfg.id = {0xEC, 0xDA, 0x10, 0x95, 0x44};
    NandChip other(cfg);
    ChipDriver bus2(other);
    EXPECT_EQ(bus2.ReadId(5), cfg.id);
}

TEST(NandChip, BusyLastsTheConfiguredNumberOfStatusPolls) {
    for (std::uint32_t polls : {0u, 1u, 4u, 50u}) {
        SCOPED_TRACE(polls);
        NandChipConfig cfg;
        // Each operation gets a different count, so a mix-up between two settings shows. A value
        // of 0 covers a read that is never seen busy.
        cfg.readBusyPolls = polls;
        cfg.programBusyPolls = polls + 1;
        cfg.eraseBusyPolls = polls + 2;
        cfg.resetBusyPolls = polls + 3;
        NandChip chip(cfg);
        ChipDriver bus(chip);
        bus.Program(0, 0, Filled(0x55));
        EXPECT_EQ(bus.BusySeen(), polls + 1);
        bus.ReadPage(0, 0);
        EXPECT_EQ(bus.BusySeen(), polls);
        bus.Erase(0);
        EXPECT_EQ(bus.BusySeen(), polls + 2);
        // Cmd sends only the command, so the wait has to be explicit here for the busy polls to be
        // counted.
        bus.Cmd(0xFF);
        bus.WaitReady();
        EXPECT_EQ(bus.BusySeen(), polls + 3);
    }
}

TEST(NandChip, CommandsWhileBusyAreIgnored) {
    NandChipConfig cfg;
    cfg.programBusyPolls = 3;
    NandChip chip(cfg);
    ChipDriver bus(chip);
    bus.Cmd(0x80);
    bus.Address(0, 4, 0);
    chip.DataIn(0x00);
    bus.Cmd(0x10);
    EXPECT_TRUE(chip.Busy());
    bus.Cmd(0x60);  // ignored: the chip is busy
    // Status is still accepted while busy and is not counted as an ignored command.
    bus.Cmd(0x70);
    EXPECT_EQ(bus.Out(), 0x80);
    EXPECT_EQ(chip.Counters().commandsWhileBusy, 1u);
    bus.Cmd(0xFF);  // reset is always taken
    EXPECT_EQ(chip.Counters().resets, 1u);
}

TEST(NandChip, SmallPageFormsAsThisChipTakesThem) {
    NandChip chip;
    ChipDriver bus(chip);
    bus.Program(6, 0, Pattern(2));
    bus.ReadPage(6, 0, 0, 1);  // page register now holds page 6/0

    // 0x50 is not a command of this chip: ignored with its address cycles.
    bus.Cmd(0x50);
    // Address takes column, block, page, unlike Program and ReadPage, which take block and page
    // first. This names block 7, page 0.
    bus.Address(0, 7, 0);
    EXPECT_EQ(chip.Counters().unknownCommands, 1u);

    // 0x00 and an address without the 0x30 confirm loads nothing: the read
    // starts only on the confirm.
    std::uint64_t reads = chip.Counters().arrayReads;
    bus.Cmd(0x00);
    bus.Address(0, 7, 0);
    EXPECT_EQ(bus.WaitReady(), kReadyNotProtected);
    bus.Cmd(0x00);
    EXPECT_EQ(bus.Out(), Pattern(2)[0]);
    EXPECT_EQ(chip.Counters().arrayReads, reads);
}

// A bare confirm reuses the latched row and column, so output starts at column 100 again. It is a
// real second array read, not a replay of the page register.
TEST(NandChip, ConfirmWithoutAddressRereadsTheLatchedPage) {
    NandChip chip;
    ChipDriver bus(chip);
    bus.Program(9, 9, Pattern(5));
    bus.ReadPage(9, 9, 100, 10);
    bus.Cmd(0x00);
    bus.Cmd(0x30);
    bus.WaitReady();
    bus.Cmd(0x00);
    EXPECT_EQ(bus.Out(), Pattern(5)[100]);
    EXPECT_EQ(chip.Counters().arrayReads, 2u);
}

TEST(NandChip, PowerOffForgetsThePageRegisterButKeepsTheArray) {
    NandChip chip;
    ChipDriver bus(chip);
    bus.Program(1, 1, Pattern(8));
    bus.ReadPage(1, 1, 0, 1);
    chip.SetPowered(false);
    chip.SetPowered(true);
    bus.Cmd(0x00);
    EXPECT_EQ(bus.Out(), 0xFF);
    EXPECT_EQ(bus.ReadPage(1, 1), Pattern(8));
}

TEST(NandChip, TimeModelUsesDatasheetTimings) {
    NandChip chip;
    ChipDriver bus(chip);
    bus.Erase(0);
    bus.Program(0, 0, Filled(0));
    bus.ReadPage(0, 0);
    bus.Cmd(0xFF);
    const auto& c = chip.Counters();
    EXPECT_EQ(c.erases, 1u);
    EXPECT_EQ(c.programs, 1u);
    EXPECT_EQ(c.arrayReads, 1u);
    EXPECT_EQ(c.resets, 1u);
    // Array time is the sum of one erase, program, read and reset, 2230 microseconds; the estimate
    // adds 0.025 for each bus cycle.
    EXPECT_DOUBLE_EQ(chip.ArrayMicroseconds(), 2000.0 + 200.0 + 25.0 + 5.0);
    EXPECT_DOUBLE_EQ(chip.EstimatedMicroseconds(), chip.ArrayMicroseconds() + c.busCycles * 0.025);
    // One full page goes in and one comes out, so data alone takes 4224 cycles; commands and
    // addresses push the total above that.
    EXPECT_GT(c.busCycles, 2u * NandGeometry::kPageBytes);
}

// What a confirm starts is what the controller's clock times: each array
// operation once, with its duration from the chip's timing; a command that
// starts nothing, or an operation write protect refuses, gives none.
TEST(NandChip, EachStartedOperationIsTakenOnceWithItsDuration) {
    struct Case {
        const char* name;
        // A plain function pointer accepts only lambdas without captures, so the driver and chip
        // are passed in.
        void (*run)(ChipDriver&, NandChip&);
        bool started;
        std::uint64_t ps;
    };
    // Durations are in picoseconds: a 40.0 microsecond read becomes 40'000'000. The erase case
    // sends its row by hand, low byte first: block 2 starts at row 2 * 64 = 0x80. A program that
    // will fail on a bad block still starts and takes its full time.
    const Case cases[] = {
        {"read", [](ChipDriver& b, NandChip&) { b.Cmd(0x00); b.Address(0, 2, 1); b.Cmd(0x30); }, true, 40'000'000},
        {"program", [](ChipDriver& b, NandChip&) { b.Cmd(0x80); b.Address(0, 2, 1); b.Cmd(0x10); }, true,
         300'000'000},
        {"erase", [](ChipDriver& b, NandChip&) { b.Cmd(0x60); b.Addr(0x80); b.Addr(0); b.Cmd(0xD0); }, true,
         2'500'000'000},
        {"reset", [](ChipDriver& b, NandChip&) { b.Cmd(0xFF); }, true, 7'500'000},
        {"failing program of a factory bad block",
         [](ChipDriver& b, NandChip&) { b.Cmd(0x80); b.Address(0, 9, 0); b.Cmd(0x10); }, true, 300'000'000},
        {"status and ID", [](ChipDriver& b, NandChip&) { b.Cmd(0x70); b.ReadId(4); }, false, 0},
        {"read address without its confirm", [](ChipDriver& b, NandChip&) { b.Cmd(0x00); b.Address(0, 2, 1); },
         false, 0},
        {"program under write protect",
         [](ChipDriver& b, NandChip& c) {
             c.SetWriteProtectPin(false);
             b.Cmd(0x80);
             b.Address(0, 2, 1);
             b.Cmd(0x10);
         },
         false, 0},
        {"read, then power off", [](ChipDriver& b, NandChip& c) {
             b.Cmd(0x00);
             b.Address(0, 2, 1);
             b.Cmd(0x30);
             // Cutting power discards the started read before it can be taken.
             c.SetPowered(false);
         }, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NandChipConfig cfg;
        // The array durations differ from the defaults and from each other, so a default or a
        // swapped field would fail a case.
        cfg.timing = {25.0, 40.0, 300.0, 2500.0, 7.5};
        cfg.factoryBadBlocks = {9};
        NandChip chip(cfg);
        ChipDriver bus(chip);
        std::uint64_t ps = 0;
        c.run(bus, chip);
        EXPECT_EQ(chip.TakeStartedOperation(ps), c.started);
        // The output value is checked only when an operation was reported; otherwise 0 is compared
        // with the case's 0.
        EXPECT_EQ(c.started ? ps : 0, c.ps);
        EXPECT_FALSE(chip.TakeStartedOperation(ps)) << "taken once";
    }
}
