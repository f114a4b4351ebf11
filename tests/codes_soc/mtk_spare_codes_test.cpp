// The MediaTek spare-area codes and layouts: the worked vectors, a reference
// for each code built from its halves by definition, and the two layouts on
// large and small, ordinary and table pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "HammingReference.h"
#include "ecc/MtkSpareCodes.h"

namespace {

using Bytes = std::vector<u8>;

// E and O of d[0..n-1] (n = 2^m) by the definition: the halves most
// significant bit first.
void RefHalves(const u8* d, unsigned n, unsigned m, unsigned& e, unsigned& o) {
    const RefHamming h = RefHammingOf(d, n, m);
    const std::vector<int>& rp = h.rp;
    const std::vector<int>& cp = h.cp;
    e = o = 0;
    // The highest index bit comes first, so rp0 and rp1 end just above the three column bits. Each
    // half has m + 3 bits: 12 for 512 bytes, 11 for 256 and 7 for 16.
    for (int k = int(m) - 1; k >= 0; --k) {
        e = (e << 1) | unsigned(rp[2 * k]);
        o = (o << 1) | unsigned(rp[2 * k + 1]);
    }
    e = (e << 3) | unsigned(cp[4] << 2 | cp[2] << 1 | cp[0]);
    o = (o << 3) | unsigned(cp[5] << 2 | cp[3] << 1 | cp[1]);
}

Bytes RefGetECCVal(const u8* d) {
    unsigned e, o;
    RefHalves(d, 512, 9, e, o);
    // Two 12-bit halves, E before O, each low byte first and not complemented; a half of 0xFFF is
    // stored as FF 0F.
    return {u8(e & 0xFF), u8(e >> 8), u8(o & 0xFF), u8(o >> 8)};
}

Bytes Ref256(const u8* d) {
    unsigned e, o;
    RefHalves(d, 256, 8, e, o);
    // Complemented E sits in bits 12 to 22 and complemented O in bits 0 to 10, with bit 11 left at
    // zero. A zero block gives 0x7FF7FF, and the bytes go out high byte first: 7F F7 FF.
    const unsigned v = ((~e & 0x7FF) << 12) | (~o & 0x7FF);
    return {u8(v >> 16), u8(v >> 8), u8(v)};
}

Bytes Ref8(const u8* d) {
    // The eight bytes are coded as a 16-byte block with a zero upper half. Index bit 3 is then 0
    // for the data, so its odd parity is 0 and the complement sets bit 6 of the second code byte.
    Bytes block(16, 0);
    for (int i = 0; i < 8; ++i) block[i] = d[i];
    unsigned e, o;
    RefHalves(block.data(), 16, 4, e, o);
    return {u8(~e & 0x7F), u8(~o & 0x7F)};
}

Bytes Ecc4(const Bytes& d) {
    Bytes out(4);
    GetECCVal(d.data(), out.data());
    return out;
}
Bytes Ecc3(const Bytes& d) {
    Bytes out(3);
    // This routine and the 8-byte one take the output first, whereas GetECCVal takes the data
    // first. With u8 pointers on both sides, a swapped pair of non-const arguments would compile.
    make_ecc_256_ECC2(out.data(), d.data());
    return out;
}
Bytes Ecc2(const Bytes& d) {
    Bytes out(2);
    make_ecc_8_ECC2(out.data(), d.data());
    return out;
}

Bytes With(u32 size, u32 index, u8 value) {
    Bytes d(size, 0);
    d[index] = value;
    return d;
}

TEST(MtkSpareCodes, WorkedVectors) {
    EXPECT_EQ(Ecc4(Bytes(512, 0)), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(Ecc4(Bytes(512, 0xFF)), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(Ecc4(With(512, 0, 0x01)), (Bytes{0xFF, 0x0F, 0, 0}));
    EXPECT_EQ(Ecc4(With(512, 511, 0x80)), (Bytes{0, 0, 0xFF, 0x0F}));
    Bytes abc(512, 0);
    abc[0] = 'a';
    abc[1] = 'b';
    abc[2] = 'c';
    // 0x61 and 0x62 have odd parity and 0x63 even, so of the index parities rp0 and rp1 are set.
    // The XOR of the three bytes is 0x60, which sets cp0 to cp3. Both halves come to 8 + 2 + 1 =
    // 0x0B.
    EXPECT_EQ(Ecc4(abc), (Bytes{0x0B, 0x00, 0x0B, 0x00}));

    EXPECT_EQ(Ecc3(Bytes(256, 0)), (Bytes{0x7F, 0xF7, 0xFF}));
    // E is all ones and vanishes when complemented, while O is zero and becomes 0x7FF, giving
    // 0x0007FF.
    EXPECT_EQ(Ecc3(With(256, 0, 0x01)), (Bytes{0x00, 0x07, 0xFF}));

    EXPECT_EQ(Ecc2(Bytes(8, 0)), (Bytes{0x7F, 0x7F}));
    EXPECT_EQ(Ecc2(With(8, 0, 0x01)), (Bytes{0x00, 0x7F}));
    EXPECT_EQ(Ecc2(Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}), (Bytes{0x1B, 0x64}));
}

TEST(MtkSpareCodes, CodesMatchReference) {
    std::mt19937 rng(6101);
    for (int round = 0; round < 50; ++round) {
        Bytes d(512);
        for (u8& b : d) b = static_cast<u8>(rng());
        ASSERT_EQ(Ecc4(d), RefGetECCVal(d.data())) << round;
        ASSERT_EQ(Ecc3(d), Ref256(d.data())) << round;
        ASSERT_EQ(Ecc2(d), Ref8(d.data())) << round;
        // Bit 7 lies outside the 7-bit half, and bit 6 is the complement of the parity over the
        // padded upper half, so these two bits do not depend on the data.
        EXPECT_EQ(Ecc2(d)[1] & 0xC0, 0x40);
    }
}

// A page image: 2,048 or 512 main bytes of pattern, a spare of 0xA5.
struct Page {
    Bytes main;
    Bytes spare;
    Page(u32 mainBytes, u32 spareBytes) : main(mainBytes), spare(spareBytes, 0xA5) {
        // i * 13 alone repeats after 256 bytes; adding i >> 7 makes the sectors and their halves
        // differ, so a code taken from the wrong place is noticed.
        for (u32 i = 0; i < mainBytes; ++i) main[i] = static_cast<u8>(i * 13 + (i >> 7));
    }
};

const MtkSpareLayout kLarge{true, 4, true, 64};
const MtkSpareLayout kSmall{false, 4, true, 16};

// Adds little-endian 16-bit words and keeps the low 16 bits. The callers pass half the spare size
// minus one, so the word that will hold the sum is not part of it.
u32 Le16Sum(const Bytes& s, u32 words) {
    u32 sum = 0;
    for (u32 k = 0; k < words; ++k) sum += s[2 * k] | s[2 * k + 1] << 8;
    return sum & 0xFFFF;
}

TEST(MtkSpareLayouts, FirstLayoutOrdinaryPages) {
    Page large(2048, 64);
    Bytes expected = large.spare;
    // The codes must be in place before the sum is formed, because it covers bytes 0..61 including
    // them at 44..59. Bytes 60 and 61 keep their old 0xA5 but are still counted.
    for (u32 i = 0; i < 4; ++i) {
        const Bytes e = RefGetECCVal(large.main.data() + 512 * i);
        std::copy(e.begin(), e.end(), expected.begin() + 44 + 4 * i);
    }
    const u32 sum = Le16Sum(expected, 31);
    expected[62] = u8(sum);
    expected[63] = u8(sum >> 8);
    ASSERT_TRUE(SetSpareAreaValues(kLarge, large.main.data(), large.spare.data(), false, 7));
    EXPECT_EQ(large.spare, expected);

    Page small(512, 16);
    expected = small.spare;
    const Bytes e = RefGetECCVal(small.main.data());
    std::copy(e.begin(), e.end(), expected.begin() + 8);
    // Seven words cover bytes 0..13, among them the code at 8..11; the sum goes into the last two
    // bytes. The value 7 passed to the call appears nowhere in the expected spare of an ordinary
    // page.
    const u32 smallSum = Le16Sum(expected, 7);
    expected[14] = u8(smallSum);
    expected[15] = u8(smallSum >> 8);
    ASSERT_TRUE(SetSpareAreaValues(kSmall, small.main.data(), small.spare.data(), false, 7));
    EXPECT_EQ(small.spare, expected);
}

TEST(MtkSpareLayouts, FirstLayoutTablePages) {
    struct Case {
        MtkSpareLayout layout;
        u32 sectors;
        bool valueStored;
    };
    // The third layout field decides whether the value is stored. The last case asks for two table
    // sectors on a small page, which has 512 main bytes, so one sector is coded.
    const Case cases[] = {
        {{true, 2, true, 64}, 2, true},
        {{true, 4, true, 64}, 4, true},
        {{true, 4, false, 64}, 4, false},
        {{false, 2, true, 16}, 1, true},
    };
    for (const Case& c : cases) {
        Page p(c.layout.largePage ? 2048 : 512, c.layout.spareBytes);
        Bytes expected = p.spare;
        for (u32 i = 0; i < c.sectors; ++i) {
            const Bytes e = RefGetECCVal(p.main.data() + 512 * i);
            // On table pages each sector's code sits at offset 8 of its own 16-byte group, or at
            // the very start of a small page's spare.
            std::copy(e.begin(), e.end(), expected.begin() + (c.layout.largePage ? 8 + 16 * i : 0));
        }
        if (c.valueStored) {
            const u32 at = c.layout.largePage ? 4 : 12;
            // The value is stored low byte first, behind the first four spare bytes on large pages
            // and in the last four on small ones. No sum is expected on a table page.
            expected[at] = 0x78;
            expected[at + 1] = 0x56;
            expected[at + 2] = 0x34;
            expected[at + 3] = 0x12;
        }
        ASSERT_TRUE(SetSpareAreaValues(c.layout, p.main.data(), p.spare.data(), true, 0x12345678));
        EXPECT_EQ(p.spare, expected) << "sectors " << c.sectors << " value " << c.valueStored;
    }
}

TEST(MtkSpareLayouts, SecondLayout) {
    for (bool table : {false, true}) {
        for (u32 tableSectors : {2u, 4u}) {
            const MtkSpareLayout layout{true, tableSectors, true, 64};
            Page p(2048, 64);
            Bytes expected = p.spare;
            // tableSectors limits table pages alone; an ordinary large page has its four sectors
            // coded whatever the layout says.
            const u32 n = table ? tableSectors : 4;
            for (u32 i = 0; i < n; ++i) {
                const Bytes a = Ref256(p.main.data() + 512 * i);
                const Bytes b = Ref256(p.main.data() + 512 * i + 256);
                // Each 16-byte group takes two 3-byte codes, for the lower and upper 256 bytes of
                // the sector, at offsets 8 and 11.
                std::copy(a.begin(), a.end(), expected.begin() + 16 * i + 8);
                std::copy(b.begin(), b.end(), expected.begin() + 16 * i + 11);
                if (table) {
                    // The 2-byte code protects the first eight bytes of the same spare group, not
                    // main data, and is added on table pages. On ordinary pages offsets 14 and 15
                    // keep the 0xA5 fill. The value 99 is not stored by this layout.
                    const Bytes s = Ref8(expected.data() + 16 * i);
                    expected[16 * i + 14] = s[0];
                    expected[16 * i + 15] = s[1];
                }
            }
            ASSERT_TRUE(SetSpareAreaValues_Ver2(layout, p.main.data(), p.spare.data(), table, 99));
            EXPECT_EQ(p.spare, expected) << "table " << table << " sectors " << tableSectors;
        }
    }
    Page small(512, 16);
    Bytes expected = small.spare;
    const Bytes a = Ref256(small.main.data());
    const Bytes b = Ref256(small.main.data() + 256);
    std::copy(a.begin(), a.end(), expected.begin() + 8);
    std::copy(b.begin(), b.end(), expected.begin() + 11);
    const Bytes s = Ref8(expected.data());
    expected[14] = s[0];
    expected[15] = s[1];
    // kSmall names four table sectors, yet a small page gets a single group; the 8-byte code is
    // taken over the spare's unchanged first half.
    ASSERT_TRUE(SetSpareAreaValues_Ver2(kSmall, small.main.data(), small.spare.data(), true, 99));
    EXPECT_EQ(small.spare, expected);
}

TEST(MtkSpareLayouts, SpareTooSmallOrOddIsRefusedUntouched) {
    const MtkSpareLayout bad[] = {
        {true, 4, true, 62}, {false, 4, true, 15}, {false, 4, true, 8}, {true, 0, true, 64}, {true, 5, true, 64},
    };
    // Refused are a 62-byte spare on a large page, 15 or 8 bytes on a small one, and table sector
    // counts of 0 and 5. The counts are rejected for ordinary pages too, by the first call. The
    // three calls share one page, so the final comparison shows that a refusal happens before the
    // first write.
    for (const MtkSpareLayout& l : bad) {
        Page p(l.largePage ? 2048 : 512, l.spareBytes);
        const Bytes before = p.spare;
        EXPECT_FALSE(SetSpareAreaValues(l, p.main.data(), p.spare.data(), false, 0));
        EXPECT_FALSE(SetSpareAreaValues(l, p.main.data(), p.spare.data(), true, 0));
        EXPECT_FALSE(SetSpareAreaValues_Ver2(l, p.main.data(), p.spare.data(), true, 0));
        EXPECT_EQ(p.spare, before);
    }
}

}  // namespace
