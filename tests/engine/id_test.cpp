// The chip ID check: the repeated check at power-up and the host's ID check,
// with chips that answer wrongly in one socket while the others go on.

#include <gtest/gtest.h>

#include <string>

#include "stdnand.h"
#include "support/EngineFixture.h"

using enginetest::EngineJob;

namespace {

// Text in front of the socket list in the loop's failure line. It serves both to count such lines
// and, with a list such as "3, " appended, to look for the full text.
constexpr const char* kLoopFail = "StdNand::IDCheckLoop(): failed on socket(s): ";

// rfind with start position 0 can match at the front alone, so a line that holds the prefix
// further on is not counted.
std::size_t CountLinesStartingWith(const EngineJob& job, const std::string& prefix) {
    std::size_t n = 0;
    for (const std::string& l : job.EventLog())
        if (l.rfind(prefix, 0) == 0) ++n;
    return n;
}

}  // namespace

// Runs one faulty chip per case through power-up and then through the host's ID check. A bad
// socket does not raise: it shows in the failed mask, one fail report and one log line, while the
// calls themselves succeed.
TEST(EngineIdCheck, PowerUpFailsOnlyTheSocketThatDoesNotAnswerRight) {
    struct Case {
        const char* name;
        std::function<void(EngineJob&)> setUp;
        std::uint8_t dutMask;
        std::uint32_t expected;  // value of the fail report
        const char* line;
    };
    // The fixture counts sockets from 0, the case names from 1, and the log line runs the other
    // way: index 1 is DUT 2, has mask 1 << 1 = 0x2 and is logged as 4 - 1 = "3, ". Index 3 gives
    // mask 0x8 and "1, ".
    const Case cases[] = {
        {"wrong maker code on DUT 2", [](EngineJob& j) { j.WrongId(1, 0, 0xEC); }, 0x2, 0xAD, "3, "},
        {"wrong device code on DUT 3", [](EngineJob& j) { j.WrongId(2, 1, 0xDA); }, 0x4, 0xF1, "2, "},
        {"empty socket DUT 4", [](EngineJob& j) { j.EmptySocket(3); }, 0x8, 0xAD, "1, "},
        {"ID only with the lines idle high, DUT 1", [](EngineJob& j) { j.IdNeedsIdleHigh(0); }, 0x1, 0xAD, "4, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineJob job;
        c.setUp(job);
        job.Run({"Initialize", "PowerUp"});
        ASSERT_FALSE(job.Last().raised) << job.Last().text;
        EXPECT_EQ(job.Failed(), c.dutMask);
        ASSERT_EQ(job.FailReports().size(), 1u);
        const plat::FailReport& f = job.FailReports()[0];
        EXPECT_EQ(f.op, AlgorithmTypes::DEV_OP_IDCHECK);
        EXPECT_EQ(f.dutMask, c.dutMask);
        EXPECT_EQ(f.address, 0u);
        // The report carries the code that was wanted, not the one read: the chip answering 0xEC
        // is reported with 0xAD.
        EXPECT_EQ(f.value, c.expected);
        // Named once: the failed socket no longer takes part in later passes.
        EXPECT_EQ(CountLinesStartingWith(job, kLoopFail), 1u);
        EXPECT_TRUE(job.LogHas(std::string(kLoopFail) + c.line));

        // The others go on: the host's ID check passes on them.
        const plat::CallResult r = job.Call("IDCheck");
        ASSERT_FALSE(r.raised) << r.text;
        EXPECT_EQ(r.result, 1u);
        EXPECT_EQ(job.FailReports().size(), 1u);
        EXPECT_FALSE(job.Call("PowerDown").raised) << job.Last().text;
    }
}

// Finds the pass by comparing two runs. A wrong maker code fails in pass 0, so one ID command more
// means that the idle-high chip got through pass 0 and failed in pass 1, the first odd one.
TEST(EngineIdCheck, TheIdleHighChipFailsOnTheFirstOddPass) {
    // A failed socket takes no further bus cycles, so its command count
    // tells the pass it failed in: one ID command (0x90) per pass.
    auto commandsOfFailedChip = [](std::function<void(EngineJob&)> setUp) {
        EngineJob job;
        setUp(job);
        job.Run({"Initialize", "PowerUp"});
        // EXPECT and not ASSERT here: a fatal gtest assertion returns without a value, which does
        // not compile in a lambda that returns the count.
        EXPECT_FALSE(job.Last().raised) << job.Last().text;
        EXPECT_EQ(job.Failed(), 0x4);
        return job.Chip(2)->Counters().commands;
    };
    const std::uint64_t atPass0 = commandsOfFailedChip([](EngineJob& j) { j.WrongId(2, 0, 0x01); });
    const std::uint64_t idleHigh = commandsOfFailedChip([](EngineJob& j) { j.IdNeedsIdleHigh(2); });
    EXPECT_EQ(idleHigh, atPass0 + 1);
}

// With the option on, DUT 2's wrong maker code goes unnoticed through PowerUp and is first
// reported by IDCheck, which still returns 1 for the three good sockets.
TEST(EngineIdCheck, SafetyOptionSkipsTheLoopButNotTheHostsCheck) {
    EngineJob job;
    job.Option("forcely close safety ID check", 1);
    job.WrongId(1, 0, 0x98);
    job.Run({"Initialize", "PowerUp"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    EXPECT_TRUE(job.LogHas(
        "safety ID check(what is designed to make sure the chip is properly working while detect BB) had been "
        "forcely closed, NOT recommend!\n"));
    EXPECT_EQ(CountLinesStartingWith(job, "StdNand::IDCheckLoop"), 0u);
    EXPECT_TRUE(job.FailReports().empty());

    const plat::CallResult r = job.Call("IDCheck");
    ASSERT_FALSE(r.raised) << r.text;
    EXPECT_EQ(r.result, 1u);  // DUTs 1, 3, 4 are left
    ASSERT_EQ(job.FailReports().size(), 1u);
    EXPECT_EQ(job.FailReports()[0].dutMask, 0x2);
    EXPECT_EQ(job.FailReports()[0].value, 0xADu);
}

// The four wrong device codes come out as one report with mask 0xF. An ID check that leaves no
// socket returns 0 but does not raise.
TEST(EngineIdCheck, NoSocketLeftFailsTheHostsCheck) {
    EngineJob job;
    job.Option("forcely close safety ID check", 1);
    for (int d = 0; d < 4; ++d) job.WrongId(d, 1, 0x11);
    job.Run({"Initialize", "PowerUp", "IDCheck"});
    ASSERT_FALSE(job.Last().raised) << job.Last().text;
    EXPECT_EQ(job.Last().result, 0u);
    ASSERT_EQ(job.FailReports().size(), 1u);
    EXPECT_EQ(job.FailReports()[0].dutMask, 0xF);
    EXPECT_EQ(job.FailReports()[0].value, 0xF1u);
}

TEST(EngineIdCheck, ExtraIdBytesAreComparedAtTheirOwnAddresses) {
    // The chip's ID reads AD F1 00 1D and then repeats.
    struct Case {
        const char* name;
        std::uint32_t count;
        std::vector<std::uint32_t> values;  // options 1..n; fewer = absent (0xFFFF)
        std::uint32_t failAddress;           // 0 = passes
        std::uint32_t failValue;
        const char* line;                    // event-log line of Initialize, "" = none
    };
    // Extra byte i, counted from 1, is ID byte i + 2 and is reported at 0xED00 + i - 1 with the
    // value that was expected. The third extra byte is therefore the fifth ID byte, the repeated
    // AD, so expecting 0x77 there fails at 0xED02.
    const Case cases[] = {
        {"two right bytes", 2, {0x00, 0x1D}, 0, 0, "check #2 extra IDs: _0x0_0x1D"},
        {"first extra byte wrong", 2, {0x45, 0x1D}, 0xED00, 0x45, "check #2 extra IDs: _0x45_0x1D"},
        {"third extra byte wrong", 3, {0x00, 0x1D, 0x77}, 0xED02, 0x77, "check #3 extra IDs: _0x0_0x1D_0x77"},
        {"absent value expects 0xFFFF", 1, {}, 0xED00, 0xFFFF, "check #1 extra IDs: _0xFFFF"},
        {"count 11 means none", 11, {0x45}, 0, 0, ""},
        {"count 0 means none", 0, {0x45}, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineJob job;
        job.Option("extra ID: check extra IDs", c.count);
        for (std::size_t i = 0; i < c.values.size(); ++i)
            job.Option("extra ID: " + std::to_string(i + 1) + "th ID value", c.values[i]);
        job.Run({"Initialize", "PowerUp", "IDCheck"});
        ASSERT_FALSE(job.Last().raised) << job.Last().text;
        EXPECT_EQ(CountLinesStartingWith(job, "check #"), *c.line ? 1u : 0u);
        if (*c.line) {
            EXPECT_TRUE(job.LogHas(c.line));
        }
        if (c.failAddress == 0) {
            EXPECT_EQ(job.Last().result, 1u);
            EXPECT_TRUE(job.FailReports().empty());
        } else {
            // Every socket fails the byte, so none is left.
            EXPECT_EQ(job.Last().result, 0u);
            ASSERT_EQ(job.FailReports().size(), 1u);
            EXPECT_EQ(job.FailReports()[0].address, c.failAddress);
            EXPECT_EQ(job.FailReports()[0].value, c.failValue);
            EXPECT_EQ(job.FailReports()[0].dutMask, 0xF);
        }
    }
}

// The same faulty chips pass with count 0 and fail with count 1. In the second run the first extra
// byte is expected to be 0x00, the chips answer 0x55, and the report holds the 0x00.
TEST(EngineIdCheck, WithoutExtraIdsOnlyTheMakerAndDeviceCodesCount) {
    // Every chip's third ID byte is wrong: only a check of extra bytes sees it.
    for (std::uint32_t count : {0u, 1u}) {
        SCOPED_TRACE(count);
        EngineJob job;
        for (int d = 0; d < 4; ++d) job.WrongId(d, 2, 0x55);
        if (count) job.Options({{"extra ID: check extra IDs", count}, {"extra ID: 1th ID value", 0x00}});
        job.Run({"Initialize", "PowerUp", "IDCheck"});
        ASSERT_FALSE(job.Last().raised) << job.Last().text;
        EXPECT_EQ(job.Last().result, count ? 0u : 1u);
        ASSERT_EQ(job.FailReports().size(), count ? 1u : 0u);
        if (count) {
            EXPECT_EQ(job.FailReports()[0].address, 0xED00u);
            EXPECT_EQ(job.FailReports()[0].value, 0x00u);
        }
    }
}
