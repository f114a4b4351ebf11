/*
 * Turns a bad-block list into table pages cut in 528-byte sectors, and turns such pages back into
 * per-block flags. On the way out the page passes through Write, which calls Compose between two
 * byte-order conversions; on the way back Read converts the bus words and hands the bytes to
 * Analyze. Both directions derive a sector's first block from FirstBlock, so they agree on which
 * pair belongs to which block. No state is kept between calls: buffers, flags and the parity coder
 * all come from the caller.
 */
#include "schemes/mpf/shared/LinuxBbtPage.h"

#include <cstring>

const u8 LinuxBbtPage::kMainMarker[kMarkerBytes] = {0x42, 0x62, 0x74, 0x30};
const u8 LinuxBbtPage::kMirrorMarker[kMarkerBytes] = {0x31, 0x74, 0x62, 0x42};

namespace {

bool SameMarker(const u8* at, const u8* marker) { return std::memcmp(at, marker, LinuxBbtPage::kMarkerBytes) == 0; }

}  // namespace

void LinuxBbtPage::MarkBad(u8* table, u32 tableBytes, u32 blk) {
    if (blk / 4 >= tableBytes) return;
    // Block 6 lies in byte 1, pair 2: the shift is 4 and the mask ~0x30, so 0xFF becomes 0xCF.
    // ANDing keeps the three neighbours, and a block listed twice does no harm.
    table[blk / 4] = static_cast<u8>(table[blk / 4] & ~(3u << (2 * (blk % 4))));
}

bool LinuxBbtPage::IsBad(const u8* table, u32 tableBytes, u32 blk) {
    if (blk / 4 >= tableBytes) return false;
    return ((table[blk / 4] >> (2 * (blk % 4))) & 3u) != 3u;
}

bool LinuxBbtPage::Compose(u8* page, u32 pageBytes, u32 pageIndex, bool mainCopy,
                           const BadBlockMgr::BadBlkTable* list, u32 count, u32 devBlocks,
                           const ReedSolomonGf1024& rs, u8 version) {
    const u32 sectors = Sectors(pageBytes);
    if (sectors == 0) return false;
    // Sits at bytes 514..517, past the 512 table bytes, so the fill in the loop below does not
    // wipe it.
    std::memcpy(page + kMarkerAt, mainCopy ? kMainMarker : kMirrorMarker, kMarkerBytes);
    for (u32 s = 0; s < sectors; ++s) {
        u8* sector = page + kSectorBytes * s;
        // MarkBad can only clear bits, so the image's bytes must first give way to all-good pairs.
        std::memset(sector, 0xFF, kTableBytes);
        if (s == 1) sector[kVersionAt] = version;
        const u64 first = FirstBlock(pageBytes, pageIndex, s);
        // A sector that starts at the device's end covers no block: it keeps
        // its 0xFF and needs no walk of the list.
        if (first < devBlocks && list) {
            for (u32 i = 0; i < count; ++i) {
                const u32 b = list[i].bad_blk;
                if (b < devBlocks && b >= first && b - first < kBlocksPerSector) {
                    // Table positions count from the sector's first block: with first 2048, block
                    // 2050 becomes position 2, which is byte 0, pair 2.
                    MarkBad(sector, kTableBytes, static_cast<u32>(b - first));
                }
            }
        }
        // Has to follow the marking, because the parity covers the table bytes; a pair changed
        // afterwards would make Analyze answer READ_BAD_PARITY.
        rs.SectorParity(sector, sector + kParityAt);
    }
    return true;
}

LinuxBbtPage::ReadResult LinuxBbtPage::Analyze(const u8* page, u32 pageBytes, u32 pageIndex, u32 devBlocks,
                                               const ReedSolomonGf1024& rs, u8* info, u8 dutBit) {
    const u32 sectors = Sectors(pageBytes);
    if (sectors == 0) return READ_NO_SECTOR;
    // A table page that lies wholly beyond the device is accepted before its marker is looked at.
    if (!CarriesStates(pageBytes, pageIndex, devBlocks)) return READ_ACCEPTED;
    // The writer marks the page once, in sector 0; every sector that carries
    // states is checked by its own parity.
    const u8* marker = page + kMarkerAt;
    if (!SameMarker(marker, kMainMarker) && !SameMarker(marker, kMirrorMarker)) return READ_BAD_MARKER;
    for (u32 s = 0; s < sectors; ++s) {
        const u64 first = FirstBlock(pageBytes, pageIndex, s);
        // First blocks rise with s, so all later sectors lie beyond the device too.
        if (first >= devBlocks) break;
        const u8* sector = page + kSectorBytes * s;
        u8 parity[ReedSolomonGf1024::kParityBytes];
        rs.SectorParity(sector, parity);
        if (std::memcmp(parity, sector + kParityAt, sizeof parity) != 0) return READ_BAD_PARITY;
        // Without info the call is a pure check: the parity of the remaining sectors is still
        // compared.
        if (!info) continue;
        // The last sector may be partly used: with 3000 device blocks, sector 1 of page 0 starts
        // at 2048 and spans 952, which keeps the writes inside info.
        const u64 span = devBlocks - first < kBlocksPerSector ? devBlocks - first : kBlocksPerSector;
        for (u32 b = 0; b < span; ++b) {
            // ORing keeps the bits already set, so several calls with different dutBit values can
            // gather in one array.
            if (IsBad(sector, kTableBytes, b)) info[first + b] = static_cast<u8>(info[first + b] | dutBit);
        }
    }
    return READ_ACCEPTED;
}

bool LinuxBbtPage::Write(BadBlockMgr& scheme, u8* page, u32 pageBytes, u32 busBytes, u32 pageIndex, bool mainCopy,
                         const BadBlockMgr::BadBlkTable* list, u32 count, u32 devBlocks,
                         const ReedSolomonGf1024& rs) {
    const u8 bits = static_cast<u8>(8 * busBytes);
    scheme.BBMgr_SwapEndian(page, pageBytes, nullptr, bits);
    const bool built = Compose(page, pageBytes, pageIndex, mainCopy, list, count, devBlocks, rs);
    // Runs even when Compose answers false; otherwise the caller would get the page back in
    // converted order.
    scheme.BBMgr_SwapEndian(page, pageBytes, nullptr, bits);
    return built;
}

LinuxBbtPage::ReadResult LinuxBbtPage::Read(BadBlockMgr& scheme, u16* words, u8* buffer, u32 pageBytes,
                                            u32 busBytes, u32 pageIndex, u32 devBlocks,
                                            const ReedSolomonGf1024& rs, u8* info, u8 dutBit) {
    const u8 bits = static_cast<u8>(8 * busBytes);
    // Counted in bus words, not bytes: 2112 bytes on a 2-byte bus make 1056. A width of 0 gives 0
    // instead of a division by zero.
    const u32 count = busBytes ? pageBytes / busBytes : 0;
    scheme.BBTable_Flexmemcpy(buffer, reinterpret_cast<u8*>(words), count, bits);
    scheme.BBMgr_SwapEndian(buffer, pageBytes, nullptr, bits);
    return Analyze(buffer, pageBytes, pageIndex, devBlocks, rs, info, dutBit);
}

const char* LinuxBbtPage::RefusalText(ReadResult r) {
    switch (r) {
    case READ_ACCEPTED: return nullptr;
    case READ_BAD_PARITY: return "BBMgr_MixedStyleMPF::BB_TableAnalyzeResult ECC check error\n";
    case READ_BAD_MARKER:
    case READ_NO_SECTOR: break;
    }
    return "BBMgr_MixedStyleMPF::BB_TableAnalyzeResult signature check error\n";
}
