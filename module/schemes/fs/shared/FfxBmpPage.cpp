/*
 * Lays out the FlashFX block-map page in memory, computes the Hamming code kept with page data and
 * picks the two blocks for the page's copies. PlaceCopiesFromTop fills the first entries of a map,
 * and Build writes such a map behind a header whose fields pass through BlockSizeCode and
 * WithParity. DclEcc is independent of Build and works on whatever bytes it is given. Nothing is
 * kept between calls except DclEcc's lookup table.
 */
#include "schemes/fs/shared/FfxBmpPage.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr u8 kSignature[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};

// v &= v - 1 clears the lowest set bit, so the loop runs once per set bit and not at all for 0.
u32 BitCount(u32 v) {
    u32 n = 0;
    for (; v; v &= v - 1) ++n;
    return n;
}

// Column parities of a byte under 55, AA, 33, CC, 0F, F0 in bits 0..5 and
// the byte's own parity in bit 6: the table FlashFX indexes per data byte.
u8 CpEntry(u8 v) {
    // The masks are complementary pairs, so a set bit counts in exactly one of each pair: v = 01
    // sets bits 0, 2 and 4, plus parity bit 6, giving 55.
    static const u8 kMasks[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    u8 t = 0;
    for (u32 j = 0; j < 6; ++j) t |= static_cast<u8>((BitCount(v & kMasks[j]) & 1u) << j);
    t |= static_cast<u8>((BitCount(v) & 1u) << 6);
    return t;
}

struct CpTable {
    u8 entry[256];
    CpTable() {
        for (u32 v = 0; v < 256; ++v) entry[v] = CpEntry(static_cast<u8>(v));
    }
};

// Spreads the four bits of a nibble onto the even bit positions.
constexpr u8 kMerge[16] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15,
                           0x40, 0x41, 0x44, 0x45, 0x50, 0x51, 0x54, 0x55};

// The limit is tested per byte, so a field straddling the end of a tiny main area is cut there and
// never spills into the spare.
class StreamWriter {
public:
    StreamWriter(u8* page, u32 limit) : m_page(page), m_limit(limit) {}
    void Put8(u32 at, u8 v) {
        if (at < m_limit) m_page[at] = v;
    }
    void Put16(u32 at, u32 v) {
        Put8(at, static_cast<u8>(v));
        Put8(at + 1, static_cast<u8>(v >> 8));
    }
    void Put32(u32 at, u32 v) {
        Put16(at, v & 0xFFFFu);
        Put16(at + 2, v >> 16);
    }

private:
    u8* m_page;
    u32 m_limit;
};

}  // namespace

// Example: 839 has six bits set, an even count, so mode 1 with bit 31 answers 80000347.
u32 FfxBmpPage::WithParity(u32 value, int mode, int bit) {
    const u32 mask = 1u << bit;
    value &= ~mask;
    const bool even = (BitCount(value) & 1u) == 0;
    if (mode == 1 ? even : !even) value |= mask;
    return value;
}

u32 FfxBmpPage::BlockSizeCode(u32 blockBytes) {
    for (u32 code = 15; code <= 21; ++code) {
        if (blockBytes == (1u << code)) return code;
    }
    return blockBytes;
}

void FfxBmpPage::Build(u8* page, u32 mainBytes, u32 spareBytes, u32 wordSize, u32 copy, const Header& h,
                       const u32* map, u32 mapEntries) {
    const u32 pageBytes = mainBytes + spareBytes;
    // The fill has to come first: the gaps at 24 and 30, unused map entries and the spare are not
    // written again before the swap.
    std::memset(page, 0xFF, pageBytes);
    StreamWriter w(page, mainBytes);
    for (u32 i = 0; i < 8; ++i) w.Put8(i, kSignature[i]);
    const u32 area = WithParity(h.area_blocks, 1, 31);
    // A 128 KB block has code 17, which has two bits set, so 8011 is stored.
    const u32 size = WithParity(BlockSizeCode(h.block_bytes), 1, 15) & 0xFFFFu;
    const u32 reserved = WithParity(h.reserved_blocks, 1, 15) & 0xFFFFu;
    w.Put32(8, area);
    w.Put16(12, size);
    w.Put16(14, copy == 0 ? 0x0000u : 0xFFFFu);
    w.Put32(16, area);
    w.Put16(20, size);
    w.Put16(22, mainBytes <= 512 ? 512u : 2048u);
    w.Put16(26, reserved);
    w.Put16(28, reserved);
    const u32 entries = MapEntries(mainBytes);
    for (u32 k = 0; k < entries && k < mapEntries; ++k) w.Put32(kMapOffset + 4 * k, map[k]);
    // The swap comes last because every Put offset above is a logical stream position. It covers
    // the spare too.
    if (wordSize == 2) {
        for (u32 i = 0; i + 1 < pageBytes; i += 2) {
            const u8 t = page[i];
            page[i] = page[i + 1];
            page[i + 1] = t;
        }
    }
}

// Only bytes of odd parity touch b and c. If a single byte is odd, at index 5, c ends as 5 and b
// as its complement. An even byte still changes the column bits in a.
u32 FfxBmpPage::DclEcc(const u8* data, u32 count) {
    static const CpTable kCp;
    u32 a = 0xFF;
    u32 b = 0xFFFFFFFFu;
    u32 c = 0xFFFFFFFFu;
    for (u32 i = 0; i < count; ++i) {
        const u8 t = kCp.entry[data[i]];
        a ^= t;
        if (t & 0x40u) {
            b ^= i;
            c ^= ~i;
        }
    }
    u32 l = 0;
    for (u32 n = 0; n < 4; ++n) {
        const u32 nb = (b >> (4 * n)) & 0xFu;
        const u32 nc = (c >> (4 * n)) & 0xFu;
        // Interleaves the index parities, c on the even bits and b on the odd ones. The shift by 6
        // below drops the top six bits, leaving 13 index bits, enough for 8192 bytes.
        l |= (static_cast<u32>(kMerge[nb]) << 1 | kMerge[nc]) << (8 * n);
    }
    return (l << 6) | (a & 0x3Fu);
}

void FfxBmpPage::DclEccBytes(u32 r, u8 out[3]) {
    out[0] = static_cast<u8>(r >> 14);
    out[1] = static_cast<u8>(r >> 6);
    out[2] = static_cast<u8>((r << 2) | 3u);
}

u16 FfxBmpPage::EccStoreFrom(FlashProgAPI* api, u32 mainBytes, u32 spareBytes, u16 fallback) {
    u32 v = 0;
    if (!api || !api->SpecialFeatureGet("ECC store from", &v)) return fallback;
    // Signed, so a spare too small for the codes gives a limit of 0 or less and refuses every
    // value. With 2048 + 64 bytes the limit is 52, so 51 is the highest position taken.
    const s64 limit = s64(spareBytes) - 3 * s64(mainBytes / 512);
    if (s64(v) < limit) return static_cast<u16>(v);
    char line[100];
    std::snprintf(line, sizeof line, "WARNNING! The value %u of [ECC store from] is invalid, max #%lld allowed\n", v,
                  static_cast<long long>(limit - 1));
    api->EventLogPost(line);
    return fallback;
}

// Reading the list backwards works only because it ascends. With last = 1023 and bad blocks 1020
// and 1022, the walk gives up 1023 and 1022, then 1021 and 1020; the copies go to 1018 and 1019,
// next is 6 and used is 6.
u32 FfxBmpPage::PlaceCopiesFromTop(const u32* list, u32 c, u32 last, u32* map, u32& next, u32& used) {
    u32 top = last;
    u32 k = 0;
    used = 2;
    for (u32 j = c; j-- > 0;) {
        if (list[j] == top) {
            map[k++] = kBad;
            --top;
            ++used;
        } else if (top > 0 && list[j] == top - 1) {
            map[k] = map[k + 1] = kBad;
            k += 2;
            top -= 2;
            used += 2;
        } else {
            break;
        }
    }
    // The pair sits right after the blocks given up, whether the walk ended on
    // a good pair or ran out of listed blocks first; the entries after it are
    // the replacements'.
    map[k] = map[k + 1] = kCopy;
    next = k + 2;
    return top;
}
