// Whole program jobs of the multi-partition schemes, checked on the
// simulated chips rather than on what a scheme says about itself.
//
// A case runs Initialize, PowerUp, IDCheck, Erase, Program, Verify and
// PowerDown on four sockets with the factory bad blocks of its choosing and
// an image whose every page is unique (a file of FileBlocks blocks, padded
// with 0xFF to the chip's 1,024 blocks, as the host hands it over). Then:
//
//   - no operation raised, and exactly the expected sockets failed, each
//     with a fail report naming it (and the expected operation);
//   - on every socket that passed: no page programmed twice without an
//     erase; no physical block holding pages of two logical blocks; every
//     selected logical block with data on one physical block, each of its
//     pages where the image has it, unless the case names the block as
//     withheld on that socket (it is then nowhere on the chip) or as one
//     whose pages the scheme rewrites (tables, copies);
//   - optionally, the chip of one passed socket read back through the
//     engine with the same scheme in a job of its own: every page that the
//     program job laid on the chip reads back as the image's.
//
// The findings come back as lines, so that a test prints every violation
// of a case at once.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "nand/NandChip.h"
#include "support/EngineFixture.h"

namespace mpfjobs {

using Options = std::vector<std::pair<std::string, std::uint32_t>>;
using Blocks = std::vector<std::uint32_t>;

constexpr std::uint32_t kUnused = 0xFFFFFFFFu;
constexpr std::uint32_t kChipBlocks = enginetest::kBlocks;

// The image: fileBlocks blocks whose pages are unique across the chip (each
// carries its global page number in bytes 4..6), then 0xFF up to the chip's
// 1,024 blocks. Main bytes 0..3 and spare bytes 0, 5, 52 and 53 of pages 0 and 1
// stay 0xFF, so that no mark position a scheme of the group checks (in the
// spare area or, for the main-area mark, in the main area) reads a mark
// from the data.
std::vector<std::uint8_t> UniqueImage(std::uint32_t fileBlocks);

struct Case {
    Case(const char* w, std::uint32_t s, Options o) : what(w), scheme(s), options(std::move(o)) {}
    Case& Bad(int dut, Blocks blocks) {
        bad[static_cast<std::size_t>(dut)] = std::move(blocks);
        return *this;
    }
    Case& File(std::uint32_t blocks) {
        fileBlocks = blocks;
        return *this;
    }
    Case& Fails(std::uint8_t mask, std::uint32_t op = 6) {
        failed = mask;
        failOp = op;
        return *this;
    }
    Case& Withheld(int dut, Blocks blocks) {
        withheld[dut] = std::move(blocks);
        return *this;
    }
    Case& Rewritten(Blocks blocks) {
        rewritten = std::move(blocks);
        return *this;
    }
    Case& ReadBack(int dut) {
        readDut = dut;
        return *this;
    }
    // The job must end at operation op with a raise whose text holds text.
    Case& Refused(const char* op, const char* text) {
        refusedAt = op;
        refusal = text;
        return *this;
    }
    // A check of the pages the scheme generates, made on every passed chip.
    using ChipCheck = std::function<void(int dut, const Case& c, const plat::NandChip& chip,
                                         std::vector<std::string>& out)>;
    Case& Generated(ChipCheck check) {
        generated = std::move(check);
        return *this;
    }

    const char* what;
    std::uint32_t scheme;
    Options options;
    std::array<Blocks, 4> bad{};  // factory bad blocks per DUT index
    std::uint32_t fileBlocks = kChipBlocks;
    std::uint8_t failed = 0;   // DUT mask that must fail
    std::uint32_t failOp = 6;  // the operation of their first fail report
    // Per DUT index: selected logical blocks the scheme leaves off that chip.
    std::map<int, Blocks> withheld;
    // Logical blocks whose pages the scheme may rewrite or copy elsewhere.
    Blocks rewritten;
    int readDut = -1;  // a passed socket to read back, -1 for none
    ChipCheck generated;
    const char* refusedAt = nullptr;
    const char* refusal = nullptr;
};

// gtest prints a case by its scheme and name.
void PrintTo(const Case& c, std::ostream* os);

// Lines naming every violation of the case; empty when it holds.
std::vector<std::string> Check(const Case& c);

// gtest's message for a list of findings.
std::string Joined(const std::vector<std::string>& lines);

// One test per case: the tables of this folder instantiate it
// (INSTANTIATE_TEST_SUITE_P(Group, MpfJobSlow, ValuesIn(cases), CaseName)).
class MpfJobSlow : public ::testing::TestWithParam<Case> {};
// "<scheme number in hex>_<what>", the characters gtest refuses as '_'.
std::string CaseName(const ::testing::TestParamInfo<Case>& info);

// The 48 QMP partition options with the given partitions from partition
// `first` on (prefix "QMP" or "IMP"), every other one unused.
struct Part {
    std::uint32_t start, end, length;
};
Options QmpPartitions(const std::vector<Part>& parts, const std::string& prefix = "QMP");
// The SMP option set, Start/End/Length given in blocks (converted to pages).
Options SmpPartitions(const std::vector<Part>& parts);
// "ALG_MBBS: Partition n Start/Length/Size" for the given partitions from 0.
Options MbbsPartitions(const std::vector<Part>& parts);

Options Join(Options a, const Options& b);
Blocks Range(std::uint32_t from, std::uint32_t to);  // [from, to]

}  // namespace mpfjobs
