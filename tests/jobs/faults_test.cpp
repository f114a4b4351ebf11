// Whole jobs with one chip misbehaving: a page that fails to program, bit
// flips within and beyond the page allowance, a block that goes bad, a user
// abort. The faulty socket alone fails (or the operation ends with its
// result code), the others finish, and the event log names what happened.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "LayoutModel.h"
#include "include/DevParms.h"
#include "include/FlashAlg.h"
#include "support/EngineFixture.h"

namespace {

using enginetest::EngineJob;

constexpr std::uint32_t kImageBlocks = 4;
constexpr int kFaultyDut = 2;

// A job over a small image with every debug line in the event log.
void Prepare(EngineJob& job, std::uint32_t scheme) {
    job.Options({{"Bad block handling type", scheme}, {"Debug Messages in Eventlog", 1}});
    job.PatternImage(kImageBlocks);
}

// The sockets that were not faulty still hold the image.
void ExpectOthersProgrammed(EngineJob& job, jobtest::Layout layout) {
    for (int d = 0; d < 4; ++d) {
        if (d == kFaultyDut) continue;
        EXPECT_EQ(jobtest::CheckSocket(job, d, layout, {}, kImageBlocks, kImageBlocks), "");
    }
}

struct ProgramFailCase {
    const char* name;
    std::uint32_t block;
    std::uint32_t page;
};

void PrintTo(const ProgramFailCase& c, std::ostream* os) { *os << c.name; }

class ProgramFailure : public testing::TestWithParam<ProgramFailCase> {};

// The status of a page is read only before the next page (or by the pass's
// closing check); the failure must still name the page that failed.
TEST_P(ProgramFailure, FailsOnlyItsSocketAtThePageThatFailed) {
    const ProgramFailCase& c = GetParam();
    EngineJob job;
    // Pages are programmed in order, so the n-th program of the block is
    // page n - 1.
    job.ChipConfig(kFaultyDut).programFails.push_back({c.block, c.page + 1});
    Prepare(job, 0x00);
    const auto r = jobtest::RunJob(job, {"Initialize", "PowerUp", "Erase", "Program", "Verify", "PowerDown"},
                                   kImageBlocks);
    ASSERT_EQ(r.size(), 6u) << r.back().text;
    EXPECT_EQ(r[3].result, ALG_OK) << "the other sockets go on";
    EXPECT_EQ(r[4].result, ALG_OK);
    EXPECT_EQ(job.Failed(), 1u << kFaultyDut);
    const plat::FailReport* f = job.Host().FirstFailure(kFaultyDut);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->op, AlgorithmTypes::DEV_OP_PROGRAM);
    EXPECT_EQ(f->address, (c.block << 12) | c.page);
    EXPECT_EQ(f->dutMask, 1u << kFaultyDut);
    EXPECT_EQ(f->value, 0xC0u) << "ready and not write-protected, fail bit clear";
    ExpectOthersProgrammed(job, jobtest::Layout::OneToOne);
}

INSTANTIATE_TEST_SUITE_P(Pages, ProgramFailure,
                         testing::Values(ProgramFailCase{"MidBlock", 1, 5}, ProgramFailCase{"FirstPage", 2, 0},
                                         ProgramFailCase{"LastPageOfBlock", 1, 63},
                                         ProgramFailCase{"LastPageOfPass", kImageBlocks - 1, 63}),
                         [](const testing::TestParamInfo<ProgramFailCase>& i) { return std::string(i.param.name); });

TEST(ProgramFailureLog, EventLogNamesTheBlockAndPage) {
    EngineJob job;
    job.ChipConfig(kFaultyDut).programFails.push_back({1, 6});
    Prepare(job, 0x00);
    jobtest::RunJob(job, {"Initialize", "PowerUp", "Erase", "Program"}, kImageBlocks);
    EXPECT_TRUE(job.LogHas("Program fail, log_blk 1, page 5"));
}

// With option_bits1 bit 12 the status is read right after each page.
TEST(ProgramFailureAfterEachPage, NamesThePageThatFailed) {
    EngineJob job;
    job.Device([](DEVPARMS& parms, StdNandParamsPins&) { parms.option_bits1 |= 0x1000; });
    job.ChipConfig(kFaultyDut).programFails.push_back({2, 10});
    Prepare(job, 0x00);
    const auto r = jobtest::RunJob(job, {"Initialize", "PowerUp", "Erase", "Program", "Verify"}, kImageBlocks);
    ASSERT_EQ(r.size(), 5u) << r.back().text;
    EXPECT_EQ(r[3].result, ALG_OK);
    EXPECT_EQ(job.Failed(), 1u << kFaultyDut);
    const plat::FailReport* f = job.Host().FirstFailure(kFaultyDut);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->address, (2u << 12) | 9u);
    ExpectOthersProgrammed(job, jobtest::Layout::OneToOne);
}

TEST(ProgramFailureAll, NoSocketLeftEndsTheProgramWithItsResult) {
    EngineJob job;
    for (int d = 0; d < 4; ++d) job.ChipConfig(d).programFails.push_back({0, 3});
    Prepare(job, 0x00);
    const auto r = jobtest::RunJob(job, {"Initialize", "PowerUp", "Erase", "Program"}, kImageBlocks);
    ASSERT_EQ(r.size(), 4u) << r.back().text;
    EXPECT_EQ(r[3].result, ALG_PROGRAM_FAIL);
    EXPECT_EQ(job.Failed(), 0xF);
}

struct FlipCase {
    const char* name;
    std::uint32_t allowed;  // "Error bits allowed in one page"
    std::uint32_t bits;     // bits flipped in the page at every read
    bool fails;
};

void PrintTo(const FlipCase& c, std::ostream* os) { *os << c.name; }

class BitFlips : public testing::TestWithParam<FlipCase> {};

TEST_P(BitFlips, FailOnlyBeyondThePageAllowance) {
    const FlipCase& c = GetParam();
    EngineJob job;
    plat::NandBitFlipFault flip;
    flip.block = 2;
    flip.page = 7;
    flip.bits = c.bits;
    flip.byte = 300;
    flip.bit = 0;
    job.ChipConfig(kFaultyDut).bitFlips.push_back(flip);
    Prepare(job, 0x01);
    job.Option("Error bits allowed in one page", c.allowed);
    const auto r = jobtest::RunJob(job, {"Initialize", "PowerUp", "Erase", "Program", "Verify", "PowerDown"},
                                   kImageBlocks);
    ASSERT_EQ(r.size(), 6u) << r.back().text;
    EXPECT_EQ(r[4].result, ALG_OK) << "the other sockets pass";
    const int skt = 4 - kFaultyDut;
    const std::string failLine = "Verify blk 2 page 7 - fail Skt" + std::to_string(skt) + " (" +
                                 std::to_string(c.bits) + " bit-errors)";
    if (!c.fails) {
        EXPECT_EQ(job.Failed(), 0);
        EXPECT_FALSE(job.LogHas(failLine));
        return;
    }
    EXPECT_EQ(job.Failed(), 1u << kFaultyDut);
    const plat::FailReport* f = job.Host().FirstFailure(kFaultyDut);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->op, AlgorithmTypes::DEV_OP_VERIFY);
    EXPECT_EQ(f->address, (2u << 12) | 7u);
    if (c.allowed > 0) {
        EXPECT_TRUE(job.LogHas(failLine));
        EXPECT_TRUE(job.LogHas("Dut#" + std::to_string(kFaultyDut) + " found ErrorBits#" +
                               std::to_string(c.bits) + " till byte#300 (in one page), block=#2, page=#7"));
    }
}

INSTANTIATE_TEST_SUITE_P(Allowance, BitFlips,
                         testing::Values(FlipCase{"NoneAllowedOneFlip", 0, 1, true},
                                         FlipCase{"TwoAllowedTwoFlips", 2, 2, false},
                                         FlipCase{"TwoAllowedThreeFlips", 2, 3, true},
                                         FlipCase{"FourteenAllowedFourteenFlips", 14, 14, false}),
                         [](const testing::TestParamInfo<FlipCase>& i) { return std::string(i.param.name); });

// The count passes the allowance at the element where it first exceeds it.
TEST(BitFlipsSpread, ReportTheElementWhereTheAllowanceWasPassed) {
    EngineJob job;
    job.ChipConfig(kFaultyDut).bitFlips.push_back({1, 4, 1, 10, 0, 1});
    job.ChipConfig(kFaultyDut).bitFlips.push_back({1, 4, 2, 700, 3, 1});
    job.ChipConfig(0).bitFlips.push_back({1, 4, 1, 10, 0, 1});
    Prepare(job, 0x01);
    job.Option("Error bits allowed in one page", 2);
    const auto r = jobtest::RunJob(job, {"Initialize", "PowerUp", "Erase", "Program", "Verify"}, kImageBlocks);
    ASSERT_EQ(r.size(), 5u) << r.back().text;
    EXPECT_EQ(r[4].result, ALG_OK);
    EXPECT_EQ(job.Failed(), 1u << kFaultyDut) << "one flipped bit passes DUT 1";
    EXPECT_TRUE(job.LogHas("Dut#2 found ErrorBits#3 till byte#700 (in one page), block=#1, page=#4"));
    EXPECT_TRUE(job.LogHas("Verify blk 1 page 4 - fail Skt2 (3 bit-errors)"));
}

// A block that wears out during the job: its erase still passes, its first
// page program fails, and so does its socket alone.
TEST(GrowingBadBlock, FailsItsSocketAtTheBlocksFirstPage) {
    EngineJob job;
    job.ChipConfig(kFaultyDut).growBad.push_back({1, 2, true});
    Prepare(job, 0x01);
    const auto r = jobtest::RunJob(job, {"Initialize", "PowerUp", "Erase", "Program", "Verify", "PowerDown"},
                                   kImageBlocks);
    ASSERT_EQ(r.size(), 6u) << r.back().text;
    EXPECT_EQ(r[3].result, ALG_OK);
    EXPECT_EQ(r[4].result, ALG_OK);
    EXPECT_EQ(job.Failed(), 1u << kFaultyDut);
    const plat::FailReport* f = job.Host().FirstFailure(kFaultyDut);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->op, AlgorithmTypes::DEV_OP_PROGRAM);
    EXPECT_EQ(f->address, 1u << 12);
    EXPECT_TRUE(job.LogHas("Program fail, log_blk 1, page 0"));
    ExpectOthersProgrammed(job, jobtest::Layout::SkipBad);
}

struct AbortCase {
    const char* op;
    std::uint32_t result;
};

void PrintTo(const AbortCase& c, std::ostream* os) { *os << c.op; }

class Abort : public testing::TestWithParam<AbortCase> {};

// The host's abort is polled once per selected block: the second poll ends
// the operation with "aborted" and fails no socket.
TEST_P(Abort, EndsTheOperationWithAborted) {
    EngineJob job;
    Prepare(job, 0x01);
    jobtest::RunJob(job, {"Initialize", "PowerUp", "Erase", "Program"}, kImageBlocks);
    job.Host().AbortAfterPolls(job.Host().AbortPolls() + 2);
    const plat::CallResult r = job.Call(GetParam().op);
    EXPECT_FALSE(r.raised) << r.text;
    EXPECT_EQ(r.result, GetParam().result);
    EXPECT_EQ(job.Failed(), 0);
    job.Call("PowerDown");
    EXPECT_TRUE(job.FailReports().empty()) << "no re-scan after an abort";
}

INSTANTIATE_TEST_SUITE_P(Operations, Abort,
                         testing::Values(AbortCase{"Program", ALG_ABORTED}, AbortCase{"Verify", ALG_ABORTED},
                                         AbortCase{"Read", ALG_ABORTED}),
                         [](const testing::TestParamInfo<AbortCase>& i) { return std::string(i.param.op); });

}  // namespace
