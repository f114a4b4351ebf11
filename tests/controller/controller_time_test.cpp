// The programmer's time: what each processor access, port cycle, chip
// operation and state-machine page costs on the programmer's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "LM_Phapi.h"
#include "board/BusTiming.h"
#include "board/SimBoard.h"
#include "controller/CtrlBus.h"
#include "controller/PageStateMachine.h"
#include "controller/SimProgrammer.h"
#include "support/EngineFixture.h"

using namespace ctrltest;
using plat::SimConfig;
using plat::SimProgrammer;

namespace {

const std::array<std::uint32_t, 4> kBlock = {3, 3, 3, 3};
constexpr std::uint64_t kUs = 1'000'000;  // picoseconds

std::uint64_t Cpu(SimProgrammer& prog) { return prog.Controller().Clock().Processor(); }

}  // namespace

// Every processor access costs (2 + SCY) bus clocks at 50 MHz; a port access
// is one NAND cycle on the sockets, never shorter than the chips' cycle time.
TEST(ProgrammerTime, APortBurstCostsItsAccessesAtTheWaitStatesInForce) {
    struct Config {
        unsigned waitStates;
        double chipCycleNs;
        std::uint64_t accessNs;  // (2 + ws) x 20 ns
        std::uint64_t portNs;    // the port cycle: the longer of access and chip cycle
    };
    const Config configs[] = {{0, 25, 40, 40}, {3, 25, 100, 100}, {15, 25, 340, 340}, {0, 120, 40, 120}};
    struct Kind {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> run;
        std::uint64_t accessesPerByte4;  // accesses per 4 bytes that are not port cycles
        std::uint64_t portCyclesPerByte4;
        bool readBack;                   // the page must be open for reading
    };
    const Kind kinds[] = {
        {"gang burst", [](std::vector<std::uint8_t>& b) {
             plat::BusResolve(plat::kGangSktPort)->WriteStream8(plat::kGangSktPort, b.data(), 2112);
         }, 0, 4, false},
        {"gang writes one by one", [](std::vector<std::uint8_t>& b) { DataOut(b); }, 0, 4, false},
        {"compare stream", [](std::vector<std::uint8_t>& b) {
             plat::BusResolve(plat::kGangSktPort)
                 ->CompareStream8({plat::kGangSktPort, plat::kCompareReg,
                                   {plat::HostRegAddr(13), plat::HostRegAddr(14), plat::HostRegAddr(15),
                                    plat::HostRegAddr(16)}},
                                  b.data(), 2112, nullptr);
         }, 4, 4, true},
        {"compare one by one", [](std::vector<std::uint8_t>& b) {
             for (std::uint8_t v : b) {
                 W(plat::kCompareReg, v);
                 R(plat::kGangSktPort);
             }
         }, 4, 4, true},
        {"page into block RAM by words", [](std::vector<std::uint8_t>& b) {
             plat::BusResolve(plat::kBram1)->WriteBytes(plat::kBram1, b.data(), 2112);
         }, 1, 0, false},
        {"page into block RAM word by word", [](std::vector<std::uint8_t>& b) {
             for (std::uint32_t i = 0; i < b.size(); i += 4) W(plat::kBram1 + i, b[i], 4);
         }, 1, 0, false},
    };
    for (const Config& c : configs) {
        for (const Kind& k : kinds) {
            SCOPED_TRACE(std::string(k.name) + ", " + std::to_string(c.waitStates) + " wait states, chip cycle " +
                         std::to_string(c.chipCycleNs) + " ns");
            plat::SimBoard board(plat::BoardKind::Type1, plat::kImmrBase, c.waitStates);
            SimConfig cfg;
            for (auto& chip : cfg.chips) chip.timing.cycleNs = c.chipCycleNs;
            SimProgrammer prog(cfg);
            std::vector<std::uint8_t> bytes = Bytes(1);
            if (k.readBack) {
                ProgramPage(kBlock, 0, bytes);
                OpenPage(kBlock, 0);
            } else {
                Cmd(0x80);
                PageAddress(kBlock, 0);
            }
            const std::uint64_t before = Cpu(prog);
            k.run(bytes);
            const std::uint64_t quads = 2112 / 4;
            EXPECT_EQ(Cpu(prog) - before,
                      quads * (k.accessesPerByte4 * c.accessNs + k.portCyclesPerByte4 * c.portNs) * 1000);
            EXPECT_EQ(plat::BoardFpgaAccessPs(), c.accessNs * 1000);
        }
    }
    EXPECT_EQ(plat::BoardFpgaWaitStates(), plat::kBoardDefaultWaitStates) << "the board's wait states left with it";
}

// A chip's array operation runs on its own socket's clock; the status read
// that shows it ready is not earlier than its end, and the gang poll waits
// for the slowest socket.
TEST(ProgrammerTime, TheReadThatShowsAChipReadyComesAfterItsOperation) {
    struct Case {
        const char* name;
        std::function<void()> start;  // ends with the confirming command
        std::array<double, 4> us;     // each socket's operation
        void (*slow)(plat::NandTiming&);
    };
    const Case cases[] = {
        {"erase", [] { Cmd(0x60); AddrAll(3 * 64); AddrAll(0); Cmd(0xD0); }, {2000, 2000, 2000, 2000}, nullptr},
        {"program", [] { Cmd(0x80); PageAddress(kBlock, 1); DataOut(Bytes(2, 16)); Cmd(0x10); },
         {200, 200, 200, 200}, nullptr},
        {"read", [] { Cmd(0x00); PageAddress(kBlock, 1); Cmd(0x30); }, {25, 25, 25, 25}, nullptr},
        {"reset", [] { Cmd(0xFF); }, {5, 5, 5, 5}, nullptr},
        {"program, DUT 3 slower", [] { Cmd(0x80); PageAddress(kBlock, 1); DataOut(Bytes(2, 16)); Cmd(0x10); },
         {200, 200, 340, 200}, [](plat::NandTiming& t) { t.programUs = 340; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimConfig cfg;
        if (c.slow) c.slow(cfg.chips[2].timing);
        SimProgrammer prog(cfg);
        const plat::ProgrammerClock& clock = prog.Controller().Clock();
        const std::uint64_t access = plat::BoardFpgaAccessPs();
        c.start();
        // The confirm's port cycle ended two accesses (CLE low) ago.
        const std::uint64_t confirmed = Cpu(prog) - 2 * access;
        std::uint64_t last = 0;
        for (int d = 0; d < 4; ++d) {
            const auto us = static_cast<std::uint64_t>(c.us[static_cast<std::size_t>(d)]);
            EXPECT_EQ(clock.Socket(d).readyPs, confirmed + us * kUs) << "DUT " << d + 1;
            last = std::max(last, clock.Socket(d).readyPs);
        }
        EXPECT_EQ(clock.End(), last) << "the estimate runs to the last chip's end";
        EXPECT_EQ(WaitReady(), 0);
        EXPECT_EQ(Cpu(prog), last + access) << "the poll that shows every socket ready";
        EXPECT_DOUBLE_EQ(prog.EstimatedSeconds(), static_cast<double>(last + access) / 1e12);
    }
}

namespace {

// The page state machine of the accelerated controller, driven at register
// level: the pins switched to it, four address cycles with the 0x30 confirm,
// 8-bit bus, whole pages.
class MachineTime : public testing::Test {
protected:
    void Build(const SimConfig& base, std::uint32_t cfgWaitStates, std::uint32_t busyWaitClocks) {
        SimConfig cfg = base;
        cfg.variant = {0xF110, 6};
        prog = std::make_unique<SimProgrammer>(cfg);
        W(plat::kSmSwitchMask0, 0xFF, 4);
        W(plat::kSmSwitchMask0 + 4, 0xF0, 4);
        W(plat::kSmNandCfg, 4 | 0x10 | 0x300 | cfgWaitStates << 12, 4);
        W(plat::kSmXfer, 2112, 4);
        W(plat::kSmBusyWait, busyWaitClocks, 4);
        const std::uint32_t row = 3 * 64 + 1;
        const std::uint32_t set[5] = {0, 0, (row & 0xFF) * 0x01010101u, (row >> 8) * 0x01010101u, 0};
        plat::BusResolve(plat::kBram2)->WriteBlock32(plat::kBram2, set, 5);
        plat::BusResolve(plat::kBram1)->WriteBytes(plat::kBram1, page.data(), 2112);
    }
    // Polls the control register until the machine is idle.
    void Await() {
        for (int i = 0; i < 100 && (R(plat::kSmCtrl, 4) & 1); ++i) {
        }
    }

    std::vector<std::uint8_t> page = Bytes(4);
    std::unique_ptr<SimProgrammer> prog;
};

}  // namespace

// Every machine cycle is two controller clocks (48 MHz) plus the NAND
// configuration's wait states, stretched to the chip's cycle time; the
// machine waits for the chips' operations and its busy-wait delay; the
// processor goes on meanwhile.
TEST_F(MachineTime, AStateMachinePageCostsItsClocks) {
    struct Case {
        const char* name;
        std::uint32_t start;           // 0x100 program, 0x200 compare
        std::uint32_t cfgWaitStates;
        std::uint32_t busyWaitClocks;
        double chipCycleNs;
        std::uint64_t cycles;          // machine cycles outside the chip's operation
        std::uint64_t clocksPerCycle;
        std::uint64_t waitPs;          // the chip's operation or the busy-wait delay
    };
    // Program: 0x80, 4 address, 2,112 data, 0x10, then the poll that finds
    // the chip ready after tPROG. Compare: 0x00, 4 address, 0x30, tR, the
    // ready poll, 0x00, 2,112 data out. A busy-wait delay longer than tR
    // holds the status command back until it has passed; the chip then
    // still shows busy at its first poll (it does for one status read after
    // a read), so 0x70 and both polls come after the delay.
    const Case cases[] = {
        {"program", 0x100, 0, 0, 25, 1 + 4 + 2112 + 1 + 1, 2, 200 * kUs},
        {"compare", 0x200, 0, 0, 25, 1 + 4 + 1 + 1 + 1 + 2112, 2, 25 * kUs},
        {"program, 2 wait states", 0x100, 2, 0, 25, 2119, 4, 200 * kUs},
        {"program, busy wait shorter than tPROG", 0x100, 0, 4800, 25, 2119, 2, 200 * kUs},
        {"compare, busy wait 100 us", 0x200, 0, 4800, 25, 1 + 4 + 1 + 1 + 2 + 1 + 2112, 2, 100 * kUs},
        {"program, 60 ns chips", 0x100, 0, 0, 60, 2119, 3, 200 * kUs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimConfig cfg;
        for (auto& chip : cfg.chips) chip.timing.cycleNs = c.chipCycleNs;
        Build(cfg, c.cfgWaitStates, c.busyWaitClocks);
        if (c.start == 0x200) {
            ProgramPage(kBlock, 1, page);
        }
        const plat::ProgrammerClock& clock = prog->Controller().Clock();
        W(plat::kSmCtrl, c.start, 4);
        const std::uint64_t started = Cpu(*prog);
        const double expected = static_cast<double>(plat::ControllerClocksPs(c.cycles * c.clocksPerCycle) + c.waitPs);
        EXPECT_NEAR(static_cast<double>(clock.Machine() - started), expected, 8.0);
        EXPECT_EQ(prog->Controller().StateMachine().CycleClocks(), c.clocksPerCycle);
        // The next page into the other buffer, while the machine runs: the
        // processor waits only for the read that finds the machine done.
        plat::BusResolve(plat::kBram3)->WriteBytes(plat::kBram3, page.data(), 2112);
        EXPECT_EQ(Cpu(*prog), started + 528 * plat::BoardFpgaAccessPs());
        Await();
        EXPECT_EQ(Cpu(*prog), clock.Machine() + plat::BoardFpgaAccessPs());
        EXPECT_EQ(R(plat::kSmCtrl, 4) & 0xF0, 0u);
        EXPECT_EQ(R(plat::kSmCompQ, 4), 0u);
    }
}

// The module's wait-state service reaches the estimate: the step-by-step
// path pays every byte at the wait states in force, the state machine moves
// the page at its own clock while the processor's work overlaps it (only the
// first page of each block and the passes' set-up wait for the processor).
TEST(ProgrammerTime, WaitStatesChangeTheStepByStepEstimateAndNotTheStateMachines) {
    struct Path {
        const char* name;
        std::uint16_t version;
        std::uint8_t revision;
        plat::DataPath path;
    };
    const Path paths[] = {{"step by step", 0x0008, 0, plat::DataPath::StepByStep},
                          {"state machine", 0xF110, 6, plat::DataPath::StateMachine}};
    for (const Path& p : paths) {
        SCOPED_TRACE(p.name);
        double seconds[2] = {0, 0};
        const int waitStates[2] = {1, 6};
        for (int i = 0; i < 2; ++i) {
            enginetest::EngineJob job;
            job.Variant(p.version, p.revision).PatternImage(2);
            for (const char* op : {"Initialize", "PowerUp", "Erase"}) ASSERT_FALSE(job.Call(op).raised) << op;
            ASSERT_FALSE(job.CallFn("SetFPGAAccessWS", [&] {
                               LM_Phapi::SetFPGAAccessWS(waitStates[i]);
                               return 0u;
                           }).raised);
            EXPECT_EQ(plat::BoardFpgaWaitStates(), static_cast<unsigned>(waitStates[i]));
            SimProgrammer& prog = job.Programmer();
            const plat::ProgrammerMark mark = prog.Mark();
            for (const char* op : {"Program", "Verify"}) {
                const plat::ProgrammerMark opMark = prog.Mark();
                const plat::CallResult r = job.Call(op);
                ASSERT_FALSE(r.raised) << op << ": " << r.text;
                EXPECT_EQ(r.result, 0u) << op;
                EXPECT_EQ(prog.PathSince(opMark), p.path) << op;
            }
            seconds[i] = prog.EstimatedSeconds() - mark.seconds;
            EXPECT_EQ(job.Failed(), 0);
        }
        if (p.path == plat::DataPath::StepByStep)
            EXPECT_GT(seconds[1], 1.5 * seconds[0]) << seconds[0] << " s, " << seconds[1] << " s";
        else
            EXPECT_NEAR(seconds[1] / seconds[0], 1.0, 0.02) << seconds[0] << " s, " << seconds[1] << " s";
    }
}
