/*
 * Divides the sector's first 520 bytes by the code's generator and stores the remainder behind
 * them, bit by bit.
 */
#include "ecc/Sector528Bch4.h"

#include "ecc/BCH_4bits_201B.h"

void make_ecc_512_4bit_v31(u8* sector) {
    const u64 p = BCH_4bits_201B::Remainder(sector, 520);
    u8* out = sector + 520;
    for (u32 k = 0; k < 6; ++k) out[k] = 0;
    out[6] = static_cast<u8>(out[6] & 0xF0u);
    // Serial position s holds the coefficient of x^(51 - s).
    for (u32 s = 0; s < BCH_4bits_201B::kParityBits; ++s) {
        // The last step, s = 51, puts bit 0 of p into bit 3 of out[6].
        const u32 bit = static_cast<u32>((p >> (51 - s)) & 1u);
        out[s / 8] = static_cast<u8>(out[s / 8] | (bit << (s % 8)));
    }
}
