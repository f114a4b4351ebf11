// Power sequence, socket selection, ready waits, addressing and failure
// reports of the engine, on four simulated sockets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "devices/HY27U1G8F2B.h"
#include "include/FlashAlg64.h"
#include "stdnand.h"
#include "support/EngineFixture.h"

using enginetest::EngineJob;

namespace {

// Host socket states (state of host socket 4 - d for DUT index d).
std::vector<std::uint32_t> DutStates(EngineJob& job) {
    std::vector<std::uint32_t> s;
    // Host sockets run opposite to DUT indexes, so entry 0 is host socket 4 and entry 3 is host
    // socket 1. The expected vectors below are therefore read in DUT index order.
    for (int d = 0; d < 4; ++d) s.push_back(job.Host().SocketState(4 - static_cast<std::uint32_t>(d)));
    return s;
}

// The sockets powered and selected by hand, without the engine's power-up
// (and so without its scan), for the bus-level checks.
void PowerByHand(EngineJob& job) {
    // A fatal assertion returns from this helper alone, and the calling test carries on with its
    // next statement.
    ASSERT_FALSE(job.Call("Initialize").raised) << job.Last().text;
    job.CallFn("power", [&job] {
        job.Host().SupplyASet(330, false);
        job.Host().SupplyBSet(800, true);
        job.Host().SupplyCSet(300, false);
        // Write protect is released before socket power goes on, the same order as in the engine's
        // own power-up trace checked below.
        job.Host().PinLevelSet(PIN_WP, 1, 0, 0);
        job.Host().SocketPowerEnable(true);
        job.Engine()->ChipEnable(0);
        return 0u;
    });
}

}  // namespace

TEST(EnginePower, FourSocketsPowerUpIdentifyAndPowerDownInTheDeviceOrder) {
    EngineJob job;
    const auto results = job.Run({"Initialize", "PowerUp", "IDCheck"});
    // The operation name and text go into the message because one loop judges all three calls.
    for (const auto& r : results) ASSERT_FALSE(r.raised) << r.operation << ": " << r.text;
    EXPECT_EQ(results.back().result, 1u);
    for (int d = 0; d < 4; ++d) {
        EXPECT_TRUE(job.Chip(d)->Powered());
        EXPECT_GE(job.Chip(d)->Counters().resets, 2u) << "DUT index " << d;
    }
    // PowerDown is called apart from the first three operations so that the chips can be seen
    // powered in between.
    ASSERT_FALSE(job.Call("PowerDown").raised) << job.Last().text;
    EXPECT_EQ(job.Failed(), 0x0);
    EXPECT_TRUE(job.FailReports().empty());

    // The order matters here, as the whole vector is compared. Supplies come up as A, C, B but go
    // down as A, B, C, and write protect goes low before socket power is cut.
    const std::vector<std::string> expected = {
        // before the supplies: SE low (assigned), write protect active, pin 179 low
        "PinLevelSet 169 0", "PinLevelSet 12 0", "PinLevelSet 179 0",
        "SupplyASet 330 0", "SupplyCSet 300 0", "SupplyBSet 800 1",
        // after: write protect released, socket power on
        "PinLevelSet 12 1", "PinLevelSet 179 0", "SocketPowerEnable 1",
        // power-down
        "PinLevelSet 12 0", "SocketPowerEnable 0", "SupplyASet 0 0", "SupplyBSet 0 0", "SupplyCSet 0 1"};
    EXPECT_EQ(job.Trace({"Supply", "PinLevelSet", "SocketPowerEnable"}), expected);
    // The ID check makes 256 passes. The quirk table further down relies on this number for its
    // extra resets and commands.
    EXPECT_TRUE(job.LogHas("StdNand::IDCheckLoop: count = 256"));
    for (int d = 0; d < 4; ++d) EXPECT_FALSE(job.Chip(d)->Powered());

    // The engine has to be destroyed before the two counts are read, since they are expected to be
    // zero once it has given its memory and pool entries back.
    job.Destroy();
    EXPECT_EQ(job.HostAllocations(), 0u);
    EXPECT_EQ(job.PoolEntries(), 0u);
}

TEST(EnginePower, SupplyCComesFirstWhenTheDeviceAsks) {
    EngineJob job;
    // Bit 31 of option_bits3 moves supply C to the front: the usual A, C, B becomes C, A, B. The
    // bit is set before Initialize so that the whole sequence runs with it.
    job.Device([](DEVPARMS& p, StdNandParamsPins&) { p.option_bits3 |= 1u << 31; });
    job.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    const std::vector<std::string> expected = {"SupplyCSet 300 0", "SupplyASet 330 0", "SupplyBSet 800 1"};
    EXPECT_EQ(job.Trace({"Supply"}), expected);
}

TEST(EnginePower, SePinIsLeftAloneWhenTheHostHasNotAssignedIt) {
    EngineJob job;
    job.Host().SetPinAssigned(PIN_SE, false);
    job.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    // Pins 12 and 179 may still be driven, so the loop rules out just the low level on pin 169,
    // which the full trace above does contain.
    for (const std::string& line : job.Trace({"PinLevelSet"})) EXPECT_NE(line, "PinLevelSet 169 0");
}

TEST(EnginePower, PowerUpBeforeInitializeRaisesInsteadOfTouchingTheBus) {
    EngineJob job;
    const plat::CallResult r = job.Call("PowerUp");
    EXPECT_TRUE(r.raised);
    // Code 553 and the text together pin down which raise it was, so a different error on the way
    // would not pass.
    EXPECT_EQ(r.code, 553u);
    EXPECT_NE(r.text.find("Initialization failed"), std::string::npos) << r.text;
}

// ---- MisCompare ----

TEST(EngineFailReport, MisCompareRecordsEachDutAndReportsOnce) {
    EngineJob job;
    // Power-up is left out on purpose: MisCompare is checked here through what the host records
    // and what it answers, not through the chips.
    ASSERT_FALSE(job.Call("Initialize").raised);
    bool answer = false;
    job.CallFn("MisCompare", [&] {
        // Mask 0x3 names DUT indexes 0 and 1. The address packs 5 above bit 12 and 7 below it,
        // giving 5 * 4096 + 7 = 20487, or 0x5007, the same layout DeviceAddrCompute returns.
        answer = job.Engine()->MisCompare(AlgorithmTypes::DEV_OP_PROGRAM, 0x3, (5u << 12) | 7u, 0xC0);
        return 0u;
    });
    EXPECT_TRUE(answer);  // DUTs 3 and 4 are left
    // Two DUTs fail but one report is expected, carrying both in its mask. The assertion is fatal
    // because entry 0 is read next.
    ASSERT_EQ(job.FailReports().size(), 1u);
    const plat::FailReport& f = job.FailReports()[0];
    EXPECT_EQ(f.op, 3u);
    EXPECT_EQ(f.dutMask, 0x3);
    EXPECT_EQ(f.address, (5u << 12) | 7u);
    EXPECT_EQ(f.value, 0xC0u);
    for (int d = 0; d < 4; ++d) {
        AlgorithmTypes::DEV_OP_E op;
        u64 addr = 0;
        LM_Phapi::SocketFailStatusGet(d, op, addr);
        // DUT indexes 0 and 1 were in the mask and must hold the operation and address. For the
        // other two it is enough that no program failure was recorded.
        if (d < 2) {
            EXPECT_EQ(op, AlgorithmTypes::DEV_OP_PROGRAM);
            EXPECT_EQ(addr, (5u << 12) | 7u);
        } else {
            EXPECT_NE(op, AlgorithmTypes::DEV_OP_PROGRAM);
        }
    }
}

TEST(EngineFailReport, MisCompareAnswersWhetherAnySocketIsLeft) {
    EngineJob job;
    job.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    StdNand* e = job.Engine();
    // Each flag starts as the opposite of its expected answer, so a call that is never reached
    // shows up as a failure.
    bool lastSocket = true, withAside = false, empty = true;
    job.CallFn("checks", [&] {
        // DUT 4 is set aside for a moment: sockets remain to be served
        // whatever the host answers.
        e->SetDutsState(0x7);
        // Mask 0x7 fails the three sockets still in use, yet the answer is true because DUT index
        // 3 is set aside rather than failed and can come back.
        withAside = e->MisCompare(AlgorithmTypes::DEV_OP_ERASE, 0x7, 0, 0);
        e->SetDutsState(0xFF);
        // The 0xFF before this brings back DUT index 3 alone, as indexes 0 to 2 have failed. Mask
        // 0x8 then fails the last one and the answer turns false.
        lastSocket = e->MisCompare(AlgorithmTypes::DEV_OP_ERASE, 0x8, 0, 0);
        // An empty mask fails nobody and adds no report, but it still answers the question. With
        // all four sockets failed by now, that answer is false.
        empty = e->MisCompare(AlgorithmTypes::DEV_OP_ERASE, 0x0, 0, 0);
        return 0u;
    });
    EXPECT_FALSE(job.Last().raised) << job.Last().text;
    EXPECT_TRUE(withAside);
    EXPECT_FALSE(lastSocket);
    EXPECT_FALSE(empty);
    // 0x7 and 0x8 add up to 0xF, so all four DUTs count as failed.
    EXPECT_EQ(job.Failed(), 0xF);
    EXPECT_EQ(job.FailReports().size(), 2u);  // mask 0 reports nothing
}

// ---- socket selection ----

namespace {

// Records every SocketStateSet the engine makes.
class SpyHost : public plat::Host {
public:
    // The call is recorded and then passed on to the base host. Without the forwarding the socket
    // states would not change and the later state checks would see stale values.
    void SocketStateSet(u32 state, u32 socket) override {
        calls.push_back({state, socket});
        plat::Host::SocketStateSet(state, socket);
    }
    // Pairs are stored as state first, socket second, the order of the arguments.
    std::vector<std::pair<u32, u32>> calls;
};

}  // namespace

TEST(EngineSockets, SetDutsStateTakesOutAndBringsBackOnlyWhatItTookOut) {
    auto spyOwned = std::make_unique<SpyHost>();
    // The raw pointer is taken before ownership moves into the job, because the unique_ptr is
    // empty afterwards.
    SpyHost* spy = spyOwned.get();
    EngineJob job(std::move(spyOwned));
    job.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    StdNand* e = job.Engine();
    // Calls made during Initialize and PowerUp are dropped so that the expected list starts with
    // the first SetDutsState.
    spy->calls.clear();

    bool none = true, all = false;
    job.CallFn("sockets", [&] {
        // DUT 2 fails before the engine sets sockets aside: never revived.
        job.Host().DeviceFailReport(AlgorithmTypes::DEV_OP_READ, 0x2, 0, 0);
        // Mask 0 takes out the sockets that are still active and answers false, as none is left.
        // Mask 0xFF brings them back and answers true.
        none = e->SetDutsState(0);
        all = e->SetDutsState(0xFF);
        return 0u;
    });
    EXPECT_FALSE(none);
    EXPECT_TRUE(all);
    // State 4 is set aside and state 1 is active. DUT index 1 sits on host socket 4 - 1 = 3, and
    // socket 3 appears in neither half: a failed socket is not taken out, so it is not brought
    // back.
    const std::vector<std::pair<u32, u32>> expected = {{4, 4}, {4, 2}, {4, 1}, {1, 4}, {1, 2}, {1, 1}};
    EXPECT_EQ(spy->calls, expected);
    // State 2 at index 1 is the failed DUT, untouched by both calls.
    EXPECT_EQ(DutStates(job), (std::vector<std::uint32_t>{1, 2, 1, 1}));
    // Once the sockets are back, the engine's record of what it took out must be empty, or a later
    // restore could act on sockets it no longer holds.
    EXPECT_EQ(e->SettingsGet().disabledDutMask, 0u);

    // DUT 3 fails while it is set aside: it stays failed.
    job.CallFn("failed while aside", [&] {
        // Mask 0x1 keeps DUT index 0 and sets indexes 2 and 3 aside. Index 2 then fails through
        // mask 0x4, so the following 0xFF may revive index 3 alone.
        e->SetDutsState(0x1);
        job.Host().DeviceFailReport(AlgorithmTypes::DEV_OP_READ, 0x4, 0, 0);
        all = e->SetDutsState(0xFF);
        return 0u;
    });
    EXPECT_TRUE(all);
    EXPECT_EQ(DutStates(job), (std::vector<std::uint32_t>{1, 2, 2, 1}));
    // Indexes 0 and 3 remain, which gives 0x1 + 0x8 = 0x9.
    EXPECT_EQ(LM_Phapi::ActiveDUTMaskGet(), 0x9);
}

TEST(EngineSockets, ARaiseThroughASocketLoopPutsTheSocketsBack) {
    EngineJob job;
    job.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    StdNand* e = job.Engine();

    job.CallFn("die loop", [&] {
        // The guard is declared before the sockets are narrowed, so its scope covers the change
        // and a raise that leaves the lambda still restores them.
        StdNand::DutsStateGuard restore(*e);
        e->SetDutsState(0x1);
        // The raise leaves the lambda here, so nothing after it can put the sockets back; that is
        // left to the guard.
        job.Host().ExcErrorMsg(553, __LINE__, "test", "raised inside the loop");
        return 0u;
    });
    EXPECT_TRUE(job.Last().raised);
    EXPECT_EQ(DutStates(job), (std::vector<std::uint32_t>{1, 1, 1, 1}));

    job.CallFn("one-socket write", [&] {
        StdNand::SoloDutScope solo(*e, 2);
        // The second argument is a DUT index, not a mask: index 2 stays active while the other
        // three are set aside.
        EXPECT_EQ(DutStates(job), (std::vector<std::uint32_t>{4, 4, 1, 4}));
        job.Host().ExcErrorMsg(553, __LINE__, "test", "raised inside the write");
        return 0u;
    });
    EXPECT_TRUE(job.Last().raised);
    EXPECT_EQ(DutStates(job), (std::vector<std::uint32_t>{1, 1, 1, 1}));
}

// ---- ready waits ----

namespace {

// Makes DUT index d busy for n status polls after its next reset command.
void SlowReset(EngineJob& job, int d, std::uint32_t n) { job.Chip(d)->Config().resetBusyPolls = n; }

}  // namespace

TEST(EngineBusyWait, NoPollsReturnsAtOnceAfterTheStatusCommand) {
    // Zero and a negative count must behave alike: no poll is made, so no time-out can be found.
    for (int polls : {0, -5}) {
        SCOPED_TRACE(polls);
        EngineJob job;
        PowerByHand(job);
        SlowReset(job, 0, 1000);
        // Commands are counted on DUT index 1, while index 0 is the slow one. The slow chip shows
        // that even a busy socket is not failed when no polls are allowed.
        const std::uint64_t before = job.Chip(1)->Counters().commands;
        bool failed = true;
        job.CallFn("BusyWait", [&] {
            job.Engine()->SendCmd(RESET_CHIP);
            failed = job.Engine()->BusyWait(polls, AlgorithmTypes::DEV_OP_READ, 0, true);
            return 0u;
        });
        EXPECT_FALSE(failed);
        EXPECT_EQ(job.Chip(1)->Counters().commands, before + 2);  // reset, then 0x70
        EXPECT_TRUE(job.FailReports().empty());
    }
}

TEST(EngineBusyWait, TimeOutsFailExactlyTheBusySocketsInOneReport) {
    struct Case {
        const char* name;
        std::uint8_t busy;  // DUT mask of slow sockets
        bool report;
        bool expectFailed;
        std::size_t expectReports;
    };
    // The answer is true when no socket is left, not when some socket timed out. Mask 0x5 fails
    // DUT indexes 0 and 2 and leaves two, so it answers false, while 0xF answers true.
    const Case cases[] = {
        {"two of four, reported", 0x5, true, false, 1},
        {"two of four, not reported", 0x5, false, false, 0},
        {"all four, none left", 0xF, true, true, 1},
        {"none busy", 0x0, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineJob job;
        PowerByHand(job);
        for (int d = 0; d < 4; ++d)
            if (c.busy >> d & 1) SlowReset(job, d, 1000);
        // Starting from the opposite of the expected answer makes the check fail if the wait is
        // never reached.
        bool failed = !c.expectFailed;
        job.CallFn("BusyWait", [&] {
            job.Engine()->SendCmd(RESET_CHIP);
            failed = job.Engine()->BusyWait(20, AlgorithmTypes::DEV_OP_ERASE, 0x5007, c.report);
            return 0u;
        });
        EXPECT_FALSE(job.Last().raised) << job.Last().text;
        EXPECT_EQ(failed, c.expectFailed);
        ASSERT_EQ(job.FailReports().size(), c.expectReports);
        if (c.expectReports) {
            // One report carries all the slow sockets in its mask, and its value is 0 because a
            // time-out has no data to show.
            EXPECT_EQ(job.FailReports()[0].dutMask, c.busy);
            EXPECT_EQ(job.FailReports()[0].op, AlgorithmTypes::DEV_OP_ERASE);
            EXPECT_EQ(job.FailReports()[0].address, 0x5007u);
            EXPECT_EQ(job.FailReports()[0].value, 0u);
        }
    }
}

// ---- addressing ----

TEST(EngineAddressing, BlkAddSetSendsTheCyclesOfItsStyle) {
    struct Case {
        u32 style;
        bool rowOnly;
        std::uint64_t cycles;
    };
    // The difference between a full and a row-only address is the column part: style 2 sends 4 - 2
    // = 2 column cycles, style 0 sends 3 - 2 = 1, style 1 sends 4 - 3 = 1 and style 3 sends 5 - 3
    // = 2.
    const Case cases[] = {{2, false, 4}, {2, true, 2}, {0, false, 3}, {0, true, 2}, {1, false, 4},
                          {1, true, 3},  {3, false, 5}, {3, true, 3}, {7, false, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE("style " + std::to_string(c.style) + (c.rowOnly ? " rowOnly" : ""));
        EngineJob job;
        job.Device([&c](DEVPARMS&, StdNandParamsPins& p) { p.ale_style = c.style; });
        PowerByHand(job);
        // The counter is read before the call and subtracted later, so cycles from the set-up do
        // not count.
        const std::uint64_t before = job.Chip(3)->Counters().addressCycles;
        bool failed = true;
        job.CallFn("BlkAddSet", [&] {
            // There is one block number per DUT, and they differ because sockets may need
            // different physical blocks for the same logical one.
            u32 dieBlk[4] = {5, 6, 7, 8};
            failed = job.Engine()->BlkAddSet(READ_MAIN_ARRAY, false, 5, dieBlk, 3, 100, c.rowOnly);
            return 0u;
        });
        EXPECT_FALSE(job.Last().raised) << job.Last().text;
        EXPECT_FALSE(failed);
        EXPECT_EQ(job.Chip(3)->Counters().addressCycles - before, c.cycles);
    }
}

TEST(EngineAddressing, AStyleTheControllerCannotServeRaises) {
    EngineJob job;
    job.Device([](DEVPARMS&, StdNandParamsPins& p) { p.ale_style = 8; });
    PowerByHand(job);
    // This count must not move: the style has to be rejected before the first address cycle goes
    // out.
    const std::uint64_t before = job.Chip(0)->Counters().addressCycles;
    job.CallFn("BlkAddSet", [&] {
        u32 dieBlk[4] = {1, 1, 1, 1};
        return job.Engine()->BlkAddSet(READ_MAIN_ARRAY, false, 1, dieBlk, 0, 100, false) ? 1u : 0u;
    });
    EXPECT_TRUE(job.Last().raised);
    EXPECT_EQ(job.Last().code, 552u);
    EXPECT_NE(job.Last().text.find("m_AleStyle invalid"), std::string::npos);
    EXPECT_EQ(job.Chip(0)->Counters().addressCycles, before);
}

TEST(EngineAddressing, OneDieTranslationAndResetAreDirect) {
    EngineJob job;
    job.Device([](DEVPARMS& p, StdNandParamsPins&) { p.option_bits3 |= 1u << 12; });
    PowerByHand(job);
    StdNand* e = job.Engine();
    u32 dieBlk[4] = {};
    bool switched = false;
    const std::uint64_t resets = job.Chip(2)->Counters().resets;
    job.CallFn("die", [&] {
        // The physical block and die index outputs are not wanted here and are passed as null, and
        // so is the die table of SwitchToDie.
        e->BlockNumTranslate(77, nullptr, dieBlk, nullptr);
        switched = e->SwitchToDie(0, nullptr);
        // ResetDevice answers true on failure, so the expected result is 0.
        return e->ResetDevice() ? 1u : 0u;
    });
    EXPECT_FALSE(job.Last().raised) << job.Last().text;
    EXPECT_EQ(job.Last().result, 0u);
    EXPECT_TRUE(switched);
    for (u32 b : dieBlk) EXPECT_EQ(b, 77u);
    // One die means one reset per chip. The two-die test below expects two for the same call.
    EXPECT_EQ(job.Chip(2)->Counters().resets, resets + 1);
    EXPECT_EQ(StdNand::DeviceAddrCompute(5, 7), (5u << 12) | 7u);
}

TEST(EngineAddressing, TranslationTakesTheSchemesPhysicalBlocks) {
    EngineJob job;
    job.Option("Bad block handling type", 1);
    // The first argument is a DUT index, so block 3 is bad on DUT index 1 alone.
    job.FactoryBad(1, {3});
    job.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    // The die indexes start at 9, a value the translation cannot give here, so the later check for
    // 0 proves they were written.
    u32 phys[4] = {}, dieBlk[4] = {}, dieIdx[4] = {9, 9, 9, 9};
    job.CallFn("translate", [&] { return job.Engine()->BlockNumTranslate(4, phys, dieBlk, dieIdx); });
    EXPECT_EQ(job.Last().result, 1u);
    // The skip scheme moves DUT 2's block 4 past its bad block 3.
    EXPECT_EQ(phys[0], 4u);
    // Without block 3 the usable blocks run 0, 1, 2, 4, 5, so logical block 4 lands on physical 5.
    // DUT index 0 has no bad block and keeps 4.
    EXPECT_EQ(phys[1], 5u);
    EXPECT_EQ(dieBlk[1], 5u);
    for (u32 d : dieIdx) EXPECT_EQ(d, 0u);
}

// ---- quirk bits of the device record ----

TEST(EngineQuirks, EachQuirkKeepsTheJobCleanAndShowsOnTheBus) {
    struct Case {
        const char* name;
        u32 bits1, bits2, bits3;
        std::uint64_t extraResets;    // at least, over the plain job, per chip
        std::uint64_t extraCommands;  // at least
    };
    // The plain case has to stay first, since its counts become the base that the later cases are
    // measured against.
    const Case cases[] = {
        {"plain", 0, 0, 0, 0, 0},
        {"address cycles with interrupts masked", 1u << 8, 0, 0, 0, 0},
        {"chip enable pulsed after each addressed command", 1u << 16, 0, 0, 0, 0},
        {"0xFF before a socket change", 0, 1u << 5, 0, 0, 0},
        {"reset after each ID pass", 0, 1u << 1, 0, 256, 0},
        // One unread ID command per pass, and a status command per poll.
        {"unread ID command, status again before each poll", 0, 0, 1u << 1, 0, 2 * 256},
    };
    std::uint64_t plainResets = 0, plainCommands = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineJob job;
        job.Device([&c](DEVPARMS& p, StdNandParamsPins&) {
            p.option_bits1 |= c.bits1;
            p.option_bits2 |= c.bits2;
            p.option_bits3 |= c.bits3;
        });
        const auto results = job.Run({"Initialize", "PowerUp", "IDCheck", "PowerDown"});
        for (const auto& r : results) ASSERT_FALSE(r.raised) << r.operation << ": " << r.text;
        // Entry 2 is the IDCheck result, following the order of the names passed to Run.
        EXPECT_EQ(results[2].result, 1u);
        EXPECT_EQ(job.Failed(), 0x0);
        EXPECT_TRUE(job.FailReports().empty());
        const plat::NandCounters& n = job.Chip(3)->Counters();
        if (c.bits1 == 0 && c.bits2 == 0 && c.bits3 == 0) {
            plainResets = n.resets;
            plainCommands = n.commands;
        }
        // These are lower bounds. With 256 ID passes, one reset per pass adds 256, and one unread
        // ID command plus one status command per pass adds 2 * 256 = 512.
        EXPECT_GE(n.resets, plainResets + c.extraResets);
        EXPECT_GE(n.commands, plainCommands + c.extraCommands);
    }
}

TEST(EngineQuirks, ResetBeforeAddressingOnlyForItsCommands) {
    struct Case {
        u32 bits2;
        u8 cmd;
        std::uint64_t resets;
    };
    // Bit 0x4 covers the two read commands and bit 0x1 covers PROGRAM_SETUP. The cases with 0
    // resets show that neither bit spills over to the other's commands.
    const Case cases[] = {{0x4, READ_MAIN_ARRAY, 1}, {0x4, READ_CONFIRM, 1}, {0x4, PROGRAM_SETUP, 0},
                          {0x1, PROGRAM_SETUP, 1},   {0x1, READ_MAIN_ARRAY, 0}, {0x0, READ_MAIN_ARRAY, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("bits2 " + std::to_string(c.bits2) + " cmd " + std::to_string(c.cmd));
        EngineJob job;
        job.Device([&c](DEVPARMS& p, StdNandParamsPins&) { p.option_bits2 |= c.bits2; });
        PowerByHand(job);
        const std::uint64_t before = job.Chip(0)->Counters().resets;
        job.CallFn("BlkAddSet", [&] {
            u32 dieBlk[4] = {2, 2, 2, 2};
            return job.Engine()->BlkAddSet(c.cmd, false, 2, dieBlk, 0, 100, false) ? 1u : 0u;
        });
        EXPECT_FALSE(job.Last().raised) << job.Last().text;
        EXPECT_EQ(job.Last().result, 0u);
        // The count is exact, unlike the bounds in the test above, so a second reset would fail as
        // well.
        EXPECT_EQ(job.Chip(0)->Counters().resets - before, c.resets);
    }
}

// ---- dies ----

namespace {

// An engine of two dies on one chip enable (blocks 0-511 and 512-1023), made
// beside the fixture's with the generation-4 form that takes die records.
class TwoDieEngine {
public:
    TwoDieEngine(EngineJob& job, u32 optionBits3) : m_job(job) {
        const HY27U1G8F2B_Records rec = HY27U1G8F2B_RecordsGet();
        // The records are copied so that their bits can be changed without touching the shared
        // ones, and kept as members so that the addresses given to CreateObj outlive the
        // constructor.
        m_parms = *rec.parms;
        m_params = *rec.params;
        // The option bits are replaced, not added to, so the record's own bits do not carry over.
        // Bit 8 is set for both cases.
        m_parms.option_bits3 = optionBits3 | (1u << 8);
        // Both dies share the chip enable pin and split the blocks at 512, with inclusive ends.
        m_dies[0] = NandDieInfo{0xF1, PIN_CE, 0, 511, {}};
        m_dies[1] = NandDieInfo{0xF1, PIN_CE, 512, 1023, {}};
        // Creation runs inside CallFn so that a raise ends up in the job's last result, which the
        // test checks right after construction.
        job.CallFn("create", [&] {
            m_engine = StdNand::CreateObj(&m_parms, rec.pins, rec.sectors, &m_params, nullptr, m_dies, 0, 0, 0, 0,
                                          0, false);
            // The host interface is handed over before Initialize runs.
            m_engine->ProgApiPtrSet(&job.Host());
            m_engine->Initialize();
            return 0u;
        });
    }
    // The engine is destroyed through the job, so the job must outlive this object. Declaring the
    // job first, as the test does, ensures that.
    ~TwoDieEngine() {
        StdNand* e = m_engine;
        m_job.CallFn("destroy", [e] {
            TLAlgorithm::AlgorithmDestruct(e);
            return 0u;
        });
    }
    StdNand* operator->() const { return m_engine; }
    StdNand* get() const { return m_engine; }

private:
    EngineJob& m_job;
    DEVPARMS m_parms{};
    StdNandParamsPins m_params{};
    NandDieInfo m_dies[2]{};
    StdNand* m_engine = nullptr;
};

}  // namespace

TEST(EngineDies, EachDieIsResetAndIdentifiedAndBlocksTranslateDieRelative) {
    struct Case {
        u32 optionBits3;
        u32 dieBlock;  // of block 600 (die 1)
    };
    // Block 600 lies in die 1, which starts at 512. With bit 12 set the number becomes
    // die-relative, 600 - 512 = 88; without it the number stays 600.
    for (const Case& c : {Case{1u << 12, 88}, Case{0, 600}}) {
        SCOPED_TRACE(c.optionBits3);
        EngineJob job;
        TwoDieEngine e(job, c.optionBits3);
        ASSERT_FALSE(job.Last().raised) << job.Last().text;
        job.CallFn("power up", [&] {
            e->PowerUp();
            return e->IDCheck() ? 1u : 0u;
        });
        ASSERT_FALSE(job.Last().raised) << job.Last().text;
        EXPECT_EQ(job.Last().result, 1u);
        EXPECT_EQ(job.Failed(), 0x0);

        const std::uint64_t resets = job.Chip(1)->Counters().resets;
        u32 dieBlk[4] = {}, dieIdx[4] = {9, 9, 9, 9};
        job.CallFn("dies", [&] {
            EXPECT_FALSE(e->ResetDevice());
            e->BlockNumTranslate(600, nullptr, dieBlk, dieIdx);
            return 0u;
        });
        EXPECT_FALSE(job.Last().raised) << job.Last().text;
        // Each of the two dies gets its own reset, and both arrive at the same chip.
        EXPECT_EQ(job.Chip(1)->Counters().resets, resets + 2);
        for (int d = 0; d < 4; ++d) {
            EXPECT_EQ(dieBlk[d], c.dieBlock);
            EXPECT_EQ(dieIdx[d], 1u);
        }

        // A die present only on DUTs 2 and 3 takes the others out until the
        // operation puts them back.
        u32 onDie[4] = {0, 1, 1, 0};
        job.CallFn("switch", [&] {
            // The table holds a die index per DUT. Entries equal to 1 stand at DUT indexes 1 and
            // 2, so die 1 exists, while die 2 matches no entry.
            EXPECT_TRUE(e->CheckDieExist(1, onDie));
            EXPECT_FALSE(e->CheckDieExist(2, onDie));
            EXPECT_TRUE(e->SwitchToDie(1, onDie));
            // DUT indexes 1 and 2 give 0x2 + 0x4 = 0x6.
            EXPECT_EQ(LM_Phapi::ActiveDUTMaskGet(), 0x6);
            e->SetDutsState(0xFF);
            return 0u;
        });
        EXPECT_FALSE(job.Last().raised) << job.Last().text;
        EXPECT_EQ(DutStates(job), (std::vector<std::uint32_t>{1, 1, 1, 1}));
        // Power goes down while the engine still exists, as its destructor runs at the end of this
        // loop pass.
        job.CallFn("power down", [&] {
            e->PowerDown();
            return 0u;
        });
        EXPECT_FALSE(job.Last().raised) << job.Last().text;
    }
}
