// The boot ROM's spare-area code of a 2 KB page: a binary BCH code that
// corrects 16 bit errors, 30 parity bytes over the page's first 2,080 bytes
// (2,048 main bytes and spare bytes 0..31).
//
//   field      GF(2^15), primitive polynomial x^15 + x + 1, alpha = x;
//              log form: the exponent 0..32766, 32767 for the zero element
//   roots      alpha^r for every r of the cyclotomic cosets {s 2^i mod
//              32767} of s = 1..32: 240 roots, designed distance 33
//   generator  g(x) = product of (x + alpha^r), degree 240, binary:
//              0x1464A5F88435B6FF6EB11FABF673F6AE2F02BF3ECBE322A13B6F3E9EE7741
//              (bit i = coefficient of x^i, 139 of them 1)
//   message    bit j of data[n] (j = 0 least significant) is the coefficient
//              of x^(16879 - 8n - j): data[0] bit 0 is the highest power,
//              data[2079] bit 7 that of x^240
//   parity     r(x) = m(x) mod g(x) (m already holds the shift by 240);
//              parity[i] = coefficients 8i..8i+7, x^(8i) in bit 7
//   placement  by the caller, in the spare: 8-bit bus spare 32 + k =
//              parity[29 - k]; 16-bit bus the same bytes with each pair
//              exchanged; spare 62 and 63 untouched
//
// Why: the boot ROM reads the relocation table page through this code and
// mends up to 16 flipped bits, so the 30 bytes must be exactly these. The
// code is shortened (16,880 of 32,767 bits) and systematic: the 2,080 data
// bytes followed by parity[29] .. parity[0], each read from bit 0, are the
// code word's coefficients from x^16879 down to x^0.
#pragma once

#include <vector>

#include "include/Types.h"

class BCH {
public:
    static constexpr int kFieldOrder = 32767;
    static constexpr int kZero = 32767;  // log form of the zero element
    static constexpr int kRoots = 240;
    static constexpr int kCodeBits = 16880;
    static constexpr u32 kDataBytes = 2080;
    static constexpr u32 kParityBytes = 30;

    // entry i = alpha^i for i = 0..32766, entry 32767 = 0 (built by the
    // first constructor).
    static s32 exp2IntConversionTable[32768];
    // The 240 root exponents in ascending order (built with it).
    static s32 root[kRoots];

    // Builds int2ExpConversionTable and generator (and the static tables
    // above on the first construction).
    BCH();

    // Sum and product of two log-form elements, in log form.
    int add(int a, int b) const;
    static int multiply(int a, int b);
    // out[0..degF+degG] = f g, coefficients in log form (index = power).
    void polyMult(const int* f, int degF, const int* g, int degG, int* out) const;
    // rem[0..degGen-1] = src mod gen over GF(2) (coefficients 0/1, index =
    // power; gen[0] and gen[degGen] are taken as 1). With degSrc < degGen
    // rem[0..degSrc] = src and the rest 0.
    static void findRemainderGF2(const int* src, int degSrc, const int* gen, int degGen, int* rem);
    // Clears msg[0..239], then rem[0..239] = msg mod generator.
    void encode(int* msg, int* rem) const;

    // entry v = log of v (v = 1..32767); entry 0 = 32767.
    std::vector<s32> int2ExpConversionTable;
    // g(x), entry i = coefficient of x^i (0 or 1), entries 0..240.
    std::vector<s32> generator;
};

// parity[0..29] = the code of data[0..2079]. Not reentrant: one shared
// code object (built on the first call) and shared work areas.
void CalBootRomEcc(const u8* data, u8* parity);
