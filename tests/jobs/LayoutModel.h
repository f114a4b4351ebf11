// A simple model of where a base scheme lays the image: None puts logical
// block b on physical block b of every chip; Skip Bad Blocks and Qualcomm
// MSM6100 put it on the b-th good block of each chip, counted from block 0.
// The job tests compare the simulated chips byte by byte against it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <set>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/EngineFixture.h"

namespace jobtest {

enum class Layout { OneToOne, SkipBad };

struct SchemeCase {
    const char* name;
    std::uint32_t id;  // "Bad block handling type"
    Layout layout;
};

inline const std::vector<SchemeCase>& BaseSchemes() {
    static const std::vector<SchemeCase> cases = {
        {"None", 0x00, Layout::OneToOne},
        {"Skip", 0x01, Layout::SkipBad},
        {"Qualcomm", 0x06, Layout::SkipBad},
    };
    return cases;
}

// Runs the operations in order, stopping at a raise. Right after
// Initialize (where the scheme sets the selection) only the first
// `selected` logical blocks stay selected, so that the whole-chip blank
// check covers the region a test looks at.
inline std::vector<plat::CallResult> RunJob(enginetest::EngineJob& job, std::initializer_list<const char*> ops,
                                            std::uint32_t selected) {
    std::vector<plat::CallResult> results;
    for (const char* op : ops) {
        results.push_back(job.Call(op));
        if (results.back().raised) break;
        if (std::string(op) == "Initialize") {
            for (std::uint32_t b = selected; b < enginetest::kBlocks; ++b) job.Host().SetSectorSelected(1, b, false);
        }
    }
    return results;
}

// Physical block of logical block b on a chip with the given bad blocks.
inline std::uint32_t PhysicalBlock(Layout layout, const std::set<std::uint32_t>& bad, std::uint32_t b) {
    if (layout == Layout::OneToOne) return b;
    std::uint32_t good = 0;
    for (std::uint32_t p = 0; p < enginetest::kBlocks; ++p) {
        if (bad.count(p)) continue;
        if (good == b) return p;
        ++good;
    }
    return enginetest::kBlocks;
}

// The image's bytes of one page.
inline std::vector<std::uint8_t> ImagePage(const std::vector<std::uint8_t>& image, std::uint32_t b, std::uint32_t p) {
    const std::size_t at = std::size_t(b) * enginetest::kBlockBytes + std::size_t(p) * enginetest::kPageBytes;
    return std::vector<std::uint8_t>(image.begin() + at, image.begin() + at + enginetest::kPageBytes);
}

// Compares one socket's chip with the model: every image block's pages hold
// the image, every other block below `upTo` is erased, bad blocks keep their
// factory mark. Answers the first difference ("" when none).
inline std::string CheckSocket(enginetest::EngineJob& job, int dut, Layout layout,
                               const std::set<std::uint32_t>& bad, std::uint32_t imageBlocks, std::uint32_t upTo) {
    const std::vector<std::uint8_t>& image = job.Host().Image();
    std::set<std::uint32_t> holding;
    for (std::uint32_t b = 0; b < imageBlocks; ++b) {
        const std::uint32_t phys = PhysicalBlock(layout, bad, b);
        holding.insert(phys);
        for (std::uint32_t p = 0; p < enginetest::kPagesPerBlock; ++p) {
            if (job.Programmer().PageBytes(dut, phys, p) != ImagePage(image, b, p)) {
                return "DUT index " + std::to_string(dut) + ": logical block " + std::to_string(b) + " page " +
                       std::to_string(p) + " (physical " + std::to_string(phys) + ") differs from the image";
            }
        }
    }
    const std::vector<std::uint8_t> erased(enginetest::kPageBytes, 0xFF);
    for (std::uint32_t phys = 0; phys < upTo; ++phys) {
        if (holding.count(phys)) continue;
        for (std::uint32_t p = 0; p < enginetest::kPagesPerBlock; ++p) {
            std::vector<std::uint8_t> page = job.Programmer().PageBytes(dut, phys, p);
            if (bad.count(phys)) {
                if (p < 2 && page.at(2048) == 0xFF) {
                    return "DUT index " + std::to_string(dut) + ": bad block " + std::to_string(phys) +
                           " lost its mark on page " + std::to_string(p);
                }
                if (p < 2) page[2048] = 0xFF;
            }
            if (page != erased) {
                return "DUT index " + std::to_string(dut) + ": block " + std::to_string(phys) + " page " +
                       std::to_string(p) + " is not erased";
            }
        }
    }
    return "";
}

}  // namespace jobtest
