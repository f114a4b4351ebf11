// The Hamming code that the NAND controller of the Monahans processors keeps
// in the spare area: six bytes per 512-byte sector, one flipped bit mended.
//
//   words      the sector as 256 16-bit words w0..w255: on an 8-bit bus
//              (mode 1) w_i = byte[2i] + 256 byte[2i+1], on a 16-bit bus
//              (mode 2) w_i = 256 byte[2i] + byte[2i+1] (the bus words as
//              the image holds them, high byte first)
//   streams    even stream e_i = bits 0, 2, .., 14 of w_i (bit j = bit 2j),
//              odd stream o_i = bits 1, 3, .., 15 (bit j = bit 2j+1)
//   per stream the H256 parities (Hamming.h): lp0..lp15, cp0..cp5, split
//              into an even half cp0 cp2 cp4 lp0 lp2 .. lp14 and an odd half
//              cp1 cp3 cp5 lp1 lp3 .. lp15 (11 bits each, first = bit 0)
//   V (48 bits) bit 2t      = bit t of the even half of the even stream
//              bit 2t + 1  = bit t of the even half of the odd stream
//              bit 22 + 2t = bit t of the odd half of the even stream
//              bit 23 + 2t = bit t of the odd half of the odd stream
//              bits 44..47 = 0                          (t = 0..10)
//   ecc[0..5]  V little-endian: ecc[0] = bits 0..7, ecc[5] = bits 40..47
//
// Nothing is complemented, so an erased sector and a sector of zeros both
// carry six zero bytes. The controller splits the words this way because it
// computes the two streams in parallel, one per half of its 16-bit path; the
// target reads the sector through it, so these bytes must match bit for bit.
// Where the six bytes go in the spare area, and whether they are swapped in
// pairs for a 16-bit bus, is the caller's choice.
#pragma once

#include "include/Types.h"

// ecc[0..5] = the code of data[0..511]; mode = bytes per bus word (1 or 2;
// any other value is read as 1). data is not changed.
void ECC_Monahans_6BYTE(const u8* data, u8* ecc, u8 mode);
