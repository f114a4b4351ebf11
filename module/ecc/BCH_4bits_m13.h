// The binary BCH code with t = 4 over GF(2^13) that protects each 512-byte
// sector of the BCH-4 bad-block table page with 8 spare bytes.
//
//   field      GF(2^13), primitive polynomial x^13 + x^11 + x^10 + x^9 +
//              x^7 + x^4 + 1 (0x2E91), alpha = x
//   generator  g(x) = lcm of the minimal polynomials of alpha^1..alpha^8,
//              degree 52: 0x1381A10BDA2D8F (bit i = x^i)
//   message    the bytes in order, each most significant bit first; the
//              first bit is the coefficient of the highest power; only
//              whole 16-bit steps are taken (an odd last byte is left out)
//   remainder  r(x) = m(x) x^52 mod g(x)
//   parity     the 52 bits most significant first: x^51 in bit 7 of byte 0,
//              x^0 in bit 4 of byte 6; the rest of the buffer is 0
//
// Why these exact bytes: the target system's reader checks its table with
// them, so the table the scheme writes must carry them bit for bit.
#pragma once

#include "include/Types.h"

// parity[0..parityLength-1] = 0, then the remainder of the first
// 2 * (length / 2) bytes of src written into the first 2 * (parityLength / 2)
// bytes (bits past the 52nd are dropped, bytes past the 7th stay 0). src is
// not changed; null buffers leave everything untouched.
void BCH_4bits_m13(const u8* src, u8* parity, u32 length, u32 parityLength);
