// The Monahans 2 x 3-byte Hamming code: the worked vectors, and a reference
// built from the packing table (each parity summed over the indices it
// names, each half swapped by hand).
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "HammingReference.h"
#include "ecc/ECC_Monahans_2_3BByte.h"

namespace {

using Bytes = std::vector<u8>;
using Code3 = std::array<u8, 3>;
using Code6 = std::array<u8, 6>;

Code3 Reference256(const Bytes& d, u32 from) {
    const RefHamming h = RefHammingOf(d.data() + from, 256, 8);
    unsigned b0 = 0, b1 = 0, b2 = 0;
    for (int k = 7; k >= 0; --k) {
        b0 = (b0 << 1) | unsigned(h.rp[8 + k]);
        b1 = (b1 << 1) | unsigned(h.rp[k]);
    }
    for (int j = 5; j >= 0; --j) b2 = (b2 << 1) | unsigned(h.cp[j]);
    b2 <<= 2;
    return {static_cast<u8>(~b0), static_cast<u8>(~b1), static_cast<u8>(~b2)};
}

Code6 ReferenceSector(const Bytes& s) {
    Bytes swapped(512);
    for (u32 i = 0; i < 512; ++i) swapped[i] = s[i ^ 1u];
    const Code3 a = Reference256(swapped, 0);
    const Code3 b = Reference256(swapped, 256);
    return {a[0], a[1], a[2], b[0], b[1], b[2]};
}

Code3 C256(const Bytes& d) {
    Code3 c{};
    Compute256(d.data(), c.data());
    return c;
}

Code6 CSector(const Bytes& s) {
    Code6 c{};
    ECC_Monahans_2_3BByte(s.data(), c.data());
    return c;
}

TEST(Monahans2x3ByteEcc, WorkedVectorsOfAHalf) {
    EXPECT_EQ(C256(Bytes(256, 0x00)), (Code3{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(C256(Bytes(256, 0xFF)), (Code3{0xFF, 0xFF, 0xFF}));
    Bytes first(256, 0);
    first[0] = 0x01;
    EXPECT_EQ(C256(first), (Code3{0xAA, 0xAA, 0xAB}));
    Bytes last(256, 0);
    last[255] = 0x80;
    EXPECT_EQ(C256(last), (Code3{0x55, 0x55, 0x57}));
}

TEST(Monahans2x3ByteEcc, WorkedVectorsOfASector) {
    Bytes s(512, 0);
    s[0] = 0x01;
    EXPECT_EQ(CSector(s), (Code6{0xAA, 0xA9, 0xAB, 0xFF, 0xFF, 0xFF}));
    s.assign(512, 0);
    s[511] = 0x80;
    EXPECT_EQ(CSector(s), (Code6{0xFF, 0xFF, 0xFF, 0x55, 0x56, 0x57}));
    EXPECT_EQ(CSector(Bytes(512, 0xFF)), (Code6{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(Monahans2x3ByteEcc, MatchesReferenceAndKeepsTheSector) {
    std::mt19937 rng(5104);
    for (int round = 0; round < 40; ++round) {
        Bytes s(512);
        for (u8& b : s) b = static_cast<u8>(rng());
        const Bytes copy = s;
        ASSERT_EQ(CSector(s), ReferenceSector(s)) << "round " << round;
        EXPECT_EQ(s, copy);
        EXPECT_EQ(C256(s), Reference256(s, 0));
    }
}

TEST(Monahans2x3ByteEcc, SwapExchangesEveryPairOnce) {
    Bytes d(256);
    for (u32 i = 0; i < 256; ++i) d[i] = static_cast<u8>(i);
    Byte256Swap(d.data());
    for (u32 i = 0; i < 256; ++i) EXPECT_EQ(d[i], static_cast<u8>(i ^ 1u));
}

// One flipped bit in a half changes that half's code in one of each parity
// pair and leaves the other half's code alone: the reader can place it.
TEST(Monahans2x3ByteEcc, SingleBitFlipIsLocatedInItsHalf) {
    const Bytes zero(512, 0);
    const Code6 base = CSector(zero);
    for (u32 bit = 0; bit < 4096; bit += 37) {
        Bytes s = zero;
        s[bit / 8] = static_cast<u8>(1u << (bit % 8));
        const Code6 c = CSector(s);
        const u32 h = bit / 2048;
        u32 syndrome = 0;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(c[3 * (1 - h) + k], base[3 * (1 - h) + k]);
            syndrome = (syndrome << 8) | u32(c[3 * h + k] ^ base[3 * h + k]);
        }
        // 22 parity bits, one of each of the 11 pairs flipped.
        EXPECT_EQ(__builtin_popcount(syndrome), 11) << "bit " << bit;
        const u32 swappedIndex = (bit / 8 % 256) ^ 1u;
        u32 lineOdd = 0;
        for (int k = 7; k >= 0; --k) lineOdd = (lineOdd << 1) | ((syndrome >> (8 + 2 * k + 1)) & 1u);
        EXPECT_EQ(lineOdd, swappedIndex) << "bit " << bit;
    }
}

}  // namespace
