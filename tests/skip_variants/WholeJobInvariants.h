// What a whole engine job left on the simulated chips, read back from the
// chips themselves rather than from what the scheme says, for the whole-job
// tables of the skip, file-system, Drask and Quenby scheme tests (other
// folders include it as "skip_variants/WholeJobInvariants.h").
//
//   EngineJob job;
//   job.Image(jobinv::TaggedImage(1024, 8));      // an 8-block file, padded
//   ASSERT_TRUE(schemekit::RanWholeJob(job));
//   const auto chip = jobinv::Survey(job, 0);
//   EXPECT_TRUE(jobinv::HoldsInvariants(job));    // (a), (b) and (e)
//   EXPECT_EQ(chip.Where(5), 7u);                 // image block 5 on block 7
//
// The tagged image makes every page unique on the whole chip: main bytes
// 0..1 "TG", 2..3 the block, 4..5 the page (little-endian), the rest a mix
// of block, page and offset; the spare area stays 0xFF, so that no mark
// position of any scheme reads a mark in the image. Blocks past the file are
// 0xFF throughout, as the host hands the module the whole device image.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "include/Types.h"
#include "nand/NandChip.h"
#include "support/EngineFixture.h"

namespace jobinv {

constexpr u32 kNone = 0xFFFFFFFFu;
constexpr u32 kMainBytes = 2048;

// blocks whole blocks; the first fileBlocks of them tagged, the rest 0xFF.
inline std::vector<u8> TaggedImage(u32 blocks, u32 fileBlocks) {
    using enginetest::kBlockBytes;
    using enginetest::kPageBytes;
    std::vector<u8> image(std::size_t(blocks) * kBlockBytes, 0xFF);
    for (u32 b = 0; b < fileBlocks && b < blocks; ++b) {
        for (u32 p = 0; p < enginetest::kPagesPerBlock; ++p) {
            u8* page = image.data() + std::size_t(b) * kBlockBytes + std::size_t(p) * kPageBytes;
            page[0] = 'T';
            page[1] = 'G';
            page[2] = static_cast<u8>(b);
            page[3] = static_cast<u8>(b >> 8);
            page[4] = static_cast<u8>(p);
            page[5] = static_cast<u8>(p >> 8);
            for (u32 i = 6; i < kMainBytes; ++i) page[i] = static_cast<u8>(i * 13 + b * 7 + p * 3 + (i >> 8));
        }
    }
    return image;
}

// One chip as the job left it.
struct ChipSurvey {
    // Per physical block: the image block whose pages it holds (kNone: none),
    // and whether pages of a second image block lie there too.
    std::vector<u32> owner = std::vector<u32>(enginetest::kBlocks, kNone);
    std::vector<bool> mixed = std::vector<bool>(enginetest::kBlocks, false);
    // Per physical block: image pages found, and programmed pages that are
    // no image page (generated data, or pages spoilt by a second program).
    std::vector<u32> imagePages = std::vector<u32>(enginetest::kBlocks, 0);
    std::vector<u32> otherPages = std::vector<u32>(enginetest::kBlocks, 0);
    // Image block -> the physical blocks holding any of its pages.
    std::map<u32, std::vector<u32>> placed;
    u64 doublePrograms = 0;

    // The one physical block that holds image block logical at its own page
    // positions (kNone when it lies nowhere, or on more than one block).
    u32 Where(u32 logical) const {
        const auto it = placed.find(logical);
        return it != placed.end() && it->second.size() == 1 ? it->second[0] : kNone;
    }
};

// The image page that page bytes hold, by its tag and its whole contents.
inline bool ImagePageOf(const std::vector<u8>& image, const std::vector<u8>& bytes, u32& block, u32& page) {
    using enginetest::kBlockBytes;
    using enginetest::kPageBytes;
    if (bytes.size() != kPageBytes || bytes[0] != 'T' || bytes[1] != 'G') return false;
    block = bytes[2] | (u32(bytes[3]) << 8);
    page = bytes[4] | (u32(bytes[5]) << 8);
    const std::size_t at = std::size_t(block) * kBlockBytes + std::size_t(page) * kPageBytes;
    if (page >= enginetest::kPagesPerBlock || at + kPageBytes > image.size()) return false;
    return std::equal(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

// Image pages are looked for at their own page position unless anyPage is
// set (a layout that moves pages within the image, such as a page shift).
inline ChipSurvey Survey(enginetest::EngineJob& job, int dut, bool anyPage = false) {
    ChipSurvey s;
    const plat::NandChip* chip = job.Chip(dut);
    if (!chip) return s;
    s.doublePrograms = chip->Counters().doublePrograms;
    const std::vector<u8>& image = job.Host().Image();
    for (u32 b = 0; b < enginetest::kBlocks; ++b) {
        for (u32 p = 0; p < enginetest::kPagesPerBlock; ++p) {
            if (chip->PageErased(b, p)) continue;
            u32 block = 0, page = 0;
            if (!ImagePageOf(image, chip->PageBytes(b, p), block, page) || (!anyPage && page != p)) {
                ++s.otherPages[b];
                continue;
            }
            ++s.imagePages[b];
            if (s.owner[b] == kNone) s.owner[b] = block;
            if (s.owner[b] != block) s.mixed[b] = true;
            auto& where = s.placed[block];
            if (std::find(where.begin(), where.end(), b) == where.end()) where.push_back(b);
        }
    }
    return s;
}

// On every socket the job passed: (a) no page programmed twice without an
// erase, (b) no physical block holding pages of two image blocks (unless
// mixedAllowed says that the layout puts them there), and every image block
// on one physical block at most; (e) every socket that failed has a fail
// report.
template <class MixedAllowed>
::testing::AssertionResult HoldsInvariants(enginetest::EngineJob& job, MixedAllowed mixedAllowed,
                                           bool anyPage = false) {
    std::ostringstream why;
    for (int d = 0; d < 4; ++d) {
        if (!job.Chip(d)) continue;
        if ((job.Failed() >> d) & 1) {
            if (!job.Host().FirstFailure(d)) why << " DUT index " << d << " failed without a report;";
            continue;
        }
        const ChipSurvey s = Survey(job, d, anyPage);
        if (s.doublePrograms) why << " DUT index " << d << ": " << s.doublePrograms << " pages programmed twice;";
        for (u32 b = 0; b < enginetest::kBlocks; ++b) {
            if (s.mixed[b] && !mixedAllowed(d, b))
                why << " DUT index " << d << ": block " << b << " holds two image blocks;";
        }
        for (const auto& kv : s.placed) {
            if (kv.second.size() > 1 && !anyPage)
                why << " DUT index " << d << ": image block " << kv.first << " on " << kv.second.size() << " blocks;";
        }
    }
    if (why.str().empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why.str();
}

inline ::testing::AssertionResult HoldsInvariants(enginetest::EngineJob& job) {
    return HoldsInvariants(job, [](int, u32) { return false; });
}

// Image blocks from .. n - 1 of a tagged file that lie nowhere whole on the
// chip surveyed: each must be on one block with all its pages.
inline std::vector<u32> Missing(const ChipSurvey& s, u32 n, u32 from = 0) {
    std::vector<u32> out;
    for (u32 b = from; b < n; ++b) {
        const u32 at = s.Where(b);
        if (at == kNone || s.imagePages[at] < enginetest::kPagesPerBlock) out.push_back(b);
    }
    return out;
}

// n blocks from `from` on.
inline std::vector<u32> Blocks(u32 from, u32 n) {
    std::vector<u32> blocks;
    for (u32 i = 0; i < n; ++i) blocks.push_back(from + i);
    return blocks;
}

// The (n + 1)-th good block from block 0 on a socket with bad blocks bad.
inline u32 GoodBlock(const std::vector<u32>& bad, u32 n) {
    for (u32 b = 0;; ++b) {
        if (std::find(bad.begin(), bad.end(), b) != bad.end()) continue;
        if (n-- == 0) return b;
    }
}

// One whole program job of a table: four sockets, the chip's 1,024-block
// image of which the first fileBlocks are the tagged file, options and
// factory bad blocks per DUT index.
struct JobCase {
    const char* what;
    u32 scheme;
    std::vector<std::pair<std::string, u32>> options;
    std::vector<std::vector<u32>> bad;  // per DUT index, missing ones none
    u32 fileBlocks;
    u8 failed;         // the DUTs that must fail
    u32 laid;          // image blocks 0 .. laid - 1 whole on every passed socket
    const char* line;  // an event-log line the job must post, or null
    u32 failOp;        // the operation of every failed socket's first report (0: any)
    // Blocks [first, second) of the file left 0xFF (a file with blank parts).
    std::vector<std::pair<u32, u32>> blank = {};
    // The spare bytes where the scheme has the engine look for marks, when
    // they are not the factory's byte 0: the bad blocks carry 0x00 there too.
    std::vector<u32> marks = {};
    // The first of the image blocks that must be whole (laidFrom .. laid - 1).
    u32 laidFrom = 0;
};

// Runs c as a whole job on job (which must be fresh): no raise, the failed
// sockets and their reports, the line, and the invariants above.
inline void RunJobCase(enginetest::EngineJob& job, const JobCase& c) {
    SCOPED_TRACE(c.what);
    job.Option("Bad block handling type", c.scheme);
    for (const auto& o : c.options) job.Option(o.first, o.second);
    for (std::size_t d = 0; d < c.bad.size(); ++d) job.FactoryBad(static_cast<int>(d), c.bad[d]);
    std::vector<u8> image = TaggedImage(enginetest::kBlocks, c.fileBlocks);
    for (const auto& r : c.blank) {
        const auto at = [&](u32 b) { return image.begin() + static_cast<std::ptrdiff_t>(b) * enginetest::kBlockBytes; };
        std::fill(at(r.first), at(r.second), u8(0xFF));
    }
    job.Image(std::move(image));
    if (!c.marks.empty()) {
        ASSERT_TRUE(job.Start());
        std::vector<u8> marked(enginetest::kPageBytes, 0xFF);
        marked[kMainBytes] = 0x00;
        for (u32 at : c.marks) marked[kMainBytes + at] = 0x00;
        for (std::size_t d = 0; d < c.bad.size(); ++d)
            for (u32 b : c.bad[d])
                for (u32 p = 0; p < 2; ++p) job.Chip(static_cast<int>(d))->SetPageBytes(b, p, marked.data());
    }
    for (const char* op : {"Initialize", "PowerUp", "IDCheck", "Erase", "Program", "Verify", "PowerDown"}) {
        const plat::CallResult r = job.Call(op);
        ASSERT_FALSE(r.raised) << op << ": " << r.text;
    }
    EXPECT_EQ(job.Failed(), c.failed);
    for (int d = 0; d < 4; ++d) {
        if (!((c.failed >> d) & 1)) continue;
        const plat::FailReport* f = job.Host().FirstFailure(d);
        ASSERT_NE(f, nullptr) << d;
        if (c.failOp) {
            EXPECT_EQ(f->op, c.failOp) << d;
        }
    }
    if (c.line) {
        EXPECT_TRUE(job.LogHas(c.line)) << c.line;
    }
    EXPECT_TRUE(HoldsInvariants(job));
    for (int d = 0; d < 4; ++d) {
        if ((job.Failed() >> d) & 1) continue;
        EXPECT_EQ(Missing(Survey(job, d), c.laid, c.laidFrom), std::vector<u32>{}) << "DUT index " << d;
    }
}

}  // namespace jobinv
