// The controller RAM's byte lanes: a 32-bit word holds its lowest address in
// the most significant byte, as the board's big-endian processor sees it.
// These copy runs of whole words between that layout and bytes in address
// order; the hot page copies of the state machine and the loader go through
// them.
#pragma once

#include <cstdint>
#include <cstring>

namespace plat {

// n words from `words` as 4 * n bytes in address order.
inline void RamWordsToBytes(const std::uint32_t* words, std::uint32_t n, std::uint8_t* dst) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    std::memcpy(dst, words, static_cast<std::size_t>(n) * 4);
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Two words at a time: one 64-bit swap turns both words and exchanges
    // them, the rotation puts them back in place.
    std::uint32_t i = 0;
    for (; i + 2 <= n; i += 2) {
        std::uint64_t v;
        std::memcpy(&v, words + i, 8);
        v = __builtin_bswap64(v);
        v = (v << 32) | (v >> 32);
        std::memcpy(dst + 4 * i, &v, 8);
    }
    for (; i < n; ++i) {
        const std::uint32_t v = __builtin_bswap32(words[i]);
        std::memcpy(dst + 4 * i, &v, 4);
    }
#else
    for (std::uint32_t i = 0; i < n; ++i) {
        dst[4 * i] = static_cast<std::uint8_t>(words[i] >> 24);
        dst[4 * i + 1] = static_cast<std::uint8_t>(words[i] >> 16);
        dst[4 * i + 2] = static_cast<std::uint8_t>(words[i] >> 8);
        dst[4 * i + 3] = static_cast<std::uint8_t>(words[i]);
    }
#endif
}

// 4 * n bytes in address order into n words.
inline void RamBytesToWords(const std::uint8_t* src, std::uint32_t n, std::uint32_t* words) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    std::memcpy(words, src, static_cast<std::size_t>(n) * 4);
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::uint32_t i = 0;
    for (; i + 2 <= n; i += 2) {
        std::uint64_t v;
        std::memcpy(&v, src + 4 * i, 8);
        v = __builtin_bswap64(v);
        v = (v << 32) | (v >> 32);
        std::memcpy(words + i, &v, 8);
    }
    for (; i < n; ++i) {
        std::uint32_t v;
        std::memcpy(&v, src + 4 * i, 4);
        words[i] = __builtin_bswap32(v);
    }
#else
    for (std::uint32_t i = 0; i < n; ++i) {
        words[i] = (static_cast<std::uint32_t>(src[4 * i]) << 24) | (static_cast<std::uint32_t>(src[4 * i + 1]) << 16) |
                   (static_cast<std::uint32_t>(src[4 * i + 2]) << 8) | src[4 * i + 3];
    }
#endif
}

}  // namespace plat
