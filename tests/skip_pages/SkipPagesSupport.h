// Small helpers of the page-writing skip scheme tests: the chip's geometry
// with a short image, and byte runs of a page.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "include/Types.h"
#include "support/SchemeDriver.h"

namespace skippages {

// The chip's own geometry (1,024 blocks of 64 pages of 2,048 + 64 bytes,
// limit 20) with an image of imageBlocks blocks.
inline schemetest::Geometry Chip(u32 imageBlocks) {
    schemetest::Geometry g;
    g.image_blocks = imageBlocks;
    return g;
}

inline std::vector<u8> Bytes(const std::vector<u8>& v, std::size_t from, std::size_t n) {
    return std::vector<u8>(v.begin() + static_cast<std::ptrdiff_t>(from),
                           v.begin() + static_cast<std::ptrdiff_t>(from + n));
}

// Index of the first byte in [from, to) that is not value, or to when all are.
inline std::size_t FirstOtherThan(const std::vector<u8>& v, u8 value, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < v.size(); ++i) {
        if (v[i] != value) return i;
    }
    return to;
}

inline u32 Le32(const std::vector<u8>& v, std::size_t at) {
    return u32(v[at]) | u32(v[at + 1]) << 8 | u32(v[at + 2]) << 16 | u32(v[at + 3]) << 24;
}

inline void PutLe32(std::vector<u8>& v, std::size_t at, u32 x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<u8>(x >> (8 * i));
}

}  // namespace skippages
