// Set-up shared by the GBBM scheme tests: a small chip with an RBA at its
// top, the area options, and readers of the pages a pass generated.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace xsrtest {

using schemetest::Geometry;
using schemetest::PageRecord;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

// 256 blocks of 8 pages; main words, spare words and bus width by geometry.
inline Geometry Chip(u32 mainWords = 512, u32 spareWords = 16, u8 width = 8, u32 pages = 8) {
    Geometry g;
    g.blocks = 256;
    g.pages_per_blk = pages;
    g.main_words = mainWords;
    g.spare_words = spareWords;
    g.width = width;
    return g;
}

// Unlocked area from block 20, RBA 240..255, image from block 0.
struct Areas {
    u32 unlocked = 20;
    u32 rba_blocks = 16;
    u32 rba_start = 240;
    u32 uba = 0;
};

inline void SetAreas(SchemeDriver& drv, const Areas& a = Areas{}) {
    drv.Option("Unlocked area: Start block", a.unlocked)
        .Option("RBA area: Number of blocks", a.rba_blocks)
        .Option("RBA area: Start block", a.rba_start)
        .Option("UBA area: Start block", a.uba);
}

// The page that DUT index dut got, as a whole (empty when the pass has no
// such generated page).
inline std::vector<u8> PageOf(const ProgramPass& pass, u32 dut, u32 logical, u32 page) {
    const PageRecord* r = schemekit::OtherPage(pass, dut, logical, page);
    return r ? r->bytes : std::vector<u8>{};
}

inline std::vector<u8> Bytes(const std::vector<u8>& page, std::size_t at, std::size_t n) {
    if (page.size() < at + n) return {};
    return std::vector<u8>(page.begin() + static_cast<long>(at), page.begin() + static_cast<long>(at + n));
}

// The image page n (whole page) as the driver's pattern gives it.
inline std::vector<u8> ImagePage(const Geometry& g, u32 imagePage) {
    std::vector<u8> p(g.PageBytes());
    for (u32 j = 0; j < p.size(); ++j) p[j] = SchemeDriver::PatternByte(imagePage, j);
    return p;
}

// The 2-byte swap of a 16-bit image stored low byte first.
inline std::vector<u8> SwapPairs(std::vector<u8> v) {
    for (std::size_t i = 0; i + 1 < v.size(); i += 2) std::swap(v[i], v[i + 1]);
    return v;
}

inline std::vector<u8> Header(const char* sig, u32 partner) {
    std::vector<u8> h(sig, sig + 8);
    const u8 rest[12] = {1, 0, static_cast<u8>(partner), static_cast<u8>(partner >> 8), 0, 0, 0, 0, 0, 0, 0, 0};
    h.insert(h.end(), rest, rest + 12);
    return h;
}

// Map sector head and entries {bad, offset from the RBA start}.
inline std::vector<u8> Map(const std::vector<std::pair<u32, u32>>& entries) {
    std::vector<u8> m = {0xFE, 0xFC, 0x01, 0x00};
    for (const auto& e : entries) {
        m.push_back(static_cast<u8>(e.first));
        m.push_back(static_cast<u8>(e.first >> 8));
        m.push_back(static_cast<u8>(e.second));
        m.push_back(static_cast<u8>(e.second >> 8));
    }
    m.push_back(0xFF);
    return m;
}

}  // namespace xsrtest
