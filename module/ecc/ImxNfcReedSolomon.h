// The Reed-Solomon code that the i.MX NAND flash controller (NFC) writes and
// checks in its Reed-Solomon mode: nine code bytes per 528-byte sector.
//
//   sector     main 0..511 | spare 512..518 (covered) | 519..527 (code);
//              byte 519 itself never enters the code
//   field      GF(2^9), primitive polynomial x^9 + x^4 + 1 (0x211), a = x
//   generator  g(x) = (x + a)(x + a^2) .. (x + a^8)
//              = x^8 + g7 x^7 + .. + g0, log_a g0..g7 =
//                36, 427, 227, 130, 112, 121, 209, 400
//   message    bytes 0..518, each complemented, as one bit stream, bit 0 of
//              byte 0 first; symbol k = stream bits 9k..9k+8 (bit 9k its
//              least significant); s461 holds only bits 5..7 of byte 518;
//              s0 is the highest coefficient: m(x) = s0 x^461 + .. + s461
//   parity     r(x) = m(x) x^8 mod g(x), registers r0..r7 = its
//              coefficients of x^0..x^7
//   code bytes r7, r6, .., r0 as a 72-bit stream, least significant bit
//              first (r7 = stream bits 0..8, r0 = 63..71); stream byte j,
//              complemented, is sector byte 519 + j
//
// Message and code are both complemented so that an erased sector (bytes
// 0..518 all 0xFF) carries FF x 9 and reads as valid. The controller
// mends up to four symbols with exactly these bytes, so the generated table
// pages must carry them bit for bit.
#pragma once

#include "include/Types.h"

// Computes the code of the 528-byte sector at sector (bytes 0..518 are
// read) and writes the nine code bytes to out[7..15], the places of sector
// bytes 519..527 when out points at the sector's byte 512; out[0..6] are not
// written. Returns 0.
int calc_ecc(const u8* sector, u8* out);

// Packs the 2t registers regs[0] = r0 .. regs[2t-1] = r(2t-1) (9 bits
// each) into 9t/4 bytes as above and, unless noStore, stores the
// complemented bytes at sector[519..]. Returns false, storing nothing, for
// a t that is not 4 (the controller's only mode).
bool calc_spare(bool noStore, int t, const u32* regs, u8* sector);
