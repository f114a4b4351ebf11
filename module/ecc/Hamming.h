// The single-error-correcting Hamming code of a 512-byte sector (H512) or a
// 256-byte half (H256), as SmartMedia and YAFFS define it, and the packings
// of it that schemes write into the spare area.
//
// Parities of d[0..n-1], p(i) = XOR of the bits of d[i]:
//   rp(2k)   = XOR of p(i) over the i whose index bit k is 0
//   rp(2k+1) = XOR of p(i) over the i whose index bit k is 1
//   (k = 0..8 for H512, rp0..rp17; k = 0..7 for H256, rp0..rp15)
//   c = XOR of all bytes; cp0..cp5 = parity of c & 55, AA, 33, CC, 0F, F0.
// An erased sector (all 0xFF) has every parity 0; one flipped data bit
// flips one of each pair rp(2k)/rp(2k+1) and cp(2j)/cp(2j+1), which is what
// lets a reader find and mend it.
//
// Packings (bit 7 first):
//   EccGen3, EccGen_S  [0] rp7..rp0  [1] rp15..rp8  [2] cp5..cp0 rp17 rp16
//                      (EccGen3 complements on request, EccGen_S always)
//   make_ecc_512       as EccGen3 uncomplemented, but [0] bits 3..0 are
//                      rp2 rp3 rp0 rp1
//   yaffs_ECCCalculate the H256 of streams A and B, each A bit followed by
//                      the same B bit, in a 16-byte spare image:
//                      [0..7] FF   [8]  r8 r6 r4 r2   [9]  r0 c4 c2 c0
//                      [10] r3 r1 c5 c3   [11] c1 r14 r12 r10
//                      [12] 0 0 r15 r13   [13] r11 r9 r7 r5   [14..15] FF
#pragma once

#include "include/Types.h"

// Parities of one sector: bit k of rp is rp(k), bit j of cp is cp(j).
struct HammingParity {
    u32 rp;
    u8 cp;
};

// H512 (bytes = 512) or H256 (bytes = 256) of data; any power of two works.
HammingParity HammingCompute(const u8* data, u32 bytes);

// Output of EccGen3 and make_ecc_512, valid until the next call.
extern u8 ecc_gen[3];

void EccGen3(const u8* data, bool invert);
void make_ecc_512(u8* data);
void EccGen_S(u8* data, u8* out);
// Splits 256 16-bit bus words into the odd-bit stream a and the even-bit
// stream b of v = m0 + 256 * m1, where m0 is the word's high byte and m1 its
// low byte (the bytes in the order a big-endian target stores them): bit j of
// a[i] = bit 2j+1 of v, of b[i] = bit 2j.
void stream_split(u16* words, u8* a, u8* b);
void yaffs_ECCCalculate(const u8* a, const u8* b, u8* out);
// stream_split, then yaffs_ECCCalculate: out[0..15].
void EccGen_IMI6B(u16* words, u8* out);
