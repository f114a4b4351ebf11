/*
 * Checks which of the four sockets take part in a gang port cycle and what the others leave on the
 * data lines. The tests build a SimProgrammer, alter its pins, supplies, registers or chip
 * settings, then send NAND commands through the bus helpers and examine both the controller's
 * answer and the simulated chips. Socket results are four-bit masks in which bit d stands for DUT
 * d + 1, so 0x5 means DUTs 1 and 3. The helpers take no programmer argument, so one has to exist
 * before they are called.
 */
#include <gtest/gtest.h>

#include "controller/CtrlBus.h"
#include "controller/SimProgrammer.h"
#include "controller/SocketPins.h"
#include "host/Host.h"

using namespace ctrltest;
using plat::SimConfig;
using plat::SimProgrammer;
using plat::Supply;

namespace {

// One block number per socket. Block 3 everywhere lets a check on any chip look at the same place.
const std::array<std::uint32_t, 4> kBlock = {3, 3, 3, 3};

// Reads the first ID byte of every socket; answers the DUTs whose byte is
// not the maker code.
std::uint16_t MakerMismatch() {
    Cmd(0x90);
    // 0x90 is the read-ID command and address 0 selects its first byte, so a socket matching 0xAD
    // leaves its bit clear.
    AddrAll(0);
    return GangRead(0xAD);
}

}  // namespace

TEST(ControllerSockets, OnlyActiveSelectedPoweredSocketsTakeCycles) {
    struct Case {
        const char* name;
        void (*setUp)(SimProgrammer&);
        std::uint8_t taking;
    };
    const Case cases[] = {
        {"all", [](SimProgrammer&) {}, 0xF},
        {"active mask DUTs 1 and 4", [](SimProgrammer&) { SetReg(6, 0x9000); }, 0x9},
        {"legacy chip enable high on DUT 2",
         [](SimProgrammer&) {
             SetReg(26, 0x10);
             // Bit 1 raises chip enable for DUT 2, which drops it from 0xF and leaves 0xD.
             SetReg(4, 0x2);
         },
         0xD},
        {"host chip-enable pin high", [](SimProgrammer& p) { p.Controller().PinLevelSet(8, 1); }, 0x0},
        {"per-socket external chip enable",
         [](SimProgrammer&) {
             SetReg(5, 0x4000 | 0x4);
             // 0x50000 has bits 16 and 18 set, one per socket counted from bit 16, so DUTs 2 and 4
             // remain: 0xA.
             W(plat::kExtPin, 0x50000, 4);  // DUTs 1 and 3 high
         },
         0xA},
        {"socket power off", [](SimProgrammer& p) { p.Controller().SocketPowerEnable(false); }, 0x0},
        {"Vcc off", [](SimProgrammer& p) { p.Controller().SupplySet(Supply::A, 0, false); }, 0x0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new programmer for each case keeps pins, registers and programmed pages from carrying
        // over into the next one.
        SimProgrammer prog;
        c.setUp(prog);
        std::uint8_t taking = 0;
        for (int d = 0; d < 4; ++d)
            if (prog.Controller().SocketTakesCycle(d)) taking |= static_cast<std::uint8_t>(1u << d);
        EXPECT_EQ(taking, c.taking);

        ProgramPage(kBlock, 0, Bytes(4));
        // The shift binds before the AND, so this tests bit d of the mask: a page stays erased
        // exactly where the socket took no cycles.
        for (int d = 0; d < 4; ++d) EXPECT_EQ(prog.Chip(d)->PageErased(3, 0), !(c.taking >> d & 1)) << d;
        std::uint8_t active = static_cast<std::uint8_t>(Reg(6) >> 12);
        for (int d = 0; d < 4; ++d) {
            // A miss counts against a socket that register 6 marks active. With 0x9000 the active
            // mask is 0x9, so DUTs 2 and 3 take nothing and yet must show no misses.
            bool missed = (active >> d & 1) && !(c.taking >> d & 1);
            EXPECT_EQ(prog.Controller().MissedCycles(d) > 0, missed) << d;
        }
    }
}

TEST(ControllerSockets, EmptyDeselectedOrUnpoweredSocketsReadTheIdleLevel) {
    SimConfig cfg;
    cfg.socketsPresent = 0xE;  // DUT 1 empty
    SimProgrammer prog(cfg);
    SetReg(26, 0x10);
    SetReg(4, 0x4);  // DUT 3 deselected
    for (std::uint16_t level : {0xFFFF, 0x0000, 0x12AD}) {
        SCOPED_TRACE(level);
        PresetDataLines(level);
        EXPECT_EQ(prog.Controller().IdleLevel(), level);
        Cmd(0x90);
        AddrAll(0);
        // A zero mask leaves all 16 bits in the comparison, so the upper byte has to match as
        // well.
        W(plat::kCompareMaskReg, 0);
        W(plat::kCompareReg, level);
        std::uint16_t flags = static_cast<std::uint16_t>(R(plat::kGangSktPort));
        EXPECT_EQ(flags & 0x5, 0);  // DUTs 1 and 3 show exactly the idle level
        EXPECT_EQ(Latches()[0], level);
        EXPECT_EQ(Latches()[2], level);
        // An 8-bit chip drives the low byte and the upper one keeps the idle level: 0xFFFF gives
        // 0xFFAD. At 0x12AD this equals the idle level itself, so DUT 2's flag cannot tell the two
        // apart and is left out of the check above.
        EXPECT_EQ(Latches()[1], (level & 0xFF00) | 0xAD);
    }
    prog.Controller().SocketPowerEnable(false);
    PresetDataLines(0x5A5A);
    W(plat::kCompareReg, 0x5A5A);
    // The compare mask is still 0 from the loop, so zero flags mean that all four sockets, DUTs 2
    // and 4 included, now show 0x5A5A in full.
    EXPECT_EQ(R(plat::kGangSktPort), 0u);
}

TEST(ControllerSockets, IdleLowExposesAChipWhoseIdNeedsIdleHigh) {
    SimConfig cfg;
    cfg.chips[1].idNeedsIdleHigh = true;
    SimProgrammer prog(cfg);
    SetReg(26, 0x10);
    for (int pass = 0; pass < 4; ++pass) {
        Cmd(0x90);
        AddrAll(0);
        // The level is set after the command and address so that it is the one in force when the
        // ID is read.
        PresetDataLines(pass % 2 ? 0x0000 : 0xFFFF);
        EXPECT_EQ(GangRead(0xAD), pass % 2 ? 0x2 : 0x0) << pass;
    }
    // Passes 1 and 3 read with the lines low, hence two counts.
    EXPECT_EQ(prog.Chip(1)->FaultCount(plat::NandFault::IdNeedsIdleHigh), 2u);
}

TEST(ControllerSockets, WrongIdAndEmptySocketFailTheIdRead) {
    SimConfig cfg;
    cfg.socketsPresent = 0xB;  // DUT 3 empty
    cfg.chips[0].wrongIdIndex = 0;
    cfg.chips[0].wrongIdValue = 0xEC;
    SimProgrammer prog(cfg);
    // DUT 1 answers 0xEC and DUT 3 has no chip to answer 0xAD, which sets bits 0 and 2.
    EXPECT_EQ(MakerMismatch(), 0x5);
    EXPECT_NE(prog.Report().find("DUT3: empty"), std::string::npos);
}

TEST(ControllerSockets, WriteProtectPinReachesTheChips) {
    SimProgrammer prog;
    prog.Controller().PinLevelSet(12, 0);
    ProgramPage(kBlock, 0, Bytes(1));
    Cmd(0x70);
    // The mask leaves bit 7 of the status to compare. A protected chip returns it as 0, so
    // expecting 0x80 mismatches on all four sockets.
    EXPECT_EQ(GangRead(0x80, static_cast<std::uint16_t>(~0x80)), 0xF);  // protected on every socket
    EXPECT_TRUE(prog.Chip(0)->PageErased(3, 0));
    prog.Controller().PinLevelSet(12, 1);
    ProgramPage(kBlock, 0, Bytes(1));
    // The refused program left the page erased, so the same data can go in without an erase first.
    EXPECT_EQ(prog.PageBytes(3, 3, 0), Bytes(1));
}

TEST(ControllerSockets, HostPinEntryIsTheControllerWhileTheProgrammerLives) {
    EXPECT_EQ(plat::SocketPinsCurrent(), nullptr);
    {
        SimConfig cfg;
        cfg.startPowered = false;
        SimProgrammer prog(cfg);
        ASSERT_EQ(plat::SocketPinsCurrent(), &prog.Controller());
        EXPECT_FALSE(prog.Controller().SocketTakesCycle(0));
        plat::SocketPins* pins = plat::SocketPinsCurrent();
        pins->SupplySet(Supply::A, 330, false);
        pins->SupplySet(Supply::B, 800, true);
        pins->SocketPowerEnable(true);
        pins->PinLevelSet(12, 1);
        EXPECT_TRUE(prog.Controller().SocketTakesCycle(0));
        EXPECT_EQ(prog.Controller().SupplyLevel(Supply::B), 800);
        EXPECT_EQ(MakerMismatch(), 0x0);
    }
    // The inner scope has destroyed the programmer by now, and the current entry must be null
    // again.
    EXPECT_EQ(plat::SocketPinsCurrent(), nullptr);
}

TEST(ControllerSockets, RegisteredAleAndCleBitsDriveTheLines) {
    SimProgrammer prog;
    prog.Controller().NandPinsRegister(16, 186, 187, 178, 177);
    // Pin 178 appears as bit 18 of register 4 and pin 177 as bit 17, giving 0x40000 and 0x20000.
    EXPECT_EQ(prog.Controller().AleMask(), 0x40000u);
    EXPECT_EQ(prog.Controller().CleMask(), 0x20000u);
    SetReg(4, 0x20000);
    W(plat::kGangSktPort, 0x90);
    SetReg(4, 0x40000);
    W(plat::kGangSktPort, 0x00);
    // Both lines must be low again before the read, or the port cycle would not be a data cycle.
    SetReg(4, 0);
    EXPECT_EQ(GangRead(0xAD), 0x0);
    // Legacy mode always uses 0x10 and 0x20.
    SetReg(26, 0x10);
    EXPECT_EQ(prog.Controller().CleMask(), 0x10u);
    EXPECT_EQ(prog.Controller().AleMask(), 0x20u);
}

TEST(ControllerSockets, StuckBusyChipTimesOutOnItsSocketOnly) {
    SimConfig cfg;
    cfg.chips[2].stuckBusyFrom = 1;
    SimProgrammer prog(cfg);
    Cmd(0xFF);
    // WaitReady returns the sockets still busy when its polls run out; chips[2] is DUT 3, bit 2.
    EXPECT_EQ(WaitReady(50), 0x4);
}

TEST(ControllerSockets, EstimateAndReportCoverEverySocket) {
    SimConfig cfg;
    cfg.seed = 99;
    SimProgrammer prog(cfg);
    Cmd(0x60);
    AddrAll(0);
    AddrAll(0);
    Cmd(0xD0);
    WaitReady();
    ProgramPage(kBlock, 0, Bytes(0));
    // The estimate is the programmer's clock: every socket's chip is done,
    // and the processor's last poll found them so. The erase and the
    // program ran one after the other, each after its own cycles.
    const plat::ProgrammerClock& clock = prog.Controller().Clock();
    for (int d = 0; d < 4; ++d) EXPECT_LT(clock.Socket(d).readyPs, clock.Processor());
    EXPECT_EQ(clock.End(), clock.Processor());
    EXPECT_DOUBLE_EQ(prog.EstimatedSeconds(), clock.Seconds());
    // A lower bound in seconds: 2000 us erase, 200 us program and 2112 data bytes at 0.1 us each
    // make 2411.2 us.
    EXPECT_GT(prog.EstimatedSeconds(), (2000 + 200 + 2112 * 0.1) / 1e6);
    std::string r = prog.Report();
    EXPECT_NE(r.find("seed=99"), std::string::npos);
    for (const char* dut : {"DUT1", "DUT2", "DUT3", "DUT4"}) EXPECT_NE(r.find(dut), std::string::npos);
    EXPECT_NE(plat::SimProgrammer::ChipSeed(99, 0), plat::SimProgrammer::ChipSeed(99, 1));
}

TEST(ControllerSockets, TheHostDrivesTheSocketsThroughTheProgrammersLink) {
    SimConfig cfg;
    cfg.startPowered = false;
    SimProgrammer prog(cfg);
    plat::Host host;
    host.SetBoardLink(&prog.HostLink());
    host.SupplyASet(330, false);
    host.SocketPowerEnable(true);
    host.PinLevelSet(12, 1, 0, 0);
    // Pins 165 and 164 correspond to masks 0x20 and 0x10, the same bits legacy mode uses for ALE
    // and CLE.
    host.NandPinsRegister(16, 166, 167, 165, 164);
    EXPECT_TRUE(prog.Controller().SocketTakesCycle(3));
    ProgramPage(kBlock, 1, Bytes(2));
    EXPECT_EQ(prog.PageBytes(3, 3, 1), Bytes(2));
    host.PinLevelSet(8, 1, 0, 0);  // chip enable high on every socket
    EXPECT_FALSE(prog.Controller().SocketTakesCycle(3));
    host.PinLevelSet(8, 0, 0, 0);
    host.SupplyASet(0, false);
    EXPECT_FALSE(prog.Chip(3)->Powered());
    // The link belongs to prog, so the host lets go of it before both are destroyed.
    host.SetBoardLink(nullptr);
}
