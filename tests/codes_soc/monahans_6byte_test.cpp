// The Monahans controller's 6-byte Hamming code: the worked vectors, and a
// reference that follows the definition literally (every parity a sum over
// the indices it names, every V bit placed from the table).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "HammingReference.h"
#include "ecc/ECC_Monahans_6BYTE.h"

namespace {

using Sector = std::vector<u8>;
using Code = std::array<u8, 6>;

// The sector must hold 512 bytes, as no length is passed; mode selects the byte order of its
// 16-bit words.
Code Compute(const Sector& s, u8 mode) {
    Code c{};
    ECC_Monahans_6BYTE(s.data(), c.data(), mode);
    return c;
}

int BitOf(unsigned v, unsigned k) { return RefBit(v, k); }

// even/odd halves of one 256-byte stream, bit t in the stated order.
void RefHalves(const std::vector<u8>& s, unsigned& even, unsigned& odd) {
    const RefHamming h = RefHammingOf(s.data(), 256, 8);
    const std::vector<int>& lp = h.rp;
    const std::vector<int>& cp = h.cp;
    // Eleven pairs of parities per stream: three for the bit position within a byte (t = 0..2) and
    // eight for the byte index (t = 3..10). The even list takes the parities where the index bit
    // is 0, the odd list those where it is 1.
    const int evenBits[11] = {cp[0], cp[2], cp[4], lp[0], lp[2], lp[4], lp[6], lp[8], lp[10], lp[12], lp[14]};
    const int oddBits[11] = {cp[1], cp[3], cp[5], lp[1], lp[3], lp[5], lp[7], lp[9], lp[11], lp[13], lp[15]};
    even = odd = 0;
    for (unsigned t = 0; t < 11; ++t) {
        even |= unsigned(evenBits[t]) << t;
        odd |= unsigned(oddBits[t]) << t;
    }
}

Code Reference(const Sector& d, u8 mode) {
    std::vector<u8> es(256), os(256);
    for (unsigned i = 0; i < 256; ++i) {
        // Mode 2 reads the first byte of a word as its high half; the other mode reads it as the
        // low half.
        const unsigned w = mode == 2 ? d[2 * i] * 256u + d[2 * i + 1] : d[2 * i] + 256u * d[2 * i + 1];
        es[i] = os[i] = 0;
        for (unsigned j = 0; j < 8; ++j) {
            // Bits 0, 2, 4... of a word go to one 256-byte stream and bits 1, 3, 5... to the
            // other, so each stream is coded independently. Bit 8 becomes bit 4 of es, bit 15
            // becomes bit 7 of os.
            es[i] = static_cast<u8>(es[i] | BitOf(w, 2 * j) << j);
            os[i] = static_cast<u8>(os[i] | BitOf(w, 2 * j + 1) << j);
        }
    }
    unsigned ee, eo, oe, oo;
    RefHalves(es, ee, eo);
    RefHalves(os, oe, oo);
    std::array<int, 48> v{};
    for (unsigned t = 0; t < 11; ++t) {
        // The two streams alternate bit by bit: their even halves fill bits 0 to 21 and their odd
        // halves bits 22 to 43. Bits 44 to 47 are not assigned and stay zero, which the random
        // test checks as the upper half of the last byte.
        v[2 * t] = BitOf(ee, t);
        v[2 * t + 1] = BitOf(oe, t);
        v[22 + 2 * t] = BitOf(eo, t);
        v[23 + 2 * t] = BitOf(oo, t);
    }
    Code c{};
    for (unsigned b = 0; b < 48; ++b) c[b / 8] = static_cast<u8>(c[b / 8] | (v[b] << (b % 8)));
    return c;
}

// A sector of zeros with one byte set to value at index, and the code expected for it in the given
// mode.
struct Vector {
    u32 index;
    u8 value;
    u8 mode;
    Code code;
};

TEST(Monahans6ByteEcc, WorkedVectors) {
    const Vector cases[] = {
        {0, 0x00, 1, {0, 0, 0, 0, 0, 0}},
        {0, 0x00, 2, {0, 0, 0, 0, 0, 0}},
        {0, 0x01, 1, {0x55, 0x55, 0x15, 0x00, 0x00, 0x00}},
        // Mode 2 takes byte 0 as the high byte: bit 8 of word 0.
        {0, 0x01, 2, {0x45, 0x55, 0x15, 0x04, 0x00, 0x00}},
        {1, 0x01, 2, {0x55, 0x55, 0x15, 0x00, 0x00, 0x00}},
        {511, 0x80, 1, {0x00, 0x00, 0x80, 0xAA, 0xAA, 0x0A}},
        {511, 0x80, 2, {0x20, 0x00, 0x80, 0xA2, 0xAA, 0x0A}},
    };
    for (const Vector& v : cases) {
        // Worked case for byte 0 = 0x01 in mode 2: word bit 8 is bit 4 of the even stream, which
        // sets cp0, cp2 and cp5. cp4 is missing from the first byte, 0x45 instead of 0x55, and cp5
        // appears as V bit 26, the 0x04 in byte 3.
        Sector s(512, 0);
        s[v.index] = v.value;
        EXPECT_EQ(Compute(s, v.mode), v.code) << "byte " << v.index << " mode " << int(v.mode);
    }
    // Each parity covers an even number of ones in an erased sector, so the code is zero and not
    // 0xFF, in both modes.
    const Sector erased(512, 0xFF);
    EXPECT_EQ(Compute(erased, 1), (Code{}));
    EXPECT_EQ(Compute(erased, 2), (Code{}));
}

TEST(Monahans6ByteEcc, MatchesReferenceAndIsLinear) {
    std::mt19937 rng(4114);
    for (int round = 0; round < 40; ++round) {
        Sector a(512), b(512), x(512);
        for (u32 i = 0; i < 512; ++i) {
            a[i] = static_cast<u8>(rng());
            b[i] = static_cast<u8>(rng());
            x[i] = a[i] ^ b[i];
        }
        for (u8 mode : {u8(1), u8(2)}) {
            const Code ca = Compute(a, mode);
            ASSERT_EQ(ca, Reference(a, mode)) << "round " << round << " mode " << int(mode);
            const Code cb = Compute(b, mode);
            const Code cx = Compute(x, mode);
            // Parities are sums over GF(2), so the code of a XOR b must be the XOR of the two
            // codes. No complement is applied to the result, or this relation would fail.
            for (int k = 0; k < 6; ++k) EXPECT_EQ(cx[k], ca[k] ^ cb[k]);
            EXPECT_EQ(ca[5] & 0xF0, 0);
        }
    }
}

// Every single flipped bit gives a distinct nonzero change of the code, so
// a reader can find it; that is what the code is for.
TEST(Monahans6ByteEcc, EverySingleBitFlipHasItsOwnSyndrome) {
    for (u8 mode : {u8(1), u8(2)}) {
        std::vector<u64> seen;
        for (u32 bit = 0; bit < 4096; ++bit) {
            // The zero sector has a zero code, so the code of a sector with one bit set is itself
            // the change that a flip of that bit causes.
            Sector s(512, 0);
            s[bit / 8] = static_cast<u8>(1u << (bit % 8));
            const Code c = Compute(s, mode);
            u64 v = 0;
            // Six bytes fit in one u64, which makes the codes easy to sort and compare without
            // losing bits.
            for (int k = 0; k < 6; ++k) v |= u64(c[k]) << (8 * k);
            ASSERT_NE(v, 0u);
            seen.push_back(v);
        }
        std::sort(seen.begin(), seen.end());
        // Sorting brings equal values next to each other, so adjacent_find reaches the end only
        // when the 4096 codes are distinct.
        EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "mode " << int(mode);
    }
}

TEST(Monahans6ByteEcc, LeavesTheSectorAlone) {
    Sector s(512);
    for (u32 i = 0; i < 512; ++i) s[i] = static_cast<u8>(i * 7);
    const Sector copy = s;
    Compute(s, 2);
    EXPECT_EQ(s, copy);
}

}  // namespace
