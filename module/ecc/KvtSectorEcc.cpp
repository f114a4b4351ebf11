#include "ecc/KvtSectorEcc.h"

u32 make_ecc_256word(const u16* words) {
    // The XOR of the numbers n of all set bits has bit k = P1(k); the parity
    // of all set bits then gives P0(k) = total ^ P1(k).
    u32 ones = 0;
    u32 total = 0;
    for (u32 m = 0; m < 256; ++m) {
        const u32 w = words[m];
        for (u32 b = 0; b < 16; ++b) {
            if ((w >> b) & 1u) {
                ones ^= 16 * m + b;
                total ^= 1;
            }
        }
    }
    u32 z = 0;
    for (u32 k = 0; k < 12; ++k) {
        const u32 p1 = (ones >> k) & 1u;
        z |= (total ^ p1) << (2 * k);
        z |= p1 << (2 * k + 1);
    }
    const u32 e = ~z & 0xFFFFFFu;
    return ((e & 0xFFu) << 16) | (e >> 8);
}

void KvtSectorEccBytes(const u8* sector, u8 out[3]) {
    u16 words[256];
    for (u32 m = 0; m < 256; ++m) words[m] = static_cast<u16>(sector[2 * m] | (sector[2 * m + 1] << 8));
    const u32 code = make_ecc_256word(words);
    out[0] = static_cast<u8>(code);
    out[1] = static_cast<u8>(code >> 8);
    out[2] = static_cast<u8>(code >> 16);
}
