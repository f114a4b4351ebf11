/*
 * Runs the LM_Phapi services on a simulated processor board and checks the bits they leave in the
 * memory controller and in the controller's registers. Registering a host starts the
 * initialization, which asks for register addresses and determines the board type; the later
 * services build on both. A test that needs another board or preset option bits therefore arranges
 * them before Register(). Refused arguments come back as host raises, which RaiseOf turns into a
 * value to compare.
 */
#include <functional>
#include <string>
#include <vector>

#include "PhapiFixture.h"

namespace phapi_test {
namespace {

using plat::BoardKind;
using plat::HostRegAddr;

// Bits 4 to 7 of a chip select's OR register hold the wait states, so 11 is stored as 0xB0 and the
// field ends at 15.
constexpr u32 kOrWsField = 0xF0;

TEST_F(PhapiTest, InitializeAsksForTheRegistersInOrderOnce) {
    Register();
    EXPECT_TRUE(LM_Phapi::IsInitialized());
    // SpyHost logs each lookup, so this fixes the order as well as the set of numbers.
    EXPECT_EQ(host.regIds, (std::vector<u32>{6, 5, 26, 12, 8, 21}));
    EXPECT_EQ(LM_Phapi::SingleSktBaseAddrGet(), host.SingleSktBaseAddrGet());
    EXPECT_EQ(LM_Phapi::GangSktBaseAddrGet(), host.GangSktBaseAddrGet());
    // A later registration only replaces the pointer.
    Register();
    EXPECT_EQ(host.regIds.size(), 6u);
}

// Neither a service called without a host nor the registration of a null host may count as
// initialization.
TEST_F(PhapiTest, ServicesBeforeRegistrationDoNotInitialize) {
    LM_Phapi::SocketFailStatusClear();
    LM_Phapi::LMRegisterAPI(nullptr);
    EXPECT_FALSE(LM_Phapi::IsInitialized());
    EXPECT_EQ(LM_Phapi::HostApi(), nullptr);
}

// One board to detect: where its IMMR lies, the type number expected, and the chip select its
// controller hangs on.
struct BoardCase {
    const char* name;
    BoardKind kind;
    u32 immrBase;
    u32 type;
    unsigned cs;  // chip select that must carry the wait states
};

// Lets a failing case print its name instead of the raw bytes of the struct.
void PrintTo(const BoardCase& c, std::ostream* os) { *os << c.name; }

class BoardDetectTest : public PhapiTest, public ::testing::WithParamInterface<BoardCase> {};

TEST_P(BoardDetectTest, FindsTheControllerChipSelectAndItsWaitStates) {
    const BoardCase& c = GetParam();
    // The 5 wait states must be in place before Register(), since they are the value that -1
    // brings back below.
    UseBoard(c.kind, c.immrBase, 5);
    Register();
    EXPECT_EQ(LM_Phapi::BoardType(), c.type);
    // The chip select the other board type would use; it must not change.
    const unsigned other = c.cs == 3 ? 0 : 3;
    const u32 otherBefore = board->OR(other);

    LM_Phapi::SetFPGAAccessWS(11);
    EXPECT_EQ((board->OR(c.cs) & kOrWsField) >> 4, 11u);
    EXPECT_EQ(board->OR(other), otherBefore);
    // -1 restores what initialization found.
    LM_Phapi::SetFPGAAccessWS(-1);
    EXPECT_EQ((board->OR(c.cs) & kOrWsField) >> 4, 5u);
    EXPECT_EQ(board->OR(c.cs) & ~kOrWsField, 0xFFFE0904u & ~kOrWsField);
}

// The third case moves the IMMR base, so detection that relied on one fixed base would fail there.
INSTANTIATE_TEST_SUITE_P(Boards, BoardDetectTest,
                         ::testing::Values(BoardCase{"Type1", BoardKind::Type1, plat::kImmrBase, 1, 3},
                                           BoardCase{"Type2", BoardKind::Type2, plat::kImmrBase, 2, 0},
                                           BoardCase{"Type1ElsewhereInTheMap", BoardKind::Type1, 0xFF000000u, 1, 3}),
                         [](const ::testing::TestParamInfo<BoardCase>& info) { return std::string(info.param.name); });

TEST_F(PhapiTest, UnknownBoardRaises37AtEveryFirstUse) {
    UseBoard(BoardKind::Unknown);
    Raise r = RaiseOf([this] { Register(); });
    EXPECT_EQ(r.code, ERR_CONTROLLER_BOARD);
    EXPECT_EQ(r.message, "unable to determine Controller Board type");
    EXPECT_FALSE(LM_Phapi::IsInitialized());
    // The failed initialization is not taken as done, so this call tries again and raises the same
    // error.
    r = RaiseOf([] { LM_Phapi::SetFPGAAccessWS(3); });
    EXPECT_EQ(r.code, ERR_CONTROLLER_BOARD);
    EXPECT_EQ(r.message, "unable to determine Controller Board type");
    EXPECT_EQ(board->MemcWrites(), 0u);
}

TEST_F(PhapiTest, WaitStatesWithoutAKnownBoardAreRefused) {
    UseBoard(BoardKind::Unknown);
    LM_Phapi::SetFPGAAccessWS(3);
    // With no host registered there is nothing to raise through, so the refusal is a single debug
    // line.
    ASSERT_EQ(DebugLines().size(), 1u);
    EXPECT_NE(DebugLines()[0].find(": unknown Controller Board type"), std::string::npos);
    EXPECT_EQ(board->MemcWrites(), 0u);
}

TEST_F(PhapiTest, WaitStatesOutsideTheFieldRaise39) {
    Register();
    const u32 before = board->OR(3);
    // -1 is missing from the list because it is a valid argument, the request to restore.
    for (int ws : {-2, 16, 100, -100}) {
        const Raise r = RaiseOf([ws] { LM_Phapi::SetFPGAAccessWS(ws); });
        EXPECT_EQ(r.code, ERR_ARG_RANGE) << ws;
        EXPECT_EQ(r.message, "") << ws;
    }
    // The range check comes before the write: no refused value reached the register.
    EXPECT_EQ(board->OR(3), before);
    for (int ws : {0, 15}) {
        LM_Phapi::SetFPGAAccessWS(ws);
        EXPECT_EQ(board->FpgaWaitStates(), static_cast<unsigned>(ws));
    }
}

TEST_F(PhapiTest, Type1ClearsTheStrayOptionBit) {
    // Set before Register(), so the bit is already there when initialization looks at the board.
    board->SetOR(3, board->OR(3) | 0x8000);
    Register();
    LM_Phapi::SetFPGAAccessWS(2);
    EXPECT_EQ(board->OR(3) & 0x8000, 0u);
    EXPECT_EQ(board->FpgaWaitStates(), 2u);
    EXPECT_TRUE(DebugHas("LM_Phapi::SetFPGAAccessWS: patching mem controller setup"));
}

TEST_F(PhapiTest, Type2LeavesTheOptionBit) {
    UseBoard(BoardKind::Type2);
    // The same bit on type 2's chip select 0 must survive, and no patch line may be logged.
    board->SetOR(0, board->OR(0) | 0x8000);
    Register();
    LM_Phapi::SetFPGAAccessWS(2);
    EXPECT_EQ(board->OR(0) & 0x8000, 0x8000u);
    EXPECT_FALSE(DebugHas("LM_Phapi::SetFPGAAccessWS: patching mem controller setup"));
}

// Registers the host up front, so the tests can preload a controller register, call one service
// and compare the whole value.
class BoardRegTest : public PhapiTest {
protected:
    void SetUp() override {
        PhapiTest::SetUp();
        Register();
    }
    u32& Reg(u32 id) { return regs.Host(id); }
};

TEST_F(BoardRegTest, ReadsTheActiveAndReadSockets) {
    // The top four bits are the DUT mask: 0xA is binary 1010, DUTs 2 and 4. Bits 8 and 9 hold the
    // read DUT less one, so 2 means DUT 3.
    Reg(6) = 0xA000 | 0x0200 | 0x00FF;  // DUTs 2 and 4, read DUT 3
    // Bit 0x200 marks single mode; without it the read queries return 0.
    Reg(5) = 0x0200;
    EXPECT_EQ(LM_Phapi::ActiveDUTMaskGet(), 0xAu);
    EXPECT_EQ(ActiveDUTMaskGet(), 0xAu);
    // Sockets number the DUTs in reverse, DUT 1 being socket 4, so mask 1010 turns into 0101 and
    // DUT 3 into socket 2.
    EXPECT_EQ(LM_Phapi::ActiveSocketMaskGet(), 0x5u);  // sockets 3 and 1
    EXPECT_EQ(ActiveSocketMaskGet(), 0x5u);
    u16 dut = 0, socket = 0;
    EXPECT_EQ(LM_Phapi::ActiveReadDUTGet(&dut), 1u);
    EXPECT_EQ(dut, 3u);
    EXPECT_EQ(LM_Phapi::ActiveReadSocketGet(&socket), 1u);
    EXPECT_EQ(socket, 2u);
    Reg(5) = 0;
    EXPECT_EQ(LM_Phapi::ActiveReadDUTGet(nullptr), 0u);
    Reg(12) = 0x12345678;
    EXPECT_EQ(LM_Phapi::FPGAVerGet(), 0x5678u);
}

TEST_F(BoardRegTest, GangModeSetsTheMaskAndLeavesSingleMode) {
    // Gang mode has to clear 0x200 here and replace only the top digit of register 6, 5 by 9.
    Reg(5) = 0x0281;
    Reg(6) = 0x5B0F;
    LM_Phapi::SetGangSktMode(0x9);
    EXPECT_EQ(Reg(5), 0x0081u);
    EXPECT_EQ(Reg(6), 0x9B0Fu);
    const Raise r = RaiseOf([] { LM_Phapi::SetGangSktMode(16); });
    EXPECT_EQ(r.code, ERR_ARG_RANGE);
    EXPECT_EQ(Reg(6), 0x9B0Fu);
}

TEST_F(BoardRegTest, SingleModeSelectsOneDut) {
    // For DUT 3 the mask is 0x4000 and the read select 0x200; with 0x80F kept, that gives 0x4A0F.
    // DUT 0 clears both fields and selects none.
    struct {
        u16 dut;
        u32 ctrl;
    } const cases[] = {{0, 0x080F}, {1, 0x180F}, {2, 0x290F}, {3, 0x4A0F}, {4, 0x8B0F}};
    for (const auto& c : cases) {
        Reg(5) = 0x0001;
        Reg(6) = 0xF30F | 0x0800;
        LM_Phapi::SetSingleSktMode(c.dut);
        EXPECT_EQ(Reg(5), 0x0201u) << c.dut;
        EXPECT_EQ(Reg(6), c.ctrl) << c.dut;
    }
    const Raise r = RaiseOf([] { LM_Phapi::SetSingleSktMode(5); });
    EXPECT_EQ(r.code, ERR_ARG_RANGE);
}

TEST_F(BoardRegTest, SingleBitSwitchesKeepTheOtherBits) {
    struct Switch {
        const char* name;
        std::function<void(bool)> set;
        u32 addr;
        u32 bit;
    };
    const Switch switches[] = {
        {"legacy", LM_Phapi::SetNandLegacyMode, HostRegAddr(26), 0x10},
        {"swap", LM_Phapi::EnableHWByteSwap, HostRegAddr(6), 0x800},
        {"gngws", LM_Phapi::SetGNGWSBit, HostRegAddr(5), 0x80},
        {"scope", LM_Phapi::ScopePinSet, plat::kCtrlBase + 0xC, 0x80},
        {"scope free", [](bool on) { ScopePinSet(on); }, plat::kCtrlBase + 0xC, 0x80},
    };
    for (const auto& s : switches) {
        // The start value has every tested bit clear and a mix of ones and zeros around them, so a
        // disturbed neighbour shows.
        regs.At(s.addr) = 0x5505;
        s.set(true);
        EXPECT_EQ(regs.At(s.addr), 0x5505u | s.bit) << s.name;
        s.set(false);
        EXPECT_EQ(regs.At(s.addr), 0x5505u & ~s.bit) << s.name;
    }
}

TEST_F(BoardRegTest, AddressShiftFollowsTheByteSwapSetting) {
    // Bit 0x002 follows the argument while byte swap (0x800 in register 6) is on, and its inverse
    // while it is off.
    Reg(26) = 0x1000;
    Reg(6) = 0x0800;
    LM_Phapi::EnableAddressShift(true);
    EXPECT_EQ(Reg(26), 0x1002u);
    LM_Phapi::EnableAddressShift(false);
    EXPECT_EQ(Reg(26), 0x1000u);
    Reg(6) = 0;
    LM_Phapi::EnableAddressShift(true);
    EXPECT_EQ(Reg(26), 0x1000u);
    LM_Phapi::EnableAddressShift(false);
    EXPECT_EQ(Reg(26), 0x1002u);

    const struct {
        int mode;
        u32 bits;
    } shifts[] = {{1, 0x400}, {0, 0x002}, {2, 0}, {-1, 0}};
    for (const auto& s : shifts) {
        // Both shift bits start set, so a mode that failed to clear the other one would be caught.
        Reg(26) = 0x1010 | 0x402;
        LM_Phapi::Set32BitAddressShift(s.mode);
        EXPECT_EQ(Reg(26), 0x1010u | s.bits) << s.mode;
    }
}

TEST_F(BoardRegTest, OscillatorOnSetsTheFrequencyAndOffStopsIt) {
    Reg(8) = 0x80000011;
    Reg(21) = 0xAB00CDEF;
    Reg(5) = 0x0201;
    // Switching on clears the top bit of register 8, puts 0x5A into bits 16 to 23 of register 21
    // and sets 0x1000 in register 5.
    LM_Phapi::OSC_Control_A31(true, 0x5A);
    EXPECT_EQ(Reg(8), 0x00000011u);
    EXPECT_EQ(Reg(21), 0xAB5ACDEFu);
    EXPECT_EQ(Reg(5), 0x1201u);
    LM_Phapi::OSC_Control_A31(false, 0);
    EXPECT_EQ(Reg(5), 0x0201u);
    EXPECT_EQ(Reg(8), 0x80000011u);
    // Switching off leaves the frequency byte alone; the 0 passed with it is not written.
    EXPECT_EQ(Reg(21), 0xAB5ACDEFu);
}

}  // namespace
}  // namespace phapi_test
