// soc::LinuxBbtPage: the bad-block table page that the Linux MTD NAND layer
// and U-Boot of i.MX systems look for, as the SoC schemes write and read it.
// (The mixed-style partition scheme has its own form of it, the global
// LinuxBbtPage; the two are unrelated.)
//
// Map: two bits per device block b, in map byte b / 4:
//
//   bit    7 6 | 5 4 | 3 2 | 1 0
//   block  4k+3  4k+2  4k+1  4k        11 good, 00 bad
//
// A writer starts from 0xFF and clears the pair of every bad block (AND
// 0xFC, 0xF3, 0xCF, 0x3F); 01 and 10 are never written and read as good.
//
// Signature, eight bytes:
//   main    42 62 74 30 ("Bbt0") 01 FF FF  e
//   mirror  31 74 62 42 ("1tbB") 01 FF FF  e
//   01 is the version; e, the eighth byte, is a variant's (0xFF, 0x00 or the
//   first code byte). A reader accepts a page on the six bytes 42 62 74 30
//   01 FF only: a mirror is read but never taken.
//
// Placement of the map in the page:
//   LINEAR    map byte i at page byte i
//   SECTORED  the controller's 528-byte sectors (512 main + 16 spare): map
//             byte i at page byte 528 * (i / 512) + i % 512, so the map runs
//             on in the main bytes of the next sector, past the spare
//
//   sector 0 of the sectored page (the i.MX35 and U-Boot variants):
//   +----------------------+----------------------+-----------------------+
//   | 0..511 map 0..511    | 512..518 signature   | 519..527 Reed-Solomon |
//   |                      | (first seven bytes)  | code of bytes 0..518  |
//   +----------------------+----------------------+-----------------------+
//   sector s > 0: map bytes 512 s .., spare 0xFF, its own code at +519
//
// Every helper bounds its writes by the page and map sizes it is given; a
// block whose map byte lies outside them is left out, never written past.
#pragma once

#include "BadBlockMgr.h"
#include "include/Types.h"

namespace soc {

class LinuxBbtPage {
public:
    static constexpr u32 kSectorBytes = 528;
    static constexpr u32 kSectorMain = 512;
    static constexpr u32 kSigBytes = 8;
    static constexpr u32 kCheckedSigBytes = 6;
    static constexpr u32 kRsAt = 519;  // code of a sector, from its start
    static constexpr u32 kRsBytes = 9;
    static constexpr u8 kVersion = 1;

    // Which copy; the numbers are those of the U-Boot table builder.
    enum Copy : int { MAIN = 1, MIRROR = 2 };
    enum Placement { LINEAR, SECTORED };

    // The AND mask that clears block blk's pair in its map byte.
    static u8 PairMask(u32 blk) { return static_cast<u8>(~(3u << (2 * (blk % 4)))); }
    // Page offset of map byte i.
    static u64 MapOffset(u32 mapByte, Placement p);

    // Clears block blk's pair. False, nothing changed, when its map byte is
    // not below mapBytes or its page offset not below pageBytes.
    static bool MarkBad(u8* page, u32 pageBytes, Placement p, u32 mapBytes, u32 blk);
    // MarkBad for the bad_blk of count list entries; entries at or past
    // devBlocks are skipped. Answers how many entries did not fit.
    static u32 MarkList(u8* page, u32 pageBytes, Placement p, u32 mapBytes, const BadBlockMgr::BadBlkTable* list,
                        u32 count, u32 devBlocks);

    // Writes the first `bytes` (at most 8) signature bytes of the copy at
    // `at`, the eighth being `eighth`.
    static void WriteSignature(u8* at, Copy c, u32 bytes, u8 eighth = 0xFF);
    // True when at[0..5] are 42 62 74 30 01 FF.
    static bool IsMainSignature(const u8* at);

    // What a map read back said.
    struct ReadOutcome {
        u32 marked = 0;            // blocks whose bit was set in info
        bool own_block_bad = false;  // the table marks ownBlk, which was not set
    };
    // Walks map bytes k below mapBytes, below the page and below
    // ceil(devBlocks / 4); every pair 00 of a block below devBlocks other
    // than ownBlk ORs dutBit into info[block] (info: devBlocks bytes). Bytes
    // 0xFF are passed over; the page is not changed.
    static ReadOutcome ReadMap(const u8* page, u32 pageBytes, Placement p, u32 mapBytes, u32 devBlocks, u32 ownBlk,
                               u8* info, u8 dutBit);

    // The Reed-Solomon code of the i.MX NFC of the 528-byte sector at
    // sector (bytes 0..518 read) into code[0..8]; nothing else is written.
    static void RsCode(const u8* sector, u8* code);
    // RsCode of sector s of the page, stored at its bytes 519..527. False,
    // nothing written, when the sector does not lie wholly in the page.
    static bool StoreRsCode(u8* page, u32 pageBytes, u32 sector);
    // Exchanges buf[2k] and buf[2k + 1] for every whole pair below bytes.
    static void SwapPairs(u8* buf, u32 bytes);

    // ---- whole pages of the variants that need no scheme-specific steps ----

    // The sectored page of the i.MX35 and U-Boot schemes over page (all
    // bytes set): 0xFF, the map of the list, signature bytes 512..518, then,
    // on swapPairs (a 16-bit bus of the i.MX35 scheme), the whole page
    // swapped in pairs, then the Reed-Solomon code of every sector that lies
    // in the page. False, nothing written, for a page shorter than one
    // sector. Blocks beyond the main area's map are left out.
    static bool ComposeSectored(u8* page, u32 pageBytes, Copy c, const BadBlockMgr::BadBlkTable* list, u32 count,
                                u32 devBlocks, bool swapPairs);
    // The i.MX51 2 KB-page table over page bytes 0..527 (the rest is not
    // touched): map bytes 0..511 (blocks 0..2047), signature with eighth
    // byte 0xFF at 512..519, the i.MX51 8-byte BCH code of bytes 0..519 at
    // 520..527. False, nothing written, for a page shorter than 528 bytes.
    static bool ComposeImx51(u8* page, u32 pageBytes, Copy c, const BadBlockMgr::BadBlkTable* list, u32 count,
                             u32 devBlocks);
};

}  // namespace soc
