// FfxBmpPage: the block-map page of the FlashFX Pro 3.0 flash manager, kept
// in page 0 of two reserved blocks at the top of the chip, and the codes its
// writers use.
//
// Logical byte stream (multi-byte fields little-endian):
//
//   0..7    DB C0 95 77 7A 5C F7 2C   signature
//   8..11   u32 blocks of the managed area before its reserved area  (P31)
//   12..13  u16 block-size code                                      (P15)
//   14..15  copy marker: 0000 in copy 0, FFFF in copy 1
//   16..19  the value of 8..11 again
//   20..21  the value of 12..13 again
//   22..23  u16 page size: 512 up to a 512-byte main area, else 2048
//   24..25  FF FF
//   26..27  u16 reserved blocks                                      (P15)
//   28..29  the value of 26..27 again
//   30..31  FF FF
//   32..    the map, (main bytes - 32) / 4 u32 entries; entry k describes
//           physical block last - k, so the map runs down from the chip's
//           top; entries past the described blocks stay FFFFFFFF
//   main area end .. page end: the spare area, FF unless a scheme codes it
//
//   (Pn) = odd parity over the whole value in bit n.
//
// Block-size code: bytes of main area per block, 32 KB .. 2 MB as 15 .. 21,
// any other size as it is.
//
// Map entries: FFFFFFFF free, 7FFFFFFE bad (or a good block the scheme
// gives up), 7FFFFFFF holds a block-map copy, 80000000 + b replaces bad
// block b of the managed area (one variant stores b with odd parity in bit
// 31 instead, counted from the managed area's first block).
//
// On a 16-bit bus the page is stored in bus form: the bytes 2m and 2m + 1 of
// the stream swap places, so each bus word carries the lower-addressed byte
// in its low half (the signature then reads C0 DB 77 95 5C 7A 2C F7).
#pragma once

#include "include/ProgAPI.h"
#include "include/Types.h"

class FfxBmpPage {
public:
    static constexpr u32 kMapOffset = 32;
    static constexpr u32 kFree = 0xFFFFFFFFu;
    static constexpr u32 kBad = 0x7FFFFFFEu;
    static constexpr u32 kCopy = 0x7FFFFFFFu;
    static constexpr u32 kReplaces = 0x80000000u;

    // The header words before their parity bits are set.
    struct Header {
        u32 area_blocks;      // offset 8
        u32 block_bytes;      // main-area bytes of one block (offset 12 code)
        u32 reserved_blocks;  // offset 26
    };

    // Map entries of a page with that many main-area bytes (0 below 32).
    static u32 MapEntries(u32 mainBytes) { return mainBytes > kMapOffset ? (mainBytes - kMapOffset) / 4 : 0; }

    // value with bit `bit` (which the caller has checked lies inside the
    // value) set so that mode 1 gives odd parity over the whole value and
    // any other mode even parity; the bit's old state does not count.
    static u32 WithParity(u32 value, int mode, int bit);

    // The block-size code of a block of blockBytes main-area bytes.
    static u32 BlockSizeCode(u32 blockBytes);

    // Writes copy `copy` (0 or 1) of the page into page[0 .. mainBytes +
    // spareBytes): header, the first MapEntries(mainBytes) entries of map
    // (FFFFFFFF past mapEntries), spare area FF; in bus form when wordSize
    // is 2. Fields that do not fit a main area under 32 bytes are left out.
    static void Build(u8* page, u32 mainBytes, u32 spareBytes, u32 wordSize, u32 copy, const Header& h,
                      const u32* map, u32 mapEntries);

    // The Hamming code of count bytes that FlashFX keeps with its pages:
    // bits 6..31 are NOT rp0 .. NOT rp25 of the sector (rp(2k) at bit 6 + 2k),
    // bits 0..5 NOT cp0 .. NOT cp5. 512 bytes of FF give FFFFFFFF.
    static u32 DclEcc(const u8* data, u32 count);
    // The three bytes FlashFX 4.1 stores of code r: r >> 14, r >> 6, r << 2 | 3.
    static void DclEccBytes(u32 r, u8 out[3]);

    // The option "ECC store from" of the FlashFX variants whose target's
    // controller keeps three code bytes per 512-byte sector in the spare
    // area: taken when below spareBytes - 3 x sectors, otherwise refused
    // with an event-log warning naming that limit less one. Answers the
    // position (fallback when absent or refused).
    static u16 EccStoreFrom(FlashProgAPI* api, u32 mainBytes, u32 spareBytes, u16 fallback);

    // The walk that places the two block-map copies from the chip's top down
    // (the Marvell and X-Loader variants): bad top blocks are marked 7FFFFFFE
    // one at a time, a bad block just below the top gives up the good top
    // block with it, and the first good pair gets 7FFFFFFF. list holds the
    // socket's c bad blocks ascending; map must hold at least 2c + 2
    // entries. Answers top (copy 0 in top - 1, copy 1 in top); next = the map
    // entry after the pair, used = blocks taken at the top (pair included).
    static u32 PlaceCopiesFromTop(const u32* list, u32 c, u32 last, u32* map, u32& next, u32& used);
};
