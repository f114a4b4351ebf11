// The binary BCH code with t = 8 over GF(2^13) that protects a 512-byte
// sector together with three of its spare bytes: 13 parity bytes.
//
//   field      GF(2^13), primitive polynomial x^13 + x^4 + x^3 + x + 1
//              (0x201B), alpha = x
//   generator  g(x) = lcm of the minimal polynomials of alpha^1..alpha^16,
//              degree 104 (designed distance 17):
//              g(x) = x^104 + 0x15F914E07B0C138741C5C4FB23 (bit i = x^i);
//              as 13 bytes, highest coefficients first and without x^104:
//              15 F9 14 E0 7B 0C 13 87 41 C5 C4 FB 23
//   message    the bytes in order, each least significant bit first; the
//              first bit is the coefficient of the highest power
//   remainder  r(x) = m(x) x^104 mod g(x)
//   parity     byte k = coefficients of x^(8k)..x^(8k+7), x^(8k) in bit 0:
//              byte 0 holds x^0..x^7, byte 12 x^96..x^103
//
// Where it goes: the paired-block scheme keeps one 16-byte spare chunk per
// 512-byte sector; chunk bytes 3..15 hold the parity of the sector's bytes
// followed by chunk bytes 0..2. SectorParity feeds that message as the
// scheme's target does: the 512 sector bytes with each pair 2k, 2k+1
// exchanged, then the three spare bytes in reverse order.
//
// Why these exact bytes: the target's reader recomputes and corrects with
// them, so a page whose map the scheme patched must carry the parity the
// target expects bit for bit. The code is systematic and shortened; messages
// of up to 1,010 bytes (8L + 104 <= 8,191) keep the distance of 17: any 8
// flipped bits can be mended and any 16 are seen.
#pragma once

#include "include/Types.h"

class BCH_8bits_m13 {
public:
    static constexpr u32 kParityBytes = 13;
    static constexpr u32 kParityBits = 104;
    // The longest message that keeps the code's distance.
    static constexpr u32 kMaxMessageBytes = 1010;
    // g(x) without its x^104 term: bits 0..63 and bits 64..103.
    static constexpr u64 kGeneratorLow = 0x0C138741C5C4FB23ull;
    static constexpr u64 kGeneratorHigh = 0x15F914E07Bull;

    // parity[0..12] = the parity of msg[0..length-1] taken in order. Any
    // length is computed; the correction guarantee holds up to
    // kMaxMessageBytes. msg is not changed.
    static void Parity(const u8* msg, u32 length, u8* parity);

    // parity[0..12] = the parity of a sector read from src (length 515: 512
    // sector bytes, 3 spare bytes) in the order described above. For other
    // lengths, only pairs that lie wholly within the first 512 bytes are
    // exchanged, and bytes 512 and 514 only when both are present. src is
    // not changed; no state is kept between calls.
    static void SectorParity(const u8* src, u8* parity, u32 length);
};
