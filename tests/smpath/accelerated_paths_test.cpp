// Rules of the state-machine and streaming paths that the step-by-step path
// does not share: the verify level, verify interleaved in the program pass,
// the failure code of a verify whose opening reset fails, empty windows, and
// the stream's positions, seeks and reports between passes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/MassStorageLoader.h"
#include "controller/NandController.h"
#include "controller/PageStateMachine.h"
#include "PathScheme.h"
#include "RegAccess.h"
#include "controller/AddressMap.h"
#include "include/FlashAlg.h"
#include "stdnand.h"
#include "support/EngineFixture.h"

namespace {

using enginetest::EngineJob;

constexpr std::uint32_t kImageBlocks = 3;

class Accelerated : public testing::Test {
protected:
    void Prepare(std::uint16_t version, std::uint8_t revision) {
        job.Variant(version, revision);
        job.PatternImage(kImageBlocks);
    }
    plat::CallResult Call(const char* op, std::uint32_t source, std::uint32_t beg = 0,
                          std::uint32_t blocks = kImageBlocks, std::uint32_t hostOp = 0) {
        plat::Host& host = job.Host();
        const bool program = std::string(op) == "Program";
        host.SetCurOperation(hostOp ? hostOp : program ? 3 : 10);
        ImagePageInfo w = host.MakeWindow(beg, blocks, source);
        StdNand* e = job.Engine();
        return job.CallFn(op, [e, w, program]() mutable { return program ? e->Program(w) : e->Verify(w); });
    }
    void Start() {
        job.Programmer().Controller().SetStrict(true);
        ASSERT_FALSE(job.Call("Initialize").raised);
        for (std::uint32_t b = kImageBlocks; b < enginetest::kBlocks; ++b) job.Host().SetSectorSelected(1, b, false);
        ASSERT_FALSE(job.Call("PowerUp").raised);
        ASSERT_FALSE(job.Call("Erase").raised);
    }
    std::uint64_t Resets() {
        std::uint64_t n = 0;
        for (int d = 0; d < 4; ++d) n += job.Chip(d)->Counters().resets;
        return n;
    }
    bool Debug(const std::string& prefix) {
        for (const std::string& l : job.DebugLines())
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
    bool DebugContains(const std::string& text) {
        for (const std::string& l : job.DebugLines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    EngineJob job;
};

TEST_F(Accelerated, VerifyLevelHalfComparesTheFirstHalfOfEachBlock) {
    Prepare(0xF110, 6);
    job.Option("Verify Level", 50);
    Start();
    ASSERT_EQ(Call("Program", 0).result, ALG_OK);
    for (std::uint32_t page : {40u, 20u}) {
        std::vector<std::uint8_t> bytes = job.Programmer().PageBytes(1, 1, page);
        bytes[3] ^= 0x10;
        job.Chip(1)->SetPageBytes(1, page, bytes.data());
    }
    const plat::CallResult r = Call("Verify", 0);
    EXPECT_EQ(r.result, ALG_OK) << r.text;
    EXPECT_EQ(job.Failed(), 0x2);
    ASSERT_EQ(job.FailReports().size(), 1u) << "page 40 is not compared";
    EXPECT_EQ(job.FailReports()[0].address, (1u << 12) | 20u);
    EXPECT_TRUE(job.DebugHas("StdNand::Verify_SM() - Verifying 32 device pages per device block"));
}

TEST_F(Accelerated, VerifyInterleavedInTheProgramPassFailsAReadBackAndSkipsTheVerifyPass) {
    Prepare(0xF110, 6);
    job.Option("Verify After Programming", 1);
    plat::NandBitFlipFault flip;
    flip.block = 2;
    flip.page = 9;
    flip.byte = 11;
    flip.bit = 0;
    job.ChipConfig(3).bitFlips.push_back(flip);
    Start();
    EXPECT_EQ(Call("Program", 0).result, ALG_OK);
    EXPECT_EQ(job.Failed(), 0x8);
    // The page took; it reads back wrong: a verify failure, as the verify
    // pass would report it.
    ASSERT_NE(job.Host().FirstFailure(3), nullptr);
    EXPECT_EQ(job.Host().FirstFailure(3)->op, AlgorithmTypes::DEV_OP_VERIFY);
    EXPECT_EQ(job.Host().FirstFailure(3)->address, (2u << 12) | 9u);

    const plat::PageStateMachine& sm = job.Programmer().Controller().StateMachine();
    const std::uint64_t starts = sm.Starts();
    EXPECT_EQ(Call("Verify", 0).result, ALG_OK);
    EXPECT_EQ(sm.Starts(), starts) << "the program job's verify pass compares nothing";
    EXPECT_TRUE(job.DebugHas("Verify After Programming - Skip separate Verify"));
    // A verify the host asks for alone still runs.
    EXPECT_EQ(Call("Verify", 0, 0, kImageBlocks, 13).result, ALG_OK);
    EXPECT_EQ(sm.Starts(), starts + kImageBlocks * enginetest::kPagesPerBlock);
}

struct ResetCase {
    const char* name;
    std::uint16_t version;
    std::uint32_t source;
};

void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.name; }

class VerifyReset : public Accelerated, public testing::WithParamInterface<ResetCase> {};

// Every chip stays busy from the verify's first reset on: no socket is left
// and the verify fails as a verify.
TEST_P(VerifyReset, AFailedOpeningResetGivesTheVerifyFailure) {
    Prepare(GetParam().version, 5);
    Start();
    ASSERT_EQ(Call("Program", GetParam().source).result, ALG_OK);
    for (int d = 0; d < 4; ++d) job.Chip(d)->Config().stuckBusyFrom = 1;
    const plat::CallResult r = Call("Verify", GetParam().source);
    EXPECT_FALSE(r.raised) << r.text;
    EXPECT_EQ(r.result, ALG_VERIFY_FAIL);
}

INSTANTIATE_TEST_SUITE_P(Paths, VerifyReset,
                         testing::Values(ResetCase{"StateMachine", 0xF110, 0},
                                         ResetCase{"Streaming", 0xF112, IMAGE_SOURCE_MASS_STORAGE}),
                         [](const testing::TestParamInfo<ResetCase>& i) { return std::string(i.param.name); });

TEST_F(Accelerated, AWindowBeyondTheSchemesBlocksDoesNothing) {
    Prepare(0xF110, 6);
    job.Option("Bad block handling type", 0);
    Start();
    const std::uint64_t resets = Resets();
    const std::uint64_t starts = job.Programmer().Controller().StateMachine().Starts();
    const plat::CallResult r = Call("Program", 0, enginetest::kBlocks, 2);
    EXPECT_EQ(r.result, ALG_OK) << r.text;
    EXPECT_EQ(job.Programmer().Controller().StateMachine().Starts(), starts);
    // Program itself resets before and after its path; the path adds none.
    EXPECT_EQ(Resets() - resets, 8u);
}

TEST_F(Accelerated, StreamingPassesSeekReportAndDrawTheWindowOnlyOnTheFirstPass) {
    Prepare(0xF112, 5);
    Start();
    plat::Host& host = job.Host();
    // The program pass starts where the stream stands: no seek.
    ASSERT_EQ(Call("Program", IMAGE_SOURCE_MASS_STORAGE).result, ALG_OK);
    EXPECT_EQ(host.StreamSeeks(), 0u);
    ASSERT_EQ(host.StreamReports().size(), 1u);
    const std::uint64_t windowBytes = std::uint64_t(kImageBlocks) * enginetest::kBlockBytes;
    // The pre-load covers 16 sectors; the pass asked for the rest.
    EXPECT_EQ(host.StreamReports()[0], windowBytes - 0x2000);
    EXPECT_TRUE(Debug("StdNand::Program_Zephra() blk 0 to 2"));

    // The verify pass over the same position seeks back and is not a first pass.
    ASSERT_EQ(Call("Verify", IMAGE_SOURCE_MASS_STORAGE).result, ALG_OK);
    EXPECT_EQ(host.StreamSeeks(), 1u);
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_FALSE(DebugContains("Calc CRC")) << "the window ends with the scheme's blocks";

    // A window from block 1 streams from its image offset.
    ASSERT_EQ(Call("Verify", IMAGE_SOURCE_MASS_STORAGE, 1, 2).result, ALG_OK);
    EXPECT_EQ(host.StreamSeeks(), 2u);
    EXPECT_EQ(host.StreamReports().back(), enginetest::kBlockBytes + 2 * enginetest::kBlockBytes - 0x2000);
    EXPECT_TRUE(job.Programmer().Controller().SimulatorErrors().empty());
}

TEST_F(Accelerated, BlankCheckComparesTheSpareAreaAndNamesThePage) {
    Prepare(0xF110, 6);
    Start();
    std::vector<std::uint8_t> page(enginetest::kPageBytes, 0xFF);
    page[2100] = 0xFE;
    job.Chip(2)->SetPageBytes(1, 33, page.data());
    const plat::CallResult r = job.Call("BlankCheck");
    EXPECT_EQ(r.result, ALG_OK) << r.text;
    EXPECT_EQ(job.Failed(), 0x4);
    ASSERT_EQ(job.FailReports().size(), 1u);
    EXPECT_EQ(job.FailReports()[0].op, AlgorithmTypes::DEV_OP_BLANKCHECK);
    EXPECT_EQ(job.FailReports()[0].address, (1u << 12) | 33u);
    EXPECT_EQ(job.FailReports()[0].value, 0xFFFFu);
    EXPECT_TRUE(job.DebugHas("StdNand::BlankCheck_SM()"));
}

TEST_F(Accelerated, AStreamingPassThatLoadsNothingReportsNothing) {
    Prepare(0xF112, 5);
    Start();
    const plat::CallResult r = Call("Program", IMAGE_SOURCE_MASS_STORAGE, 0, 0);
    EXPECT_EQ(r.result, ALG_OK) << r.text;
    EXPECT_TRUE(job.Host().StreamReports().empty());
    EXPECT_EQ(job.Programmer().Controller().Loader().Loads(), 0u);
}

// Every chip stays busy from the streaming path's own reset on (Program's
// reset before it still passes): nothing is
// programmed, and the first pass still draws the whole window through the
// page RAM.
TEST_F(Accelerated, AFirstStreamingPassWhoseResetFailsStillDrawsTheWindow) {
    Prepare(0xF112, 5);
    Start();
    const std::uint64_t loads = job.Programmer().Controller().Loader().SectorsLoaded();
    for (int d = 0; d < 4; ++d) {
        const plat::NandCounters& n = job.Chip(d)->Counters();
        job.Chip(d)->Config().stuckBusyFrom = n.resets + n.arrayReads + n.programs + n.erases + 2;
    }
    const plat::CallResult r = Call("Program", IMAGE_SOURCE_MASS_STORAGE);
    EXPECT_FALSE(r.raised) << r.text;
    EXPECT_EQ(r.result, ALG_PROGRAM_FAIL);
    EXPECT_TRUE(DebugContains("StdNand::Program_Zephra() blk 0 to 2 - Calc CRC"));
    const std::uint64_t windowSectors = kImageBlocks * enginetest::kBlockBytes / 512;
    EXPECT_EQ(job.Programmer().Controller().Loader().SectorsLoaded() - loads, windowSectors - 16);
    EXPECT_TRUE(job.Chip(0)->PageErased(0, 0));
}

struct LevelCase {
    const char* name;
    std::uint16_t version;
    std::uint32_t source;
    std::uint32_t page;  // page changed on DUT index 1 of block 1
    bool reported;
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class VerifyLevel : public Accelerated, public testing::WithParamInterface<LevelCase> {};

// "Verify Level" 50 %: the state machine compares pages 0-31 and fetches
// page 31's result last, under its own page; streaming compares every page.
TEST_P(VerifyLevel, HalfCoversTheFirstHalfOnTheStateMachineAndEveryPageWhenStreaming) {
    const LevelCase& c = GetParam();
    Prepare(c.version, 6);
    job.Option("Verify Level", 50);
    Start();
    ASSERT_EQ(Call("Program", c.source).result, ALG_OK);
    std::vector<std::uint8_t> bytes = job.Programmer().PageBytes(1, 1, c.page);
    bytes[100] ^= 0x04;
    job.Chip(1)->SetPageBytes(1, c.page, bytes.data());
    const plat::CallResult r = Call("Verify", c.source);
    EXPECT_EQ(r.result, ALG_OK) << r.text;
    if (!c.reported) {
        EXPECT_TRUE(job.FailReports().empty());
        return;
    }
    ASSERT_EQ(job.FailReports().size(), 1u);
    EXPECT_EQ(job.FailReports()[0].op, AlgorithmTypes::DEV_OP_VERIFY);
    EXPECT_EQ(job.FailReports()[0].dutMask, 0x2u);
    EXPECT_EQ(job.FailReports()[0].address, (1u << 12) | c.page);
}

INSTANTIATE_TEST_SUITE_P(Paths, VerifyLevel,
                         testing::Values(LevelCase{"StateMachineLastCoveredPage", 0xF110, 0, 31, true},
                                         LevelCase{"StateMachineFirstUncoveredPage", 0xF110, 0, 32, false},
                                         LevelCase{"StreamingSecondHalf", 0xF112, IMAGE_SOURCE_MASS_STORAGE, 40,
                                                   true},
                                         LevelCase{"StreamingLastPage", 0xF112, IMAGE_SOURCE_MASS_STORAGE, 63,
                                                   true}),
                         [](const testing::TestParamInfo<LevelCase>& i) { return std::string(i.param.name); });

// The scheme programs block 0 of a 3-block window: the first pass draws
// blocks 1 and 2 through the page RAM after its main loop and writes the
// count registers; the verify pass over the same position is not
// a first pass and does neither.
TEST_F(Accelerated, OnlyTheFirstStreamingPassDrawsTheBlocksBeyondTheSchemesAndWritesTheCounts) {
    Prepare(0xF112, 5);
    job.Option("Bad block handling type", smpathtest::kPathSchemeId);
    smpathtest::ResetPathSettings();
    smpathtest::ProgBlocks() = 1;
    Start();
    const plat::MassStorageLoader& loader = job.Programmer().Controller().Loader();
    const std::uint64_t windowSectors = kImageBlocks * enginetest::kBlockBytes / 512;
    std::uint64_t loaded = loader.SectorsLoaded();
    ASSERT_EQ(Call("Program", IMAGE_SOURCE_MASS_STORAGE).result, ALG_OK);
    EXPECT_TRUE(job.DebugHas("StdNand::Program_Zephra() blk 1 to 2 - Calc CRC"));
    EXPECT_EQ(loader.SectorsLoaded() - loaded, windowSectors - 16);
    EXPECT_FALSE(job.Chip(0)->PageErased(0, 63));
    EXPECT_TRUE(job.Chip(0)->PageErased(1, 0));

    RegWrite32(plat::kMsCountA, 0x5A5A);
    RegWrite32(plat::kMsCountB, 0x5A5A);
    loaded = loader.SectorsLoaded();
    const plat::CallResult r = Call("Verify", IMAGE_SOURCE_MASS_STORAGE);
    EXPECT_EQ(r.result, ALG_OK) << r.text;
    EXPECT_EQ(job.Failed(), 0);
    EXPECT_EQ(RegRead32(plat::kMsCountA), 0x5A5Au);
    EXPECT_EQ(RegRead32(plat::kMsCountB), 0x5A5Au);
    EXPECT_LT(loader.SectorsLoaded() - loaded, windowSectors - 16) << "blocks 1 and 2 are not drawn";
    EXPECT_FALSE(DebugContains("Verify _Zephra() blk 1 to 2 - Calc CRC"));
    EXPECT_TRUE(job.Programmer().Controller().SimulatorErrors().empty());
}

// A verify pass that is not a first pass ends with 11 when a failure leaves
// no socket, and compares nothing after it.
TEST_F(Accelerated, ALaterStreamingVerifyThatLosesEverySocketFails) {
    Prepare(0xF112, 5);
    Start();
    ASSERT_EQ(Call("Program", IMAGE_SOURCE_MASS_STORAGE).result, ALG_OK);
    for (int d = 0; d < 4; ++d) {
        std::vector<std::uint8_t> bytes = job.Programmer().PageBytes(d, 1, 5);
        bytes[7] ^= 0x80;
        job.Chip(d)->SetPageBytes(1, 5, bytes.data());
    }
    const std::uint64_t starts = job.Programmer().Controller().StateMachine().Starts();
    const plat::CallResult r = Call("Verify", IMAGE_SOURCE_MASS_STORAGE);
    EXPECT_FALSE(r.raised) << r.text;
    EXPECT_EQ(r.result, ALG_VERIFY_FAIL);
    EXPECT_EQ(job.Failed(), 0xF);
    ASSERT_EQ(job.FailReports().size(), 1u);
    EXPECT_EQ(job.FailReports()[0].address, (1u << 12) | 5u);
    // Block 0 and pages 0-5 of block 1: page 5's result, fetched before page
    // 6 would start, ends the pass.
    EXPECT_EQ(job.Programmer().Controller().StateMachine().Starts() - starts, enginetest::kPagesPerBlock + 6);
}

// A first pass over a window whose block count runs past the chip (of 4
// blocks here) draws the chip's blocks only: the scheme programs block 1,
// blocks 2 and 3 are drawn after it.
TEST_F(Accelerated, CalcCrcStopsAtTheChipsLastBlock) {
    Prepare(0xF112, 5);
    job.Device([](DEVPARMS&, StdNandParamsPins& p) { p.dev_blocks = 4; });
    job.Option("Bad block handling type", smpathtest::kPathSchemeId);
    smpathtest::ResetPathSettings();
    smpathtest::ProgBlocks() = 2;
    Start();
    const plat::MassStorageLoader& loader = job.Programmer().Controller().Loader();
    const std::uint64_t loaded = loader.SectorsLoaded();
    const plat::CallResult r = Call("Program", IMAGE_SOURCE_MASS_STORAGE, 1, 10);
    EXPECT_FALSE(r.raised) << r.text;
    EXPECT_EQ(r.result, ALG_OK);
    EXPECT_TRUE(job.DebugHas("StdNand::Program_Zephra() blk 2 to 3 - Calc CRC"));
    EXPECT_EQ(loader.SectorsLoaded() - loaded, 3 * enginetest::kBlockBytes / 512 - 16);
    EXPECT_TRUE(job.Programmer().Controller().SimulatorErrors().empty());
}

class BlockBudget : public Accelerated, public testing::WithParamInterface<ResetCase> {
protected:
    // 2 bits allowed per page, 3 per block: DUT index 2 reads pages 3 and 5
    // of block 1 with 2 bits wrong each. Page 3 passes and leaves 1 bit of
    // the budget; page 5 fails. DUT index 1 reads block 1's last page and
    // block 2's first with 2 bits wrong: block 2 starts with a new budget and
    // both pass. (The port path refuses a block budget.)
    void Flips(std::uint16_t version) {
        Prepare(version, 6);
        job.Option("Bad block handling type", smpathtest::kPathSchemeId);
        job.Option("Error bits allowed in one page", 2);
        smpathtest::ResetPathSettings();
        smpathtest::BlockBudget() = 3;
        struct Flip {
            int dut, block, page;
        };
        for (const Flip f : {Flip{2, 1, 3}, Flip{2, 1, 5}, Flip{1, 1, 63}, Flip{1, 2, 0}})
            job.ChipConfig(f.dut).bitFlips.push_back({f.block, f.page, 2, 60, 2, 1});
    }
    void ExpectPage5Failed() {
        EXPECT_EQ(job.Failed(), 0x4);
        ASSERT_EQ(job.FailReports().size(), 1u);
        EXPECT_EQ(job.FailReports()[0].op, AlgorithmTypes::DEV_OP_VERIFY);
        EXPECT_EQ(job.FailReports()[0].address, (1u << 12) | 5u);
    }
};

TEST_P(BlockBudget, IsSpentPerBlock) {
    Flips(GetParam().version);
    Start();
    ASSERT_EQ(Call("Program", GetParam().source).result, ALG_OK);
    const plat::CallResult r = Call("Verify", GetParam().source, 0, kImageBlocks, 13);
    EXPECT_EQ(r.result, ALG_OK) << r.text;
    ExpectPage5Failed();
}

// The same verdict from the verify interleaved in the program pass.
TEST_F(BlockBudget, IsSpentPerBlockByTheVerifyAfterProgramming) {
    Flips(0xF110);
    job.Option("Verify After Programming", 1);
    Start();
    const plat::CallResult r = Call("Program", 0);
    EXPECT_EQ(r.result, ALG_OK) << r.text;
    ExpectPage5Failed();
    EXPECT_EQ(Call("Verify", 0).result, ALG_OK);
    EXPECT_EQ(job.FailReports().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Paths, BlockBudget,
                         testing::Values(ResetCase{"StateMachine", 0xF110, 0},
                                         ResetCase{"Streaming", 0xF112, IMAGE_SOURCE_MASS_STORAGE}),
                         [](const testing::TestParamInfo<ResetCase>& i) { return std::string(i.param.name); });

struct RaiseCase {
    const char* name;
    std::uint16_t version;
    std::uint32_t source;
    std::uint32_t words;  // bus words the scheme gives page 2 of block 1
    std::uint32_t code;
    const char* message;
};

void PrintTo(const RaiseCase& c, std::ostream* os) { *os << c.name; }

class RaisedPass : public Accelerated, public testing::WithParamInterface<RaiseCase> {};

// A page that the path cannot serve raises in the middle of a block, with
// the pins switched to the state machine: the raise leaves them to the
// ports again.
TEST_P(RaisedPass, LeavesTheSwitchMasksReset) {
    const RaiseCase& c = GetParam();
    Prepare(c.version, 6);
    job.Option("Bad block handling type", smpathtest::kPathSchemeId);
    smpathtest::ResetPathSettings();
    smpathtest::PageWords() = {1, 2, c.words};
    Start();
    const plat::CallResult r = Call("Program", c.source);
    smpathtest::PageWords() = {};
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.text.find(c.message), std::string::npos) << r.text;
    for (std::uint32_t reg : {plat::kSmSwitchMask0, plat::kSmSwitchMask0 + 4, plat::kSmSwitchMask0 + 8})
        EXPECT_EQ(RegRead32(reg), 0u) << std::hex << reg;
    EXPECT_EQ(RegRead32(plat::kSmCtrl) & 0x20000u, 0u);
    EXPECT_EQ(RegRead32(plat::kMsCtrl) & 0xC0000000u, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RaisedPass,
    testing::Values(RaiseCase{"StateMachine", 0xF110, 0, enginetest::kPageBytes + 1, 32,
                              "assert failed: words<=m_PageWords"},
                    RaiseCase{"Streaming", 0xF112, IMAGE_SOURCE_MASS_STORAGE, enginetest::kPageBytes - 1, 553,
                              "Zephra des not support  partial page yet\n"}),
    [](const testing::TestParamInfo<RaiseCase>& i) { return std::string(i.param.name); });

}  // namespace
