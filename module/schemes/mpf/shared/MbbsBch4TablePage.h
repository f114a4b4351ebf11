// The bad-block table page of the BCH-4 multi-bad-block scheme: two bits
// per device block for the target system's software, one page 0 in each of
// two table blocks near the end of the chip.
//
// Logical layout (2,112 bytes), the one the scheme works in:
//
//   0 .. 2047      block states: block b in byte b / 4, pair b % 4 from the
//                  least significant bits; 11 good, cleared = bad
//   2048 .. 2079   BCH-4 parity of main sectors 0..3, 8 bytes each
//                  (sector s at 2048 + 8 * s)
//   2080 .. 2103   0xFF on a new table, else as read
//   2104 .. 2107   marker "Bbt0" (main copy) or "1tbB" (mirror)
//   2108           version
//   2109 .. 2111   0xFF on a new table, else as read
//
// Physical layout (what is programmed and read):
//
//   sector s at 520 * s: its 512 state bytes, then its 8 parity bytes
//   2080 .. 2111   logical bytes 2080 .. 2111 (marker at 2104, version 2108)
//
// Bytes are moved one by one; the parity is BCH_4bits_m13 over each 512-byte
// sector, most significant bit first.
#pragma once

#include "include/Types.h"

class MbbsBch4TablePage {
public:
    static constexpr u32 kPageBytes = 2112;
    static constexpr u32 kMainBytes = 2048;
    static constexpr u32 kSectors = 4;
    static constexpr u32 kSectorBytes = 512;
    static constexpr u32 kParityBytes = 8;
    static constexpr u32 kRawSectorBytes = kSectorBytes + kParityBytes;  // 520
    static constexpr u32 kTailAt = kMainBytes + kSectors * kParityBytes;  // 2080
    static constexpr u32 kMarkerAt = 2104;
    static constexpr u32 kMarkerBytes = 4;
    static constexpr u32 kVersionAt = 2108;
    static constexpr u32 kMaxBlocks = kMainBytes * 4;

    // The AND masks that clear block b's pair (b % 4 = 0..3).
    static const u8 kBadMark[4];
    // The markers of the main copy (0) and the mirror (1).
    static const u8 kMagic[2][kMarkerBytes];

    // Between the two layouts; both buffers hold kPageBytes bytes and must
    // not overlap.
    static void ToPhysical(u8* physical, const u8* logical);
    static void ToLogical(u8* logical, const u8* physical);
    // The parity of the four sectors into their spare places.
    static void SetParity(u8* logical);
    // copy 0 or 1: that copy's marker; any other copy changes nothing.
    static void SetMarker(u8* logical, u32 copy);
    // 0 or 1 for the copy whose marker the page holds (the main copy's is
    // looked for first); -1 for neither.
    static int FindMarker(const u8* logical);
    // Clears block b's pair; a block beyond the table changes nothing.
    static void MarkBad(u8* logical, u32 blk);
    // True only for the pair 00; false for a block beyond the table.
    static bool IsMarkedBad(const u8* logical, u32 blk);
};
