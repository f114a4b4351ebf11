// The scheme sweep: every registered scheme through whole jobs on four
// simulated sockets, a handful of bad-block cases each, checked on the
// chips (SweepJob.h). One test per row and case, all under Slow (left out
// of the emulated PowerPC run). A sanitizer build runs one case per row,
// the case turning with the row; NANDALG_SWEEP=all runs every case there
// too, NANDALG_SWEEP=one only one per row in any build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <set>
#include <string>

#include "BadBlockMgr.h"
#include "SweepJob.h"
#include "SweepRows.h"
#include "support/EngineFixture.h"

namespace {

using sweep::Case;
using sweep::Row;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSubsetByDefault = true;
#else
constexpr bool kSubsetByDefault = false;
#endif

bool Subset() {
    const char* v = std::getenv("NANDALG_SWEEP");
    if (v && std::string(v) == "all") return false;
    if (v && std::string(v) == "one") return true;
    return kSubsetByDefault;
}

struct Param {
    const Row* row;
    Case c;
    bool refusal;
};

void PrintTo(const Param& p, std::ostream* os) {
    *os << p.row->slug << " " << (p.refusal ? "Refuses" : sweep::CaseName(p.c));
}

std::vector<Param> Params() {
    // The subset turns through the cases with the row, leaving out the
    // whole-device image (the slowest).
    static const Case kTurn[] = {Case::Random,   Case::Block0,    Case::LastBlock,    Case::Boundaries,
                                 Case::AtLimit,  Case::OverLimit, Case::ShortFile};
    const bool subset = Subset();
    std::vector<Param> out;
    std::size_t i = 0;
    for (const Row& r : sweep::Rows()) {
        if (r.refuseCode) {
            out.push_back({&r, Case::Random, true});
            continue;
        }
        const Case pick = kTurn[i++ % (sizeof kTurn / sizeof kTurn[0])];
        for (int k = 0; k < sweep::kCases; ++k) {
            const Case c = static_cast<Case>(k);
            if (!subset || c == pick) out.push_back({&r, c, false});
        }
    }
    return out;
}

std::string Name(const testing::TestParamInfo<Param>& info) {
    char id[16];
    std::snprintf(id, sizeof id, "x%02X_", info.param.row->id);
    return id + info.param.row->slug + "_" + (info.param.refusal ? "Refuses" : sweep::CaseName(info.param.c));
}

class Sweep : public testing::TestWithParam<Param> {};

TEST_P(Sweep, ChipsHoldTheImageAndTheSchemesPages) {
    const Param& p = GetParam();
    const Row& row = *p.row;
    const sweep::Findings f = p.refusal ? sweep::RunRefusal(row) : sweep::RunCase(row, p.c);
    for (const std::string& n : f.notes) std::cout << "  " << n << "\n";
    const sweep::Known* known = nullptr;
    for (const sweep::Known& k : row.known)
        if (p.refusal || (k.cases & sweep::Bit(p.c))) known = &k;
    if (known) {
        if (f.problems.empty())
            FAIL() << "marked as a known failure (" << known->reason << ") but holds every invariant: drop the mark";
        std::string shown;
        for (std::size_t i = 0; i < f.problems.size() && i < 3; ++i) shown += "\n  " + f.problems[i];
        GTEST_SKIP() << "known failure: " << known->reason << shown;
    }
    for (const std::string& problem : f.problems) ADD_FAILURE() << problem;
}

INSTANTIATE_TEST_SUITE_P(Slow, Sweep, testing::ValuesIn(Params()), Name);

// The table has one row for every registered scheme number, and none for a
// number the registry does not hold.
TEST(SweepTable, EveryRegisteredSchemeHasOneRow) {
    std::multiset<std::uint32_t> rows;
    for (const Row& r : sweep::Rows()) rows.insert(r.id);
    std::set<std::uint32_t> registered;
    for (int i = 0; i < BadBlockMgr::NumBBSchemes(); ++i) {
        BadBlockMgr::BBSchemeInfo info{};
        ASSERT_TRUE(BadBlockMgr::BBSchemeAt(i, info));
        registered.insert(info.unique_id);
        EXPECT_EQ(rows.count(info.unique_id), 1u) << "scheme 0x" << std::hex << info.unique_id << " (" << info.name
                                                   << ")";
    }
    for (std::uint32_t id : rows) EXPECT_EQ(registered.count(id), 1u) << "row 0x" << std::hex << id << " names no scheme";
}

// The pattern image names every page in its first bytes, so that a page found
// on a chip tells which logical block and page it came from: blocks b and
// b + 128 (where the old pattern repeated) and every other pair differ.
TEST(SweepPattern, EveryPageOfTheChipIsUniqueAndNamesItself) {
    std::set<std::vector<std::uint8_t>> heads;
    std::vector<std::uint8_t> page(enginetest::kPageBytes);
    for (std::uint32_t b = 0; b < enginetest::kBlocks; ++b) {
        for (std::uint32_t p = 0; p < enginetest::kPagesPerBlock; ++p) {
            enginetest::EngineJob::PatternPage(b, p, page.data());
            std::uint32_t tb = 0, tp = 0;
            ASSERT_TRUE(enginetest::EngineJob::PatternTag(page.data(), tb, tp)) << b << "/" << p;
            ASSERT_EQ(tb, b);
            ASSERT_EQ(tp, p);
            if (p < 2) {
                ASSERT_EQ(page[2048], 0xFF) << b << "/" << p;
            }
            // Beyond the tag, the bytes differ too: 16 bytes past it are unique.
            ASSERT_TRUE(heads.insert(std::vector<std::uint8_t>(page.begin() + 4, page.begin() + 20)).second);
        }
    }
    std::vector<std::uint8_t> other(enginetest::kPageBytes);
    enginetest::EngineJob::PatternPage(3, 5, page.data());
    enginetest::EngineJob::PatternPage(3 + 128, 5, other.data());
    std::size_t same = 0;
    for (std::size_t k = 0; k < page.size(); ++k) same += page[k] == other[k];
    EXPECT_LT(same, page.size() / 64);
    std::uint32_t b = 0, p = 0;
    const std::vector<std::uint8_t> erased(8, 0xFF);
    EXPECT_FALSE(enginetest::EngineJob::PatternTag(erased.data(), b, p));
}

}  // namespace
