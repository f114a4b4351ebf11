/*
 * Edits a table page in its logical layout and converts it to and from the physical one, always in
 * buffers the caller owns. A page to be programmed gets its block states first, then SetParity,
 * then ToPhysical, because the parity covers the state bytes and the conversion merely copies. The
 * marker lies outside the four sectors, so it may be set before or after the parity.
 */
#include "schemes/mpf/shared/MbbsBch4TablePage.h"

#include "ecc/BCH_4bits_m13.h"

const u8 MbbsBch4TablePage::kBadMark[4] = {0xFC, 0xF3, 0xCF, 0x3F};
const u8 MbbsBch4TablePage::kMagic[2][kMarkerBytes] = {{'B', 'b', 't', '0'}, {'1', 't', 'b', 'B'}};

void MbbsBch4TablePage::ToPhysical(u8* physical, const u8* logical) {
    for (u32 s = 0; s < kSectors; ++s) {
        for (u32 i = 0; i < kSectorBytes; ++i) physical[kRawSectorBytes * s + i] = logical[kSectorBytes * s + i];
        for (u32 i = 0; i < kParityBytes; ++i) {
            // Sector 1's parity moves from logical 2056..2063 to physical 1032..1039, right behind
            // its 512 state bytes.
            physical[kRawSectorBytes * s + kSectorBytes + i] = logical[kMainBytes + kParityBytes * s + i];
        }
    }
    // Both layouts have used 2080 bytes by here (4 * 520 = 2048 + 32), so the tail keeps its
    // offsets.
    for (u32 i = kTailAt; i < kPageBytes; ++i) physical[i] = logical[i];
}

void MbbsBch4TablePage::ToLogical(u8* logical, const u8* physical) {
    for (u32 s = 0; s < kSectors; ++s) {
        for (u32 i = 0; i < kSectorBytes; ++i) logical[kSectorBytes * s + i] = physical[kRawSectorBytes * s + i];
        for (u32 i = 0; i < kParityBytes; ++i) {
            logical[kMainBytes + kParityBytes * s + i] = physical[kRawSectorBytes * s + kSectorBytes + i];
        }
    }
    for (u32 i = kTailAt; i < kPageBytes; ++i) logical[i] = physical[i];
}

void MbbsBch4TablePage::SetParity(u8* logical) {
    for (u32 s = 0; s < kSectors; ++s) {
        BCH_4bits_m13(logical + kSectorBytes * s, logical + kMainBytes + kParityBytes * s, kSectorBytes, kParityBytes);
    }
}

void MbbsBch4TablePage::SetMarker(u8* logical, u32 copy) {
    if (copy > 1) return;
    for (u32 i = 0; i < kMarkerBytes; ++i) logical[kMarkerAt + i] = kMagic[copy][i];
}

int MbbsBch4TablePage::FindMarker(const u8* logical) {
    for (int copy = 0; copy < 2; ++copy) {
        bool same = true;
        for (u32 i = 0; i < kMarkerBytes; ++i) same = same && logical[kMarkerAt + i] == kMagic[copy][i];
        if (same) return copy;
    }
    return -1;
}

void MbbsBch4TablePage::MarkBad(u8* logical, u32 blk) {
    // Block 5 uses byte 1 and mask 0xF3, so 0xFF becomes 0xF3 and the other three pairs stay.
    if (blk < kMaxBlocks) logical[blk / 4] &= kBadMark[blk % 4];
}

bool MbbsBch4TablePage::IsMarkedBad(const u8* logical, u32 blk) {
    // A half-cleared pair (01 or 10) does not count as marked here, unlike in LinuxBbtPage::IsBad.
    return blk < kMaxBlocks && ((logical[blk / 4] >> (2 * (blk % 4))) & 3u) == 0;
}
