// The spare-area codes that the MediaTek flash driver checks on the pages
// the MediaTek image schemes generate, and the two spare layouts that carry
// them.
//
// Codes, from the Hamming parities of Hamming.h over a block of 2^m bytes
// (rp0..rp(2m-1), cp0..cp5), split into two halves, first bit = bit 0:
//   E = cp0 cp2 cp4 rp0 rp2 .. rp(2m-2)      (m + 3 bits)
//   O = cp1 cp3 cp5 rp1 rp3 .. rp(2m-1)
//   GetECCVal           512 bytes, m = 9: E, O as two little-endian u16,
//                       E first: [0] E 7..0 [1] E 11..8 [2] O 7..0 [3] O 11..8
//   make_ecc_256_ECC2   256 bytes, m = 8: V = (~E & 7FF) << 12 | (~O & 7FF),
//                       [0] V 23..16 [1] V 15..8 [2] V 7..0
//   make_ecc_8_ECC2     8 bytes padded with 8 zero bytes, m = 4:
//                       [0] ~E & 7F  [1] ~O & 7F  (rp7 is 0, so bit 6 of
//                       [1] is always 1)
//
// Layouts, per page: n = 4 sectors of 512 bytes on a large page (main area
// of 2,048 units), or the scheme's count on large table pages; 1 otherwise.
//   first   ordinary large   GetECCVal of sector i at 44 + 4i; then the
//                            16-bit LE wrap-around sum of all spare words
//                            but the last goes into the last two bytes
//           ordinary small   GetECCVal at 8; checksum as above
//           table large      GetECCVal of sector i at 8 + 16i; value LE32 at 4
//           table small      GetECCVal at 0; value LE32 at 12
//   second  sector i at 8 + 16i (large) or 8: make_ecc_256_ECC2 of its two
//           halves at +0 and +3; table pages also get make_ecc_8_ECC2 of
//           spare 16i..16i+7 (small: 0..7) at 16i+14, 16i+15 (small: 14, 15)
//
// The driver on the target recomputes these and rejects the page on a
// mismatch, so the bytes must be exactly these on any host.
#pragma once

#include "include/Types.h"

// ecc[0..3] = the 4-byte code of data[0..511]; data is not changed.
void GetECCVal(const u8* data, u8* ecc);
// ecc[0..2] = the 3-byte code of data[0..255]; data is not changed.
void make_ecc_256_ECC2(u8* ecc, const u8* data);
// ecc[0..1] = the 2-byte code of data[0..7]; data is not changed.
void make_ecc_8_ECC2(u8* ecc, const u8* data);

// What the schemes' layout writers differ in.
struct MtkSpareLayout {
    bool largePage;         // main area of 2,048 units (the scheme's unit)
    u32 largeTableSectors;  // n on large table pages: 2 or 4
    bool storeValue;        // first layout: table pages carry the value
    u32 spareBytes;         // the page's spare area
};

// Spare bytes a layout needs: 64 for large pages, 16 otherwise.
u32 MtkSpareBytesNeeded(const MtkSpareLayout& layout);

// The first layout into spare from the page's main area data. False, with
// nothing written, when the spare is smaller than the layout needs, its size
// is odd, or largeTableSectors is not 1..4.
bool SetSpareAreaValues(const MtkSpareLayout& layout, const u8* data, u8* spare, bool tablePage, int value);
// The second layout; value is not stored. False as above.
bool SetSpareAreaValues_Ver2(const MtkSpareLayout& layout, const u8* data, u8* spare, bool tablePage, int value);
