// The 4-bit BCH code of 528-byte sectors: the worked vectors, and a
// reference from the definitions: the generator as the product of the
// minimal polynomials of alpha, alpha^3, alpha^5, alpha^7 over GF(2^13), a
// one-bit-at-a-time register, the serial placement, and the syndromes of
// the resulting code word.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>
#include <vector>

#include "ecc/BCH_4bits_201B.h"
#include "ecc/Sector528Bch4.h"

namespace {

using Bytes = std::vector<u8>;

struct Gf8192 {
    std::vector<u32> power = std::vector<u32>(8191);
    std::vector<u32> log = std::vector<u32>(8192);
    Gf8192() {
        u32 x = 1;
        for (u32 i = 0; i < 8191; ++i) {
            power[i] = x;
            log[x] = i;
            x <<= 1;
            if (x & 0x2000) x ^= 0x201B;
        }
    }
    u32 Mul(u32 a, u32 b) const { return a && b ? power[(log[a] + log[b]) % 8191] : 0; }
};

const Gf8192& Field() {
    static const Gf8192 f;
    return f;
}

// g(x) as a 53-bit value from the minimal polynomials of alpha^1,3,5,7.
u64 RefGenerator() {
    const Gf8192& f = Field();
    std::vector<u32> g = {1};
    std::set<u32> done;
    for (u32 i = 1; i <= 8; ++i) {
        for (u32 e = i; !done.count(e); e = (2 * e) % 8191) {
            done.insert(e);
            std::vector<u32> next(g.size() + 1, 0);
            for (std::size_t k = 0; k < g.size(); ++k) {
                next[k + 1] ^= g[k];
                next[k] ^= f.Mul(g[k], f.power[e]);
            }
            g = next;
        }
    }
    u64 v = 0;
    for (std::size_t k = 0; k < g.size(); ++k) {
        EXPECT_LE(g[k], 1u) << "coefficient " << k << " not binary";
        v |= u64(g[k] & 1) << k;
    }
    return v;
}

// Serial register of the definition over sector bytes 0..519.
Bytes RefSector(Bytes s) {
    const u64 g = RefGenerator() & ((u64(1) << 52) - 1);
    u64 r = 0;
    for (u32 n = 0; n < 520; ++n)
        for (u32 j = 0; j < 8; ++j) {
            const u64 f = ((s[n] >> j) & 1u) ^ ((r >> 51) & 1u);
            r = (r << 1) & ((u64(1) << 52) - 1);
            if (f) r ^= g;
        }
    for (u32 p = 0; p < 52; ++p) {
        const u32 n = 520 + p / 8;
        const u8 bit = static_cast<u8>(1u << (p % 8));
        s[n] = static_cast<u8>(((r >> (51 - p)) & 1u) ? (s[n] | bit) : (s[n] & ~bit));
    }
    return s;
}

Bytes Spare8To14(const Bytes& s) { return Bytes(s.begin() + 520, s.begin() + 527); }

Bytes Encoded(Bytes s) {
    make_ecc_512_4bit_v31(s.data());
    return s;
}

TEST(Sector528Bch4, GeneratorIsTheProductOfTheMinimalPolynomials) {
    EXPECT_EQ(RefGenerator(), 0x14523043AB86ABull);
    EXPECT_EQ(BCH_4bits_201B::kGenerator | (u64(1) << 52), RefGenerator());
}

TEST(Sector528Bch4, WorkedVectors) {
    struct Case {
        u32 byte;
        u8 value;
        Bytes spare;
    };
    const Case cases[] = {
        {0, 0x00, {0, 0, 0, 0, 0, 0, 0}},
        {0, 0x01, {0x2E, 0xE9, 0xE9, 0x94, 0xB3, 0x1F, 0x0E}},
        {0, 0x80, {0x10, 0x52, 0x8E, 0xE0, 0xCF, 0x14, 0x0E}},
        {519, 0x80, {0xA2, 0xC4, 0x20, 0x5C, 0x1D, 0x56, 0x0D}},
        {519, 0x01, {0x38, 0x5F, 0xDD, 0x7B, 0xDF, 0xDA, 0x01}},
    };
    for (const Case& c : cases) {
        Bytes s(528, 0);
        s[c.byte] = c.value;
        EXPECT_EQ(Spare8To14(Encoded(s)), c.spare) << "byte " << c.byte << " value " << int(c.value);
    }
}

TEST(Sector528Bch4, MatchesReferenceWhateverTheParityBytesHeld) {
    std::mt19937 rng(6110);
    for (int round = 0; round < 20; ++round) {
        Bytes s(528);
        for (u8& b : s) b = static_cast<u8>(rng());
        const Bytes out = Encoded(s);
        ASSERT_EQ(out, RefSector(s)) << "round " << round;
        EXPECT_EQ(out[526] & 0xF0, s[526] & 0xF0);
        EXPECT_EQ(out[527], s[527]);
        Bytes scrambled = s;
        for (u32 n = 520; n < 527; ++n) scrambled[n] = static_cast<u8>(~scrambled[n]);
        Bytes again = Encoded(scrambled);
        again[526] = static_cast<u8>((again[526] & 0x0F) | (out[526] & 0xF0));
        again[527] = out[527];
        EXPECT_EQ(again, out);
    }
}

// Read serially, the encoded sector vanishes at alpha^1..alpha^8: the
// controller's check, and the distance that lets it mend four bits.
TEST(Sector528Bch4, CodeWordHasTheEightRoots) {
    const Gf8192& f = Field();
    std::mt19937 rng(4212);
    Bytes s(528);
    for (u8& b : s) b = static_cast<u8>(rng());
    const Bytes out = Encoded(s);
    for (u32 i = 1; i <= 8; ++i) {
        u32 acc = 0;
        for (u32 p = 0; p < 4212; ++p) acc = f.Mul(acc, f.power[i]) ^ ((out[p / 8] >> (p % 8)) & 1u);
        EXPECT_EQ(acc, 0u) << "alpha^" << i;
    }
}

}  // namespace
