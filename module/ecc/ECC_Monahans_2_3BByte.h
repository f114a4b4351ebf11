// The Hamming code that the Monahans relocation-table page carries for the
// controller's Atmel-style ECC mode: three bytes per 256-byte half of a
// 512-byte sector, each half taken with the two bytes of every pair
// exchanged (the controller's 16-bit path sees them in that order).
//
//   parities   the H256 parities of the 256 bytes (Hamming.h):
//              rp0..rp15 and cp0..cp5
//   code[0]    NOT (rp15 rp14 rp13 rp12 rp11 rp10 rp9 rp8)   bit 7 first
//   code[1]    NOT (rp7  rp6  rp5  rp4  rp3  rp2  rp1 rp0)
//   code[2]    NOT (cp5  cp4  cp3  cp2  cp1  cp0  0   0  )
//   sector     ecc[0..2] = code of the swapped first half,
//              ecc[3..5] = code of the swapped second half
//
// Complemented so that an erased half (and a half of zeros) reads FF FF FF,
// which the target takes as a valid code; the two low bits of code[2] are
// always 1. The caller places the six bytes; there is no bus-width variant.
#pragma once

#include "include/Types.h"

// code[0..2] = the code of data[0..255] as it stands; data is not changed.
void Compute256(const u8* data, u8* code);
// Exchanges data[2i] and data[2i+1], i = 0..127, in place.
void Byte256Swap(u8* data);
// ecc[0..5] = the codes of the two halves of sector[0..511], each taken
// from a swapped copy; the sector is not changed.
void ECC_Monahans_2_3BByte(const u8* sector, u8* ecc);
