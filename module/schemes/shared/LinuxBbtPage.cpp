#include "schemes/shared/LinuxBbtPage.h"

#include <cstring>

#include "ecc/Imx51BchSpare.h"
#include "ecc/ImxNfcReedSolomon.h"

namespace soc {

namespace {

const u8 kMain[4] = {0x42, 0x62, 0x74, 0x30};
const u8 kMirror[4] = {0x31, 0x74, 0x62, 0x42};

}  // namespace

u64 LinuxBbtPage::MapOffset(u32 mapByte, Placement p) {
    if (p == LINEAR) return mapByte;
    return u64(mapByte / kSectorMain) * kSectorBytes + mapByte % kSectorMain;
}

bool LinuxBbtPage::MarkBad(u8* page, u32 pageBytes, Placement p, u32 mapBytes, u32 blk) {
    const u32 i = blk / 4;
    if (!page || i >= mapBytes) return false;
    const u64 at = MapOffset(i, p);
    if (at >= pageBytes) return false;
    page[at] = static_cast<u8>(page[at] & PairMask(blk));
    return true;
}

u32 LinuxBbtPage::MarkList(u8* page, u32 pageBytes, Placement p, u32 mapBytes, const BadBlockMgr::BadBlkTable* list,
                           u32 count, u32 devBlocks) {
    u32 left = 0;
    if (!list) return 0;
    for (u32 i = 0; i < count; ++i) {
        const u32 b = list[i].bad_blk;
        if (b >= devBlocks) continue;
        if (!MarkBad(page, pageBytes, p, mapBytes, b)) ++left;
    }
    return left;
}

void LinuxBbtPage::WriteSignature(u8* at, Copy c, u32 bytes, u8 eighth) {
    const u8 sig[kSigBytes] = {c == MAIN ? kMain[0] : kMirror[0], c == MAIN ? kMain[1] : kMirror[1],
                               c == MAIN ? kMain[2] : kMirror[2], c == MAIN ? kMain[3] : kMirror[3],
                               kVersion, 0xFF, 0xFF, eighth};
    if (!at) return;
    std::memcpy(at, sig, bytes < kSigBytes ? bytes : kSigBytes);
}

bool LinuxBbtPage::IsMainSignature(const u8* at) {
    return at && std::memcmp(at, kMain, 4) == 0 && at[4] == kVersion && at[5] == 0xFF;
}

LinuxBbtPage::ReadOutcome LinuxBbtPage::ReadMap(const u8* page, u32 pageBytes, Placement p, u32 mapBytes,
                                                u32 devBlocks, u32 ownBlk, u8* info, u8 dutBit) {
    ReadOutcome out;
    if (!page || !info) return out;
    const u32 mapUsed = devBlocks / 4 + (devBlocks % 4 ? 1 : 0);
    const u32 limit = mapBytes < mapUsed ? mapBytes : mapUsed;
    for (u32 k = 0; k < limit; ++k) {
        const u64 at = MapOffset(k, p);
        if (at >= pageBytes) break;
        const u8 v = page[at];
        if (v == 0xFF) continue;
        for (u32 j = 0; j < 4; ++j) {
            if ((v >> (2 * j)) & 3u) continue;
            const u32 b = 4 * k + j;
            if (b >= devBlocks) continue;
            if (b == ownBlk) {
                out.own_block_bad = true;
                continue;
            }
            info[b] = static_cast<u8>(info[b] | dutBit);
            ++out.marked;
        }
    }
    return out;
}

void LinuxBbtPage::RsCode(const u8* sector, u8* code) {
    u8 spare[16];
    calc_ecc(sector, spare);
    std::memcpy(code, spare + 7, kRsBytes);
}

bool LinuxBbtPage::StoreRsCode(u8* page, u32 pageBytes, u32 sector) {
    const u64 at = u64(sector) * kSectorBytes;
    if (!page || at + kSectorBytes > pageBytes) return false;
    RsCode(page + at, page + at + kRsAt);
    return true;
}

void LinuxBbtPage::SwapPairs(u8* buf, u32 bytes) {
    if (!buf) return;
    for (u32 k = 0; k + 1 < bytes; k += 2) {
        const u8 t = buf[k];
        buf[k] = buf[k + 1];
        buf[k + 1] = t;
    }
}

bool LinuxBbtPage::ComposeSectored(u8* page, u32 pageBytes, Copy c, const BadBlockMgr::BadBlkTable* list, u32 count,
                                   u32 devBlocks, bool swapPairs) {
    if (!page || pageBytes < kSectorBytes) return false;
    const u32 sectors = pageBytes / kSectorBytes;
    std::memset(page, 0xFF, pageBytes);
    MarkList(page, pageBytes, SECTORED, sectors * kSectorMain, list, count, devBlocks);
    WriteSignature(page + kSectorMain, c, 7);
    if (swapPairs) SwapPairs(page, pageBytes);
    for (u32 s = 0; s < sectors; ++s) StoreRsCode(page, pageBytes, s);
    return true;
}

bool LinuxBbtPage::ComposeImx51(u8* page, u32 pageBytes, Copy c, const BadBlockMgr::BadBlkTable* list, u32 count,
                                u32 devBlocks) {
    if (!page || pageBytes < kSectorBytes) return false;
    std::memset(page, 0xFF, kSectorMain);
    MarkList(page, kSectorMain, LINEAR, kSectorMain, list, count, devBlocks);
    WriteSignature(page + kSectorMain, c, kSigBytes, 0xFF);
    ECC_Skip_iMX51_8BYTE(page, page + kSectorMain + kSigBytes);
    return true;
}

}  // namespace soc
