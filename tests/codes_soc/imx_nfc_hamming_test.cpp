// The i.MX NFC Hamming codes: the worked vectors, a reference that builds
// each result bit from its parity sum, and the spare bytes of a sector.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "HammingReference.h"
#include "ecc/ImxNfcHamming.h"

namespace {

using Bytes = std::vector<u8>;

// Packs 24 complemented parities: rp2..rp17 in bits 0 to 15, cp0..cp5 in 16 to 21, and rp0 and rp1
// last, in 22 and 23. Shifting rp0 and rp1 to the bottom would break the agreement with the
// routine.
u32 Ref512(const u8* d) {
    const RefHamming h = RefHammingOf(d, 512, 9);
    const std::vector<int>& rp = h.rp;
    const std::vector<int>& cp = h.cp;
    u32 r = 0;
    for (unsigned i = 0; i < 16; ++i) r |= u32(!rp[2 + i]) << i;
    for (unsigned j = 0; j < 6; ++j) r |= u32(!cp[j]) << (16 + j);
    r |= u32(!rp[0]) << 22 | u32(!rp[1]) << 23;
    return r;
}

// The same arrangement for three bytes, whose indices need two bits: rp2 and rp3 in bits 0 and 1,
// cp0..cp5 in 2 to 7, rp0 and rp1 in 8 and 9.
u32 Ref3(const u8* d) {
    const RefHamming h = RefHammingOf(d, 3, 2);
    const std::vector<int>& rp = h.rp;
    const std::vector<int>& cp = h.cp;
    u32 r = u32(!rp[2]) | u32(!rp[3]) << 1;
    for (unsigned j = 0; j < 6; ++j) r |= u32(!cp[j]) << (2 + j);
    r |= u32(!rp[0]) << 8 | u32(!rp[1]) << 9;
    return r;
}

TEST(ImxNfcHamming, WorkedVectors) {
    Bytes d(512, 0xFF);
    EXPECT_EQ(make_ecc_512byte(d.data()), 0xFFFFFFu);
    EXPECT_EQ(make_ecc_3byte(d.data()), 0x3FFu);
    d.assign(512, 0);
    EXPECT_EQ(make_ecc_512byte(d.data()), 0xFFFFFFu);
    EXPECT_EQ(make_ecc_3byte(d.data()), 0x3FFu);
    d[0] = 0x01;
    // Bit 0 of byte 0 has zeros in every index position, so the even-numbered parity of each pair
    // becomes 1 and is stored as 0, leaving the pattern 10 repeated.
    EXPECT_EQ(make_ecc_512byte(d.data()), 0xAAAAAAu);
    u8 spare[3] = {0x00, 0x01, 0x00};
    // Index 1 sets rp1 and rp2, and bit 0 sets cp0, cp2 and cp4. That clears bits 9, 0, 2, 4 and
    // 6: 0x3FF - 0x255 = 0x1AA.
    EXPECT_EQ(make_ecc_3byte(spare), 0x1AAu);
}

TEST(ImxNfcHamming, MatchesReference) {
    std::mt19937 rng(7101);
    for (int round = 0; round < 60; ++round) {
        Bytes d(512);
        for (u8& b : d) b = static_cast<u8>(rng());
        const Bytes copy = d;
        ASSERT_EQ(make_ecc_512byte(d.data()), Ref512(d.data())) << "round " << round;
        ASSERT_EQ(make_ecc_3byte(d.data()), Ref3(d.data())) << "round " << round;
        EXPECT_EQ(d, copy);
    }
}

TEST(ImxNfcHamming, ParityCodeSplitsTheByte) {
    for (unsigned v : {0x00u, 0x01u, 0x03u, 0x80u, 0xA5u, 0xFEu}) {
        // Nine entries are needed: the eight bits, lowest first, and then their parity in bits[8].
        u32 bits[9];
        parity_code(static_cast<u8>(v), bits);
        u32 back = 0;
        for (unsigned j = 0; j < 8; ++j) back |= bits[j] << j;
        EXPECT_EQ(back, v);
        EXPECT_EQ(bits[8], u32(__builtin_popcount(v) & 1)) << v;
    }
}

TEST(ImxNfcHamming, StoreFillsSpareSixToTenOnly) {
    Bytes s(528, 0x5A);
    s[0] = 0x01;
    s[512] = 0x00;
    s[513] = 0x01;
    s[514] = 0x00;
    Bytes expected = s;
    // Both codes are taken from the sector before the store: the main code from bytes 0..511, the
    // small one from spare bytes 0..2. They go low byte first to spare bytes 6..8 and 9..10, and
    // comparing the whole sector shows that nothing else moved.
    const u32 main = Ref512(s.data());
    const u32 small = Ref3(s.data() + 512);
    expected[518] = static_cast<u8>(main);
    expected[519] = static_cast<u8>(main >> 8);
    expected[520] = static_cast<u8>(main >> 16);
    expected[521] = static_cast<u8>(small);
    expected[522] = static_cast<u8>(small >> 8);
    ImxNfcHammingStore(s.data());
    EXPECT_EQ(s, expected);

    Bytes erased(528, 0xFF);
    ImxNfcHammingStore(erased.data());
    Bytes erasedCode(528, 0xFF);
    erasedCode[522] = 0x03;  // 10 bits: FF 03
    EXPECT_EQ(erased, erasedCode);
}

// A single flipped data bit changes the code in exactly one of each parity
// pair (12 bits of 24), so the controller can locate it.
TEST(ImxNfcHamming, SingleBitFlipFlipsHalfTheCode) {
    Bytes d(512, 0);
    const u32 base = make_ecc_512byte(d.data());
    // The step of 29 is odd, so the samples go through all eight bit positions of a byte as well
    // as through the sector. The expected 12 is nine index pairs plus three column pairs.
    for (u32 bit = 0; bit < 4096; bit += 29) {
        d.assign(512, 0);
        d[bit / 8] = static_cast<u8>(1u << (bit % 8));
        EXPECT_EQ(__builtin_popcount(make_ecc_512byte(d.data()) ^ base), 12) << bit;
    }
}

}  // namespace
