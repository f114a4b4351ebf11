// Whole program jobs of the SoC schemes on the real engine, checked on the
// simulated chips rather than on what a scheme says about itself.
//
//   enginetest::EngineJob job;
//   job.Options({{"Bad block handling type", 0xDC}});
//   socjobs::QmpPartitions(job, {{0, 99, 90}, {1000, 1023, 2}});
//   job.FactoryBad(1, {5}).Image(socjobs::TaggedImage());
//   const socjobs::Outcome o = socjobs::RunChecked(job);
//   EXPECT_TRUE(o.problems.empty()) << o.Describe();
//
// RunChecked runs Initialize .. Verify, replays the scheme's answers for
// every logical block against the chips of the sockets still in the job,
// then PowerDown. On every socket that passed:
//   (a) no page was programmed twice without an erase;
//   (b) no two logical blocks put pages into one physical block, and an
//       image page lands only at its own page of the block;
//   (c) every page the scheme hands out for a selected block (image or
//       generated) is on the chip where the block translates;
//   (d) the blocks outside the selection for which the scheme composes
//       pages of its own are listed (Outcome::unprogrammed_generated), so
//       that a test can tell a table nobody writes.
// And (e): no operation raised.
//
// Every job lays a whole device image (138 MB) on four chips: the tests of
// this folder are named Slow and stay out of the emulated PowerPC run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/EngineFixture.h"

namespace socjobs {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kUnused = 0xFFFFFFFFu;

// An image of `blocks` blocks whose first `fileBlocks` blocks are told apart
// page by page: main bytes 0..3 are 'T', block (high, low) and page, the
// rest a mix of the three; the blocks behind are 0xFF, as the host hands a
// short image file over (the whole device, blank where the file ends). The
// spare areas of pages 0 and 1, where the factory marks and the schemes'
// mark tables look, stay 0xFF.
Bytes TaggedImage(std::uint32_t fileBlocks = enginetest::kBlocks, std::uint32_t blocks = enginetest::kBlocks);
// Page `page` of block `blk` of such an image (the image's own bytes).
Bytes ImagePage(const Bytes& image, std::uint32_t blk, std::uint32_t page);
// Overwrites the start of page `page` of block `blk` with bytes.
void PutBytes(Bytes& image, std::uint32_t blk, std::uint32_t page, const Bytes& bytes, std::uint32_t at = 0);

struct Part {
    std::uint32_t start, end, length;
};
// Partitions 1.. as given (blocks), the rest unused, as QMP options.
void QmpPartitions(enginetest::EngineJob& job, const std::vector<Part>& parts);

struct Outcome {
    std::vector<std::string> problems;  // every invariant broken, one line each
    std::uint8_t failed = 0;            // DUTs the host failed
    // Per DUT index, the operation of its first fail report (22, none, when
    // it did not fail).
    std::uint32_t fail_op[4] = {22, 22, 22, 22};
    // Logical blocks outside the job's selection for which the scheme still
    // composes a page of its own (a table nobody programs, when the layout
    // puts its table there).
    std::vector<std::uint32_t> unprogrammed_generated;
    std::vector<plat::CallResult> calls;
    // The pages (logical block x 64 + page) that DUT index 0 was given from
    // the image, each at its own place.
    std::vector<std::uint32_t> dut0_image_pages;
    std::string Describe() const;
};

// Success when the outcome broke no invariant and, unless tables may stay
// unwritten, left no table of the scheme unprogrammed.
::testing::AssertionResult Sound(const Outcome& o, bool tablesWritten = true);

// Runs the program job and checks it (above).
Outcome RunChecked(enginetest::EngineJob& job);
// The host's program selection (list 1) of every block, as it stands.
std::vector<bool> ProgramSelection(enginetest::EngineJob& job);
// Only the checks, on a job that ran up to Verify (its sockets still up),
// with the selection the program pass started from.
void CheckChips(enginetest::EngineJob& job, const std::vector<bool>& selection, Outcome& out);

// After RunChecked on a job of DUT index 0 alone: powers up again and reads
// the chip back with the same scheme into a blank image. Problems: the read
// raised or failed, or a page DUT 0 was given from the image reads back
// otherwise.
std::vector<std::string> ReadBack(enginetest::EngineJob& job, const Outcome& programmed);

// One whole-job case of a table: the scheme, its options and image, the
// bad blocks of each socket and the sockets the job must fail.
struct JobCase {
    const char* name;
    std::uint32_t scheme;
    std::function<void(enginetest::EngineJob&, Bytes&)> setup;  // options, image changes
    std::vector<std::vector<std::uint32_t>> bad;                 // per DUT index
    std::uint8_t failed;                                         // DUTs the job must fail
    std::uint32_t fileBlocks = enginetest::kBlocks;              // the image file's blocks
    bool allTables = true;                                       // false: a page of the scheme's may stay unused
    std::uint32_t failOp = 6;                                    // of each failed DUT's first report (DEV_OP_READ)
};
// Runs every case on a tagged image: the job is Sound, fails exactly the
// case's sockets, each first with the case's operation (a socket the layout
// cannot serve fails at power-up, before a page is programmed).
void RunCases(const std::vector<JobCase>& cases);

}  // namespace socjobs
