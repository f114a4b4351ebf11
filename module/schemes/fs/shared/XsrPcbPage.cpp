/*
 * Checks the block areas of an XSR chip, hands out reserved (RBA) blocks and writes the bytes of
 * the control pages and their spares. AreaError establishes the area order that AssignBlocks
 * relies on; AssignBlocks fills the replace_blk fields that WriteMap later stores as offsets into
 * the RBA. The page writers set only their own fields, so the caller prepares the rest of the
 * buffer. Sector codes pass through the shared ecc_gen and are copied out right after each EccGen3
 * call.
 */
#include "schemes/fs/shared/XsrPcbPage.h"

#include <cstring>

#include "ecc/Hamming.h"

// The arrays have room for a terminator, but the page writers copy only kSignatureBytes, so it
// never reaches a page.
const char XsrPcbPage::kUnlockedSignature[kSignatureBytes + 1] = "ULOCKPCH";
const char XsrPcbPage::kLockedSignature[kSignatureBytes + 1] = "LOCKPCHD";
const char XsrPcbPage::kPartitionSignature[kSignatureBytes + 1] = "XSRPARTI";

namespace {

// Opens each map sector, which is why WriteMap's entries start at byte 4.
constexpr u8 kMapMagic[4] = {0xFE, 0xFC, 0x01, 0x00};

void PutLe16(u8* at, u32 v) {
    at[0] = static_cast<u8>(v);
    at[1] = static_cast<u8>(v >> 8);
}

void PutLe32(u8* at, u32 v) {
    for (u32 i = 0; i < 4; ++i) at[i] = static_cast<u8>(v >> (8 * i));
}

}  // namespace

// Answers the first broken rule, or nullptr when all hold. Later tests lean on earlier ones: a
// chip of 1024 blocks with rba_start 1000 needs exactly 24 RBA blocks, and uba_start <=
// unlocked_start < rba_start holds on success.
const char* XsrPcbPage::AreaError(const Areas& a) {
    // Summed in 64 bits so that a huge start or size cannot wrap round and pass the checks.
    const u64 rbaEnd = u64(a.rba_start) + a.rba_blocks;
    if (a.image_blocks > a.dev_blocks) return "Image blks exceed device blks";
    if (a.uba_start >= a.dev_blocks) return "UBA area exceeds device size.";
    if (rbaEnd > a.dev_blocks) return "RBA area exceeds device size.";
    if (rbaEnd != a.dev_blocks) return "RBA area is not at the end of the device";
    if (a.rba_start <= a.uba_start && u64(a.uba_start) <= rbaEnd) return "UBA start block is in RBA area.";
    if (a.unlocked_start < a.uba_start) return "Start of second partition is below UBA start";
    if (a.unlocked_start >= a.rba_start) return "Start of second partition overlaps with RBA area";
    return nullptr;
}

bool XsrPcbPage::Listed(const BadBlockMgr::BadBlkTable* list, u32 count, u32 blk) {
    if (!list) return false;
    for (u32 i = 0; i < count; ++i) {
        if (list[i].bad_blk == blk) return true;
    }
    return false;
}

// Two fronts close in on each other: t moves down from the chip's top, b up from rba_start, both
// skipping listed blocks. With an RBA of 1000..1023 free of bad blocks, two top and two bottom
// blocks take 1023, 1022, 1000 and 1001. With unlocked_start 100, bad block 5 then gets 1021 and
// bad block 200 gets 1002. The list and arrays are filled in even when the answer is false.
bool XsrPcbPage::AssignBlocks(BadBlockMgr::BadBlkTable* list, u32 count, const Areas& a, u32 bottomCount,
                              u32* bottom, u32 topCount, u32* top) {
    // Signed and wide, so that a search running off either end of the chip
    // shows as leaving the RBA instead of wrapping around.
    const s64 lowest = a.rba_start;
    const s64 highest = s64(a.dev_blocks) - 1;
    bool inside = true;
    auto listed = [&](s64 b) { return b >= 0 && b <= 0xFFFFFFFFll && Listed(list, count, static_cast<u32>(b)); };
    auto down = [&](s64 b) {
        while (b >= lowest && listed(b)) --b;
        // Once a search leaves the RBA, inside stays false, whatever later searches find.
        inside = inside && b >= lowest;
        return b;
    };
    auto up = [&](s64 b) {
        while (b <= highest && listed(b)) ++b;
        inside = inside && b <= highest;
        return b;
    };
    auto block = [](s64 b) { return b < 0 ? 0xFFFFFFFFu : static_cast<u32>(b); };

    s64 t = highest;
    // The special blocks are taken before any replacement, so their places depend only on bad
    // blocks inside the RBA.
    for (u32 i = 0; i < topCount && i < 2; ++i) {
        t = down(t);
        top[i] = block(t);
        --t;
    }
    s64 b = lowest;
    for (u32 i = 0; i < bottomCount && i < 4; ++i) {
        b = up(b);
        bottom[i] = block(b);
        ++b;
    }
    for (u32 i = 0; list && i < count; ++i) {
        const u32 bad = list[i].bad_blk;
        if (bad < a.unlocked_start) {
            t = down(t);
            list[i].replace_blk = block(t);
            --t;
        } else if (bad < a.rba_start) {
            b = up(b);
            list[i].replace_blk = block(b);
            ++b;
        } else {
            // A bad block inside the RBA is only skipped by the searches, so it maps to itself.
            list[i].replace_blk = bad;
        }
    }
    // b - 1 and t + 1 are the last blocks taken from each side; if they meet or cross, one block
    // has been handed out twice.
    return inside && b - 1 < t + 1;
}

// Touches bytes 0..19 only; the partner block is cut to 16 bits.
void XsrPcbPage::WriteHeader(u8* page, const char* signature, u32 partner) {
    std::memcpy(page, signature, kSignatureBytes);
    PutLe16(page + 8, 1);
    PutLe16(page + 10, partner & 0xFFFFu);
    std::memset(page + 12, 0, 8);
}

// The range is half open: a bad block equal to hi is not counted.
u32 XsrPcbPage::CountInArea(const BadBlockMgr::BadBlkTable* list, u32 count, u32 lo, u32 hi) {
    u32 n = 0;
    for (u32 i = 0; list && i < count; ++i) {
        if (list[i].bad_blk >= lo && list[i].bad_blk < hi) ++n;
    }
    return n;
}

// Entries keep list order and hold the bad block, then its replacement counted from rbaStart: 1021
// with rbaStart 1000 is stored as 21. Every sector gets the magic, even one without entries.
u32 XsrPcbPage::WriteMap(u8* main, u32 sectors, const BadBlockMgr::BadBlkTable* list, u32 count, u32 lo, u32 hi,
                         u32 rbaStart) {
    for (u32 s = 0; s < sectors; ++s) std::memcpy(main + s * kSectorBytes, kMapMagic, sizeof kMapMagic);
    u32 n = 0;
    for (u32 i = 0; list && i < count; ++i) {
        const u32 bad = list[i].bad_blk;
        if (bad < lo || bad >= hi) continue;
        const u32 sector = n / kMapEntriesPerSector;
        if (sector < sectors) {
            u8* e = main + sector * kSectorBytes + 4 + 4 * (n % kMapEntriesPerSector);
            PutLe16(e, bad & 0xFFFFu);
            PutLe16(e + 2, (list[i].replace_blk - rbaStart) & 0xFFFFu);
        }
        // Counts entries that found no room as well, so an answer above sectors *
        // kMapEntriesPerSector tells the caller that the map overflowed.
        ++n;
    }
    return n;
}

void XsrPcbPage::WritePartition(u8* page, const PartitionRecord* records, u32 n) {
    // Clamped before the count is written, so the count at byte 12 cannot exceed the limit either.
    if (n > kMaxPartitionRecords) n = kMaxPartitionRecords;
    std::memcpy(page, kPartitionSignature, kSignatureBytes);
    PutLe32(page + 8, 0x00011000u);
    PutLe32(page + 12, n);
    for (u32 r = 0; records && r < n; ++r) {
        u8* at = page + 16 + kPartitionRecordBytes * r;
        PutLe32(at, records[r].id);
        PutLe32(at + 4, records[r].attribute);
        PutLe32(at + 8, records[r].start);
        PutLe32(at + 12, records[r].length);
    }
}

// A null text leaves its bytes as they were, and the second text keeps its place without the
// first. Each text must supply kOkruTextBytes readable bytes, as the copy does not stop at a
// terminator.
void XsrPcbPage::WriteOkru(u8* page, u32 id, u32 size, const u8* text1, const u8* text2) {
    PutLe32(page, id);
    PutLe32(page + 4, size);
    if (text1) std::memcpy(page + 8, text1, kOkruTextBytes);
    if (text2) std::memcpy(page + 8 + kOkruTextBytes, text2, kOkruTextBytes);
}

// FORM_C leaves the chunk all FF. FORM_A puts the low 24 address bits first, low byte leading,
// which moves the code from bytes 3..5 to 6..8.
void XsrPcbPage::WriteSmallSpare(u8* spare, const u8* main512, SpareForm form, u32 address) {
    std::memset(spare, 0xFF, kChunkBytes);
    if (form == FORM_C) return;
    EccGen3(main512, false);
    const u8 seq[8] = {0xFE, 0xFF, 0xFF, ecc_gen[0], ecc_gen[1], ecc_gen[2], 0x00, 0x00};
    if (form == FORM_A) {
        spare[0] = static_cast<u8>(address);
        spare[1] = static_cast<u8>(address >> 8);
        spare[2] = static_cast<u8>(address >> 16);
        std::memcpy(spare + 3, seq, sizeof seq);
    } else {
        std::memcpy(spare, seq, sizeof seq);
    }
}

void XsrPcbPage::WriteLargeSpare(u8* spare, u32 spareBytes) {
    static const u8 kLarge[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
    // Copies at most eight bytes, fewer for a shorter spare; anything behind them keeps its
    // content.
    std::memcpy(spare, kLarge, spareBytes < sizeof kLarge ? spareBytes : sizeof kLarge);
}

// Each marker byte is tested against the spare size by itself, and all other bytes are left alone.
void XsrPcbPage::WriteWordBusSpare(u8* spare, u32 spareBytes) {
    if (spareBytes > 5) spare[5] = 0xFE;
    if (spareBytes > 21) spare[21] = 0xFE;
}

// A sector that does not fit wholly in the main area is silently skipped.
void XsrPcbPage::PutSector(u8* out, u32 j, const u8* src, u32 mainBytes) {
    if (u64(j + 1) * kSectorBytes > mainBytes) return;
    std::memcpy(out + j * kSectorBytes, src, kSectorBytes);
}

// The source is the first spare chunk of pageBuf for every j, so calls with different j repeat
// that chunk along the spare.
void XsrPcbPage::PutChunk(u8* out, u32 j, const u8* pageBuf, u32 mainBytes, u32 pageBytes) {
    if (u64(mainBytes) + u64(j + 1) * kChunkBytes > pageBytes) return;
    std::memcpy(out + mainBytes + j * kChunkBytes, pageBuf + mainBytes, kChunkBytes);
}

// The code is computed from out itself, so sector j must already be in place. It goes over bytes
// 8..10 of the chunk, so a PutChunk for the same j has to come before it.
void XsrPcbPage::PutSectorCode(u8* out, u32 j, u32 mainBytes, u32 pageBytes) {
    if (u64(j + 1) * kSectorBytes > mainBytes || u64(mainBytes) + u64(j + 1) * kChunkBytes > pageBytes) return;
    EccGen3(out + j * kSectorBytes, true);
    u8* chunk = out + mainBytes + j * kChunkBytes;
    chunk[8] = ecc_gen[0];
    chunk[9] = ecc_gen[1];
    chunk[10] = ecc_gen[2];
}
