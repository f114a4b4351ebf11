// The Hamming codes that the NAND flash controller (NFC) of the i.MX31 and
// i.MX35 writes into each 528-byte sector: 3 bytes over the 512 data bytes
// and a 10-bit code over the first three of the 16 spare bytes.
//
//   parities   those of H512 (Hamming.h), taken over 512 or over 3 bytes:
//              rp0..rp17 (3 bytes: rp0..rp3) and cp0..cp5
//   512 bytes  X = rp17..rp0 cp5..cp0 (24 bits, cp0 at bit 0);
//              code = NOT ((X >> 8) | ((X & 0xFF) << 16)), 24 bits:
//              bits 0..15 rp2..rp17, 16..21 cp0..cp5, 22..23 rp0 rp1
//   3 bytes    X = rp3..rp0 cp5..cp0 (10 bits);
//              code = NOT ((X >> 8) | ((X & 0xFF) << 2)), 10 bits:
//              bits 0..1 rp2 rp3, 2..7 cp0..cp5, 8..9 rp0 rp1
//   sector     data 0..511 | spare 0..15 (sector bytes 512..527):
//              spare 6, 7, 8  = 512-byte code bits 0..7, 8..15, 16..23
//              spare 9, 10    = 3-byte code bits 0..7, 8..15
//
// Every bit is complemented so that an erased sector carries a valid code;
// the target's boot ROM and driver read the sectors through the NFC, which
// mends one flipped bit with these exact bits.
#pragma once

#include "include/Types.h"

// The 24-bit code of data[0..511] (bits 24..31 are 0); data is not changed.
u32 make_ecc_512byte(u8* data);
// The 10-bit code of data[0..2] (bits 10..31 are 0); data is not changed.
u32 make_ecc_3byte(u8* data);
// bits[j] = bit j of byte (j = 0..7), bits[8] = the byte's parity.
void parity_code(u8 byte, u32* bits);
// Writes both codes of the 528-byte sector into its spare bytes 6..10 (as
// pictured above); the other bytes are not changed.
void ImxNfcHammingStore(u8* sector);
