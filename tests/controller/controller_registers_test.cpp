#include <gtest/gtest.h>

#include "controller/CtrlBus.h"
#include "controller/SimProgrammer.h"

using namespace ctrltest;
using plat::SimConfig;
using plat::SimProgrammer;

TEST(ControllerRegisters, VersionRegisterShowsTheConfiguredVariant) {
    struct Case {
        std::uint16_t version;
        std::uint8_t revision;
        std::uint32_t reads;
    };
    for (Case c : {Case{0x0008, 0, 0x00000008}, Case{0x0007, 0, 0x00000007}, Case{0xF019, 1, 0x0100F019},
                   Case{0xF110, 2, 0x0200F110}, Case{0xF111, 6, 0x0600F111}, Case{0xF112, 5, 0x0500F112}}) {
        SimConfig cfg;
        cfg.variant = {c.version, c.revision};
        SimProgrammer prog(cfg);
        EXPECT_EQ(R(plat::HostRegAddr(12), 4), c.reads);
        W(plat::HostRegAddr(12), 0, 4);  // read only
        EXPECT_EQ(R(plat::HostRegAddr(12), 4), c.reads);
    }
}

TEST(ControllerRegisters, RegistersReadBackWhatIsWrittenInTheirWidth) {
    SimProgrammer prog;
    for (std::uint32_t id : {0u, 1u, 2u, 3u, 5u, 7u, 21u, 26u}) {
        SetReg(id, 0xBEEF);
        EXPECT_EQ(Reg(id), 0xBEEFu) << id;
    }
    SetReg(9, 0xABCD);
    EXPECT_EQ(Reg(9), 0xCDu);  // an 8-bit register
    SetReg(8, 0x8000003F);
    EXPECT_EQ(Reg(8), 0x8000003Fu);
    W(plat::kCompareReg, 0x1234);
    W(plat::kCompareMaskReg, 0xFF00);
    EXPECT_EQ(R(plat::kCompareReg), 0x1234u);
    EXPECT_EQ(R(plat::kCompareMaskReg), 0xFF00u);
    for (std::uint32_t a : {plat::kSmNandCfg, plat::kSmXfer, plat::kSmSwitchMask0, plat::kSmSwitchMask0 + 4,
                            plat::kSmSwitchMask0 + 8, plat::kSmPinCfg, plat::kExtPin, plat::kSmBusyWait,
                            plat::kSmBramStart, plat::kMsBramAddr, plat::kMsCountA, plat::kMsCountB}) {
        W(a, 0x2000083F, 4);
        EXPECT_EQ(R(a, 4), 0x2000083Fu) << std::hex << a;
    }
}

TEST(ControllerRegisters, InjectedRegisterFaultShowsInReadBackAndInCycles) {
    SimProgrammer prog;
    prog.Controller().InjectRegisterFault(plat::HostRegAddr(2), 0x0010, 0x0000);  // bit 4 of DUT 3's byte stuck low
    SetReg(2, 0x5555);
    EXPECT_EQ(Reg(2), 0x5545u);
    SetReg(1, 0xFFFF);
    EXPECT_EQ(Reg(1), 0xFFFFu);
    prog.Controller().InjectRegisterFault(plat::kCompareReg, 0x8000, 0x8000);
    W(plat::kCompareReg, 0x0001);
    EXPECT_EQ(R(plat::kCompareReg), 0x8001u);
    prog.Controller().ClearInjectedFaults();
    W(plat::kCompareReg, 0x0001);
    EXPECT_EQ(R(plat::kCompareReg), 0x0001u);
}

TEST(ControllerRegisters, RamWindowsAreOneRamWithInjectableFaults) {
    SimProgrammer prog;
    auto& ctrl = prog.Controller();
    W(plat::kBram1 + 4 * 100, 0x11223344, 4);
    EXPECT_EQ(R(plat::kBram1 + 4 * 100, 4), 0x11223344u);
    EXPECT_EQ(R(plat::kBram1 + 4 * 100, 1), 0x11u);  // big-endian byte lanes
    EXPECT_EQ(R(plat::kBram1 + 4 * 100 + 3, 1), 0x44u);
    EXPECT_EQ(R(plat::kBram1 + 4 * 100 + 2, 2), 0x3344u);

    // The page RAM at B + 0x18000 is the one the mass-storage window shows.
    W(plat::kZephraBram + 0x2400, 0xCAFEF00D, 4);
    EXPECT_EQ(R(plat::kMsPageRamWindow + 0x2400, 4), 0xCAFEF00Du);

    std::uint32_t block[16];
    for (std::uint32_t i = 0; i < 16; ++i) block[i] = i * 0x01010101u;
    ctrl.WriteBlock32(plat::kBram2, block, 16);
    std::uint32_t back[16] = {};
    ctrl.ReadBlock32(plat::kBram2, back, 16);
    EXPECT_EQ(std::vector<std::uint32_t>(back, back + 16), std::vector<std::uint32_t>(block, block + 16));

    // A byte block move lands each byte at its own address, whole words or not.
    const std::uint8_t bytes[7] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70};
    ctrl.WriteBytes(plat::kBram2, bytes, 4);
    ctrl.WriteBytes(plat::kBram2 + 5, bytes + 4, 3);
    EXPECT_EQ(R(plat::kBram2, 4), 0x10203040u);
    EXPECT_EQ(R(plat::kBram2 + 4, 4), 0x01506070u);  // byte 4 kept the word block's 0x01

    ctrl.InjectRamFault(plat::kBram3 + 8, 0x1, 0x1);
    W(plat::kBram3 + 8, 0x10, 4);
    EXPECT_EQ(R(plat::kBram3 + 8, 4), 0x11u);
    ctrl.ReadBlock32(plat::kBram3, back, 4);
    EXPECT_EQ(back[2], 0x11u);  // the block move sees the fault too

    ctrl.ClearInjectedFaults();
    ctrl.InjectRamAddressFault(0x40);  // word 16 aliases word 0
    W(plat::kBram1, 1, 4);
    W(plat::kBram1 + 0x40, 2, 4);
    EXPECT_EQ(R(plat::kBram1, 4), 2u);
}

TEST(ControllerRegisters, StateMachineResetClearsResultsAndStartsNeverReportSuccess) {
    SimConfig cfg;
    cfg.variant = {0xF110, 6};
    SimProgrammer prog(cfg);
    W(plat::kSmCtrl, 0x20000, 4);  // data input select reads back
    EXPECT_EQ(R(plat::kSmCtrl, 4), 0x20000u);
    W(plat::kSmCtrl, 0x20000 | 0x200, 4);  // start a page compare
    EXPECT_EQ(R(plat::kSmCompQ, 4), 0xFu);  // the page operation is not carried out: every DUT fails
    W(plat::kSmCtrl, 0x100, 4);
    EXPECT_EQ(R(plat::kSmCtrl, 4) & 0xFF, 0xF0u);  // program start: every DUT timed out
    EXPECT_EQ(prog.Controller().UnmodeledStarts(), 2u);

    W(plat::kSmCtrl, 0x10000, 4);
    W(plat::kSmCtrl, 0, 4);
    W(plat::kSmXfer, 0, 4);
    EXPECT_EQ(R(plat::kSmCtrl, 4), 0u);
    EXPECT_EQ(R(plat::kSmCompQ, 4), 0u);
    EXPECT_EQ(R(plat::kSmBitErr, 4), 0u);
    W(plat::kSmCompQ, 0xFF, 4);  // results are read only
    EXPECT_EQ(R(plat::kSmCompQ, 4), 0u);
}

TEST(ControllerRegisters, MassStorageLoadWithoutAStreamEndsInAnError) {
    SimProgrammer prog;
    W(plat::kMsCtrl, 0x800000 | (15u << 24), 4);
    EXPECT_EQ(R(plat::kMsCtrl, 4), 0x0F800000u);
    W(plat::kMsCtrl, R(plat::kMsCtrl, 4) | 0x20000, 4);
    std::uint32_t ctrl = R(plat::kMsCtrl, 4);
    EXPECT_EQ(ctrl & 0x400, 0u);      // not busy
    EXPECT_EQ(ctrl & 0x20000, 0u);    // start is a strobe
    EXPECT_EQ(ctrl & 0x3800, 0x800u); // and the load failed
    EXPECT_EQ(ctrl & 0x3F800000, 0x0F800000u);
}

TEST(ControllerRegisters, AddressesTheControllerDoesNotDecodeAreBusErrors) {
    SimProgrammer prog;
    EXPECT_THROW(R(plat::kCtrlBase + 0x410), plat::BusFault);
    EXPECT_THROW(W(plat::kCtrlBase + 0x302, 1), plat::BusFault);  // inside a register
    EXPECT_THROW(R(plat::kCtrlBase + 0x1C800), plat::BusFault);   // past the page RAM
    EXPECT_NO_THROW(R(plat::kCtrlBase + 0xC));                    // low block registers read back
}
