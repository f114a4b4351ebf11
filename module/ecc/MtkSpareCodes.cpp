/*
 * Fills a page's spare area with Hamming codes of its main data. HalvesOf regroups the interleaved
 * parities of HammingCompute into an even and an odd half, and the three code functions differ in
 * block size, inversion and packing. The two SetSpareAreaValues functions check the layout first,
 * then place the codes sector by sector.
 */
#include "ecc/MtkSpareCodes.h"

#include "ecc/Hamming.h"

namespace {

struct Halves {
    u32 even;
    u32 odd;
};

// E and O of a block of 2^m bytes.
Halves HalvesOf(const u8* data, u32 bytes, unsigned m) {
    const HammingParity h = HammingCompute(data, bytes);
    Halves out{0, 0};
    for (unsigned j = 0; j < 3; ++j) {
        out.even |= ((h.cp >> (2 * j)) & 1u) << j;
        out.odd |= ((h.cp >> (2 * j + 1)) & 1u) << j;
    }
    // The line parities follow the three column bits: with m = 9, rp16 lands in bit 11, so each
    // half has 12 bits.
    for (unsigned k = 0; k < m; ++k) {
        out.even |= ((h.rp >> (2 * k)) & 1u) << (3 + k);
        out.odd |= ((h.rp >> (2 * k + 1)) & 1u) << (3 + k);
    }
    return out;
}

bool LayoutFits(const MtkSpareLayout& layout) {
    // An even size lets the checksum walk whole words; with four sectors the last large-page code
    // still ends within 64 bytes.
    return layout.spareBytes >= MtkSpareBytesNeeded(layout) && layout.spareBytes % 2 == 0 &&
           layout.largeTableSectors >= 1 && layout.largeTableSectors <= 4;
}

u32 Sectors(const MtkSpareLayout& layout, bool tablePage) {
    if (!layout.largePage) return 1;
    return tablePage ? layout.largeTableSectors : 4;
}

void StoreLe32(u8* p, u32 v) {
    for (unsigned k = 0; k < 4; ++k) p[k] = static_cast<u8>(v >> (8 * k));
}

}  // namespace

void GetECCVal(const u8* data, u8* ecc) {
    const Halves h = HalvesOf(data, 512, 9);
    ecc[0] = static_cast<u8>(h.even);
    ecc[1] = static_cast<u8>((h.even >> 8) & 0x0Fu);
    ecc[2] = static_cast<u8>(h.odd);
    ecc[3] = static_cast<u8>((h.odd >> 8) & 0x0Fu);
}

void make_ecc_256_ECC2(u8* ecc, const u8* data) {
    const Halves h = HalvesOf(data, 256, 8);
    // Each half has 11 bits, so bits 11 and 23 of v stay 0.
    const u32 v = ((~h.even & 0x7FFu) << 12) | (~h.odd & 0x7FFu);
    ecc[0] = static_cast<u8>(v >> 16);
    ecc[1] = static_cast<u8>(v >> 8);
    ecc[2] = static_cast<u8>(v);
}

void make_ecc_8_ECC2(u8* ecc, const u8* data) {
    u8 block[16] = {};
    for (unsigned i = 0; i < 8; ++i) block[i] = data[i];
    const Halves h = HalvesOf(block, 16, 4);
    ecc[0] = static_cast<u8>(~h.even & 0x7Fu);
    ecc[1] = static_cast<u8>(~h.odd & 0x7Fu);
}

u32 MtkSpareBytesNeeded(const MtkSpareLayout& layout) { return layout.largePage ? 64 : 16; }

bool SetSpareAreaValues(const MtkSpareLayout& layout, const u8* data, u8* spare, bool tablePage, int value) {
    if (!LayoutFits(layout)) return false;
    const u32 n = Sectors(layout, tablePage);
    for (u32 i = 0; i < n; ++i) {
        u32 at;
        if (tablePage) {
            at = layout.largePage ? 8 + 16 * i : 0;
        } else {
            at = layout.largePage ? 44 + 4 * i : 8;
        }
        GetECCVal(data + 512 * i, spare + at);
    }
    if (tablePage) {
        if (layout.storeValue) StoreLe32(spare + (layout.largePage ? 4 : 12), static_cast<u32>(value));
        return true;
    }
    // The sum covers the caller's spare bytes as well as the codes stored above, so it must come
    // last. With 64 spare bytes it adds the words at 0..60 and writes bytes 62 and 63.
    const u32 last = layout.spareBytes - 2;
    u32 sum = 0;
    for (u32 k = 0; k < last; k += 2) sum += spare[k] | (u32(spare[k + 1]) << 8);
    spare[last] = static_cast<u8>(sum);
    spare[last + 1] = static_cast<u8>(sum >> 8);
    return true;
}

bool SetSpareAreaValues_Ver2(const MtkSpareLayout& layout, const u8* data, u8* spare, bool tablePage, int) {
    if (!LayoutFits(layout)) return false;
    const u32 n = Sectors(layout, tablePage);
    for (u32 i = 0; i < n; ++i) {
        const u32 base = layout.largePage ? 16 * i : 0;
        make_ecc_256_ECC2(spare + base + 8, data + 512 * i);
        make_ecc_256_ECC2(spare + base + 11, data + 512 * i + 256);
        // Covers the group's first eight bytes, which this function does not write, so the caller
        // must fill them before the call.
        if (tablePage) make_ecc_8_ECC2(spare + base + 14, spare + base);
    }
    return true;
}
