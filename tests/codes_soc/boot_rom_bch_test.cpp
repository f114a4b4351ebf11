// The boot-ROM BCH code over GF(2^15): the worked vectors, the generator,
// and a reference from the definitions: a long division of the message
// polynomial by the stated generator, and the code word's syndromes at
// alpha^1..alpha^32 (t = 16 means they must all vanish).
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "ecc/Monahans_BCH.h"

namespace {

using Bytes = std::vector<u8>;
using Parity = std::array<u8, 30>;

// Highest power first: the first of the 61 digits is a lone x^240 term and the other 60 carry four
// coefficients each, down to x^0.
constexpr char kGeneratorHex[] = "1464A5F88435B6FF6EB11FABF673F6AE2F02BF3ECBE322A13B6F3E9EE7741";

// Coefficients 0..240 of the stated generator.
std::vector<int> StatedGenerator() {
    const std::string hex = kGeneratorHex;
    std::vector<int> g(241, 0);
    // n counts digits from the right end, so digit n supplies coefficients 4n to 4n + 3. The final
    // digit 1 sets g[0]; the 4 before it (n = 1, bit 2) sets g[6]. The bound of 240 matters for
    // the leading digit, n = 60: its bits 1 to 3 would land past the 241 entries of g.
    for (std::size_t n = 0; n < hex.size(); ++n) {
        const int nibble = std::stoi(hex.substr(hex.size() - 1 - n, 1), nullptr, 16);
        for (int b = 0; b < 4 && 4 * n + b <= 240; ++b) g[4 * n + b] = (nibble >> b) & 1;
    }
    return g;
}

// Code word coefficients, highest power (x^16879) first.
std::vector<int> RefCodeWord(const Bytes& data, Parity& parity) {
    const std::vector<int> g = StatedGenerator();
    std::vector<int> w;
    // Data bits go out lowest bit first, so bit 0 of byte 0 becomes the coefficient of x^16879 and
    // bit 7 of byte 2079 that of x^240.
    for (u8 byte : data)
        for (int j = 0; j < 8; ++j) w.push_back((byte >> j) & 1);
    // The 240 appended zeros multiply the message by x^240 and leave room for the remainder: 2080
    // * 8 + 240 = 16880. The indexing from 16879 below therefore holds for 2080 data bytes and no
    // other length.
    w.resize(16880, 0);
    std::vector<int> r = w;
    // Entry i is the coefficient of x^(16879 - i). Since g[240] is 1, the XOR clears r[i] and
    // changes nothing before it; stopping 240 entries short of the end leaves the part of degree
    // below 240.
    for (std::size_t i = 0; i + 240 < r.size(); ++i) {
        if (!r[i]) continue;
        for (int k = 0; k <= 240; ++k) r[i + k] ^= g[240 - k];
    }
    // r's last 240 entries are the remainder, x^239 first.
    parity.fill(0);
    for (int c = 0; c < 240; ++c) {
        // Coefficient c goes to byte c / 8 with the lowest power in the top bit: x^0 is bit 7 of
        // byte 0, x^9 is bit 6 of byte 1. This is the reverse of the bit order used for the data.
        const int coef = r[16879 - c];
        parity[c / 8] = static_cast<u8>(parity[c / 8] | (coef << (7 - c % 8)));
        // Over GF(2) adding the remainder equals subtracting it, so with these entries filled in w
        // becomes a multiple of the generator. The syndrome test depends on that.
        w[16879 - c] = coef;
    }
    return w;
}

// GF(2^15) with the reduction polynomial x^15 + x + 1 (0x8003). power[i] holds alpha^i for i =
// 0..32766, alpha being the element 2, and shares no table with the code under test.
struct Gf32768 {
    std::vector<u32> power = std::vector<u32>(32767);
    Gf32768() {
        u32 x = 1;
        for (auto& p : power) {
            p = x;
            x <<= 1;
            // The XOR removes bit 15 and adds x + 1 in its place: alpha^14 = 0x4000 shifts to
            // 0x8000 and becomes 3, which is alpha^15.
            if (x & 0x8000) x ^= 0x8003;
        }
    }
    // Shift-and-add multiplication: a is doubled and reduced once per bit of b, and added into r
    // where that bit is set. Both operands must be below 0x8000, as a single XOR reduces one
    // overflowing bit.
    u32 Mul(u32 a, u32 b) const {
        u32 r = 0;
        for (; b; b >>= 1) {
            if (b & 1) r ^= a;
            a <<= 1;
            if (a & 0x8000) a ^= 0x8003;
        }
        return r;
    }
};

// No length is passed to the routine, so the caller has to supply the full 2080 bytes.
Parity Compute(const Bytes& data) {
    Parity p{};
    CalBootRomEcc(data.data(), p.data());
    return p;
}

Bytes With(u32 index, u8 value) {
    Bytes d(2080, 0);
    d[index] = value;
    return d;
}

TEST(BootRomBch, WorkedVectors) {
    EXPECT_EQ(Compute(Bytes(2080, 0)), Parity{});
    EXPECT_EQ(Compute(Bytes(2080, 0xFF)),
              (Parity{0xFC, 0x87, 0x5C, 0x7F, 0x5D, 0xA4, 0xED, 0x53, 0x9F, 0x01, 0x99, 0xE8, 0x14, 0x12, 0xE8,
                      0xCF, 0xD7, 0x1B, 0x5D, 0x58, 0x12, 0x3E, 0xF8, 0xC1, 0x6F, 0x6C, 0xBE, 0x08, 0xC4, 0xED}));
    EXPECT_EQ(Compute(With(0, 0x01)),
              (Parity{0x00, 0x55, 0x0B, 0xAE, 0x78, 0x36, 0xA7, 0x5C, 0x39, 0xF8, 0xC5, 0xA7, 0x94, 0x29, 0xB7,
                      0xFD, 0x80, 0xE0, 0x1D, 0x57, 0x27, 0xED, 0xD6, 0xAE, 0x04, 0x31, 0xE1, 0xED, 0xE9, 0xF3}));
    // This bit is x^240 itself, so the parity is the generator without its leading term. Its low
    // coefficients x^0 and x^6 show up as bits 7 and 1 of the first byte, 0x82.
    EXPECT_EQ(Compute(With(2079, 0x80)),
              (Parity{0x82, 0xEE, 0x77, 0x97, 0xCF, 0x6D, 0xC8, 0x54, 0x4C, 0x7D, 0x37, 0xCF, 0xD4, 0x0F, 0x47,
                      0x56, 0xFC, 0xE6, 0xFD, 0x5F, 0x88, 0xD7, 0x6F, 0xF6, 0xDA, 0xC2, 0x11, 0xFA, 0x52, 0x62}));
}

TEST(BootRomBch, FieldRootsAndGenerator) {
    const BCH code;
    EXPECT_EQ(BCH::exp2IntConversionTable[0], 1);
    EXPECT_EQ(BCH::exp2IntConversionTable[15], 3);
    EXPECT_EQ(BCH::exp2IntConversionTable[32766], 16385);
    // Exponents run from 0 to 32766, which leaves 32767 free to stand for the zero element; the
    // two tables must agree on it in both directions.
    EXPECT_EQ(BCH::exp2IntConversionTable[32767], 0);
    EXPECT_EQ(code.int2ExpConversionTable[0], 32767);
    EXPECT_EQ(code.int2ExpConversionTable[3], 15);
    // The roots are the exponents 1 to 32 closed under doubling, in ascending order. 33 is missing
    // because it is no doubling of a smaller root, whereas 34 = 2 * 17 is present. The tail check
    // at 235..239 pins the count to 240, the degree of the generator.
    const s32 head[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                        17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 34, 36, 38};
    for (std::size_t i = 0; i < sizeof head / sizeof head[0]; ++i) EXPECT_EQ(BCH::root[i], head[i]) << i;
    const s32 tail[] = {28675, 29696, 30720, 30721, 31744};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(BCH::root[235 + i], tail[i]);

    const std::vector<int> g = StatedGenerator();
    int ones = 0;
    for (int i = 0; i <= 240; ++i) {
        EXPECT_EQ(code.generator[i], g[i]) << "x^" << i;
        ones += code.generator[i];
    }
    EXPECT_EQ(ones, 139);
    // These operands are exponents, not field values: alpha^0 + alpha^0 = 0, hence kZero, and
    // 32766 + 2 = 32768 wraps modulo 32767 to 1.
    EXPECT_EQ(code.add(0, 0), BCH::kZero);
    EXPECT_EQ(BCH::multiply(BCH::kZero, 5), BCH::kZero);
    EXPECT_EQ(BCH::multiply(32766, 2), 1);
}

TEST(BootRomBch, MatchesReferenceAndCodeWordsHaveTheRoots) {
    const Gf32768 f;
    std::mt19937 rng(5102);
    for (int round = 0; round < 3; ++round) {
        Bytes d(2080);
        for (u8& b : d) b = static_cast<u8>(rng());
        Parity want;
        const std::vector<int> word = RefCodeWord(d, want);
        ASSERT_EQ(Compute(d), want) << "round " << round;
        for (u32 i = 1; i <= 32; ++i) {
            u32 acc = 0;
            // Horner's rule: word starts at the highest power, so multiplying by alpha^i and
            // adding the next coefficient evaluates the code word at alpha^i.
            for (int c : word) acc = f.Mul(acc, f.power[i]) ^ u32(c);
            EXPECT_EQ(acc, 0u) << "root alpha^" << i;
        }
    }
}

// The remainder is linear, so the parity of a XOR b must be the XOR of the parities. Computing a
// again after two other inputs would expose state carried over between calls.
TEST(BootRomBch, LinearAndRepeatable) {
    std::mt19937 rng(2079);
    Bytes a(2080), b(2080), x(2080);
    for (u32 i = 0; i < 2080; ++i) {
        a[i] = static_cast<u8>(rng());
        b[i] = static_cast<u8>(rng());
        x[i] = a[i] ^ b[i];
    }
    const Parity pa = Compute(a);
    const Parity pb = Compute(b);
    const Parity px = Compute(x);
    for (int k = 0; k < 30; ++k) EXPECT_EQ(px[k], pa[k] ^ pb[k]);
    EXPECT_EQ(Compute(a), pa);
}

TEST(BootRomBch, RemainderOfAShortSourceIsTheSource) {
    const int src[3] = {1, 0, 1};
    const int gen[6] = {1, 1, 0, 0, 0, 1};
    int rem[5] = {9, 9, 9, 9, 9};
    // The arguments 2 and 5 are the highest indices of src and gen, one less than their lengths.
    // The nines in rem show that the entries above the source's degree are written with zeros, not
    // left as they were.
    BCH::findRemainderGF2(src, 2, gen, 5, rem);
    EXPECT_EQ(std::vector<int>(rem, rem + 5), (std::vector<int>{1, 0, 1, 0, 0}));
    // x^5 mod (x^5 + x + 1) = x + 1.
    const int top[6] = {0, 0, 0, 0, 0, 1};
    BCH::findRemainderGF2(top, 5, gen, 5, rem);
    EXPECT_EQ(std::vector<int>(rem, rem + 5), (std::vector<int>{1, 1, 0, 0, 0}));
}

}  // namespace
