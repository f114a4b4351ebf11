// The 4-bit BCH code that the MediaTek NAND controller keeps in every
// 528-byte sector of the IM-file layout (BCH_4bits_201B.h: GF(2^13), g(x) =
// 0x14523043AB86AB, 52 parity bits).
//
//   sector   data 0..511 | spare 0..15 (sector bytes 512..527)
//   message  sector bytes 0..519 (data and spare 0..7), each from bit 0 to
//            bit 7; byte 0 bit 0 is the coefficient of x^4159
//   parity   P(x) = M(x) x^52 mod g(x), its coefficients highest power
//            first, written in the same serial order from byte 520 bit 0:
//            bytes 520..525 whole, then bits 0..3 of byte 526
//   kept     bits 4..7 of byte 526 and byte 527 (spare 14 high, spare 15)
//
// Read serially from byte 0 bit 0 to byte 526 bit 3, the sector is then a
// multiple of g(x): the controller on the target checks it that way, so the
// scheme's generated sectors must carry exactly these bits. The sector must
// already be in the target's byte order.
#pragma once

#include "include/Types.h"

// Computes the parity of the 528-byte sector and writes it into the sector's
// bytes 520..525 and the low half of 526; nothing else is changed.
void make_ecc_512_4bit_v31(u8* sector);
