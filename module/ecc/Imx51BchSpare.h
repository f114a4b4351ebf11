// The BCH spare codes that the i.MX51 NAND controller keeps for each chunk
// of a page, in its 8-bit and its 4-bit mode. Both are binary BCH codes over
// GF(2^13) (0x201B), taken the way the controller's 16-bit datapath sees
// the chunk:
//
//   mode      chunk  t  generator (bit i = x^i)           D    P   C
//   14-byte   524    8  0x115F914E07B0C138741C5C4FB23      104  8   14
//   8-byte    520    4  0x14523043AB86AB                   52   12  8
//   (the generators of BCH_8bits_m13.h and BCH_4bits_201B.h)
//
//   message   the chunk four bytes at a time in the order 1, 0, 3, 2, each
//             byte from bit 7 to bit 0, each bit complemented; the first
//             bit is the highest power
//   R         m(x) x^D mod g(x);  Q = NOT R (D bits)
//   V         (Q << P) | (2^P - 1): 8C bits, bytes V[0] (lowest)..V[C-1]
//   code      V[C-2] V[C-1] V[C-4] V[C-3] .. V[0] V[1]: 16-bit pairs from
//             the last to the first
//
// Data and parity are complemented so that an erased chunk carries an
// all-0xFF code and reads as valid; the one bits padded below Q fill the
// controller's code field. The target's boot ROM checks every chunk with
// exactly these bytes.
#pragma once

#include "include/Types.h"

// code[0..13] = the 14-byte code of chunk[0..523]; code[14] and code[15] are
// set to 0. The chunk is not changed.
void ECC_Skip_MX51_14BYTE(const u8* chunk, u8* code);
// code[0..7] = the 8-byte code of chunk[0..519]; the chunk is not changed.
void ECC_Skip_iMX51_8BYTE(const u8* chunk, u8* code);
