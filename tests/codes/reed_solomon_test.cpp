// The GF(2^10) field and the RS(520, 512) table-sector code, against the
// worked vectors and against a reference written from the definitions: a
// shift-and-add field product, the generator as a product of its roots, the
// parity as a long division of the 520-symbol code word, and the syndromes
// of the code word.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>
#include <vector>

#include "ecc/BinaryGaloisField.h"
#include "ecc/ReedSolomonGf1024.h"

namespace {

using Bytes = std::vector<u8>;
using Parity = std::array<u8, 10>;

// ---- the reference ----

u32 RefMul(u32 a, u32 b) {
    u32 r = 0;
    while (b) {
        if (b & 1) r ^= a;
        b >>= 1;
        a <<= 1;
        if (a & 0x400) a ^= 0x409;
    }
    return r;
}

u32 RefAlpha(u32 i) {
    u32 x = 1;
    for (u32 k = 0; k < i % 1023; ++k) x = RefMul(x, 2);
    return x;
}

// x mod the polynomial: the sum of alpha^k over the set bits k.
u32 RefReduce(u32 x) {
    u32 r = 0;
    for (u32 k = 0; k < 32; ++k) {
        if ((x >> k) & 1) r ^= RefAlpha(k);
    }
    return r;
}

// g0..g8 of (x + alpha)(x + alpha^2)...(x + alpha^8).
std::array<u32, 9> RefGenerator() {
    std::array<u32, 9> g{};
    g[0] = 1;
    for (u32 i = 1; i <= 8; ++i) {
        std::array<u32, 9> next{};
        for (u32 n = 0; n < i; ++n) {
            next[n + 1] ^= g[n];                    // times x
            next[n] ^= RefMul(g[n], RefAlpha(i));   // times alpha^i
        }
        g = next;
    }
    return g;
}

// The code word's coefficients c0..c519: the parity symbols below, the data
// bytes above, byte 0 highest.
std::array<u32, 520> RefCodeWordOfData(const u8* d) {
    std::array<u32, 520> c{};
    for (u32 j = 0; j < 512; ++j) c[8 + j] = d[511 - j];
    return c;
}

// Long division of data(x) x^8 by g: the remainder p0..p7.
std::array<u32, 8> RefRemainder(const u8* d) {
    const auto g = RefGenerator();
    auto c = RefCodeWordOfData(d);
    for (int j = 519; j >= 8; --j) {
        const u32 f = c[j];
        if (!f) continue;
        for (int k = 0; k <= 8; ++k) c[j - 8 + k] ^= RefMul(f, g[k]);
    }
    std::array<u32, 8> p{};
    for (int i = 0; i < 8; ++i) p[i] = c[i];
    return p;
}

// The symbols as one LSB-first bit stream.
Parity RefPack(const std::array<u32, 8>& p) {
    Parity out{};
    for (u32 bit = 0; bit < 80; ++bit) {
        const u32 v = (p[bit / 10] >> (bit % 10)) & 1;
        out[bit / 8] = static_cast<u8>(out[bit / 8] | (v << (bit % 8)));
    }
    return out;
}

std::array<u32, 8> Unpack(const Parity& b) {
    std::array<u32, 8> p{};
    for (u32 bit = 0; bit < 80; ++bit) p[bit / 10] |= ((b[bit / 8] >> (bit % 8)) & 1u) << (bit % 10);
    return p;
}

// c(alpha^i) for i = 1..8 by Horner's rule.
std::array<u32, 8> RefSyndromes(const std::array<u32, 520>& c) {
    std::array<u32, 8> s{};
    for (u32 i = 1; i <= 8; ++i) {
        const u32 a = RefAlpha(i);
        u32 v = 0;
        for (int j = 519; j >= 0; --j) v = RefMul(v, a) ^ c[j];
        s[i - 1] = v;
    }
    return s;
}

Parity Encode(const ReedSolomonGf1024& rs, const Bytes& d) {
    Parity p{};
    rs.SectorParity(d.data(), p.data());
    return p;
}

Bytes RandomSector(std::mt19937& rng) {
    Bytes d(512);
    for (auto& b : d) b = static_cast<u8>(rng());
    return d;
}

// ---- the field ----

TEST(BinaryGaloisField, TablesAndOperationsFollowTheDefinition) {
    const BinaryGaloisField f;
    EXPECT_EQ(f.Polynomial(), 0x409u);
    EXPECT_EQ(f.Size(), 1024u);
    EXPECT_EQ(f.AlphaFromIndex(1023), 1u);
    EXPECT_EQ(f.AlphaFromIndex(0), 1u);
    EXPECT_EQ(f.AlphaFromIndex(10), 0x009u);
    EXPECT_EQ(f.AlphaFromIndex(1023 + 10), 0x009u);
    EXPECT_EQ(f.Power(1023), 1u);
    EXPECT_EQ(f.Log(1), 1023u);
    EXPECT_EQ(f.Log(0), 1u);
    std::set<u32> seen;
    for (u32 i = 0; i < 1023; ++i) {
        ASSERT_EQ(f.Power(i), RefAlpha(i)) << i;
        ASSERT_EQ(f.Element(i), i);
        seen.insert(f.Power(i));
        if (i > 0) {
            ASSERT_EQ(f.Log(f.Power(i)), i);
        }
    }
    EXPECT_EQ(seen.size(), 1023u) << "alpha is primitive: every nonzero element once";
}

TEST(BinaryGaloisField, MultiplyIsTheReducedCarryLessProduct) {
    const BinaryGaloisField f;
    std::mt19937 rng(7);
    for (int n = 0; n < 2000; ++n) {
        const u32 a = rng() & 0x3FF, b = rng() & 0x3FF;
        ASSERT_EQ(f.Multiply(a, b), RefMul(a, b)) << a << " * " << b;
    }
    EXPECT_EQ(f.Multiply(0x200, 2), 0x009u);
    EXPECT_EQ(f.Multiply(0, 0x3FF), 0u);
    // Only the low 16 bits of the first factor count; a wide second factor
    // is reduced whole, so the answer is always an element.
    EXPECT_EQ(f.Multiply(0x10003, 5), f.Multiply(3, 5));
    for (u32 a : {0xFFFFu, 0x8001u, 0x1234u}) {
        for (u32 b : {0xFFFFFFFFu, 0x80000000u, 0x00ABCDEFu}) {
            EXPECT_EQ(f.Multiply(a, b), RefMul(RefReduce(a), RefReduce(b))) << a << " * " << b;
        }
    }
}

TEST(BinaryGaloisField, OrderIsTheDegree) {
    EXPECT_EQ(BinaryGaloisField::Order(0), 0);
    EXPECT_EQ(BinaryGaloisField::Order(1), 0);
    EXPECT_EQ(BinaryGaloisField::Order(2), 1);
    EXPECT_EQ(BinaryGaloisField::Order(0x409), 10);
    EXPECT_EQ(BinaryGaloisField::Order(0x80000000u), 31);
}

TEST(BinaryGaloisField, CopiesAreWholeFields) {
    const BinaryGaloisField f;
    const BinaryGaloisField g(f);
    for (u32 i = 0; i < 1024; ++i) ASSERT_EQ(g.Power(i), f.Power(i));
}

// ---- the code ----

TEST(ReedSolomonGf1024, GeneratorIsTheProductOfItsRoots) {
    const ReedSolomonGf1024 rs;
    const std::array<u32, 9> expected = {0x344, 0x24B, 0x03A, 0x3A0, 0x297, 0x143, 0x033, 0x1FE, 1};
    const auto ref = RefGenerator();
    for (u32 i = 0; i < 9; ++i) {
        EXPECT_EQ(rs.Generator(i), expected[i]) << i;
        EXPECT_EQ(ref[i], expected[i]) << i;
    }
    EXPECT_EQ(rs.Generator(9), 0u);
    EXPECT_EQ(rs.N(), 520u);
    EXPECT_EQ(rs.K(), 512u);
    EXPECT_EQ(rs.T(), 4u);
}

TEST(ReedSolomonGf1024, WorkedSectors) {
    const ReedSolomonGf1024 rs;
    Bytes good(512, 0xFF);
    EXPECT_EQ(Encode(rs, good), (Parity{0x3F, 0x27, 0x56, 0xF5, 0x29, 0xD8, 0x61, 0xD9, 0x9D, 0x14}));
    good[0] = 0xFC;
    EXPECT_EQ(Encode(rs, good), (Parity{0xDB, 0xE7, 0xBD, 0x62, 0x62, 0x64, 0x6D, 0xAA, 0x1B, 0x80}));
    EXPECT_EQ(Encode(rs, Bytes(512, 0)), Parity{});
}

TEST(ReedSolomonGf1024, MatchesTheLongDivisionAndGivesCodeWords) {
    const ReedSolomonGf1024 rs;
    std::mt19937 rng(1);
    std::vector<Bytes> sectors = {Bytes(512, 0xFF), Bytes(512, 0x01)};
    for (u32 at : {0u, 1u, 255u, 510u, 511u}) {
        Bytes one(512, 0);
        one[at] = 0x80;
        sectors.push_back(one);
    }
    for (int n = 0; n < 12; ++n) sectors.push_back(RandomSector(rng));
    for (const Bytes& d : sectors) {
        const Bytes before = d;
        const Parity p = Encode(rs, d);
        ASSERT_EQ(d, before) << "the data is left as it was";
        ASSERT_EQ(p, RefPack(RefRemainder(d.data())));
        auto c = RefCodeWordOfData(d.data());
        const auto sym = Unpack(p);
        for (int i = 0; i < 8; ++i) c[i] = sym[i];
        ASSERT_EQ(RefSyndromes(c), (std::array<u32, 8>{})) << "data x^8 + parity is divisible by g";
    }
}

TEST(ReedSolomonGf1024, PackingIsOneLsbFirstStream) {
    const u16 sym[8] = {0x3FF, 0x000, 0x2AA, 0x155, 0x001, 0x200, 0x0F0, 0x30F};
    std::array<u32, 8> asRef{};
    for (int i = 0; i < 8; ++i) asRef[i] = sym[i];
    Parity out{};
    ReedSolomonGf1024::PackSymbols(sym, out.data());
    EXPECT_EQ(out, RefPack(asRef));
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0x03);
}

// A reader takes a sector only when the recomputed parity matches. Up to
// eight changed symbols in data and parity are always seen (distance 9);
// nine can make another code word and pass.
TEST(ReedSolomonGf1024, ReaderSeesUpToEightSymbolErrorsButNotNine) {
    const ReedSolomonGf1024 rs;
    std::mt19937 rng(99);
    for (int trial = 0; trial < 400; ++trial) {
        Bytes d = RandomSector(rng);
        auto stored = Unpack(Encode(rs, d));
        const u32 errors = 1 + trial % 8;
        std::set<u32> positions;
        while (positions.size() < errors) positions.insert(rng() % 520);
        for (u32 pos : positions) {
            if (pos < 8) {
                stored[pos] ^= 1 + rng() % 0x3FF;
            } else {
                d[519 - pos] = static_cast<u8>(d[519 - pos] ^ (1 + rng() % 0xFF));
            }
        }
        ASSERT_NE(Unpack(Encode(rs, d)), stored) << errors << " symbol errors went unseen";
    }
    // One changed data byte and the eight parity symbols it moves: nine
    // symbols, and a valid code word again.
    Bytes d(512, 0xFF);
    const auto original = Unpack(Encode(rs, d));
    d[100] = 0x00;
    const auto changed = Unpack(Encode(rs, d));
    for (int i = 0; i < 8; ++i) EXPECT_NE(changed[i], original[i]) << "g has no zero coefficient";
    auto c = RefCodeWordOfData(d.data());
    for (int i = 0; i < 8; ++i) c[i] = changed[i];
    EXPECT_EQ(RefSyndromes(c), (std::array<u32, 8>{}));
}

}  // namespace
