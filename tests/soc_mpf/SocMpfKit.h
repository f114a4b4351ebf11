// Helpers of the i.MX multi-partition scheme tests: the geometry of a
// 2,112-byte page with few pages per block, table pages as the engine reads
// them back, and the bytes a pass generated.
#pragma once

#include <string>
#include <vector>

#include "mpf_generic/QmpOptions.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace socmpf {

using Bytes = std::vector<u8>;

// The chip's 1,024 blocks of 2,048 + 64 bytes, two pages per block.
inline schemetest::Geometry TableGeometry(u8 width = 8) {
    schemetest::Geometry g;
    g.pages_per_blk = 2;
    g.width = width;
    g.main_words = width == 8 ? 2048 : 1024;
    g.spare_words = width == 8 ? 64 : 32;
    return g;
}

// Page bytes 512..527 of an empty table: the signature and the
// Reed-Solomon code of a sector of 0xFF map bytes under it.
const Bytes kMainArea = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xC8,
                         0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
const Bytes kMirrorArea = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xC8,
                           0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};

// A whole empty table page: FF x 512, the area, FF to the end.
inline Bytes EmptyTable(const Bytes& area, u32 pageBytes = 2112) {
    Bytes b(512, 0xFF);
    b.insert(b.end(), area.begin(), area.end());
    b.resize(pageBytes, 0xFF);
    return b;
}

inline Bytes Slice(const Bytes& b, u32 from, u32 n) {
    return from + n <= b.size() ? Bytes(b.begin() + from, b.begin() + from + n) : Bytes{};
}

// The bytes DUT index dut got for (logical, page) when they were not the
// image's own page; empty otherwise.
inline Bytes PageOf(const schemetest::ProgramPass& pass, u32 dut, u32 logical, u32 page) {
    const schemetest::PageRecord* r = schemekit::OtherPage(pass, dut, logical, page);
    return r ? r->bytes : Bytes{};
}

// A page of bytes as the engine hands a table page over: one u16 per bus
// word (8-bit bus: the byte in the low half; 16-bit: bytes 2k, 2k + 1 as
// the word's low and high byte).
inline std::vector<u16> AsRead(const Bytes& page, u8 width = 8) {
    std::vector<u16> w;
    if (width == 8) {
        for (u8 b : page) w.push_back(b);
    } else {
        for (std::size_t k = 0; k + 1 < page.size(); k += 2) w.push_back(static_cast<u16>(page[k] | page[k + 1] << 8));
    }
    return w;
}

}  // namespace socmpf
