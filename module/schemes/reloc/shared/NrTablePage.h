// NrTablePage: the relocation table that the Monahans-family schemes and
// the boot-ROM scheme write at the start of the last page of block 0 of
// every chip, one table per socket, built from that socket's bad-block list.
//
//   offset        size      8-bit bus
//   0             1         0x4E 'N'
//   1             1         0x52 'R'
//   2             2         n, the number of entries, u16 little-endian
//   4 + 4j        2         bad block of entry j (low 16 bits), little-endian
//   6 + 4j        2         its replacement (low 16 bits), little-endian;
//                           FFFF when the bad block lies in the reserved
//                           area (b >= E - R)
//   4 + 4n ..     4 (R - n) FF
//   4 + 4R ..     the rest  the image's bytes of that page, then the
//                           scheme's spare-area code over its own bytes
//
// On a 16-bit bus the bytes of every pair of the header and the entries are
// exchanged (52 4E, n high byte first, each block number high byte first);
// the FF fill and the image's bytes are not.
//
// Replacements (E = one past the reserved area, R its size, S its start):
// entry j takes the (j + 1)-th block not in the socket's list, counted
// downward from E - 1, or upward from S. Every listed block is passed over,
// also one inside the reserved area or beyond E; nothing keeps the answer
// inside the chip, so the translation of the schemes checks it.
#pragma once

#include "BadBlockMgr.h"
#include "include/Types.h"

class NrTablePage {
public:
    // Where the replacements of a socket come from.
    struct Area {
        u32 end_blk;    // E
        u32 reserved;   // R
        u32 start_blk;  // S, counted from when !down
        bool down;
    };

    // Bytes of the table region: the header and room for R entries.
    static u64 RegionBytes(u32 reserved) { return 4 + 4 * u64(reserved); }

    // The replacement of entry j of list[0..n-1] (ascending), as a block
    // number modulo 2^32: a count that runs below block 0 gives a number
    // at or past any chip's end; one that runs upward past 0xFFFFFFFF
    // gives 0xFFFFFFFF.
    static u32 Replacement(const BadBlockMgr::BadBlkTable* list, u32 n, u32 j, const Area& area);

    // Fills page[0..pageBytes) with 0xFF and writes the header and the n
    // entries of list with their replacements repl[0..n-1]. Writes nothing
    // but the fill and answers false for a bus word size other than 1 or 2,
    // or when the table region does not fit the page.
    static bool Write(u8* page, u32 pageBytes, const BadBlockMgr::BadBlkTable* list, const u32* repl, u32 n,
                      const Area& area, u32 wordSize);

    // Copies the image's bytes after the table region, image[4 + 4R ..
    // pageBytes), over the same bytes of page; the region keeps the table.
    static void Merge(u8* page, const u8* image, u32 reserved, u32 pageBytes);
};
