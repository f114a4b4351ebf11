// The i.MX51 BCH spare codes: the worked vectors, and a reference that runs
// the stated steps literally from the generators' '0'/'1' texts: message
// bits in the controller's order, a one-bit register, Q, V and the pairs.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ecc/Imx51BchSpare.h"

namespace {

using Bytes = std::vector<u8>;

// Character k is the coefficient of x^k, lowest power first. The 105 characters give degree 104,
// the 53 of kGen4 degree 52.
const char kGen8[] =
    "110001001101111100100011101000111000001011100001110010000011000011011110000001110010100010011111101010001";
const char kGen4[] = "11010101011000011101010111000010000011000100101000101";

// padBits plus the generator's degree must equal 8 * codeBytes, or RefCode would leave gaps in V
// or write beyond it: 8 + 104 = 112 and 12 + 52 = 64.
struct Mode {
    u32 chunk;
    const char* generator;
    u32 padBits;
    u32 codeBytes;
};

const Mode k14{524, kGen8, 8, 14};
const Mode k8{520, kGen4, 12, 8};

// Bitwise division by the generator in a shift register, followed by complementing, padding and
// reordering. The chunk length has to be a multiple of 4, since each step takes four bytes.
Bytes RefCode(const Mode& m, const Bytes& chunk) {
    const std::string g = m.generator;
    const u32 d = static_cast<u32>(g.size()) - 1;
    std::vector<int> r(d, 0);  // r[k] = coefficient of x^k
    for (u32 q = 0; q < m.chunk; q += 4) {
        // The two bytes of a pair trade places: bytes 0, 1, 2, 3 enter as 1, 0, 3, 2, each highest
        // bit first.
        const u32 order[4] = {q + 1, q, q + 3, q + 2};
        for (u32 n : order)
            for (int b = 7; b >= 0; --b) {
                // The message enters complemented, so a chunk of 0xFF feeds zeros, leaves the
                // register at zero and, after the final NOT, yields a code of 0xFF bytes.
                const int bit = 1 - ((chunk[n] >> b) & 1);
                // The feedback needs the top coefficient from before the shift, so it is taken
                // ahead of the loop. That loop runs downward so that r[k - 1] still holds its old
                // value when r[k] is formed.
                const int f = bit ^ r[d - 1];
                for (u32 k = d - 1; k > 0; --k) r[k] = r[k - 1] ^ (f && g[k] == '1');
                r[0] = f && g[0] == '1';
            }
    }
    // V bit i: padding ones below P, then NOT R.
    std::vector<int> v(8 * m.codeBytes, 1);
    // The positions below padBits keep the ones they were initialised with; the complemented
    // remainder fills the rest of V.
    for (u32 k = 0; k < d; ++k) v[m.padBits + k] = 1 - r[k];
    Bytes vb(m.codeBytes, 0);
    for (u32 i = 0; i < v.size(); ++i) vb[i / 8] = static_cast<u8>(vb[i / 8] | (v[i] << (i % 8)));
    Bytes code;
    // Pairs leave from last to first while the order inside a pair stays: for 8 bytes that is 6,
    // 7, 4, 5, 2, 3, 0, 1. The padding at the bottom of V thus ends up in the last pair of the
    // code.
    for (u32 pair = m.codeBytes / 2; pair-- > 0;) {
        code.push_back(vb[2 * pair]);
        code.push_back(vb[2 * pair + 1]);
    }
    return code;
}

Bytes Compute(const Mode& m, const Bytes& chunk) {
    if (m.codeBytes == 14) {
        // The 14-byte routine also writes two zero bytes behind the code. Filling the buffer with
        // 0xEE first proves they were written; they are then cut off so that both modes return
        // just codeBytes bytes.
        Bytes out(16, 0xEE);
        ECC_Skip_MX51_14BYTE(chunk.data(), out.data());
        EXPECT_EQ(out[14], 0);
        EXPECT_EQ(out[15], 0);
        out.resize(14);
        return out;
    }
    Bytes out(8, 0xEE);
    ECC_Skip_iMX51_8BYTE(chunk.data(), out.data());
    return out;
}

TEST(Imx51BchSpare, GeneratorTextsAreTheSharedEncodersGenerators) {
    // Bit i of the constants is character i of the texts.
    const u64 low8 = 0x0C138741C5C4FB23ull;
    const u64 high8 = 0x115F914E07Bull;
    const std::string g8 = kGen8;
    // With 105 coefficients the constant needs two words: x^0 to x^63 in low8, x^64 to x^104 in
    // high8.
    for (u32 i = 0; i < 105; ++i) {
        const u64 bit = i < 64 ? (low8 >> i) & 1 : (high8 >> (i - 64)) & 1;
        EXPECT_EQ(g8[i] == '1', bit == 1) << "x^" << i;
    }
    const std::string g4 = kGen4;
    for (u32 i = 0; i < 53; ++i) EXPECT_EQ(g4[i] == '1', ((0x14523043AB86ABull >> i) & 1) == 1) << "x^" << i;
}

TEST(Imx51BchSpare, WorkedVectors) {
    EXPECT_EQ(Compute(k14, Bytes(524, 0xFF)), Bytes(14, 0xFF));
    EXPECT_EQ(Compute(k8, Bytes(520, 0xFF)), Bytes(8, 0xFF));
    EXPECT_EQ(Compute(k14, Bytes(524, 0)),
              (Bytes{0x34, 0xC6, 0x10, 0xDA, 0x92, 0x29, 0xEC, 0x4C, 0x8F, 0xFE, 0xA0, 0xEC, 0xFF, 0x1D}));
    EXPECT_EQ(Compute(k8, Bytes(520, 0)), (Bytes{0xFB, 0x9B, 0x27, 0xE6, 0x89, 0x1E, 0xFF, 0xCF}));
}

TEST(Imx51BchSpare, MatchesReference) {
    std::mt19937 rng(7104);
    for (const Mode* m : {&k14, &k8}) {
        for (int round = 0; round < 10; ++round) {
            Bytes chunk(m->chunk);
            for (u8& b : chunk) b = static_cast<u8>(rng());
            const Bytes copy = chunk;
            const Bytes code = Compute(*m, chunk);
            ASSERT_EQ(code, RefCode(*m, chunk)) << m->codeBytes << " round " << round;
            EXPECT_EQ(chunk, copy);
            if (m->codeBytes == 14) {
                // Eight padding ones fill V byte 0, which is code[12]. In the 8-byte mode twelve
                // ones fill code[6] and the low half of code[7].
                EXPECT_EQ(code[12], 0xFF);
            } else {
                EXPECT_EQ(code[6], 0xFF);
                EXPECT_EQ(code[7] & 0x0F, 0x0F);
            }
        }
    }
}

// Bytes 10 and 11 form one pair. Swapping different values must change the code, while swapping
// equal values gives the same chunk; a routine that ignored the order inside a pair would fail the
// first check.
TEST(Imx51BchSpare, ByteOrderWithinAPairCounts) {
    for (const Mode* m : {&k14, &k8}) {
        Bytes chunk(m->chunk, 0x00);
        chunk[10] = 0x12;
        chunk[11] = 0x34;
        Bytes swapped = chunk;
        std::swap(swapped[10], swapped[11]);
        EXPECT_NE(Compute(*m, chunk), Compute(*m, swapped));
        Bytes same(m->chunk, 0x00);
        same[10] = same[11] = 0x77;
        Bytes sameSwapped = same;
        std::swap(sameSwapped[10], sameSwapped[11]);
        EXPECT_EQ(Compute(*m, same), Compute(*m, sameSwapped));
    }
}

}  // namespace
