// Set-up of the controller access: variants told apart by their version,
// the self-tests of the accelerated variants, the state-machine reset and
// defaults, and the object's life in the pool.
#include "NandApiFixture.h"

namespace nandapi_test {
namespace {

struct VariantCase {
    u16 version;
    u8 revision;
    // Expected raise code of Initialize; message is compared only when this is not 0.
    u32 code;             // 0: no raise
    const char* message;  // of the raise
    const char* logLine;  // event-log line naming the variant (null: none)
    // Expected SpeedUpInstalled after Initialize, also where it raised: 0xF112 revision 1 is
    // refused as obsolete and still reports true.
    bool speedUp;
    // The revision lands in one of these two members, depending on the variant: 0xF110 and 0xF111
    // fill the first, 0xF112 the second, and the other stays 0. The standard versions leave both
    // at 0.
    u8 fpgaRevision;
    u8 zephraRevision;
};

class VariantTest : public NandApiTest, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(VariantTest, IsToldApartByItsVersion) {
    const VariantCase& c = GetParam();
    Build(c.version, c.revision);
    // RaiseOf catches the raise, so the log and the members can be checked for refused variants as
    // well.
    const Raise r = RaiseOf([&] { api->Initialize(&host, true); });

    EXPECT_EQ(r.raised, c.code != 0);
    EXPECT_EQ(r.code, c.code);
    if (c.code) {
        EXPECT_EQ(r.message, c.message);
    }
    char head[64];
    // This line must be in the log even when Initialize raises; version 0x0007 gives "FPGA version
    // (0x7; revision 0)".
    std::snprintf(head, sizeof head, "FPGA version (0x%X; revision %d)", c.version, c.revision);
    EXPECT_TRUE(Contains(host.EventLog(), head)) << head;
    if (c.logLine) {
        EXPECT_TRUE(Contains(host.EventLog(), c.logLine)) << c.logLine;
    }
    EXPECT_EQ(api->m_FPGAVersion, c.version);
    EXPECT_EQ(api->SpeedUpInstalled(), c.speedUp);
    EXPECT_EQ(api->m_FPGARevision, c.fpgaRevision);
    EXPECT_EQ(api->m_ZephraRevision, c.zephraRevision);
    // The self-tests run exactly on the usable accelerated variants.
    const bool selfTested = plat::DebugChannel::Count("FPGATest_BRAM") > 0;
    EXPECT_EQ(selfTested, c.speedUp && c.code == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, VariantTest,
    ::testing::Values(
        VariantCase{0x0007, 0, 553, "wrong FPGA version",
                    "I expect to see a standard FPGA version 8 or higher, but this is version 0x7", false, 0, 0},
        VariantCase{0x0008, 0, 0, "", "Using standard FPGA (0x8)", false, 0, 0},
        VariantCase{0xF019, 0, 0, "", "Using Nandx16 TSOP FPGA (0xF019)", false, 0, 0},
        VariantCase{0xF110, 2, 32, "obsolete FPGA revision 0x2", "Using Nand accelerated FPGA (0xF110; revision 2)",
                    false, 2, 0},
        VariantCase{0xF110, 3, 0, "", "Using Nand accelerated FPGA (0xF110; revision 3)", true, 3, 0},
        VariantCase{0xF111, 5, 0, "", "Using Nand accelerated FPGA (0xF111; revision 5)", true, 5, 0},
        VariantCase{0xF112, 5, 0, "", "Using Nand-Zephra FPGA (0xF112; revision 5)", true, 0, 5},
        VariantCase{0xF112, 1, 32, "obsolete FPGA revision 0x1", "Using Nand-Zephra FPGA (0xF112; revision 1)",
                    true, 0, 1},
        VariantCase{0x3456, 0, 0, "", nullptr, false, 0, 0}));

TEST_F(NandApiTest, InitializeTakesTheAddressesFromTheHostInOrder) {
    Build();
    // Drops anything recorded before Initialize, so that the list starts with its first request.
    host.regIds.clear();
    ASSERT_EQ(api->Initialize(&host, false), 0);
    const std::vector<u32> expected = {4, 0, 1, 2, 3, 13, 14, 15, 16, 7, 26, 21, 8, 9, 5, 12};
    // Guards the range of 16 entries taken below. Further requests after these are allowed.
    ASSERT_GE(host.regIds.size(), expected.size());
    EXPECT_EQ(std::vector<u32>(host.regIds.begin(), host.regIds.begin() + 16), expected);
    EXPECT_EQ(api->m_GangSktBase, host.GangSktBaseAddrGet());
    EXPECT_EQ(api->m_SingleSktBase, host.SingleSktBaseAddrGet());
    EXPECT_EQ(api->m_CompareAddr, host.CompareAddrGet());
    EXPECT_EQ(api->m_SM_CTRL_REG, plat::kSmCtrl);
    EXPECT_EQ(api->m_EXT_PIN_REG, plat::kExtPin);
    EXPECT_EQ(api->m_FPGA_BRAM_p, plat::kBram1);
    EXPECT_EQ(api->m_FPGA_BRAM3_p, plat::kBram3);
    EXPECT_EQ(api->m_MS_CTRL_REG, plat::kMsCtrl);
    EXPECT_EQ(api->m_MS_COUNT_B_REG, plat::kMsCountB);
    EXPECT_EQ(api->m_MS_BRAM_ADDR_REG, plat::kMsBramAddr);
}

TEST_F(NandApiTest, InitializeWithoutHostDoesNothing) {
    Build();
    // A null host gives the return value 1 instead of a raise, and the members keep what they held
    // before: 12 for the version and 0 for the address.
    EXPECT_EQ(api->Initialize(nullptr, true), 1);
    EXPECT_EQ(api->m_FPGAVersion, 12);
    EXPECT_EQ(api->m_GangSktBase, 0u);
}

TEST_F(NandApiTest, StreamingVariantMovesThePageBuffersIntoItsPageRam) {
    Start(0xF112, 5);
    EXPECT_EQ(api->m_FPGA_BRAM_p, plat::kZephraBram);
    // Both page buffers lie in one RAM here, the second 0x2400 bytes behind the first, instead of
    // in the separate windows that the other variants use.
    EXPECT_EQ(api->m_FPGA_BRAM3_p, plat::kZephraBram + 0x2400);
    EXPECT_TRUE(api->IsZephraSupported());
    // Revision 5 counts as the streaming variant's own revision here, so it does not bring the
    // per-socket chip enables that 0xF110 has at revision 5.
    EXPECT_FALSE(api->IsDUTSpecificCESupported());
}

TEST_F(NandApiTest, SelfTestsLeaveRegistersAsFoundAndRamCleared) {
    Build(0xF110, 4);
    // The presets differ from 0, so a self-test that clears these registers instead of putting
    // back their contents would show up. They have to be written before Initialize, which runs the
    // tests.
    RegWrite16(HostReg(7), 0x0123);
    RegWrite16(HostReg(9), 0x5A);
    RegWrite16(HostReg(2), 0x0042);
    ASSERT_EQ(api->Initialize(&host, true), 0);
    EXPECT_EQ(RegRead16(HostReg(7)), 0x0123);
    EXPECT_EQ(RegRead16(HostReg(9)), 0x5A);
    EXPECT_EQ(RegRead16(HostReg(2)), 0x0042);
    // Samples words 0 and 2047 of the first buffer, word 15 of the second and word 2047 of the
    // third, since the RAM tests leave zeros and not the old contents.
    for (u32 a : {plat::kBram1, plat::kBram1 + 4 * 2047, plat::kBram2 + 4 * 15, plat::kBram3 + 4 * 2047}) {
        EXPECT_EQ(RegRead32(a), 0u) << std::hex << a;
    }
    EXPECT_EQ(host.LiveAllocations(), 0u);
}

// One stuck-bit fault and the message it must lead to. mask picks the bits and value the level
// they are stuck at: mask 0x8000 with value 0x8000 holds bit 15 high, mask 1 with value 0 holds
// bit 0 low.
struct FaultCase {
    u16 version;
    u8 revision;
    bool ram;  // else a register fault
    u32 addr;
    u32 mask;
    u32 value;
    const char* message;
};

class SelfTestFaultTest : public NandApiTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SelfTestFaultTest, FailsWithItsCode) {
    const FaultCase& c = GetParam();
    Build(c.version, c.revision);
    // The fault goes in between Build, which creates the controller, and Initialize, which runs
    // the self-tests; at any other point it would not be seen.
    if (c.ram) {
        Ctrl().InjectRamFault(c.addr, c.mask, c.value);
    } else {
        Ctrl().InjectRegisterFault(c.addr, c.mask, c.value);
    }
    const Raise r = RaiseOf([&] { api->Initialize(&host, true); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, 32u);
    EXPECT_EQ(r.message, c.message);
    // The test's buffer goes back to the host also when the test fails.
    EXPECT_EQ(host.LiveAllocations(), 0u);
}

// Word 65 is odd, so the address test (word j holds j x k) sees a stuck low
// bit there; word 64 always holds an even value and is found only by the
// data test.
INSTANTIATE_TEST_SUITE_P(
    Faults, SelfTestFaultTest,
    ::testing::Values(
        FaultCase{0xF110, 3, false, plat::kCompareReg, 0x0001, 0, "FPGARegisterTest failed - code 1\n"},
        FaultCase{0xF110, 3, false, HostReg(0), 0x8000, 0x8000, "FPGARegisterTest failed - code 2\n"},
        FaultCase{0xF110, 3, false, HostReg(3), 0x0010, 0, "FPGARegisterTest failed - code 5\n"},
        FaultCase{0xF110, 3, false, HostReg(7), 0x0100, 0x0100, "FPGARegisterTest failed - code 6\n"},
        FaultCase{0xF110, 3, false, HostReg(9), 0x0001, 0, "FPGARegisterTest failed - code 7\n"},
        FaultCase{0xF110, 4, true, plat::kBram1 + 4 * 65, 1, 0, "Reset to solve: BRAM failed - code 1"},
        FaultCase{0xF110, 4, true, plat::kBram3 + 4 * 65, 1, 0, "Reset to solve: BRAM failed - code 2"},
        FaultCase{0xF110, 4, true, plat::kBram1 + 4 * 64, 1, 0, "Reset to solve: BRAM failed - code 50"},
        FaultCase{0xF110, 4, true, plat::kBram2 + 4 * 3, 0x100, 0, "Reset to solve: BRAM failed - code 51"},
        FaultCase{0xF110, 4, true, plat::kBram3 + 4 * 64, 1, 0, "Reset to solve: BRAM failed - code 52"},
        FaultCase{0xF112, 5, true, plat::kZephraBram + 4 * 4001, 1, 0, "Reset to solve: BRAM failed - code 2"},
        FaultCase{0xF112, 5, true, plat::kZephraBram + 4 * 4000, 1, 0, "Reset to solve: BRAM failed - code 3"}));

TEST_F(NandApiTest, RevisionThreeLeavesTheThirdBufferUntested) {
    // Below revision 4 the third block RAM is not part of the controller.
    Build(0xF110, 3);
    // The same fault raises code 2 on revision 4, so a return of 0 here shows that the buffer was
    // skipped.
    Ctrl().InjectRamFault(plat::kBram3 + 4 * 65, 1, 0);
    EXPECT_EQ(api->Initialize(&host, true), 0);
}

// A stuck-bit fault as in FaultCase, but met by SM_Clear rather than by the self-tests.
struct ClearFault {
    u32 addr;
    u32 mask;
    u32 value;
    const char* message;
};

class SmClearFaultTest : public NandApiTest, public ::testing::WithParamInterface<ClearFault> {};

TEST_P(SmClearFaultTest, RaisesItsCheck) {
    Start(0xF110, 5);
    const ClearFault& c = GetParam();
    // The fault follows Start, so that Initialize still sees a working controller and SM_Clear is
    // the call that meets it.
    Ctrl().InjectRegisterFault(c.addr, c.mask, c.value);
    const Raise r = RaiseOf([&] { api->SM_Clear(); });
    EXPECT_EQ(r.code, 32u);
    EXPECT_EQ(r.message, c.message);
}

// Each row holds a bit high that SM_Clear needs to read as 0. The two rows on kSmCtrl differ in
// the bit: bit 0 means busy, bit 6 a reset that did not finish.
INSTANTIATE_TEST_SUITE_P(Checks, SmClearFaultTest,
                         ::testing::Values(ClearFault{plat::kSmCtrl, 0x1, 0x1, "Clear: SM busy fail"},
                                           ClearFault{plat::kSmCtrl, 0x40, 0x40, "Clear: SM reset failed"},
                                           ClearFault{plat::kSmCompQ, 0x2, 0x2, "Clear: Compare result reset failed"},
                                           ClearFault{plat::kSmBitErr, 0x30, 0x10,
                                                      "Clear: BitError result reset failed"}));

TEST_F(NandApiTest, SmClearWaitsForOneTimerCount) {
    Start(0xF110, 5);
    // The timer count is taken right before the call; a different value afterwards proves that
    // SM_Clear did not return within the same count.
    const u16 before = board.Tcn1();
    api->SM_Clear();
    EXPECT_NE(board.Tcn1(), before);
    EXPECT_EQ(RegRead32(plat::kSmCtrl), 0u);
}

TEST_F(NandApiTest, SetFPGADefaultsClearsTheStateMachineRegisters) {
    Start(0xF111, 5);
    // These values give the defaults something to clear. The mask register at + 8 is the third
    // one, so the check reaches beyond the first.
    RegWrite32(plat::kSmNandCfg, 0x315);
    RegWrite32(plat::kSmSwitchMask0 + 8, 0x3);
    RegWrite16(HostReg(5), 0x4000);
    api->SetFPGADefaults();
    EXPECT_EQ(RegRead32(plat::kSmNandCfg), 0u);
    EXPECT_EQ(RegRead32(plat::kSmSwitchMask0 + 8), 0u);
    // Revision 5 has per-socket pins, which go back to the shared lines.
    EXPECT_EQ(RegRead16(HostReg(5)) & 0x4000, 0);

    // With bit 0 of the second mask register stuck high, the clear cannot take effect, and the
    // read-back inside SetFPGADefaults has to notice.
    Ctrl().InjectRegisterFault(plat::kSmSwitchMask0 + 4, 0x1, 0x1);
    const Raise r = RaiseOf([&] { api->SetFPGADefaults(); });
    EXPECT_EQ(r.code, 32u);
    EXPECT_EQ(r.message, "SetFPGADefaults: Register reset fail");
}

TEST_F(NandApiTest, LivesInThePoolAndRestoresTheDefaultsWhenDeleted) {
    Start();
    EXPECT_EQ(LM_Phapi::PoolLiveCount(), 1u);
    // Legacy InitPins has set this bit, so the check after the deletion sees a real change.
    EXPECT_NE(RegRead16(HostReg(26)) & 0x100, 0);
    host.ClearTrace();
    NANDHardwareAPI::DeleteObj(api);
    // TearDown calls DeleteObj on api as well; without this the same object would be handed in
    // twice.
    api = nullptr;
    EXPECT_EQ(LM_Phapi::PoolLiveCount(), 0u);
    EXPECT_EQ(RegRead16(HostReg(26)) & 0x110, 0);
    EXPECT_TRUE(Contains(host.Trace(), "HwModeSet 0"));
}

}  // namespace
}  // namespace nandapi_test
