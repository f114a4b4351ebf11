#include "schemes/reloc/shared/NrTablePage.h"

#include <cstring>

namespace {

bool Listed(const BadBlockMgr::BadBlkTable* list, u32 n, s64 blk) {
    for (u32 i = 0; i < n; ++i) {
        if (s64(list[i].bad_blk) == blk) return true;
    }
    return false;
}

// A u16 as the bus sees it: low byte first on an 8-bit bus, high byte
// first on a 16-bit one.
void PutWord(u8* at, u32 value, u32 wordSize) {
    const u8 lo = static_cast<u8>(value);
    const u8 hi = static_cast<u8>(value >> 8);
    at[0] = wordSize == 2 ? hi : lo;
    at[1] = wordSize == 2 ? lo : hi;
}

}  // namespace

u32 NrTablePage::Replacement(const BadBlockMgr::BadBlkTable* list, u32 n, u32 j, const Area& area) {
    // Each step either counts a free block or passes one listed block, so
    // the walk ends within j + 1 + n steps whatever E or S is.
    const s64 step = area.down ? -1 : 1;
    s64 b = area.down ? s64(area.end_blk) - 1 : s64(area.start_blk);
    u32 free = 0;
    for (;;) {
        // Upward past the last 32-bit block number there is no block: the
        // count must not wrap onto block 0 and the chip's image.
        if (b > s64(0xFFFFFFFFu)) return 0xFFFFFFFFu;
        if (!Listed(list, n, b)) {
            if (free == j) break;
            ++free;
        }
        b += step;
    }
    return static_cast<u32>(b);
}

bool NrTablePage::Write(u8* page, u32 pageBytes, const BadBlockMgr::BadBlkTable* list, const u32* repl, u32 n,
                        const Area& area, u32 wordSize) {
    std::memset(page, 0xFF, pageBytes);
    if ((wordSize != 1 && wordSize != 2) || n > area.reserved || RegionBytes(area.reserved) > pageBytes) return false;
    page[0] = wordSize == 2 ? 0x52 : 0x4E;
    page[1] = wordSize == 2 ? 0x4E : 0x52;
    PutWord(page + 2, n, wordSize);
    const s64 reservedFrom = s64(area.end_blk) - s64(area.reserved);
    for (u32 j = 0; j < n; ++j) {
        const u32 b = list[j].bad_blk;
        PutWord(page + 4 + 4 * j, b, wordSize);
        PutWord(page + 6 + 4 * j, s64(b) >= reservedFrom ? 0xFFFFu : repl[j], wordSize);
    }
    return true;
}

void NrTablePage::Merge(u8* page, const u8* image, u32 reserved, u32 pageBytes) {
    const u64 from = RegionBytes(reserved);
    if (from >= pageBytes) return;
    std::memcpy(page + from, image + from, pageBytes - static_cast<u32>(from));
}
