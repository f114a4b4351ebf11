/*
 * Computes the page parity by dividing the message by a binary generator polynomial. The first BCH
 * constructed fills the shared power table and root list; each one then multiplies its generator
 * out of those roots with polyMult. CalBootRomEcc spreads the data bytes into one int per
 * coefficient, encode takes the remainder, and the result is packed back into bytes.
 */
#include "ecc/Monahans_BCH.h"

#include <algorithm>
#include <set>

#include "kernel/ose.h"

s32 BCH::exp2IntConversionTable[32768];
s32 BCH::root[BCH::kRoots];

namespace {

void BuildStaticTables() {
    if (BCH::exp2IntConversionTable[0] == 1) return;
    u32 x = 1;
    for (int i = 0; i < BCH::kFieldOrder; ++i) {
        BCH::exp2IntConversionTable[i] = static_cast<s32>(x);
        x <<= 1;
        // Entry 14 is 0x4000; doubling it gives 0x8000, and the reduction leaves 3 as entry 15.
        if (x & 0x8000u) x ^= 0x8003u;
    }
    BCH::exp2IntConversionTable[BCH::kFieldOrder] = 0;

    // An even s repeats the coset of s / 2, so the set drops it; the set's ordering makes root
    // ascending.
    std::set<s32> roots;
    for (u32 s = 1; s <= 32; ++s) {
        u32 e = s;
        for (int i = 0; i < 15; ++i) {
            roots.insert(static_cast<s32>(e));
            e = (2 * e) % BCH::kFieldOrder;
        }
    }
    // The 16 cosets of 15 members each fill the table exactly.
    std::copy_n(roots.begin(), std::min<std::size_t>(roots.size(), BCH::kRoots), BCH::root);
}

}  // namespace

BCH::BCH() : int2ExpConversionTable(32768), generator(kRoots + 1) {
    BuildStaticTables();
    for (int i = 0; i <= kFieldOrder; ++i) int2ExpConversionTable[exp2IntConversionTable[i]] = i;

    std::vector<int> g(kRoots + 1, kZero);
    std::vector<int> next(kRoots + 1, kZero);
    g[0] = 0;
    for (int n = 0; n < kRoots; ++n) {
        const int factor[2] = {root[n], 0};
        // polyMult clears its output first, so the product goes to next and not straight into g.
        polyMult(factor, 1, g.data(), n, next.data());
        std::copy(next.begin(), next.begin() + n + 2, g.begin());
    }
    for (int i = 0; i <= kRoots; ++i) {
        if (g[i] == 0) {
            generator[i] = 1;
        } else if (g[i] == kZero) {
            generator[i] = 0;
        } else {
            dbgprintf("BCH constructor error!\n");
            generator[i] = g[i];
        }
    }
}

int BCH::add(int a, int b) const {
    return int2ExpConversionTable[exp2IntConversionTable[a & 0x7FFF] ^ exp2IntConversionTable[b & 0x7FFF]];
}

int BCH::multiply(int a, int b) {
    // Zero needs its own case: as an exponent, 32767 is congruent to 0 and would act as the
    // element one.
    if (a == kZero || b == kZero) return kZero;
    return (a + b) % kFieldOrder;
}

void BCH::polyMult(const int* f, int degF, const int* g, int degG, int* out) const {
    for (int k = 0; k <= degF + degG; ++k) out[k] = kZero;
    for (int i = 0; i <= degF; ++i)
        for (int j = 0; j <= degG; ++j) out[i + j] = add(out[i + j], multiply(f[i], g[j]));
}

void BCH::findRemainderGF2(const int* src, int degSrc, const int* gen, int degGen, int* rem) {
    if (degSrc < degGen) {
        for (int i = 0; i < degGen; ++i) rem[i] = i <= degSrc ? src[i] : 0;
        return;
    }
    // rem starts with the top degGen coefficients; each step below shifts in one more, and the bit
    // b leaving at the top decides whether gen is subtracted.
    for (int i = 0; i < degGen; ++i) rem[degGen - 1 - i] = src[degSrc - i];
    for (int n = degSrc - degGen; n >= 0; --n) {
        const int b = rem[degGen - 1];
        for (int i = degGen - 1; i >= 1; --i) rem[i] = rem[i - 1] ^ (b & gen[i]);
        rem[0] = src[n] ^ b;
    }
}

void BCH::encode(int* msg, int* rem) const {
    // These zeros are the shift by x^240; CalBootRomEcc fills only index 240 and up.
    for (int i = 0; i < kRoots; ++i) msg[i] = 0;
    findRemainderGF2(msg, kCodeBits - 1, generator.data(), kRoots, rem);
}

void CalBootRomEcc(const u8* data, u8* parity) {
    static const BCH code;
    static std::vector<int> message(BCH::kCodeBits);
    static std::vector<int> remainder(BCH::kRoots);

    for (u32 n = 0; n < BCH::kDataBytes; ++n)
        for (u32 j = 0; j < 8; ++j) message[BCH::kCodeBits - 1 - 8 * n - j] = (data[n] >> j) & 1;
    code.encode(message.data(), remainder.data());
    for (u32 i = 0; i < BCH::kParityBytes; ++i) {
        u8 v = 0;
        for (u32 j = 0; j < 8; ++j) v = static_cast<u8>(v | ((remainder[8 * i + 7 - j] & 1) << j));
        parity[i] = v;
    }
}
