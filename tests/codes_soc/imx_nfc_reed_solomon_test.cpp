// The i.MX NFC Reed-Solomon code over GF(2^9): the table-page vectors, and
// a reference from the definitions: the field by carry-less multiplication,
// the generator as the product of its eight roots, a long division of the
// symbol polynomial, and the code word's syndromes.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "ecc/ImxNfcReedSolomon.h"

namespace {

using Bytes = std::vector<u8>;
using Code = std::array<u8, 9>;

// Product in GF(2^9) modulo x^9 + x^4 + 1 (0x211). Operands must be below 0x200; doubling 0x100
// gives 0x200, which reduces to 0x011.
u32 Mul(u32 a, u32 b) {
    u32 r = 0;
    for (; b; b >>= 1) {
        if (b & 1) r ^= a;
        a <<= 1;
        if (a & 0x200) a ^= 0x211;
    }
    return r;
}

// The i-th power of the element 2, by repeated multiplication; Pow(0) is 1 and Pow(9) is 0x011.
u32 Pow(u32 i) {
    u32 r = 1;
    for (u32 k = 0; k < i; ++k) r = Mul(r, 2);
    return r;
}

// g[0..8], lowest first.
std::vector<u32> RefGenerator() {
    std::vector<u32> g = {1};
    // Each pass multiplies g by (x + a^i): the shifted copy is the product with x, the other the
    // product with the root, and signs vanish in characteristic 2. After the first pass g is {2,
    // 1}, after eight it has nine coefficients with g[8] = 1.
    for (u32 i = 1; i <= 8; ++i) {
        std::vector<u32> next(g.size() + 1, 0);
        for (std::size_t k = 0; k < g.size(); ++k) {
            next[k + 1] ^= g[k];
            next[k] ^= Mul(g[k], Pow(i));
        }
        g = next;
    }
    return g;
}

// s0..s461 of the complemented bytes 0..518, bit by bit.
std::vector<u32> RefSymbols(const Bytes& s) {
    std::vector<int> bits;
    for (u32 n = 0; n < 519; ++n)
        for (u32 b = 0; b < 8; ++b) bits.push_back(((~s[n]) >> b) & 1);
    // 519 bytes are 4152 bits, that is 461 full symbols of 9 bits and 3 bits over. Symbol 461
    // holds those three in its low bits, and its upper six stay zero.
    std::vector<u32> sym(462, 0);
    for (u32 i = 0; i < bits.size(); ++i) sym[i / 9] |= u32(bits[i]) << (i % 9);
    return sym;
}

// Remainder coefficients r0..r7 of m(x) x^8 mod g(x).
std::vector<u32> RefRemainder(const std::vector<u32>& sym) {
    const std::vector<u32> g = RefGenerator();
    // Highest power first: m(x) x^8 has 470 coefficients.
    std::vector<u32> w(sym);
    // Eight zero symbols multiply the message by x^8. sym[0] is the highest power here, so the
    // division begins with the first bytes of the sector.
    w.resize(sym.size() + 8, 0);
    for (std::size_t i = 0; i + 8 < w.size(); ++i) {
        const u32 q = w[i];
        if (!q) continue;
        // g[8] is 1, so the step k = 0 cancels w[i] exactly and no field inversion is needed.
        for (u32 k = 0; k <= 8; ++k) w[i + k] ^= Mul(q, g[8 - k]);
    }
    std::vector<u32> r(8);
    // The last entry of w is the x^0 term, so r is filled from the end backwards to have r[k]
    // belong to x^k.
    for (u32 k = 0; k < 8; ++k) r[k] = w[w.size() - 1 - k];
    return r;
}

Code RefCode(const Bytes& s) {
    const std::vector<u32> r = RefRemainder(RefSymbols(s));
    std::vector<int> stream;
    // The code stream begins with r7 and sends each symbol lowest bit first; 8 * 9 = 72 bits fill
    // the nine bytes without padding.
    for (int n = 7; n >= 0; --n)
        for (u32 b = 0; b < 9; ++b) stream.push_back((r[n] >> b) & 1);
    Code c{};
    for (u32 i = 0; i < 72; ++i) c[i / 8] = static_cast<u8>(c[i / 8] | (stream[i] << (i % 8)));
    // Input and output are both complemented: an erased sector becomes a zero message with a zero
    // remainder, and so gets a code of 0xFF bytes.
    for (u8& b : c) b = static_cast<u8>(~b);
    return c;
}

// The code is returned in out[7..15] of a 16-byte buffer. The 0xEE fill shows whether the seven
// bytes in front of it were touched.
Code Compute(const Bytes& sector) {
    u8 out[16];
    for (u8& b : out) b = 0xEE;
    EXPECT_EQ(calc_ecc(sector.data(), out), 0);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(out[k], 0xEE) << "out[" << k << "] written";
    Code c{};
    for (int j = 0; j < 9; ++j) c[j] = out[7 + j];
    return c;
}

// Builds an erased 528-byte sector with four marker characters at the start of the spare and 0x01
// behind them. The marker must have at least four characters.
Bytes TableSector(const char* marker) {
    Bytes s(528, 0xFF);
    for (int k = 0; k < 4; ++k) s[512 + k] = static_cast<u8>(marker[k]);
    s[516] = 0x01;
    return s;
}

TEST(ImxNfcReedSolomon, GeneratorLogsAreTheRoutinesConstants) {
    const std::vector<u32> g = RefGenerator();
    ASSERT_EQ(g[8], 1u);
    // The entries are exponents: coefficient g[k] has to equal 2 raised to logs[k]. The leading
    // coefficient has no entry, as it is 1 and is checked separately.
    const u32 logs[8] = {36, 427, 227, 130, 112, 121, 209, 400};
    for (u32 k = 0; k < 8; ++k) EXPECT_EQ(g[k], Pow(logs[k])) << "g" << k;
}

TEST(ImxNfcReedSolomon, TablePageVectors) {
    EXPECT_EQ(Compute(TableSector("Bbt0")), (Code{0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB}));
    EXPECT_EQ(Compute(TableSector("1tbB")), (Code{0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35}));
    Code ff;
    ff.fill(0xFF);
    EXPECT_EQ(Compute(Bytes(528, 0xFF)), ff);
}

TEST(ImxNfcReedSolomon, MatchesReferenceAndTheCodeWordHasRootsOneToEight) {
    std::mt19937 rng(7111);
    for (int round = 0; round < 12; ++round) {
        Bytes s(528);
        for (u8& b : s) b = static_cast<u8>(rng());
        const Code c = Compute(s);
        ASSERT_EQ(c, RefCode(s)) << "round " << round;
        // c(x) = m(x) x^8 + r(x), highest power first.
        std::vector<u32> word = RefSymbols(s);
        const std::vector<u32> r = RefRemainder(word);
        // The remainder follows the message from r7 down to r0, which keeps the word in descending
        // powers for the Horner evaluation below.
        for (int k = 7; k >= 0; --k) word.push_back(r[k]);
        for (u32 i = 1; i <= 8; ++i) {
            u32 acc = 0;
            for (u32 w : word) acc = Mul(acc, Pow(i)) ^ w;
            EXPECT_EQ(acc, 0u) << "root a^" << i;
        }
    }
}

TEST(ImxNfcReedSolomon, OnlyBytesZeroTo518Count) {
    Bytes s = TableSector("Bbt0");
    const Code base = Compute(s);
    // Bytes 519..527 are where calc_spare puts the code, so their old contents must not influence
    // it. Byte 518 supplies the final bits of the message, and each of its eight bits has to
    // count.
    for (u32 n = 519; n < 528; ++n) {
        Bytes t = s;
        t[n] ^= 0x5A;
        EXPECT_EQ(Compute(t), base) << "byte " << n;
    }
    for (u32 b = 0; b < 8; ++b) {
        Bytes t = s;
        t[518] ^= static_cast<u8>(1u << b);
        EXPECT_NE(Compute(t), base) << "bit " << b << " of byte 518";
    }
}

TEST(ImxNfcReedSolomon, CalcSparePacksAndStores) {
    const u32 regs[8] = {0x001, 0x1FF, 0x000, 0x155, 0x0AA, 0x100, 0x080, 0x1C3};
    Bytes s(528, 0x11);
    ASSERT_TRUE(calc_spare(false, 4, regs, s.data()));
    std::vector<int> stream;
    // The register values are packed like a remainder, regs[7] first. The first byte takes the low
    // eight bits of 0x1C3, which are 0xC3, and is stored complemented as 0x3C.
    for (int n = 7; n >= 0; --n)
        for (u32 b = 0; b < 9; ++b) stream.push_back((regs[n] >> b) & 1);
    Bytes expected(528, 0x11);
    for (u32 j = 0; j < 9; ++j) {
        u32 v = 0;
        for (u32 b = 0; b < 8; ++b) v |= u32(stream[8 * j + b]) << b;
        expected[519 + j] = static_cast<u8>(~v);
    }
    EXPECT_EQ(s, expected);

    Bytes untouched(528, 0x11);
    // With true as its first argument the call succeeds but stores nothing; a second argument of 8
    // or 0 is refused, also without a write. One buffer serves the three calls, so a single
    // comparison covers them.
    EXPECT_TRUE(calc_spare(true, 4, regs, untouched.data()));
    EXPECT_FALSE(calc_spare(false, 8, regs, untouched.data()));
    EXPECT_FALSE(calc_spare(false, 0, regs, untouched.data()));
    EXPECT_EQ(untouched, Bytes(528, 0x11));
}

// The second sector of a page is coded from its own start.
TEST(ImxNfcReedSolomon, SecondSectorOfAPage) {
    Bytes page(1056, 0xFF);
    // The pattern stops at the end of the 519 coded bytes, and the nine code positions stay 0xFF.
    // The first sector is left erased, so coding it by mistake would give a different result.
    for (u32 i = 528; i < 1047; ++i) page[i] = static_cast<u8>(i * 3);
    u8 out[16];
    calc_ecc(page.data() + 528, out);
    const Bytes second(page.begin() + 528, page.end());
    const Code want = RefCode(second);
    for (int j = 0; j < 9; ++j) EXPECT_EQ(out[7 + j], want[j]);
}

}  // namespace
