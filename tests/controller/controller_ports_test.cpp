/*
 * Drives the simulated controller's gang and single NAND ports with the bus cycles of the ctrltest
 * helpers, then checks what the chips stored and what the reads answered. Each test creates its
 * own SimProgrammer before the first cycle; the helpers take no reference to it and reach the
 * controller by bus address alone. Results come back by two paths: compare flags and latches
 * through registers, and page contents, counters and reports directly from the programmer. In a
 * flag word bit d stands for DUT d+1, so 0x2 means DUT 2 differed.
 */
#include <gtest/gtest.h>

#include "controller/CtrlBus.h"
#include "controller/SimProgrammer.h"

using namespace ctrltest;
using plat::SimConfig;
using plat::SimProgrammer;

namespace {

const std::array<std::uint32_t, 4> kSame = {10, 10, 10, 10};

}  // namespace

TEST(ControllerPorts, GangCommandAddressAndDataReachEveryActiveChip) {
    SimProgrammer prog;
    ProgramPage(kSame, 2, Bytes(1));
    for (int d = 0; d < 4; ++d) EXPECT_EQ(prog.PageBytes(d, 10, 2), Bytes(1)) << "DUT" << d + 1;
    EXPECT_EQ(prog.Store().LivePages(), 1u);  // one copy for four sockets
}

// The row is block * 64 + page, sent low byte first. Here the rows are 0x0045, 0x0085, 0x4B05 and
// 0xFFC5, so the low cycle carries 45, 85, 05, C5 and the high cycle 00, 00, 4B, FF. Block 1023 is
// the last one whose row fits the two row cycles.
TEST(ControllerPorts, PerSocketAddressCycleGivesEachDutItsOwnByte) {
    SimProgrammer prog;
    ProgramPage({1, 2, 300, 1023}, 5, Bytes(2));
    EXPECT_EQ(prog.PageBytes(0, 1, 5), Bytes(2));
    EXPECT_EQ(prog.PageBytes(1, 2, 5), Bytes(2));
    EXPECT_EQ(prog.PageBytes(2, 300, 5), Bytes(2));
    EXPECT_EQ(prog.PageBytes(3, 1023, 5), Bytes(2));
    // DUT 2's block must stay untouched on DUT 1, which shows that the address bytes did not leak
    // between sockets.
    EXPECT_TRUE(prog.Chip(0)->PageErased(2, 5));
    // The cycle sequence leaves register 7 and the address registers as found.
    EXPECT_EQ(Reg(7), 0u);
    for (std::uint32_t r = 0; r < 4; ++r) EXPECT_EQ(Reg(r), 0u);
}

TEST(ControllerPorts, PerSocketDataCycleWritesADifferentByteToEachDut) {
    SimProgrammer prog;
    Cmd(0x80);
    PageAddress(kSame, 0);
    for (int k = 0; k < 3; ++k) {
        for (int d = 0; d < 4; ++d) SetReg(static_cast<std::uint32_t>(d), static_cast<std::uint32_t>(0x10 * (d + 1) + k));
        // With register 7 set, the port write sends registers 0 to 3 to their own sockets and the
        // written 0 is not used. In round k = 2 the chips receive 0x12, 0x22, 0x32 and 0x42.
        SetReg(7, 0xFFFF);
        W(plat::kGangSktPort, 0);
        SetReg(7, 0);
    }
    Cmd(0x10);
    WaitReady();
    for (int d = 0; d < 4; ++d) {
        auto page = prog.PageBytes(d, 10, 0);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(page[k], 0x10 * (d + 1) + k);
        // Only three data cycles were sent, so column 3 keeps its erased value.
        EXPECT_EQ(page[3], 0xFF);
    }
}

TEST(ControllerPorts, GangReadAnswersMismatchFlagsUnderTheMaskAndLatchesEachDut) {
    SimProgrammer prog;
    ProgramPage(kSame, 0, Bytes(3));
    ProgramPage({12, 11, 12, 12}, 0, std::vector<std::uint8_t>(2112, 0xA5));  // DUT 2 gets other data in block 11
    // Block 10 holds Bytes(3) on every DUT, but DUT 2 opens block 11 with 0xA5 instead, so one
    // gang read sees two different pages.
    OpenPage({10, 11, 10, 10}, 0);

    std::uint8_t first = Bytes(3)[0];
    // DUT 2 differs; set mask bits are not compared.
    EXPECT_EQ(GangRead(first, 0xFF00), 0x2);
    auto l = Latches();
    EXPECT_EQ(l[0], 0xFF00 | first);  // upper byte: the idle level on the unused lines
    EXPECT_EQ(l[1], 0xFF00 | 0xA5);
    EXPECT_EQ(l[2], 0xFF00 | first);
    std::uint8_t second = Bytes(3)[1];
    // Here 0x6A ^ 0xA5 = 0xCF, and masking those bits leaves only bits 4 and 5 to compare. Both
    // bytes have 0x20 there, so DUT 2 now counts as equal.
    std::uint16_t differing = static_cast<std::uint16_t>(second ^ 0xA5);
    EXPECT_EQ(GangRead(second, static_cast<std::uint16_t>(0xFF00 | differing)), 0x0);
    EXPECT_EQ(GangRead(Bytes(3)[2], 0x0000), 0xF);  // upper byte compared too: idle 0xFF vs 0x00
}

TEST(ControllerPorts, PerSocketCompareUsesTheAddressRegisters) {
    SimProgrammer prog;
    ProgramPage(kSame, 0, std::vector<std::uint8_t>(2112, 0x3C));
    OpenPage(kSame, 0);
    // Bit 3 of register 26 takes the expected byte from registers 0 to 3. All chips read 0x3C, so
    // DUT 2 (0x3D) and DUT 4 (0x00) differ, which gives 0xA.
    SetReg(26, Reg(26) | 0x8);
    SetReg(0, 0x3C);
    SetReg(1, 0x3D);
    SetReg(2, 0x3C);
    SetReg(3, 0x00);
    W(plat::kCompareReg, 0x3C);  // ignored while per-socket compare is on
    W(plat::kCompareMaskReg, 0xFF00);
    EXPECT_EQ(R(plat::kGangSktPort), 0xAu);
    SetReg(26, Reg(26) & ~0x8u);
    EXPECT_EQ(R(plat::kGangSktPort), 0x0u);
}

TEST(ControllerPorts, SinglePortReadsTheSelectedReadSocketOnly) {
    SimProgrammer prog;
    ProgramPage({4, 5, 6, 7}, 1, Bytes(9));
    ProgramPage({5, 4, 4, 4}, 1, Bytes(8));
    OpenPage({4, 4, 4, 4}, 1);  // DUT 1 holds Bytes(9), the others Bytes(8)
    // Bits 8 and 9 of register 6 hold the read socket counted from 0, so 2 selects DUT 3. The
    // active mask in the upper bits is preserved.
    SetReg(6, (Reg(6) & ~0x300u) | (2u << 8));  // read DUT 3
    EXPECT_EQ(R(plat::kSingleSktPort) & 0xFF, Bytes(8)[0]);
    EXPECT_EQ(R(plat::kSingleSktPort) & 0xFF, Bytes(8)[1]);
    SetReg(6, Reg(6) & ~0x300u);  // read DUT 1: its column has not moved
    EXPECT_EQ(R(plat::kSingleSktPort) & 0xFF, Bytes(9)[0]);
}

TEST(ControllerPorts, AStreamEqualsTheLoopOfSingleCycles) {
    // The same job through the fast entries and through single cycles, on
    // programmers whose DUT 2 reads back bit flips, DUT 3 sits out the
    // program and DUT 4 is empty.
    SimConfig cfg;
    cfg.socketsPresent = 0x7;
    cfg.chips[1].bitFlips = {{-1, -1, 2}};
    cfg.seed = 77;
    struct Seen {
        std::vector<std::uint32_t> index;
        std::vector<std::uint16_t> flags, expected;
        std::vector<std::array<std::uint16_t, 4>> words;
    };
    // Records every reported mismatch. The words are copied one by one because the callback
    // receives only a pointer to the four socket values.
    struct Spy : plat::CompareObserver {
        Seen* s;
        void Mismatch(std::uint32_t i, std::uint16_t f, std::uint16_t e, const std::uint16_t w[4]) override {
            s->index.push_back(i);
            s->flags.push_back(f);
            s->expected.push_back(e);
            s->words.push_back({w[0], w[1], w[2], w[3]});
        }
    };
    auto data = Bytes(5);
    // The 16-bit stream takes words, so each byte is widened with a zero upper half. The idle
    // level fills that half on the read side, hence the 0xFF00 compare mask set below.
    std::vector<std::uint16_t> wide(data.begin(), data.end());
    // Performs one whole job on a fresh programmer with the same configuration and seed, and
    // returns everything observable afterwards as strings, so that two runs compare with a single
    // EXPECT_EQ.
    auto run = [&](bool fast, Seen& seen, std::uint16_t& acc, std::uint16_t& acc16) {
        SimProgrammer prog(cfg);
        SetReg(6, 0xB000);  // DUTs 1, 2 and 4 active: DUT 3 sits out the program
        Cmd(0x80);
        PageAddress(kSame, 7);
        if (fast)
            plat::BusResolve(plat::kGangSktPort)->WriteStream8(plat::kGangSktPort, data.data(), 2112);
        else
            DataOut(data);
        Cmd(0x10);
        WaitReady();
        // DUT 3 rejoins for the read. It missed the program, so its page is still erased and
        // mismatches wherever the data is not 0xFF.
        SetReg(6, 0xF000);
        OpenPage(kSame, 7);
        W(plat::kCompareMaskReg, 0xFF00);
        Spy spy;
        spy.s = &seen;
        auto& ctrl = prog.Controller();
        if (fast) {
            // The 2112 columns are split into 1000 byte-wide and 1112 word-wide compares. The
            // second call continues at the column where the first stopped, but its mismatch index
            // starts again at 0.
            acc = ctrl.CompareStream8(plat::kGangSktPort, data.data(), 1000, &spy);
            acc16 = ctrl.CompareStream16(plat::kGangSktPort, wide.data() + 1000, 1112, &spy);
        } else {
            acc = acc16 = 0;
            for (std::uint32_t i = 0; i < 2112; ++i) {
                W(plat::kCompareReg, data[i]);
                auto f = static_cast<std::uint16_t>(R(plat::kGangSktPort));
                (i < 1000 ? acc : acc16) |= f;
                if (f) {
                    // The latches hold the words of the cycle just read, so they must be fetched
                    // before the next gang read replaces them.
                    auto l = Latches();
                    spy.Mismatch(i < 1000 ? i : i - 1000, f, data[i], l.data());
                }
            }
        }
        std::vector<std::string> state;
        for (int d = 0; d < 3; ++d) state.push_back(prog.Chip(d)->Report());
        auto l = Latches();
        // The latches and the compare register belong to the state too: a stream has to leave them
        // as its last single cycle would.
        state.push_back(std::to_string(l[0]) + "," + std::to_string(l[1]) + "," + std::to_string(l[2]) + "," +
                        std::to_string(l[3]) + "," + std::to_string(R(plat::kCompareReg)));
        state.push_back(std::to_string(prog.Controller().BusCycles()) + "," +
                        std::to_string(prog.Controller().MissedCycles(3)));
        for (int d = 0; d < 3; ++d) {
            auto p = prog.PageBytes(d, 10, 7);
            state.emplace_back(p.begin(), p.end());
        }
        return state;
    };
    Seen fastSeen, loopSeen;
    std::uint16_t fastAcc, fastAcc16, loopAcc, loopAcc16;
    auto fastState = run(true, fastSeen, fastAcc, fastAcc16);
    auto loopState = run(false, loopSeen, loopAcc, loopAcc16);
    EXPECT_EQ(fastState, loopState);
    EXPECT_EQ(fastAcc | fastAcc16, 0xEu);  // DUT 4 reads the idle level
    EXPECT_EQ(fastAcc, loopAcc);
    EXPECT_EQ(fastAcc16, loopAcc16);
    EXPECT_EQ(fastSeen.index, loopSeen.index);
    EXPECT_EQ(fastSeen.flags, loopSeen.flags);
    EXPECT_EQ(fastSeen.expected, loopSeen.expected);
    EXPECT_EQ(fastSeen.words, loopSeen.words);
    // Guards against a vacuous pass, since two empty mismatch lists would also be equal.
    EXPECT_FALSE(fastSeen.index.empty());
}

TEST(ControllerPorts, ACycleWithCleAndAleHighReachesNoChip) {
    SimProgrammer prog;
    SetReg(4, kCle | kAle);
    W(plat::kGangSktPort, 0xFF);
    SetReg(4, 0);
    EXPECT_EQ(prog.Controller().ProtocolErrors(), 1u);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(prog.Chip(d)->Counters().busCycles, 0u);
    EXPECT_NE(prog.Report().find("CLE and ALE high=1"), std::string::npos);
}
