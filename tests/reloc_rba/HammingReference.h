// The Hamming halves of a sector of 2^m bytes straight from their
// definition, for checking the spare codes of this folder's schemes: bit j
// of E (O) is the parity of the data bits whose position 8 x byte + bit has
// bit j clear (set), j = 0..m+2; bits 0..2 are the column parities cp0, cp2,
// cp4 (cp1, cp3, cp5), bits 3 + k the row parities rp(2k) (rp(2k + 1)).
#pragma once

#include "include/Types.h"

namespace relocref {

struct Halves {
    u32 e;
    u32 o;
};

inline Halves SectorHalves(const u8* x, u32 bytes = 512) {
    Halves h{0, 0};
    u32 bits = 0;
    while ((1u << bits) < 8 * bytes) ++bits;
    for (u32 n = 0; n < 8 * bytes; ++n) {
        if (!((x[n / 8] >> (n % 8)) & 1)) continue;
        for (u32 j = 0; j < bits; ++j) {
            if (n & (1u << j)) {
                h.o ^= 1u << j;
            } else {
                h.e ^= 1u << j;
            }
        }
    }
    return h;
}

}  // namespace relocref
