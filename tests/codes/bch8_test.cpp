// The t = 8 BCH code over GF(2^13): the worked sector vectors, and a
// reference built from the definitions alone: the generator as the product
// of the minimal polynomials of alpha^1..alpha^16, a one-bit-at-a-time
// division, and the syndromes of the resulting code word.
#include <gtest/gtest.h>

#include <array>
#include <bitset>
#include <random>
#include <set>
#include <vector>

#include "ecc/BCH_8bits_m13.h"

namespace {

using Bytes = std::vector<u8>;
using Parity = std::array<u8, 13>;
using Poly104 = std::bitset<104>;

constexpr u32 kFieldOrder = 8191;

// ---- the reference ----

struct Gf8192 {
    std::vector<u32> power = std::vector<u32>(kFieldOrder);
    std::vector<u32> log = std::vector<u32>(kFieldOrder + 1);
    Gf8192() {
        u32 x = 1;
        for (u32 i = 0; i < kFieldOrder; ++i) {
            power[i] = x;
            log[x] = i;
            x <<= 1;
            if (x & 0x2000) x ^= 0x201B;
        }
    }
    u32 Mul(u32 a, u32 b) const { return a && b ? power[(log[a] + log[b]) % kFieldOrder] : 0; }
};

const Gf8192& Field() {
    static const Gf8192 f;
    return f;
}

// Coefficients (lowest first) of the product of the distinct minimal
// polynomials of alpha^1..alpha^16, each found from its conjugates.
std::vector<int> RefGenerator() {
    const Gf8192& f = Field();
    std::set<u32> done;
    std::vector<int> g = {1};
    for (u32 i = 1; i <= 16; ++i) {
        if (done.count(i)) continue;
        std::vector<u32> m = {1};  // over GF(2^13) until the end
        for (u32 e = i;;) {
            done.insert(e);
            std::vector<u32> next(m.size() + 1, 0);
            for (std::size_t k = 0; k < m.size(); ++k) {
                next[k + 1] ^= m[k];
                next[k] ^= f.Mul(m[k], f.power[e]);
            }
            m = next;
            e = (e * 2) % kFieldOrder;
            if (e == i) break;
        }
        std::vector<int> product(g.size() + m.size() - 1, 0);
        for (std::size_t a = 0; a < g.size(); ++a) {
            for (std::size_t b = 0; b < m.size(); ++b) {
                EXPECT_LE(m[b], 1u) << "a minimal polynomial is binary";
                product[a + b] ^= g[a] & static_cast<int>(m[b]);
            }
        }
        g = product;
    }
    return g;
}

Poly104 GeneratorLow() {
    static const Poly104 low = [] {
        const std::vector<int> g = RefGenerator();
        Poly104 p;
        for (int i = 0; i < 104; ++i) p[i] = g[i] != 0;
        return p;
    }();
    return low;
}

// One message bit per step: bytes in order, least significant bit first.
Parity RefParity(const Bytes& msg) {
    const Poly104 g = GeneratorLow();
    Poly104 r;
    for (u8 byte : msg) {
        for (int b = 0; b < 8; ++b) {
            const bool feedback = (((byte >> b) & 1) != 0) != r[103];
            r <<= 1;
            if (feedback) r ^= g;
        }
    }
    Parity out{};
    for (int i = 0; i < 104; ++i) out[i / 8] = static_cast<u8>(out[i / 8] | (r[i] << (i % 8)));
    return out;
}

// The sector's working copy, exactly as the paired-block scheme makes it.
Bytes SectorOrder(const Bytes& src) {
    Bytes w = src;
    for (u32 k = 0; k < 256; ++k) std::swap(w[2 * k], w[2 * k + 1]);
    std::swap(w[512], w[514]);
    return w;
}

// Powers of x that are set in m(x) x^104 + r(x).
std::vector<u32> CodeWordPowers(const Bytes& msg, const Parity& p) {
    std::vector<u32> powers;
    const u32 bits = static_cast<u32>(msg.size()) * 8;
    for (u32 q = 0; q < bits; ++q) {
        if ((msg[q / 8] >> (q % 8)) & 1) powers.push_back(104 + bits - 1 - q);
    }
    for (u32 e = 0; e < 104; ++e) {
        if ((p[e / 8] >> (e % 8)) & 1) powers.push_back(e);
    }
    return powers;
}

bool AllSyndromesZero(const Bytes& msg, const Parity& p) {
    const Gf8192& f = Field();
    const std::vector<u32> powers = CodeWordPowers(msg, p);
    for (u32 i = 1; i <= 16; ++i) {
        u32 s = 0;
        for (u32 e : powers) s ^= f.power[(u64(i) * e) % kFieldOrder];
        if (s != 0) return false;
    }
    return true;
}

Parity Sector(const Bytes& src) {
    Parity p{};
    BCH_8bits_m13::SectorParity(src.data(), p.data(), static_cast<u32>(src.size()));
    return p;
}

Parity Plain(const Bytes& msg) {
    Parity p{};
    BCH_8bits_m13::Parity(msg.data(), static_cast<u32>(msg.size()), p.data());
    return p;
}

Bytes Random(std::mt19937& rng, std::size_t n) {
    Bytes d(n);
    for (auto& b : d) b = static_cast<u8>(rng());
    return d;
}

// ---- tests ----

TEST(Bch8, GeneratorIsTheLcmOfTheMinimalPolynomials) {
    const std::vector<int> g = RefGenerator();
    ASSERT_EQ(g.size(), 105u);
    EXPECT_EQ(g[104], 1);
    const u64 low = BCH_8bits_m13::kGeneratorLow, high = BCH_8bits_m13::kGeneratorHigh;
    for (int i = 0; i < 104; ++i) {
        const int bit = static_cast<int>(i < 64 ? (low >> i) & 1 : (high >> (i - 64)) & 1);
        ASSERT_EQ(g[i], bit) << "coefficient of x^" << i;
    }
    // The table form, highest coefficients first.
    const u8 table[13] = {0x15, 0xF9, 0x14, 0xE0, 0x7B, 0x0C, 0x13, 0x87, 0x41, 0xC5, 0xC4, 0xFB, 0x23};
    for (int k = 0; k < 13; ++k) {
        u8 byte = 0;
        for (int b = 0; b < 8; ++b) byte = static_cast<u8>(byte | (g[8 * (12 - k) + b] << b));
        EXPECT_EQ(byte, table[k]) << k;
    }
}

TEST(Bch8, WorkedSectors) {
    struct Case {
        const char* name;
        Bytes src;
        Parity parity;
    };
    auto with = [](std::initializer_list<std::pair<u32, u8>> bytes) {
        Bytes s(515, 0);
        for (const auto& b : bytes) s[b.first] = b.second;
        return s;
    };
    const std::vector<Case> cases = {
        {"zeros", Bytes(515, 0), Parity{}},
        {"ones", Bytes(515, 0xFF), {0xC5, 0x27, 0xB4, 0xB1, 0xFF, 0xF9, 0xD5, 0xAA, 0x7B, 0xF6, 0xF9, 0x83, 0x43}},
        {"byte 0", with({{0, 0x01}}), {0xC5, 0x74, 0x2D, 0x4E, 0x6C, 0x48, 0x24, 0xFE, 0xA4, 0xD0, 0x98, 0x62, 0x56}},
        {"abc", with({{0, 'a'}, {1, 'b'}, {2, 'c'}}),
         {0x7B, 0xC0, 0x07, 0xDB, 0x3E, 0x0E, 0x54, 0x52, 0x21, 0xB0, 0x7D, 0x73, 0x4D}},
        {"byte 1", with({{1, 0x01}}), {0xB6, 0x49, 0x8C, 0x8B, 0xA0, 0xC6, 0xB6, 0xF9, 0x7B, 0x7D, 0x8F, 0xBE, 0x68}},
        {"byte 512", with({{512, 0x01}}),
         {0xDE, 0xBE, 0xD3, 0x47, 0x6F, 0x94, 0x78, 0x71, 0xA8, 0xFE, 0xFE, 0xB0, 0x78}},
        {"byte 514", with({{514, 0x01}}),
         {0x33, 0x36, 0x54, 0x5F, 0x02, 0xF3, 0x73, 0x8A, 0x98, 0x6A, 0x72, 0x4C, 0xA1}},
    };
    for (const Case& c : cases) {
        const Bytes before = c.src;
        EXPECT_EQ(Sector(c.src), c.parity) << c.name;
        EXPECT_EQ(RefParity(SectorOrder(c.src)), c.parity) << c.name << " (reference)";
        EXPECT_EQ(c.src, before) << "the source is left as it was";
    }
}

TEST(Bch8, MatchesTheBitSerialDivisionAndGivesCodeWords) {
    std::mt19937 rng(5);
    for (std::size_t len : {std::size_t(1), std::size_t(13), std::size_t(515), std::size_t(1010)}) {
        for (int n = 0; n < 3; ++n) {
            const Bytes msg = Random(rng, len);
            const Parity p = Plain(msg);
            ASSERT_EQ(p, RefParity(msg)) << len;
            ASSERT_TRUE(AllSyndromesZero(msg, p)) << len;
        }
    }
    for (int n = 0; n < 8; ++n) {
        const Bytes src = Random(rng, 515);
        ASSERT_EQ(Sector(src), RefParity(SectorOrder(src)));
        ASSERT_EQ(Sector(src), Plain(SectorOrder(src)));
    }
}

TEST(Bch8, SectorOrderOnShortInputsStaysInside) {
    std::mt19937 rng(11);
    // Without the spare bytes, the pairs alone are exchanged; an odd last
    // byte has no partner and keeps its place.
    Bytes src = Random(rng, 512);
    Bytes pairs = src;
    for (u32 k = 0; k < 256; ++k) std::swap(pairs[2 * k], pairs[2 * k + 1]);
    EXPECT_EQ(Sector(src), Plain(pairs));
    src.resize(7);
    EXPECT_EQ(Sector(src), Plain(Bytes{src[1], src[0], src[3], src[2], src[5], src[4], src[6]}));
}

// The reader that recomputes the parity sees every pattern of up to 16
// flipped bits (distance 17); the generator itself, shifted into the word,
// is a pattern of its weight that is a code word and passes unseen.
TEST(Bch8, ChangesUpToSixteenBitsAreSeenButACodeWordIsNot) {
    std::mt19937 rng(3);
    const u32 bits = 515 * 8 + 104;
    for (int trial = 0; trial < 320; ++trial) {
        Bytes msg = Random(rng, 515);
        Parity stored = Plain(msg);
        const u32 flips = 1 + trial % 16;
        std::set<u32> at;
        while (at.size() < flips) at.insert(rng() % bits);
        for (u32 q : at) {
            if (q < 515 * 8) {
                msg[q / 8] = static_cast<u8>(msg[q / 8] ^ (1u << (q % 8)));
            } else {
                const u32 e = q - 515 * 8;
                stored[e / 8] = static_cast<u8>(stored[e / 8] ^ (1u << (e % 8)));
            }
        }
        ASSERT_NE(Plain(msg), stored) << flips << " flipped bits went unseen";
    }
    // Add x^s g(x): powers s..s+104 of the code word, some in the message,
    // some in the parity.
    const std::vector<int> g = RefGenerator();
    Bytes msg = Random(rng, 515);
    Parity stored = Plain(msg);
    const u32 s = 40;
    int weight = 0;
    for (u32 i = 0; i <= 104; ++i) {
        if (!g[i]) continue;
        ++weight;
        const u32 e = s + i;
        if (e < 104) {
            stored[e / 8] = static_cast<u8>(stored[e / 8] ^ (1u << (e % 8)));
        } else {
            const u32 q = 515 * 8 - 1 - (e - 104);
            msg[q / 8] = static_cast<u8>(msg[q / 8] ^ (1u << (q % 8)));
        }
    }
    EXPECT_GE(weight, 17);
    EXPECT_EQ(Plain(msg), stored);
}

}  // namespace
