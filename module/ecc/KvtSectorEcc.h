// The 24-bit Hamming code that the KVT structure page keeps behind each
// 512-byte sector.
//
// The sector is 256 16-bit words w[m], taken little-endian from its bytes;
// data bit n = 16 m + b is bit b of w[m] (so n = 8 * byte index + bit in
// the byte, 12 bits). For k = 0..11:
//   P0(k) = parity of the set data bits whose n has bit k clear
//   P1(k) = parity of the set data bits whose n has bit k set
// Z has bit 2k = P0(k), bit 2k + 1 = P1(k); E = NOT Z (24 bits), so an
// erased or all-zero sector gives FF FF FF. One flipped data bit flips one
// bit of each pair, which names the bit.
#pragma once

#include "include/Types.h"

// (E bits 0..7) << 16 | (E bits 8..23) of the 256 word values (native u16
// values, not bytes in memory).
u32 make_ecc_256word(const u16* words);

// The code of a 512-byte sector as the page stores it, low byte of
// make_ecc_256word first: out = E bits 8..15, E bits 16..23, E bits 0..7.
void KvtSectorEccBytes(const u8* sector, u8 out[3]);
