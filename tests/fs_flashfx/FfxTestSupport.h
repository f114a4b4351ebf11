// What the FlashFX scheme tests share: the chip shapes they run on, readers
// of little-endian fields of a generated page, and the page a socket got.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/Types.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace ffxtest {

// 1,024 blocks of two pages of 2,048 + 64 bytes (8-bit bus unless told).
inline schemetest::Geometry Chip(u8 width = 8, u32 badMax = 20) {
    schemetest::Geometry g;
    g.pages_per_blk = 2;
    g.main_words = 2048 / (width / 8);
    g.spare_words = 64 / (width / 8);
    g.width = width;
    g.bad_max = badMax;
    return g;
}

// 1,024 blocks of two pages of 512 + 16 bytes.
inline schemetest::Geometry SmallPageChip() {
    schemetest::Geometry g;
    g.pages_per_blk = 2;
    g.main_words = 512;
    g.spare_words = 16;
    return g;
}

inline u32 Le32(const std::vector<u8>& p, std::size_t at) {
    return u32(p.at(at)) | u32(p.at(at + 1)) << 8 | u32(p.at(at + 2)) << 16 | u32(p.at(at + 3)) << 24;
}
inline u32 Le16(const std::vector<u8>& p, std::size_t at) { return u32(p.at(at)) | u32(p.at(at + 1)) << 8; }

// Bytes 2m and 2m + 1 exchanged: a 16-bit bus page as its logical stream.
inline std::vector<u8> PairSwapped(std::vector<u8> p) {
    for (std::size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
    return p;
}

// Map entry k of a block-map page held as its logical stream.
inline u32 MapEntry(const std::vector<u8>& page, u32 k) { return Le32(page, 32 + 4 * std::size_t(k)); }

// The bytes DUT index dut got for (logical, page) in a program pass over
// just those blocks; empty (and a test failure) when it got an image page.
inline std::vector<u8> GeneratedPage(const schemetest::ProgramPass& pass, u32 dut, u32 logical, u32 page) {
    const schemetest::PageRecord* r = schemekit::OtherPage(pass, dut, logical, page);
    EXPECT_NE(r, nullptr) << "dut " << dut << " block " << logical << " page " << page;
    return r ? r->bytes : std::vector<u8>{};
}

}  // namespace ffxtest
