// The binary BCH code with t = 4 over GF(2^13) with the field polynomial
// 0x201B that NAND controllers of several systems-on-chip (the MediaTek
// IM-file sectors, the i.MX51 4-bit mode) compute over their sectors: 52
// parity bits. (BCH_4bits_m13.h is another t = 4 code, over 0x2E91.)
//
//   field      GF(2^13), primitive polynomial x^13 + x^4 + x^3 + x + 1
//              (0x201B), alpha = x
//   generator  g(x) = product of the minimal polynomials of alpha, alpha^3,
//              alpha^5, alpha^7, degree 52 (designed distance 9):
//              g(x) = 0x14523043AB86AB (bit i = x^i)
//   message    the bytes in order, each least significant bit first; the
//              first bit is the coefficient of the highest power
//   remainder  r(x) = m(x) x^52 mod g(x)
//   parity     byte k = coefficients of x^(8k)..x^(8k+7), x^(8k) in bit 0;
//              byte 6 holds x^48..x^51 in its low half, its high half is 0
//
// Each user feeds its own bit and byte order into this one encoder and
// places the 52 bits where its controller keeps them. Messages of up to
// 1,017 bytes (8L + 52 <= 8,191) keep the distance of 9: any 4 flipped bits
// can be mended and any 8 are seen.
#pragma once

#include "include/Types.h"

class BCH_4bits_201B {
public:
    static constexpr u32 kParityBytes = 7;
    static constexpr u32 kParityBits = 52;
    static constexpr u32 kMaxMessageBytes = 1017;
    // g(x) without its x^52 term.
    static constexpr u64 kGenerator = 0x4523043AB86ABull;

    // The remainder of msg[0..length-1] (taken in order) as a 52-bit value,
    // bit k = coefficient of x^k. msg is not changed.
    static u64 Remainder(const u8* msg, u32 length);
    // parity[0..6] = Remainder packed as above.
    static void Parity(const u8* msg, u32 length, u8* parity);
};
