// The 512/256-byte Hamming code and its packings, against the worked vectors
// and against a reference that computes every parity by its definition, bit
// by bit, and packs it from the layout tables by name.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "ecc/Hamming.h"

namespace {

using Bytes = std::vector<u8>;

// A fixed-seed generator: sectors that do not repeat every 256 bytes, so
// that the line parities of the ninth index bit are exercised.
Bytes Lcg(std::size_t n, u32 seed) {
    Bytes out(n);
    u32 x = seed;
    for (auto& b : out) {
        x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
        b = static_cast<u8>(x >> 16);
    }
    return out;
}

// ---- the reference ----

struct Ref {
    std::array<int, 18> rp{};
    std::array<int, 6> cp{};
};

int BitParity(u32 v) {
    int p = 0;
    for (; v; v >>= 1) p ^= static_cast<int>(v & 1);
    return p;
}

Ref Reference(const u8* d, u32 n) {
    Ref r;
    u32 indexBits = 0;
    while ((1u << indexBits) < n) ++indexBits;
    for (u32 i = 0; i < n; ++i) {
        const int p = BitParity(d[i]);
        for (u32 k = 0; k < indexBits; ++k) r.rp[2 * k + ((i >> k) & 1)] ^= p;
    }
    // cp(j) straight from the bits of every byte: columns 0,2,4,6 for cp0,
    // 1,3,5,7 for cp1, and so on.
    static const std::array<std::array<int, 4>, 6> kColumns = {{
        {0, 2, 4, 6}, {1, 3, 5, 7}, {0, 1, 4, 5}, {2, 3, 6, 7}, {0, 1, 2, 3}, {4, 5, 6, 7},
    }};
    for (u32 j = 0; j < 6; ++j) {
        for (u32 i = 0; i < n; ++i) {
            for (int col : kColumns[j]) r.cp[j] ^= (d[i] >> col) & 1;
        }
    }
    return r;
}

// A byte from named bits, bit 7 first: "r7" = rp7, "c0" = cp0, "0" = zero.
u8 Pack(const Ref& r, const std::array<const char*, 8>& names) {
    u8 v = 0;
    for (const char* n : names) {
        const int k = std::stoi(std::string(n + (n[0] == '0' ? 0 : 1)));
        const int bit = n[0] == 'r' ? r.rp[k] : n[0] == 'c' ? r.cp[k] : 0;
        v = static_cast<u8>((v << 1) | bit);
    }
    return v;
}

Bytes RefEccGen3(const Ref& r) {
    return {Pack(r, {"r7", "r6", "r5", "r4", "r3", "r2", "r1", "r0"}),
            Pack(r, {"r15", "r14", "r13", "r12", "r11", "r10", "r9", "r8"}),
            Pack(r, {"c5", "c4", "c3", "c2", "c1", "c0", "r17", "r16"})};
}

Bytes RefMakeEcc512(const Ref& r) {
    Bytes b = RefEccGen3(r);
    b[0] = Pack(r, {"r7", "r6", "r5", "r4", "r2", "r3", "r0", "r1"});
    return b;
}

// A and B interleaved, each A bit followed by the same B bit.
u8 Pair(const Ref& a, const Ref& b, const std::array<const char*, 4>& names) {
    u8 v = 0;
    for (const char* n : names) {
        const std::array<const char*, 8> one = {"0", "0", "0", "0", "0", "0", "0", n};
        v = static_cast<u8>((v << 2) | (Pack(a, one) << 1) | Pack(b, one));
    }
    return v;
}

Bytes RefYaffs(const u8* a, const u8* b) {
    const Ref ra = Reference(a, 256);
    const Ref rb = Reference(b, 256);
    Bytes out(16, 0xFF);
    out[8] = Pair(ra, rb, {"r8", "r6", "r4", "r2"});
    out[9] = Pair(ra, rb, {"r0", "c4", "c2", "c0"});
    out[10] = Pair(ra, rb, {"r3", "r1", "c5", "c3"});
    out[11] = Pair(ra, rb, {"c1", "r14", "r12", "r10"});
    out[12] = Pair(ra, rb, {"0", "0", "r15", "r13"});
    out[13] = Pair(ra, rb, {"r11", "r9", "r7", "r5"});
    return out;
}

Bytes Gen3(Bytes d, bool invert) {
    EccGen3(d.data(), invert);
    return Bytes(ecc_gen, ecc_gen + 3);
}

Bytes Make512(Bytes d) {
    make_ecc_512(d.data());
    return Bytes(ecc_gen, ecc_gen + 3);
}

Bytes GenS(Bytes d) {
    Bytes out(3);
    EccGen_S(d.data(), out.data());
    return out;
}

// The sector's bytes as a big-endian target holds its 16-bit words.
std::array<u16, 256> Words(const Bytes& sector) {
    std::array<u16, 256> words;
    for (u32 i = 0; i < 256; ++i) words[i] = static_cast<u16>(sector[2 * i] << 8 | sector[2 * i + 1]);
    return words;
}

Bytes Imi6b(const Bytes& sector) {
    std::array<u16, 256> words = Words(sector);
    Bytes out(16);
    EccGen_IMI6B(words.data(), out.data());
    return out;
}

// ---- tests ----

TEST(Hamming, WorkedExamples) {
    Bytes one(512, 0x00);
    one[0] = 0x01;
    const Bytes erased(512, 0xFF);
    EXPECT_EQ(Gen3(one, false), (Bytes{0x55, 0x55, 0x55}));
    EXPECT_EQ(Gen3(one, true), (Bytes{0xAA, 0xAA, 0xAA}));
    EXPECT_EQ(Make512(one), (Bytes{0x5A, 0x55, 0x55}));
    EXPECT_EQ(GenS(one), (Bytes{0xAA, 0xAA, 0xAA}));
    EXPECT_EQ(Gen3(erased, false), (Bytes{0x00, 0x00, 0x00}));
    EXPECT_EQ(Make512(erased), (Bytes{0x00, 0x00, 0x00}));
    EXPECT_EQ(Gen3(erased, true), (Bytes{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(GenS(erased), (Bytes{0xFF, 0xFF, 0xFF}));
}

// Vectors of pseudo-random sectors, worked out apart from this code. Seed 4
// has odd total parity, where make_ecc_512's swapped pairs differ.
TEST(Hamming, OwnVectors) {
    struct Case {
        u32 seed;
        Bytes gen3, make512, yaffs;
    };
    const Case cases[] = {
        {1, {0x33, 0x3F, 0x3C}, {0x33, 0x3F, 0x3C}, {0x9D, 0xD2, 0x8B, 0x7E, 0x00, 0x58}},
        {4, {0x69, 0xAA, 0x55}, {0x66, 0xAA, 0x55}, {0xC8, 0xD5, 0x60, 0x2F, 0x0E, 0xA7}},
        {7, {0xCC, 0x00, 0x33}, {0xCC, 0x00, 0x33}, {0x0B, 0x7D, 0xDF, 0x5C, 0x07, 0x02}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        const Bytes d = Lcg(512, c.seed);
        EXPECT_EQ(Gen3(d, false), c.gen3);
        EXPECT_EQ(Make512(d), c.make512);
        const Bytes spare = Imi6b(d);
        EXPECT_EQ(Bytes(spare.begin() + 8, spare.begin() + 14), c.yaffs);
    }
}

// Every packing against the reference, on random sectors and on each of
// them with one bit flipped.
TEST(Hamming, PackingsMatchTheDefinition) {
    for (u32 seed = 1; seed <= 40; ++seed) {
        Bytes d = Lcg(512, seed * 977u);
        if (seed % 2 == 0) d[(seed * 37u) % 512] ^= static_cast<u8>(1u << (seed % 8));
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Ref r = Reference(d.data(), 512);
        const Bytes gen3 = RefEccGen3(r);
        EXPECT_EQ(Gen3(d, false), gen3);
        Bytes inverted = gen3;
        for (auto& b : inverted) b = static_cast<u8>(~b);
        EXPECT_EQ(Gen3(d, true), inverted);
        EXPECT_EQ(GenS(d), inverted);
        EXPECT_EQ(Make512(d), RefMakeEcc512(r));

        Bytes out(16);
        yaffs_ECCCalculate(d.data(), d.data() + 256, out.data());
        EXPECT_EQ(out, RefYaffs(d.data(), d.data() + 256));
    }
}

TEST(Hamming, OneFlippedBitFlipsOneOfEachPair) {
    const Bytes zero(512, 0x00);
    Bytes flipped = zero;
    flipped[511] ^= 0x01;
    const HammingParity h0 = HammingCompute(zero.data(), 512);
    const HammingParity h1 = HammingCompute(flipped.data(), 512);
    // Index 511 has all nine index bits set: the odd line parities flip.
    EXPECT_EQ(h0.rp ^ h1.rp, 0x2AAAAu);
    EXPECT_EQ(h0.cp ^ h1.cp, 0x15u);

    for (u32 pos : {0u, 1u, 255u, 256u, 300u, 511u}) {
        for (u32 bit = 0; bit < 8; ++bit) {
            Bytes d = Lcg(512, 99);
            const HammingParity a = HammingCompute(d.data(), 512);
            d[pos] ^= static_cast<u8>(1u << bit);
            const HammingParity b = HammingCompute(d.data(), 512);
            u32 expectRp = 0;
            for (u32 k = 0; k < 9; ++k) expectRp |= 1u << (2 * k + ((pos >> k) & 1));
            u32 expectCp = 0;
            for (u32 j = 0; j < 3; ++j) expectCp |= 1u << (2 * j + ((bit >> j) & 1));
            EXPECT_EQ(a.rp ^ b.rp, expectRp) << pos << "." << bit;
            EXPECT_EQ(a.cp ^ b.cp, expectCp) << pos << "." << bit;
        }
    }
}

TEST(Hamming, StreamSplitTakesTheHighByteFirst) {
    Bytes mem(512, 0x00);
    mem[0] = 0x80;
    mem[1] = 0x01;
    mem[2] = 0xAA;  // m0 = AA: odd bits all set, even bits clear
    mem[5] = 0x55;  // word 2, m1 = 55: even bits set
    std::array<u16, 256> words = Words(mem);
    EXPECT_EQ(words[0], 0x8001);
    std::array<u8, 256> a{}, b{};
    stream_split(words.data(), a.data(), b.data());
    EXPECT_EQ(a[0], 0x08);
    EXPECT_EQ(b[0], 0x10);
    EXPECT_EQ(a[1], 0x0F);
    EXPECT_EQ(b[1], 0x00);
    EXPECT_EQ(a[2], 0x00);
    EXPECT_EQ(b[2], 0xF0);
}

TEST(Hamming, Imi6bIsTheSplitStreamsCode) {
    const Bytes d = Lcg(512, 11);
    Bytes a(256), b(256);
    for (u32 i = 0; i < 256; ++i) {
        const u32 v = d[2 * i] | (u32(d[2 * i + 1]) << 8);
        for (u32 j = 0; j < 8; ++j) {
            a[i] = static_cast<u8>(a[i] | (((v >> (2 * j + 1)) & 1) << j));
            b[i] = static_cast<u8>(b[i] | (((v >> (2 * j)) & 1) << j));
        }
    }
    EXPECT_EQ(Imi6b(d), RefYaffs(a.data(), b.data()));
}

}  // namespace
