// The same whole jobs on the three program and verify paths: step by step
// through the ports (standard controller), the page state machine
// (accelerated controller) and mass-storage streaming (streaming controller,
// windows from mass storage). Each job must leave byte-identical chips, the
// same fail reports and the same operation results and event log on all
// three. The controller runs strict: a use the real one would punish ends
// the operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "PathScheme.h"
#include "controller/NandController.h"
#include "include/FlashAlg.h"
#include "stdnand.h"
#include "support/EngineFixture.h"

namespace {

using enginetest::EngineJob;

constexpr std::uint32_t kImageBlocks = 4;
// Blocks compared on every chip: the image, where a skipping scheme moves
// it, and a margin that must stay erased.
constexpr std::uint32_t kBlocksCompared = 8;

enum class Path { StepByStep, StateMachine, Streaming };

const char* PathName(Path p) {
    switch (p) {
    case Path::StepByStep: return "step by step";
    case Path::StateMachine: return "state machine";
    case Path::Streaming: return "streaming";
    }
    return "?";
}

struct JobCase {
    const char* name;
    std::uint32_t scheme;
    std::function<void(EngineJob&)> setUp;
    // Blank check runs only on jobs whose chips start and stay erased until
    // the program.
    bool blankCheck = true;
    // Extra work right after Initialize (selection changes).
    std::function<void(EngineJob&)> afterInit;
    // False when the job's options turn streaming off: the streaming
    // controller then takes the state machine.
    bool streams = true;
    // "Verify After Programming": the state machine verifies each page as it
    // programs it, so a socket that fails its verify there is left where it
    // failed; only the chips of the sockets that passed are compared.
    bool verifiesWhileProgramming = false;
};

void PrintTo(const JobCase& c, std::ostream* os) { *os << c.name; }

struct Outcome {
    std::vector<std::string> results;
    std::vector<plat::FailReport> fails;
    std::vector<std::string> log;
    std::vector<std::vector<std::uint8_t>> chips;  // [dut * blocks + block]: the block's pages
    std::vector<std::uint32_t> programs;           // programs of each of those pages since its erase
    std::string path;                              // what the debug channel shows
    std::vector<std::string> simulatorErrors;
};

// Lines that name the controller variant or a path's own detail, not the job.
bool PathSpecific(const std::string& line) {
    return line.find("FPGA") != std::string::npos || line.find("Zephra") != std::string::npos ||
           line.rfind("Dut#", 0) == 0;
}

std::string PathSeen(const std::vector<std::string>& debug) {
    std::string seen;
    for (const std::string& l : debug) {
        const char* kind = nullptr;
        if (l.rfind("StdNand::Program() blk", 0) == 0) kind = "ports";
        if (l.rfind("StdNand::Program_SM() blk", 0) == 0) kind = "state machine";
        if (l.rfind("StdNand::PV_Zephra runs blk", 0) == 0) kind = "streaming";
        if (kind && seen.find(kind) == std::string::npos) seen += seen.empty() ? kind : std::string("+") + kind;
    }
    return seen;
}

plat::CallResult CallWindowed(EngineJob& job, const char* op, std::uint32_t source) {
    plat::Host& host = job.Host();
    const bool program = std::string(op) == "Program";
    host.SetCurOperation(program ? 3 : (host.JobTypeGet() == 1 ? 10 : 13));
    ImagePageInfo w = host.MakeWindow(0, kImageBlocks, source);
    StdNand* e = job.Engine();
    return job.CallFn(op, [e, w, program]() mutable { return program ? e->Program(w) : e->Verify(w); });
}

Outcome RunOn(const JobCase& c, Path path) {
    smpathtest::ResetPathSettings();
    // Streaming stays off for the module's life once a job turned it off;
    // each job here is a new module.
    StdNand::bDisable_Zephra = false;
    EngineJob job;
    if (path == Path::StateMachine) job.Variant(0xF110, 6);
    if (path == Path::Streaming) job.Variant(0xF112, 5);
    job.Options({{"Bad block handling type", c.scheme}});
    job.PatternImage(kImageBlocks);
    if (c.setUp) c.setUp(job);
    job.Programmer().Controller().SetStrict(true);

    std::vector<const char*> ops = {"Initialize", "PowerUp", "IDCheck", "Erase"};
    if (c.blankCheck) ops.push_back("BlankCheck");
    for (const char* op : {"Program", "Verify", "Read", "PowerDown"}) ops.push_back(op);
    const std::uint32_t source = path == Path::Streaming ? static_cast<std::uint32_t>(IMAGE_SOURCE_MASS_STORAGE) : 0u;

    Outcome out;
    for (const char* op : ops) {
        const std::string name(op);
        const plat::CallResult r =
            (name == "Program" || name == "Verify") ? CallWindowed(job, op, source) : job.Call(name);
        out.results.push_back(name + " " + std::to_string(r.result) + (r.raised ? " raised " + r.text : ""));
        if (r.raised) break;
        if (name == "Initialize") {
            for (std::uint32_t b = kBlocksCompared; b < enginetest::kBlocks; ++b)
                job.Host().SetSectorSelected(1, b, false);
            if (c.afterInit) c.afterInit(job);
        }
    }
    out.fails = job.FailReports();
    for (const std::string& l : job.EventLog())
        if (!PathSpecific(l)) out.log.push_back(l);
    for (int d = 0; d < 4; ++d) {
        for (std::uint32_t b = 0; b < kBlocksCompared; ++b) {
            std::vector<std::uint8_t> block;
            for (std::uint32_t p = 0; p < enginetest::kPagesPerBlock; ++p) {
                const std::vector<std::uint8_t> page = job.Programmer().PageBytes(d, b, p);
                block.insert(block.end(), page.begin(), page.end());
                plat::NandChip* chip = job.Chip(d);
                out.programs.push_back(chip ? chip->PageProgramCount(b, p) : 0);
            }
            out.chips.push_back(std::move(block));
        }
    }
    out.path = PathSeen(job.DebugLines());
    out.simulatorErrors = job.Programmer().Controller().SimulatorErrors();
    job.Destroy();
    EXPECT_EQ(job.HostAllocations(), 0u) << PathName(path);
    EXPECT_EQ(job.PoolEntries(), 0u) << PathName(path);
    return out;
}

std::string FailText(const std::vector<plat::FailReport>& fails) {
    std::string s;
    for (const plat::FailReport& f : fails) {
        char line[96];
        std::snprintf(line, sizeof line, "op %u mask 0x%X addr 0x%X value 0x%X\n", static_cast<unsigned>(f.op),
                      static_cast<unsigned>(f.dutMask), static_cast<unsigned>(f.address),
                      static_cast<unsigned>(f.value));
        s += line;
    }
    return s;
}

// The first chip block that differs ("" when none).
std::string ChipDifference(const Outcome& a, const Outcome& b) {
    for (std::size_t i = 0; i < a.chips.size() && i < b.chips.size(); ++i) {
        if (a.chips[i] == b.chips[i]) continue;
        const std::size_t dut = i / kBlocksCompared;
        const std::size_t blk = i % kBlocksCompared;
        std::size_t at = 0;
        while (at < a.chips[i].size() && a.chips[i][at] == b.chips[i][at]) ++at;
        return "DUT index " + std::to_string(dut) + " block " + std::to_string(blk) + " page " +
               std::to_string(at / enginetest::kPageBytes) + " byte " + std::to_string(at % enginetest::kPageBytes);
    }
    return "";
}

// The sockets' chips of the DUT mask only.
Outcome ChipsOf(Outcome o, std::uint8_t duts) {
    const std::size_t pages = kBlocksCompared * enginetest::kPagesPerBlock;
    for (int d = 0; d < 4; ++d) {
        if ((duts >> d) & 1) continue;
        for (std::uint32_t b = 0; b < kBlocksCompared; ++b) o.chips[d * kBlocksCompared + b].clear();
        std::fill_n(o.programs.begin() + static_cast<std::ptrdiff_t>(d * pages), pages, 0u);
    }
    return o;
}

void ExpectSameJob(const Outcome& ref, const Outcome& other, Path path, std::uint8_t chips = 0xF) {
    SCOPED_TRACE(PathName(path));
    EXPECT_EQ(other.results, ref.results);
    EXPECT_EQ(FailText(other.fails), FailText(ref.fails));
    EXPECT_EQ(other.log, ref.log);
    const Outcome a = ChipsOf(ref, chips), b = ChipsOf(other, chips);
    EXPECT_EQ(ChipDifference(a, b), "");
    EXPECT_TRUE(b.programs == a.programs) << "pages programmed a different number of times";
    EXPECT_TRUE(other.simulatorErrors.empty()) << other.simulatorErrors.front();
}

std::uint8_t FailedDuts(const Outcome& o) {
    std::uint8_t m = 0;
    for (const plat::FailReport& f : o.fails) m = static_cast<std::uint8_t>(m | (f.dutMask & 0xF));
    return m;
}

class PathEquivalence : public testing::TestWithParam<JobCase> {};

TEST_P(PathEquivalence, SameChipsReportsAndLogOnEveryPath) {
    const JobCase& c = GetParam();
    const Outcome ports = RunOn(c, Path::StepByStep);
    const Outcome sm = RunOn(c, Path::StateMachine);
    const Outcome stream = RunOn(c, Path::Streaming);
    RecordProperty("paths", ports.path + " / " + sm.path + " / " + stream.path);
    EXPECT_EQ(ports.path, "ports");
    EXPECT_EQ(sm.path, "state machine");
    EXPECT_EQ(stream.path, c.streams ? "streaming" : "state machine");
    EXPECT_TRUE(ports.simulatorErrors.empty());
    const std::uint8_t passed = static_cast<std::uint8_t>(~FailedDuts(ports) & 0xF);
    // The streaming controller takes the state machine where streaming is off.
    ExpectSameJob(ports, sm, Path::StateMachine, c.verifiesWhileProgramming ? passed : 0xF);
    ExpectSameJob(ports, stream, Path::Streaming, c.verifiesWhileProgramming && !c.streams ? passed : 0xF);
}

constexpr int kFaultyDut = 2;

void ProgramFails(EngineJob& job, std::uint32_t block, std::uint32_t page) {
    job.ChipConfig(kFaultyDut).programFails.push_back({block, page + 1});
}

// Bit flips on the faulty socket: {block, page, bits, byte, bit, from the
// n-th read}, with the page allowance.
void FlipsAt(EngineJob& job, std::uint32_t allowed, const plat::NandBitFlipFault& flip) {
    job.ChipConfig(kFaultyDut).bitFlips.push_back(flip);
    job.Option("Error bits allowed in one page", allowed);
}

void Flips(EngineJob& job, std::uint32_t allowed, std::uint32_t bits) {
    FlipsAt(job, allowed, {2, 7, bits, 300, 0, 1});
}

// Three bits, one over the allowance, of block 1 page 4 (a page every socket
// gets its own data of), and of block 1's free page 62.
void PerSocketFlips(EngineJob& job) { FlipsAt(job, 2, {1, 4, 3, 40, 2, 1}); }
void FreePageFlips(EngineJob& job) { FlipsAt(job, 2, {1, 62, 3, 9, 4, 1}); }

void PathPagesSetUp(EngineJob&) {
    smpathtest::PathPages() = {
        {1, 3, 0x5},   // two sockets get their own data
        {1, 4, 0xF},   // every socket its own data
        {2, 10, 0x0},  // no socket: the page stays erased
        {2, 11, 0x0},
        {3, 63, 0x2},  // the block's last page, one socket
    };
}

JobCase Case(const char* name, std::uint32_t scheme, std::function<void(EngineJob&)> setUp, bool blankCheck = true,
             std::function<void(EngineJob&)> afterInit = nullptr, bool streams = true) {
    return JobCase{name, scheme, std::move(setUp), blankCheck, std::move(afterInit), streams};
}

// The same job with "Verify After Programming".
JobCase VerifyingWhileProgramming(const char* name, std::uint32_t scheme, std::function<void(EngineJob&)> setUp,
                                  bool streams = true) {
    JobCase c = Case(
        name, scheme,
        [setUp](EngineJob& j) {
            setUp(j);
            j.Option("Verify After Programming", 1);
        },
        false, nullptr, streams);
    c.verifiesWhileProgramming = true;
    return c;
}

// Block 1's pages 0-4 and 60-63 and block 2's page 7 hold only 0xFF.
void FreePages(EngineJob& job, const char* option) {
    std::vector<std::uint8_t> image = job.Host().Image();
    auto clear = [&](std::uint32_t b, std::uint32_t p) {
        std::fill_n(image.begin() + b * enginetest::kBlockBytes + p * enginetest::kPageBytes, enginetest::kPageBytes,
                    0xFF);
    };
    for (std::uint32_t p : {0u, 1u, 2u, 3u, 4u, 60u, 61u, 62u, 63u}) clear(1, p);
    clear(2, 7);
    job.Image(std::move(image));
    job.Option(option, 1);
}

const std::vector<JobCase>& Cases() {
    static const std::vector<JobCase> cases = {
        Case("NoneClean", 0x00, nullptr),
        Case("SkipClean", 0x01, nullptr),
        Case("QualcommClean", 0x06, nullptr),
        Case("SkipFactoryBad", 0x01, [](EngineJob& j) { j.FactoryBad(0, {1}).FactoryBad(2, {2, 3}).FactoryBad(3, {5}); }),
        Case("QualcommFactoryBad", 0x06, [](EngineJob& j) { j.FactoryBad(1, {0}).FactoryBad(3, {2}); }),
        Case("TwoSockets", 0x01, [](EngineJob& j) { j.Sockets(0x5).FactoryBad(0, {2}); }),
        Case("EmptySocket", 0x00, [](EngineJob& j) { j.EmptySocket(1); }),
        Case("ProgramFailMidBlock", 0x00, [](EngineJob& j) { ProgramFails(j, 1, 5); }, false),
        Case("ProgramFailLastPageOfBlock", 0x01, [](EngineJob& j) { ProgramFails(j, 1, 63); }, false),
        Case("ProgramFailLastPageOfPass", 0x06, [](EngineJob& j) { ProgramFails(j, kImageBlocks - 1, 63); }, false),
        Case("ProgramFailEverySocket", 0x00,
             [](EngineJob& j) {
                 for (int d = 0; d < 4; ++d) j.ChipConfig(d).programFails.push_back({0, 4});
             },
             false),
        Case("BitFlipsWithinAllowance", 0x01, [](EngineJob& j) { Flips(j, 2, 2); }, false),
        Case("BitFlipsBeyondAllowance", 0x01, [](EngineJob& j) { Flips(j, 2, 3); }, false),
        Case("BitFlipNoneAllowed", 0x00, [](EngineJob& j) { Flips(j, 0, 1); }, false),
        Case("GrowingBadBlock", 0x01, [](EngineJob& j) { j.ChipConfig(kFaultyDut).growBad.push_back({1, 2, true}); },
             false),
        Case("UnselectedBlock", 0x01, nullptr, true, [](EngineJob& j) { j.Host().SetSectorSelected(1, 2, false); }),
        Case("PerSocketAndSkippedPages", smpathtest::kPathSchemeId, PathPagesSetUp),
        Case("PreProgrammedBlockLeftOut", smpathtest::kPathSchemeId,
             [](EngineJob&) { smpathtest::PreProgrammedBlocks() = {2}; }),
        Case("SchemeProgramsFewerBlocksThanTheWindow", smpathtest::kPathSchemeId,
             [](EngineJob&) { smpathtest::ProgBlocks() = 2; }),
        Case("SkipFreePages", 0x01, [](EngineJob& j) { FreePages(j, "Skip Free Pages"); }, true, nullptr, false),
        Case("SkipLastFreeSpace", 0x00, [](EngineJob& j) { FreePages(j, "Skip Last Free Space"); }),
        Case("PerSocketPageFailsToProgram", smpathtest::kPathSchemeId,
             [](EngineJob& j) {
                 PathPagesSetUp(j);
                 ProgramFails(j, 1, 4);
             },
             false),
        VerifyingWhileProgramming("VerifyAfterProgrammingBitFlipsWithinAllowance", 0x01,
                                  [](EngineJob& j) { Flips(j, 2, 2); }),
        VerifyingWhileProgramming("VerifyAfterProgrammingBitFlipsBeyondAllowance", 0x01,
                                  [](EngineJob& j) { Flips(j, 2, 3); }),
        VerifyingWhileProgramming("VerifyAfterProgrammingBitFlipNoneAllowed", 0x00, [](EngineJob& j) { Flips(j, 0, 1); }),
        VerifyingWhileProgramming("VerifyAfterProgrammingPerSocketPageBitFlips", smpathtest::kPathSchemeId,
                                  [](EngineJob& j) {
                                      PathPagesSetUp(j);
                                      PerSocketFlips(j);
                                  }),
        // A free page is not programmed, but the verify compares it.
        VerifyingWhileProgramming("VerifyAfterProgrammingSkipFreePagesBitFlips", 0x01,
                                  [](EngineJob& j) {
                                      FreePages(j, "Skip Free Pages");
                                      FreePageFlips(j);
                                  },
                                  false),
        VerifyingWhileProgramming("VerifyAfterProgrammingSkipLastFreeSpaceBitFlips", 0x00, [](EngineJob& j) {
            FreePages(j, "Skip Last Free Space");
            FreePageFlips(j);
        }),
    };
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Jobs, PathEquivalence, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<JobCase>& i) { return std::string(i.param.name); });

}  // namespace
