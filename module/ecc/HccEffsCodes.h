// The two checks of the HCC EFFS information page.
//
// CRC: a 32-bit register c, initial value 1, fed every byte from its least
// significant bit: c = (c >> 1) ^ 0x84088000 when (c ^ bit) is odd, else
// c >> 1; no final complement. "123456789" gives 0x04FC6C0A.
//
// Check code: the data as little-endian u32 words, bit k = 32 i + j (word i,
// bit j from the least significant); the code is the XOR of 0xFFFF * (k + 1)
// (32-bit) over every set bit k. 01 00 00 00 gives 0x0000FFFF, 03 00 00 00
// gives 0x00010001.
#pragma once

#include "include/Types.h"

// One byte step of the CRC from register c.
u32 CRC32Helper(u32 c, u8 byte);
// The CRC of len bytes.
u32 CalculateECC_Page63_CRC32(const u8* data, u32 len);
// The check code of the len / 4 whole words of data, written to out[0..3]
// low byte first.
void CalculateECC_SpareArea(u8* out, const u8* data, u32 len);
