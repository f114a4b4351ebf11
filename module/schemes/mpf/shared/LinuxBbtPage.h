// The Linux-style bad-block table page: two bits per device block, read back
// by the target's software, in the 528-byte-sector placement of the
// mixed-style partition scheme.
//
// Block states: block b of the area a table covers lives in table byte
// b / 4, bit pair b % 4, the lowest-numbered block in bits 1..0:
//
//   bit    7 6 | 5 4 | 3 2 | 1 0
//   block  4n+3  4n+2  4n+1  4n        11 good, 00 bad (01, 10 read as bad)
//
// The raw page (main and spare) is cut into pageBytes / 528 sectors; page P
// of a table copy covers blocks P * sectors * 2048 onwards (8,192 per
// 2,112-byte page), 2,048 per sector:
//
//   sector s, from byte 528 * s
//   +-----------------------------+-----+-----+-----------+----------------+
//   | 0..511 table bytes of       | 512 | 513 | 514..517  | 518..527       |
//   | blocks first + 0..2047      | ver | img | marker    | RS parity of   |
//   | (0xFF beyond the device)    |     |     | (s = 0)   | bytes 0..511   |
//   +-----------------------------+-----+-----+-----------+----------------+
//   ver: version 1 in sector 1 only; marker "Bbt0" (42 62 74 30) on the main
//   copy, "1tbB" (31 74 62 42) on a mirror, in sector 0 only; every byte not
//   named here keeps the image's byte. The parity is ReedSolomonGf1024's.
//
// Bytes are placed one by one at these offsets; the bus-order conversion of
// the scheme services wraps the whole page on writing and reading, so that a
// 16-bit bus sees the same bytes a target reads.
#pragma once

#include "BadBlockMgr.h"
#include "ecc/ReedSolomonGf1024.h"
#include "include/Types.h"

class LinuxBbtPage {
public:
    static constexpr u32 kSectorBytes = 528;
    static constexpr u32 kTableBytes = 512;
    static constexpr u32 kBlocksPerSector = kTableBytes * 4;
    static constexpr u32 kVersionAt = 512;  // in sector 1
    static constexpr u32 kMarkerAt = 514;   // in sector 0
    static constexpr u32 kMarkerBytes = 4;
    static constexpr u32 kParityAt = 518;
    static constexpr u8 kVersion = 1;
    static const u8 kMainMarker[kMarkerBytes];    // "Bbt0"
    static const u8 kMirrorMarker[kMarkerBytes];  // "1tbB"

    // Why a page was refused.
    enum ReadResult {
        READ_ACCEPTED = 0,    // every sector that carries states was taken
        READ_BAD_MARKER = 1,  // sector 0 holds neither marker; nothing taken
        READ_BAD_PARITY = 2,  // a sector's parity differs; the sectors before
                              // it were taken, it and those after it not
        READ_NO_SECTOR = 3,   // the page is shorter than one sector
    };

    // ---- block states in a table area of tableBytes bytes ----

    // Clears block blk's pair; a block beyond the area changes nothing.
    static void MarkBad(u8* table, u32 tableBytes, u32 blk);
    // True when blk's pair is not 11; false for a block beyond the area.
    static bool IsBad(const u8* table, u32 tableBytes, u32 blk);

    // Sectors in a raw page of pageBytes bytes, and the first block that
    // sector s of table page pageIndex covers (64 bits: no wrap).
    static u32 Sectors(u32 pageBytes) { return pageBytes / kSectorBytes; }
    static u64 FirstBlock(u32 pageBytes, u32 pageIndex, u32 sector) {
        return (u64(pageIndex) * Sectors(pageBytes) + sector) * kBlocksPerSector;
    }
    // True when table page pageIndex holds the state of any device block.
    static bool CarriesStates(u32 pageBytes, u32 pageIndex, u32 devBlocks) {
        return Sectors(pageBytes) != 0 && FirstBlock(pageBytes, pageIndex, 0) < devBlocks;
    }

    // ---- the page in plain byte order ----

    // Builds table page pageIndex over the image's bytes in page[0..
    // pageBytes-1]: marker, version, table bytes from the count entries of
    // list (bad_blk only; any order; blocks at or beyond devBlocks ignored),
    // parity. Answers false, page untouched, when it holds no whole sector.
    static bool Compose(u8* page, u32 pageBytes, u32 pageIndex, bool mainCopy, const BadBlockMgr::BadBlkTable* list,
                        u32 count, u32 devBlocks, const ReedSolomonGf1024& rs, u8 version = kVersion);
    // Checks a page read back and, for every block of an accepted sector
    // whose pair is not 11, ORs dutBit into info[block] (info holds
    // devBlocks bytes; nothing beyond it is written). The page is not
    // changed. The version byte is not checked.
    static ReadResult Analyze(const u8* page, u32 pageBytes, u32 pageIndex, u32 devBlocks,
                              const ReedSolomonGf1024& rs, u8* info, u8 dutBit);

    // ---- the page as the scheme programs and reads it ----

    // Compose between two passes of the scheme's BBMgr_SwapEndian over the
    // page, so that the image's own bytes come out as they went in. busBytes
    // is the bus width, 1 or 2; 0 leaves the width to the scheme (and, in
    // Read, the length too: the buffer must then hold the scheme's page).
    static bool Write(BadBlockMgr& scheme, u8* page, u32 pageBytes, u32 busBytes, u32 pageIndex, bool mainCopy,
                      const BadBlockMgr::BadBlkTable* list, u32 count, u32 devBlocks, const ReedSolomonGf1024& rs);
    // The page as the engine read it (pageBytes / busBytes bus words) turned
    // into bytes in buffer (pageBytes bytes) with the scheme's
    // BBTable_Flexmemcpy and BBMgr_SwapEndian, then Analyze.
    static ReadResult Read(BadBlockMgr& scheme, u16* words, u8* buffer, u32 pageBytes, u32 busBytes,
                           u32 pageIndex, u32 devBlocks, const ReedSolomonGf1024& rs, u8* info, u8 dutBit);

    // The debug line of the mixed-style scheme for a refused page; null for
    // READ_ACCEPTED.
    static const char* RefusalText(ReadResult r);
};
