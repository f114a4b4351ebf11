// The step-by-step program, verify and read paths, one rule at a time, on
// four simulated sockets driven through the probe scheme.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ProbeScheme.h"
#include "include/FlashAlg.h"
#include "stdnand.h"
#include "support/EngineFixture.h"

namespace {

using enginetest::EngineJob;
using enginetest::kBlockBytes;
using enginetest::kPageBytes;
using programtest::Probe;

// A probe-scheme job over `blocks` image blocks, powered up and erased;
// only the image blocks stay selected.
void StartJob(EngineJob& job, std::uint32_t blocks) {
    // Debug lines go to the event log as well, so tests can compare them together with the lines
    // the engine posts there.
    job.Options({{"Bad block handling type", programtest::kProbeSchemeId}, {"Debug Messages in Eventlog", 1}});
    job.PatternImage(blocks);
    // ASSERT macros return from the enclosing function, which is why this helper returns void; the
    // steps after a raised call are not run.
    ASSERT_FALSE(job.Call("Initialize").raised) << job.Last().text;
    // The probe answers 1024 blocks by default, so it is the deselection that holds a pass, and
    // the numbers read through Programs(), to the image blocks.
    for (std::uint32_t b = blocks; b < enginetest::kBlocks; ++b) job.Host().SetSectorSelected(1, b, false);
    for (const char* op : {"PowerUp", "Erase"}) ASSERT_FALSE(job.Call(op).raised) << op << ": " << job.Last().text;
}

// Returns a copy cut from the image the host holds at the time of the call, so the expected bytes
// change once a test installs another image with job.Image().
std::vector<std::uint8_t> ImagePage(EngineJob& job, std::uint32_t b, std::uint32_t p) {
    const auto& image = job.Host().Image();
    const std::size_t at = std::size_t(b) * kBlockBytes + std::size_t(p) * kPageBytes;
    return std::vector<std::uint8_t>(image.begin() + at, image.begin() + at + kPageBytes);
}

// One page programmed counts as one, and a full block as 64. The counter keeps running over the
// whole job, so tests take a reading first and compare the difference.
std::uint64_t Programs(EngineJob& job, int dut) { return job.Chip(dut)->Counters().programs; }

// Every test starts from the probe's plain answers.
class ProgramPath : public testing::Test {
protected:
    // Probe() is one object shared by all tests, so settings would otherwise leak into the next
    // one. Tests that run several jobs in a loop repeat this reset for each job.
    void SetUp() override { Probe() = programtest::ProbeSettings{}; }
};

// ---- per-socket pages ----

TEST_F(ProgramPath, PerSocketPages_EachSocketGetsItsOwnDataAndSocketsWithoutDataSitOut) {
    EngineJob job;
    // Block 1 is per socket; its page 3 has data for DUTs 1 and 3 only.
    Probe().perDutMask = [](std::uint32_t b, std::uint32_t p) -> std::uint32_t {
        // Answering 0 keeps block 0 on the common image page, so one job mixes both kinds of page.
        if (b != 1) return 0;
        // 0x5 has bits 0 and 2 set, which are DUT indexes 0 and 2, the ones hasPage3 names below.
        return p == 3 ? 0x5 : 0xF;
    };
    StartJob(job, 2);
    job.Host().ClearTrace();
    EXPECT_EQ(job.Call("Program").result, ALG_OK) << job.Last().text;
    EXPECT_EQ(job.Call("Verify").result, ALG_OK) << job.Last().text;
    EXPECT_EQ(job.Failed(), 0);
    for (int d = 0; d < 4; ++d) {
        // The XOR value differs per DUT index (0x11, 0x22, 0x33, 0x44), so neither the plain image
        // page nor another socket's data can pass for the right one.
        const std::vector<std::uint8_t> want = programtest::PerDutPage(d, ImagePage(job, 1, 0));
        EXPECT_EQ(job.Programmer().PageBytes(d, 1, 0), want) << "DUT index " << d;
        const bool hasPage3 = d == 0 || d == 2;
        const std::vector<std::uint8_t> page3 = job.Programmer().PageBytes(d, 1, 3);
        if (hasPage3) {
            EXPECT_EQ(page3, programtest::PerDutPage(d, ImagePage(job, 1, 3))) << "DUT index " << d;
        } else {
            // A socket without data must not be given its neighbours' page: its own page stays as
            // the erase left it.
            EXPECT_EQ(page3, std::vector<std::uint8_t>(kPageBytes, 0xFF)) << "DUT index " << d << " sat out";
        }
        EXPECT_EQ(job.Programmer().PageBytes(d, 0, 5), ImagePage(job, 0, 5));
    }
    // The sockets that sat out came back.
    for (std::uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(job.Host().SocketState(s), 1u);
}

TEST_F(ProgramPath, PerSocketPages_APageWithDataNowhereIsNotProgrammed) {
    EngineJob job;
    // 0x10 is not 0, so the page counts as per socket, but bit 4 belongs to none of the four DUT
    // indexes, so no socket gets a buffer. This differs from answering 0, which would program the
    // image page.
    Probe().perDutMask = [](std::uint32_t b, std::uint32_t p) -> std::uint32_t {
        // A per-socket answer with every buffer null.
        return (b == 0 && p == 9) ? 0x10 : 0;
    };
    StartJob(job, 1);
    const std::uint64_t before = Programs(job, 0);
    EXPECT_EQ(job.Call("Program").result, ALG_OK);
    // 64 pages less page 9.
    EXPECT_EQ(Programs(job, 0) - before, 63u);
    EXPECT_EQ(job.Programmer().PageBytes(0, 0, 9), std::vector<std::uint8_t>(kPageBytes, 0xFF));
    // Page 9 is blank on the chips while the image holds data there, so this passes only because
    // verify leaves the page out as well.
    EXPECT_EQ(job.Call("Verify").result, ALG_OK);
}

TEST_F(ProgramPath, PerSocketPages_BitErrorsAreCountedAgainstEachSocketsOwnData) {
    EngineJob job;
    Probe().perDutMask = [](std::uint32_t b, std::uint32_t) -> std::uint32_t { return b == 0 ? 0xF : 0; };
    plat::NandBitFlipFault flip;
    flip.block = 0;
    flip.page = 4;
    flip.byte = 100;
    flip.bit = 0;
    // All three flips sit in byte 100, so the count jumps from 0 to 3 within one element and the
    // reported address is that of this byte.
    flip.bits = 3;
    job.ChipConfig(1).bitFlips.push_back(flip);
    job.ChipConfig(3).bitFlips.push_back({0, 4, 1, 200, 0, 1});
    job.Option("Error bits allowed in one page", 2);
    StartJob(job, 1);
    EXPECT_EQ(job.Call("Program").result, ALG_OK);
    // The result stays ALG_OK although one socket failed: a lost socket shows in Failed() and in
    // its fail report, while the others go on. In these tests ALG_VERIFY_FAIL is expected where
    // all four sockets fail.
    EXPECT_EQ(job.Call("Verify").result, ALG_OK);
    EXPECT_EQ(job.Failed(), 0x2) << "3 flips fail DUT 2, 1 flip passes DUT 4";
    const plat::FailReport* f = job.Host().FirstFailure(1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->op, AlgorithmTypes::DEV_OP_VERIFY);
    // Fail addresses hold the logical block shifted left by 12 plus the page, and a verify failure
    // adds the offset in the page: 0 + 4 + 100 = 104.
    EXPECT_EQ(f->address, (0u << 12 | 4u) + 100u) << "the element at which the count passed the allowance";
    // Log lines number the sockets the other way round from the DUT index: socket = 4 - index, so
    // index 1 is Skt3 and index 0 is Skt4.
    EXPECT_TRUE(job.LogHas("Verify blk 0 page 4 - fail Skt3 (3 bit-errors)"));
    EXPECT_TRUE(job.LogHas("Dut#1 found ErrorBits#3 till byte#100 (in one page), block=#0, page =#4"));
}

// ---- translation outside the chip ----

// Two dies on the one simulated chip: die 0 blocks 0-499, die 1 blocks
// 512-1023 (both on the chip's own chip enable); blocks 500-511 lie on no die.
struct DieAccess : StdNand {
    // A derived class may form a pointer to a protected member when it names the member through
    // itself. The result has the type of a StdNand member pointer, so it works on the plain engine
    // object without a cast.
    static void Set(StdNand* e, NandDieInfo* dies) { e->*(&DieAccess::m_die_info_p) = dies; }
};

// The array is taken by reference to fix its length at two. The engine receives its address and no
// copy, so the caller owns it and has to keep it alive while the job uses it.
void TwoDies(EngineJob& job, NandDieInfo (&dies)[2]) {
    dies[0] = NandDieInfo{0xF1, 8, 0, 499, {}};
    dies[1] = NandDieInfo{0xF1, 8, 512, 1023, {}};
    job.Device([](DEVPARMS& p, StdNandParamsPins&) { p.option_bits3 |= 1u << 8; });
    // The die table is written into the engine object, so the job must have been started, and
    // Engine() be valid, before Set().
    ASSERT_TRUE(job.Start());
    DieAccess::Set(job.Engine(), dies);
}

// The kinds of "no physical block": all ones, past the chip's blocks, a
// block on no die.
struct OffChipKind {
    const char* name;
    std::uint32_t phys;
    bool twoDies;
};
// 1024 is the first number after the chip's last block. 505 is below it and falls in the gap
// between the dies, so only the lookup in the die table can turn it down; that case therefore
// needs twoDies.
const OffChipKind kOffChipKinds[] = {{"all ones", 0xFFFFFFFFu, false}, {"past the chip", 1024, false},
                                     {"on no die", 505, true}};


TEST_F(ProgramPath, Translation_ABlockOutsideTheChipFailsItsSocketAndNeverReachesTheBus) {
    for (const OffChipKind& k : kOffChipKinds) {
        SCOPED_TRACE(k.name);
        EngineJob job;
        NandDieInfo dies[2];
        if (k.twoDies) TwoDies(job, dies);
        Probe() = programtest::ProbeSettings{};
        const std::uint32_t outside = k.phys;
        // Only DUT index 1 loses its place, and only for block 2, so the other three sockets show
        // whether the pass goes on without it.
        Probe().translate = [outside](int d, std::uint32_t b) { return (d == 1 && b == 2) ? outside : b; };
        StartJob(job, 3);
        const std::uint64_t before = Programs(job, 1);
        EXPECT_EQ(job.Call("Program").result, ALG_OK) << job.Last().text;
        EXPECT_EQ(job.Failed(), 0x2);
        const plat::FailReport* f = job.Host().FirstFailure(1);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->op, AlgorithmTypes::DEV_OP_PROGRAM);
        // The report names the logical block, 2 << 12 = 0x2000, and not the number the translation
        // gave, which is no block of the chip.
        EXPECT_EQ(f->address, 2u << 12);
        EXPECT_EQ(Programs(job, 1) - before, 2u * 64u) << "blocks 0 and 1 only";
        EXPECT_EQ(job.Chip(1)->Counters().shortAddresses, 0u);
        EXPECT_EQ(job.Programmer().PageBytes(0, 2, 0), ImagePage(job, 2, 0));
        EXPECT_EQ(job.Call("Verify").result, ALG_OK);
    }
}

// ---- bounds of the pass ----

TEST_F(ProgramPath, PassBounds_BlocksBeyondTheSchemesCountAndUnselectedBlocksAreLeftAlone) {
    EngineJob job;
    // The image has four blocks, so block 3 is selected and has data; the scheme's count of 3
    // alone keeps it out. Block 1 is kept out by the selection instead, and each reason is checked
    // separately below.
    Probe().progBlocks = 3;
    StartJob(job, 4);
    job.Host().SetSectorSelected(1, 1, false);
    EXPECT_EQ(job.Call("Program").result, ALG_OK);
    const std::vector<std::uint8_t> erased(kPageBytes, 0xFF);
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(job.Programmer().PageBytes(d, 0, 63), ImagePage(job, 0, 63));
        EXPECT_EQ(job.Programmer().PageBytes(d, 1, 0), erased) << "not selected";
        EXPECT_EQ(job.Programmer().PageBytes(d, 2, 0), ImagePage(job, 2, 0));
        EXPECT_EQ(job.Programmer().PageBytes(d, 3, 0), erased) << "beyond NumBlocksProgGet";
    }
    // A window wholly beyond the count programs nothing and still ends well.
    const std::uint64_t before = Programs(job, 0);
    const plat::CallResult r = job.CallFn("Program", [&job] {
        // The window starts at block 3, which equals the count, so nothing of it is left once it
        // is cut to the bound.
        ImagePageInfo w = job.Host().MakeWindow(3, 1);
        return job.Engine()->Program(w);
    });
    EXPECT_EQ(r.result, ALG_OK) << r.text;
    EXPECT_EQ(Programs(job, 0), before);
}

TEST_F(ProgramPath, PassBounds_StandAloneVerifyGoesToTheReadBound) {
    // Block 2 lies between the two bounds. Under operation 13 verify runs up to readBlocks = 3,
    // finds the block blank on all four sockets and fails; under 10 it stops at progBlocks = 2 and
    // passes.
    for (const std::uint32_t op : {10u, 13u}) {
        EngineJob job;
        Probe() = programtest::ProbeSettings{};
        Probe().progBlocks = 2;
        Probe().readBlocks = 3;
        StartJob(job, 3);
        EXPECT_EQ(job.Call("Program").result, ALG_OK);
        const plat::CallResult r = job.CallFn("Verify", [&job, op] {
            job.Host().SetCurOperation(op);
            // The window spans all three blocks under both operations, so the difference in the
            // result comes from the bound and not from the range asked for.
            ImagePageInfo w = job.Host().MakeWindow(0, 3);
            return job.Engine()->Verify(w);
        });
        // Block 2 was never programmed: only the read bound reaches it.
        EXPECT_EQ(r.result, op == 13 ? ALG_VERIFY_FAIL : ALG_OK) << "operation " << op;
    }
}

// ---- allowances of the scheme ----

TEST_F(ProgramPath, Allowances_AStepByStepVerifyRefusesABlockBudget) {
    struct Case {
        int budget;
        bool refused;
    };
    // Both -1 and 0x0FFFFFFF mean that there is no budget. 0 is a real one, allowing no bit error
    // at all, and is refused just like 100.
    for (const Case c : {Case{-1, false}, Case{0x0FFFFFFF, false}, Case{100, true}, Case{0, true}}) {
        EngineJob job;
        Probe() = programtest::ProbeSettings{};
        Probe().errorBitsInBlock = c.budget;
        StartJob(job, 1);
        EXPECT_EQ(job.Call("Program").result, ALG_OK);
        const plat::CallResult r = job.Call("Verify");
        EXPECT_EQ(r.raised, c.refused) << c.budget;
        if (c.refused) {
            EXPECT_EQ(r.code, 552u);
            EXPECT_NE(r.text.find("TotallyErrorBitsAllowedInBlock not supported on Ostrel"), std::string::npos);
        } else {
            EXPECT_EQ(r.result, ALG_OK);
        }
    }
}

TEST_F(ProgramPath, Allowances_TheSmallerOfSchemeAndOptionApplies) {
    struct Case {
        int scheme;
        std::uint32_t option;
        bool fails;  // with two flipped bits
    };
    // The limits that result are 2, 1, 1 and 3. Two flipped bits pass at 2 and at 3 and fail at 1,
    // whichever side the 1 comes from; -1 from the scheme leaves the option to decide alone.
    for (const Case c : {Case{-1, 2, false}, Case{1, 2, true}, Case{5, 1, true}, Case{3, 14, false}}) {
        EngineJob job;
        Probe() = programtest::ProbeSettings{};
        Probe().errorBitsPerSector = c.scheme;
        job.ChipConfig(0).bitFlips.push_back({0, 2, 2, 50, 0, 1});
        job.Option("Error bits allowed in one page", c.option);
        StartJob(job, 1);
        EXPECT_EQ(job.Call("Program").result, ALG_OK);
        EXPECT_EQ(job.Call("Verify").result, ALG_OK);
        EXPECT_EQ(job.Failed(), c.fails ? 0x1 : 0x0) << c.scheme << " / " << c.option;
    }
}

TEST_F(ProgramPath, Allowances_OnChipEccLeavesTheSpareAreaOutOfTheCompare) {
    for (const bool ecc : {false, true}) {
        EngineJob job;
        Probe() = programtest::ProbeSettings{};
        Probe().onChipEcc = ecc ? 0xF : 0;
        StartJob(job, 1);
        EXPECT_EQ(job.Call("Program").result, ALG_OK);
        // The chips' own ECC would differ from the image's spare bytes.
        std::vector<std::uint8_t> image = job.Host().Image();
        // Byte 2100 is 52 bytes into the spare area, which starts at 2048. It is changed after the
        // program, so all four chips differ from the image in this one byte and a full compare
        // fails them all, hence 0xF.
        image[9 * kPageBytes + 2100] ^= 0xFF;
        job.Image(image);
        EXPECT_EQ(job.Call("Verify").result, ecc ? ALG_OK : ALG_VERIFY_FAIL);
        EXPECT_EQ(job.Failed(), ecc ? 0x0 : 0xF);
    }
}

// The engine's bit-error allowances, set by its verify paths, reached here
// for the rule's own cases.
struct AllowanceAccess : StdNand {
    // Uses the same route to protected members as DieAccess, kept as constants to be applied with
    // the .* operator. The budget is an array with one entry per DUT index, so its pointer type
    // carries the length 4.
    static constexpr u32 StdNand::*kPageAllowance = &AllowanceAccess::m_ErrBitsPerPageWork;
    static constexpr u32 (StdNand::*kBlockBudget)[4] = &AllowanceAccess::m_ErrBitsLeftInBlock;
};

TEST_F(ProgramPath, Allowances_TheBitErrorRuleWeighsPageAllowanceAndBlockBudget) {
    struct Case {
        const char* name;
        u32 pageAllowance;
        // Bit errors found in the page, by DUT index.
        int counts[4];
        // Bit d is set when DUT index d fails.
        u16 fails;
        u32 budgetAfter[4];  // every budget starts at 5
        // Event log, with the debug lines the job sends there.
        std::vector<std::string> log;
    };
    // A page fails when its count exceeds either limit, and the budget is charged in both
    // outcomes. 7 errors pass a page allowance of 8 but not the 5 left, and the budget stops at 0
    // instead of going below. 3 errors break an allowance of 2 and still take 3 from the budget,
    // leaving 2. A count equal to the limit passes: 5 of 5 leaves 0.
    const std::vector<Case> cases = {
        {"within the page, beyond the budget", 8, {7, 0, 0, 0}, 0x1, {0, 5, 5, 5},
         {"Verify blk 3 page 9 - fail Skt4 (7 bit-errors)",
          "Verify blk 3 page 9 - fail Skt4 (7 bit-errors, only 5 bit-errors left allowed in this block)"}},
        {"within both", 2, {0, 2, 0, 0}, 0x0, {5, 3, 5, 5}, {"Verify blk 3 page 9 - pass Skt3 (2 bit-errors)"}},
        {"the whole budget", 8, {0, 0, 0, 5}, 0x0, {5, 5, 5, 0}, {"Verify blk 3 page 9 - pass Skt1 (5 bit-errors)"}},
        {"beyond the page", 2, {0, 0, 3, 0}, 0x4, {5, 5, 2, 5}, {"Verify blk 3 page 9 - fail Skt2 (3 bit-errors)"}},
    };
    for (const Case& c : cases) {
        EngineJob job;
        Probe() = programtest::ProbeSettings{};
        StartJob(job, 1);
        StdNand& engine = *job.Engine();
        engine.*AllowanceAccess::kPageAllowance = c.pageAllowance;
        for (u32& left : engine.*AllowanceAccess::kBlockBudget) left = 5;
        int counts[4] = {c.counts[0], c.counts[1], c.counts[2], c.counts[3]};
        // Starting the job may post lines too, so the compare begins after them.
        const std::size_t logBefore = job.EventLog().size();
        // The mask handed in is 0, so a bit in the result can only come from the counts.
        EXPECT_EQ(engine.ProcessVerifyBitFail(3, 9, 0, counts), c.fails) << c.name;
        for (int d = 0; d < 4; ++d) {
            EXPECT_EQ((engine.*AllowanceAccess::kBlockBudget)[d], c.budgetAfter[d]) << c.name << ", DUT index " << d;
        }
        // The host takes long lines in pieces: compare the text as posted.
        std::string log, want;
        // The longest expected line has 92 characters and the host takes at most 85 at once, so it
        // arrives as 85 + 7. Joining both sides without separators makes the cut invisible.
        for (std::size_t i = logBefore; i < job.EventLog().size(); ++i) log += job.EventLog()[i];
        for (const std::string& line : c.log) want += line;
        EXPECT_EQ(log, want) << c.name;
    }
}

TEST_F(ProgramPath, Allowances_WithoutBitErrorCountsTheAcceleratorsMaskStands) {
    EngineJob job;
    job.Variant(0xF110, 6);
    StartJob(job, 1);
    // DUTs 1 and 2 mismatched, DUT 1 timed out; the accelerator counted nothing.
    EXPECT_EQ(job.Engine()->ProcessVerifyBitFail(0, 0, 0x13, nullptr), 0x13);
}

// ---- status checks ----

TEST_F(ProgramPath, StatusCheck_AnUnselectedBlockLeavesTheLastPagesStatusToTheNextSelectedBlock) {
    EngineJob job;
    // DUT index 1 fails block 0's last page.
    job.ChipConfig(1).programFails.push_back({0, 64});
    StartJob(job, 3);
    // With block 1 out of the pass, no page follows directly on block 0's last one. Its status is
    // still waiting when block 2 begins, and has to be picked up there.
    job.Host().SetSectorSelected(1, 1, false);
    EXPECT_EQ(job.Call("Program").result, ALG_OK) << job.Last().text;
    EXPECT_EQ(job.Failed(), 0x2);
    const plat::FailReport* f = job.Host().FirstFailure(1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->op, AlgorithmTypes::DEV_OP_PROGRAM);
    // The fault's 64 counts the programs of the block from 1, which makes it page 63. The report
    // must give this page and not the place in block 2 where the status was read.
    EXPECT_EQ(f->address, (0u << 12) | 63u) << "named at the page that failed";
    const std::vector<std::uint8_t> erased(kPageBytes, 0xFF);
    for (int d : {0, 2, 3}) {
        EXPECT_EQ(job.Programmer().PageBytes(d, 1, 0), erased) << "not selected";
        EXPECT_EQ(job.Programmer().PageBytes(d, 2, 0), ImagePage(job, 2, 0));
    }
    // Blank here means that the status was evaluated before block 2's first page went out to this
    // socket.
    EXPECT_EQ(job.Programmer().PageBytes(1, 2, 0), erased) << "the failed socket sat out";
}

// Pre-programmed blocks go through the ports on every controller: the status
// of their pages is read there, not from the idle state machine.
TEST_F(ProgramPath, PreProgrammed_AFailedPageIsAProgramFailureOnTheAcceleratedControllerToo) {
    for (const bool accelerated : {false, true}) {
        EngineJob job;
        Probe() = programtest::ProbeSettings{};
        // Logical block 2 goes to physical block 9, so the fault is set on 9 while the report
        // below speaks of 2.
        Probe().preProg = {{2, 9}};
        if (accelerated) job.Variant(0xF110, 6);
        // DUT index 1 fails page 5 of physical block 9.
        job.ChipConfig(1).programFails.push_back({9, 6});
        StartJob(job, 3);
        EXPECT_EQ(job.Call("Program").result, ALG_OK) << accelerated << ": " << job.Last().text;
        EXPECT_EQ(job.Failed(), 0x2) << accelerated;
        const plat::FailReport* f = job.Host().FirstFailure(1);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->op, AlgorithmTypes::DEV_OP_PROGRAM) << accelerated;
        // The sixth program of physical block 9 is page 5, and the address carries the logical
        // block: 0x2000 + 5 = 0x2005.
        EXPECT_EQ(f->address, (2u << 12) | 5u) << accelerated;
        for (int d : {0, 2, 3}) EXPECT_EQ(job.Programmer().PageBytes(d, 9, 5), ImagePage(job, 2, 5)) << accelerated;
    }
}

// ---- die reset after each verified block ----

// The reset leaves chip enable high: the next block, and a pre-programmed
// block's successor, must still reach the chips.
TEST_F(ProgramPath, DieReset_TheBlocksAfterAResetBlockAreVerifiedAndProgrammed) {
    EngineJob job;
    job.Device([](DEVPARMS& parms, StdNandParamsPins&) { parms.option_bits2 |= 0x10; });
    // Two entries in a row, so that the second one, physical block 10, is programmed right after
    // the first has been through its reset.
    Probe().preProg = {{1, 9}, {2, 10}};
    StartJob(job, 4);
    EXPECT_EQ(job.Call("Program").result, ALG_OK) << job.Last().text;
    EXPECT_EQ(job.Failed(), 0);
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(job.Programmer().PageBytes(d, 10, 5), ImagePage(job, 2, 5)) << "DUT index " << d;
        EXPECT_EQ(job.Programmer().PageBytes(d, 3, 5), ImagePage(job, 3, 5)) << "DUT index " << d;
    }
    // Image blocks 1 and 2 have left the main pass, so this compares block 0 and then block 3,
    // which comes after block 0's reset.
    EXPECT_EQ(job.Call("Verify").result, ALG_OK) << job.Last().text;
    EXPECT_EQ(job.Failed(), 0);
}

// Quirk bits of the device record that change the bus sequences of the
// step-by-step program and verify, each on a whole job.
TEST_F(ProgramPath, QuirkBits_ProgramAndVerifyStillReachEveryChip) {
    // Values for option_bits1 and option_bits3. They are ORed into the record, so the other bits
    // of the device stay as they were.
    struct Case {
        const char* name;
        u32 bits1, bits3;
    };
    for (const Case c : {Case{"status command before every poll", 0, 0x2},
                         Case{"interrupts off around the read set-up", 0, 0x40000000u},
                         Case{"status after each page", 0x1000, 0x2}}) {
        EngineJob job;
        Probe() = programtest::ProbeSettings{};
        job.Device([c](DEVPARMS& parms, StdNandParamsPins&) {
            parms.option_bits1 |= c.bits1;
            parms.option_bits3 |= c.bits3;
        });
        StartJob(job, 2);
        EXPECT_EQ(job.Call("Program").result, ALG_OK) << c.name << ": " << job.Last().text;
        EXPECT_EQ(job.Call("Verify").result, ALG_OK) << c.name << ": " << job.Last().text;
        EXPECT_EQ(job.Failed(), 0) << c.name;
        // The last page of the last block: a sequence that lost the chips on the way would not
        // have reached it.
        for (int d = 0; d < 4; ++d) EXPECT_EQ(job.Programmer().PageBytes(d, 1, 63), ImagePage(job, 1, 63)) << c.name;
    }
}

// ---- free pages ----

struct FreeCase {
    const char* option;
    // One full skip leaves 64 - 24 - 1 = 39 pages. Skipping only the free run at the end of the
    // block keeps the blank page 20, which gives 64 - 24 = 40.
    std::uint64_t programs;  // of the 64 pages
};

TEST_F(ProgramPath, FreePages_FreePagesAreSkippedAsTheOptionSays) {
    // Pages 40-63 and page 20 of the block are all 0xFF.
    for (const FreeCase c : {FreeCase{"Skip Free Pages", 39}, FreeCase{"Skip Last Free Space", 40},
                             FreeCase{"", 64}}) {
        EngineJob job;
        Probe() = programtest::ProbeSettings{};
        if (*c.option) job.Option(c.option, 1);
        StartJob(job, 1);
        std::vector<std::uint8_t> image = job.Host().Image();
        for (std::uint32_t p : {20u}) std::memset(&image[p * kPageBytes], 0xFF, kPageBytes);
        std::memset(&image[40 * kPageBytes], 0xFF, 24 * kPageBytes);
        // The blank pages are brought in after the erase and before the reading of the counter, so
        // the difference covers the program pass alone.
        job.Image(image);
        const std::uint64_t before = Programs(job, 3);
        EXPECT_EQ(job.Call("Program").result, ALG_OK);
        EXPECT_EQ(Programs(job, 3) - before, c.programs) << c.option;
        // Skipped pages still compare equal: the image has 0xFF there and the erased chip reads
        // 0xFF.
        EXPECT_EQ(job.Call("Verify").result, ALG_OK);
        EXPECT_EQ(job.Failed(), 0);
    }
}

TEST_F(ProgramPath, FreePages_ALaterPassWithAnotherImageProgramsThePagesThatNowHoldData) {
    EngineJob job;
    job.Option("Skip Free Pages", 1);
    StartJob(job, 1);
    const std::vector<std::uint8_t> full = job.Host().Image();
    std::vector<std::uint8_t> sparse = full;
    // The first pass sees pages 40 to 63 as free and skips them, so anything remembered about them
    // would be wrong for the full image.
    std::memset(&sparse[40 * kPageBytes], 0xFF, 24 * kPageBytes);
    job.Image(sparse);
    ASSERT_EQ(job.Call("Program").result, ALG_OK);
    ASSERT_EQ(job.Call("Verify").result, ALG_OK);
    // The next chip set of the same job, with the whole image.
    job.Image(full);
    // Initialize is not repeated, so what the first pass learned about free pages has to be
    // dropped on the way through these calls or at the next program. The erase is needed because
    // the first pass has filled the chips.
    for (const char* op : {"PowerDown", "PowerUp", "Erase"}) ASSERT_FALSE(job.Call(op).raised) << job.Last().text;
    EXPECT_EQ(job.Call("Program").result, ALG_OK);
    EXPECT_EQ(job.Call("Verify").result, ALG_OK);
    EXPECT_EQ(job.Failed(), 0);
    // Page 50 was free in the first image and holds data in the second, so a stale skip would
    // leave it blank.
    EXPECT_EQ(job.Programmer().PageBytes(2, 0, 50), ImagePage(job, 0, 50));
}

// ---- read ----

TEST_F(ProgramPath, ReadPath_ReadsEveryBlockOneBytePerPortReadAndSkipsNullPages) {
    EngineJob job;
    Probe().noRead = [](std::uint32_t b, std::uint32_t p) { return b == 1 && p == 7; };
    StartJob(job, 2);
    ASSERT_EQ(job.Call("Program").result, ALG_OK);
    // Reading ignores the selection: block 1 is deselected here and is still expected in the
    // buffer.
    job.Host().SetSectorSelected(1, 1, false);
    const int notifiedBefore = programtest::NewImageDataNotifications();
    // Zero is neither the erased value nor what a read of the page would leave, so page 7 can be
    // recognised as untouched.
    std::vector<std::uint8_t> buffer(2 * kBlockBytes, 0x00);
    const plat::CallResult r = job.ReadInto(buffer);
    ASSERT_EQ(r.result, ALG_OK) << r.text;
    EXPECT_EQ(programtest::NewImageDataNotifications(), notifiedBefore + 1);
    const std::vector<std::uint8_t>& image = job.Host().Image();
    for (std::uint32_t b = 0; b < 2; ++b) {
        for (std::uint32_t p = 0; p < 64; ++p) {
            const std::size_t at = std::size_t(b) * kBlockBytes + std::size_t(p) * kPageBytes;
            const bool skipped = b == 1 && p == 7;
            const bool same = std::equal(buffer.begin() + at, buffer.begin() + at + kPageBytes, image.begin() + at);
            const bool zero = std::all_of(buffer.begin() + at, buffer.begin() + at + kPageBytes,
                                          [](std::uint8_t x) { return x == 0; });
            EXPECT_TRUE(skipped ? zero : same) << "block " << b << " page " << p;
        }
    }
}

TEST_F(ProgramPath, ReadPath_ABlockWithoutAPlaceOnTheChipReadsErasedAndFailsNoSocket) {
    // Block 2 has no place on DUT index `off`'s chip; DUT index 0 is read.
    for (const OffChipKind& k : kOffChipKinds) {
        for (const int off : {0, 1}) {
            SCOPED_TRACE(std::string(k.name) + (off == 0 ? ", the socket read" : ", another socket"));
            EngineJob job;
            NandDieInfo dies[2];
            if (k.twoDies) TwoDies(job, dies);
            Probe() = programtest::ProbeSettings{};
            Probe().readBlocks = 4;
            StartJob(job, 4);
            // The blocks are programmed while the translation is still 1:1. With the off-chip
            // answer already set, this step would fail the socket and the read would not be tested
            // on its own.
            ASSERT_EQ(job.Call("Program").result, ALG_OK);
            Probe().translate = [&k, off](int d, std::uint32_t b) { return (d == off && b == 2) ? k.phys : b; };
            std::uint64_t reads[4];
            // Readings are taken after the program, so only the array reads of the read pass count
            // below.
            for (int d = 0; d < 4; ++d) reads[d] = job.Chip(d)->Counters().arrayReads;
            std::vector<std::uint8_t> buffer(4 * kBlockBytes, 0x00);
            const plat::CallResult r = job.ReadInto(buffer);
            ASSERT_EQ(r.result, ALG_OK) << r.text;
            EXPECT_EQ(job.Failed(), 0);
            EXPECT_TRUE(job.FailReports().empty());
            // 4 - off turns the DUT index into the socket number used in the log: index 0 is Skt4,
            // index 1 is Skt3.
            EXPECT_TRUE(job.LogHas("Skt" + std::to_string(4 - off) +
                                   ": logical blocks not on the chip, read as erased (0xFF): 2"));
            const std::vector<std::uint8_t>& image = job.Host().Image();
            for (std::uint32_t b = 0; b < 4; ++b) {
                const auto at = buffer.begin() + static_cast<std::ptrdiff_t>(b * kBlockBytes);
                // The buffer is filled from DUT index 0. Only when that socket lacks the block
                // does the gap show as 0xFF; when index 1 lacks it, the data is complete.
                const bool erased = off == 0 && b == 2;
                if (erased) {
                    EXPECT_TRUE(std::all_of(at, at + kBlockBytes, [](std::uint8_t x) { return x == 0xFF; }));
                } else {
                    EXPECT_TRUE(std::equal(at, at + kBlockBytes, image.begin() + (at - buffer.begin()))) << b;
                }
            }
            // Never on the bus: the socket without the block reads one block
            // fewer than the others; without the socket read, nothing of it is.
            const std::uint64_t full = job.Chip(3)->Counters().arrayReads - reads[3];
            // DUT index 3 serves as the measure because it has a place for every block in both
            // rounds. At least 3 * 64 = 192 reads are due when block 2 is left out for all, and 4
            // * 64 = 256 otherwise.
            EXPECT_GE(full, (off == 0 ? 3u : 4u) * 64u);
            for (int d = 0; d < 4; ++d) {
                const std::uint64_t n = job.Chip(d)->Counters().arrayReads - reads[d];
                EXPECT_EQ(n, full - (d == off && off != 0 ? 64u : 0u)) << "DUT index " << d;
            }
            for (std::uint32_t s = 1; s <= 4; ++s) EXPECT_EQ(job.Host().SocketState(s), 1u);
        }
    }
}

TEST_F(ProgramPath, ReadPath_ALongListOfBlocksOffTheChipComesInPiecesCutAfterCommas) {
    EngineJob job;
    Probe().readBlocks = 40;
    // Every even block is off the chip, which makes a list of 20 numbers from 0 to 38.
    Probe().translate = [](int d, std::uint32_t b) { return (d == 0 && b % 2 == 0) ? 0xFFFFFFFFu : b; };
    StartJob(job, 1);
    std::vector<std::uint8_t> buffer(40 * kBlockBytes, 0x00);
    ASSERT_EQ(job.ReadInto(buffer).result, ALG_OK);
    std::string want = "Skt4: logical blocks not on the chip, read as erased (0xFF):";
    // 60 characters of heading and 74 of numbers and commas make 134, more than one piece of 85
    // can hold.
    for (std::uint32_t b = 0; b < 40; b += 2) want += (b ? ", " : " ") + std::to_string(b);
    const std::vector<std::string>& log = job.EventLog();
    const auto first = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("Skt4: ", 0) == 0; });
    ASSERT_NE(first, log.end());
    std::string joined;
    // Stops once enough text has been gathered, so log lines that follow the list are not joined
    // to it.
    for (auto it = first; it != log.end() && joined.size() < want.size(); ++it) {
        EXPECT_LE(it->size(), 85u) << *it;
        joined += *it;
        if (joined.size() < want.size()) {
            // The cut falls right after a comma, so no number is split. The blank after it opens
            // the next piece, which is why plain joining restores the text exactly. The last piece
            // is exempt, as it ends with a number.
            EXPECT_EQ(it->back(), ',') << *it;
        }
    }
    EXPECT_EQ(joined, want);
    EXPECT_GT(joined.size(), 85u);
}

// ---- pre-programmed blocks ----

TEST_F(ProgramPath, PreProgrammed_BlocksComeFirstOnceAndLeaveTheMainPass) {
    EngineJob job;
    // Image block 2 goes to physical block 9 first; an entry beyond the
    // image is programmed with 0xFF into physical block 20.
    Probe().preProg = {{2, 9}, {5000, 20}};
    StartJob(job, 3);
    const std::uint64_t before = Programs(job, 0);
    EXPECT_EQ(job.Call("Program").result, ALG_OK) << job.Last().text;
    EXPECT_EQ(Programs(job, 0) - before, 4u * 64u) << "blocks 9, 20, then 0 and 1";
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(job.Programmer().PageBytes(d, 9, 17), ImagePage(job, 2, 17));
        // Image block 2 now lives in physical block 9, so its usual place must stay blank.
        EXPECT_EQ(job.Programmer().PageBytes(d, 2, 0), std::vector<std::uint8_t>(kPageBytes, 0xFF));
    }
    EXPECT_FALSE(job.Host().SectorSelected(1, 2)) << "out of the main pass";
    const std::uint64_t second = Programs(job, 0);
    EXPECT_EQ(job.Call("Program").result, ALG_OK);
    // Blocks 0 and 1 are left for the main pass: the entries are done and image block 2 is still
    // deselected from the first call.
    EXPECT_EQ(Programs(job, 0) - second, 2u * 64u) << "no pre-programming on the second call";
    // The selection comes back only through a power cycle; the second program call above did not
    // restore it.
    job.Call("PowerDown");
    job.Call("PowerUp");
    EXPECT_TRUE(job.Host().SectorSelected(1, 2)) << "selected again at the next power-up";
}

}  // namespace
