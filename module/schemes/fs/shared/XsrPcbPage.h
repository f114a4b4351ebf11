// XsrPcbPage: the control pages that the Samsung XSR block management
// (GBBM 2 and GBBM v2.2) looks for in the reserved block area (RBA) at the
// top of the chip, and the choice of the control and replacement blocks
// there. Every writer below works on a page buffer of 0xFF that the scheme
// owns; multi-byte values are little-endian, bytes not named stay 0xFF.
//
//   device     0 .. UBA start .. unlocked start ........ RBA start .. end
//              |  locked area            | unlocked area | RBA          |
//
//   RBA        bottom control blocks (2 or 4) from the RBA start up,
//              unlocked-area replacements above them ...
//              ... locked-area replacements below the top control blocks
//              (1 or 2), which end at the last good block of the device
//
//   header     0..7  "ULOCKPCH" (unlocked) or "LOCKPCHD" (locked)
//              8..9  u16 1    10..11 u16 partner control block   12..19 00
//   map sector 0..3  FE FC 01 00, then up to 127 entries of 4 bytes:
//              u16 bad block, u16 replacement - RBA start   (512 bytes)
//   "XSRPARTI" 0..7 signature, 8..11 00 10 01 00, 12..15 u32 records n,
//              16 + 16r: u32 id, attribute, first block, blocks (n <= 31)
//   OKRU       0..3 u32 id, 4..7 u32 size, 8..259 text 1, 260..511 text 2
//
//   16-byte spare of a 512-byte sector (E = EccGen3 of the 512 main bytes,
//   not complemented; P = 24-bit address value):
//              0..2     3..5      6..8      9..10   11..15
//     form A   P        FE FF FF  E0 E1 E2  00 00   FF..
//     form B   FE FF FF E0 E1 E2  00 00 FF  FF FF   FF..
//     form C   FF ..
//   large page spare (2,048 main bytes): FF FF FF FF FF FE FF FF, FF..
//   16-bit bus, 512-word page (GBBM v2.2): FE at spare bytes 5 and 21
//
//   composed page (2,048 main bytes): sectors S0..S3 at 0, 512, 1024, 1536,
//   16-byte chunks C0..C3 at the spare's 0, 16, 32, 48; a GBBM v2.2 chunk
//   of a control sector carries that sector's EccGen3, complemented, at its
//   bytes 8..10.
//
// Every writer is bounded by the sizes it is given; nothing is written
// outside the buffer named.
#pragma once

#include "BadBlockMgr.h"
#include "include/Types.h"

class XsrPcbPage {
public:
    static constexpr u32 kSectorBytes = 512;
    static constexpr u32 kChunkBytes = 16;
    static constexpr u32 kHeaderBytes = 20;
    static constexpr u32 kMapEntriesPerSector = 127;
    static constexpr u32 kMaxPartitionRecords = 31;
    static constexpr u32 kPartitionRecordBytes = 16;
    static constexpr u32 kOkruTextBytes = 252;
    static constexpr u32 kSignatureBytes = 8;

    static const char kUnlockedSignature[kSignatureBytes + 1];  // "ULOCKPCH"
    static const char kLockedSignature[kSignatureBytes + 1];    // "LOCKPCHD"
    static const char kPartitionSignature[kSignatureBytes + 1];  // "XSRPARTI"

    // The areas of a job, the same on every socket.
    struct Areas {
        u32 dev_blocks;
        u32 image_blocks;
        u32 uba_start;
        u32 rba_start;
        u32 rba_blocks;
        u32 unlocked_start;
    };

    // The message of the first of the seven area checks that fails, in the
    // order the schemes make them ("Image blks exceed device blks" ..
    // "Start of second partition overlaps with RBA area"); null when the
    // areas are consistent.
    static const char* AreaError(const Areas& a);

    // True when blk is the bad_blk of one of the count entries.
    static bool Listed(const BadBlockMgr::BadBlkTable* list, u32 count, u32 blk);

    // Chooses one socket's control blocks and every entry's replace_blk:
    // bottom[0..bottomCount-1] the good blocks from the RBA start up,
    // top[0..topCount-1] the good blocks from the device's last block down;
    // a locked-area entry takes the next good block below the top ones, an
    // unlocked-area entry the next above the bottom ones, an RBA entry
    // itself. False when the two ranges met ("RBA table overflow" for the
    // caller) or a search left the RBA; the entries are set either way.
    // bottomCount <= 4, topCount <= 2.
    static bool AssignBlocks(BadBlockMgr::BadBlkTable* list, u32 count, const Areas& a, u32 bottomCount,
                             u32* bottom, u32 topCount, u32* top);

    // Header page: signature (8 characters), version 1, the partner's low
    // 16 bits, eight zero bytes. page holds at least kHeaderBytes.
    static void WriteHeader(u8* page, const char* signature, u32 partner);

    // Map sectors: `sectors` 512-byte sectors from main (each begins with
    // FE FC 01 00), filled in list order with the entries lo <= bad_blk <
    // hi, 127 per sector. Answers how many entries qualified; those past
    // the sectors' room are not written (the caller fails such a socket
    // before).
    static u32 WriteMap(u8* main, u32 sectors, const BadBlockMgr::BadBlkTable* list, u32 count, u32 lo, u32 hi,
                        u32 rbaStart);
    // Entries of the list that fall in [lo, hi).
    static u32 CountInArea(const BadBlockMgr::BadBlkTable* list, u32 count, u32 lo, u32 hi);

    struct PartitionRecord {
        u32 id;
        u32 attribute;
        u32 start;
        u32 length;
    };
    // "XSRPARTI" page with min(n, 31) records; page holds 512 bytes.
    static void WritePartition(u8* page, const PartitionRecord* records, u32 n);

    // OKRU page: id, size and the 252 bytes of each text; page holds 512
    // bytes.
    static void WriteOkru(u8* page, u32 id, u32 size, const u8* text1, const u8* text2);

    enum SpareForm { FORM_A, FORM_B, FORM_C };
    // The 16 spare bytes of a 512-byte sector; main512 is the sector the
    // code covers, address the value P of form A.
    static void WriteSmallSpare(u8* spare, const u8* main512, SpareForm form, u32 address);
    // Large-page spare: bytes 0..7 FF FF FF FF FF FE FF FF; spareBytes >= 8.
    static void WriteLargeSpare(u8* spare, u32 spareBytes);
    // 16-bit bus, 512-word page: FE at bytes 5 and 21 where spareBytes allows.
    static void WriteWordBusSpare(u8* spare, u32 spareBytes);

    // Composed pages: sector j (0..3) of out from src's first 512 bytes;
    // chunk j of out's spare from the first 16 spare bytes of pageBuf. Both
    // bounded by pageBytes (main + spare of out and pageBuf) and mainBytes.
    static void PutSector(u8* out, u32 j, const u8* src, u32 mainBytes);
    static void PutChunk(u8* out, u32 j, const u8* pageBuf, u32 mainBytes, u32 pageBytes);
    // The complemented EccGen3 of out's sector j into bytes 8..10 of its
    // chunk j.
    static void PutSectorCode(u8* out, u32 j, u32 mainBytes, u32 pageBytes);
};
