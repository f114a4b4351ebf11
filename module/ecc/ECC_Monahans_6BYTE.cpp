/*
 * Computes a sector's six code bytes by splitting its 256 words into an even-bit and an odd-bit
 * stream, running the 256-byte Hamming pass over each, and interleaving the four resulting 11-bit
 * halves into one 48-bit value.
 */
#include "ecc/ECC_Monahans_6BYTE.h"

#include "ecc/Hamming.h"

namespace {

// Returns u64 because the final packing shifts the bit by as much as 43, too far for a 32-bit
// type.
inline u64 Bit(u32 word, unsigned k) { return (word >> k) & 1u; }

// The two 11-bit halves of one stream's H256 parities.
struct Halves {
    u32 even;
    u32 odd;
};

Halves StreamHalves(const u8* stream) {
    const HammingParity h = HammingCompute(stream, 256);
    Halves out{0, 0};
    for (unsigned j = 0; j < 3; ++j) {
        out.even |= static_cast<u32>(Bit(h.cp, 2 * j)) << j;
        out.odd |= static_cast<u32>(Bit(h.cp, 2 * j + 1)) << j;
    }
    for (unsigned k = 0; k < 8; ++k) {
        // Row parities start above the three column bits, so k = 7 lands on bit 10, the last of
        // the 11.
        out.even |= static_cast<u32>(Bit(h.rp, 2 * k)) << (3 + k);
        out.odd |= static_cast<u32>(Bit(h.rp, 2 * k + 1)) << (3 + k);
    }
    return out;
}

}  // namespace

void ECC_Monahans_6BYTE(const u8* data, u8* ecc, u8 mode) {
    u8 even[256];
    u8 odd[256];
    for (u32 i = 0; i < 256; ++i) {
        const u32 b0 = data[2 * i];
        const u32 b1 = data[2 * i + 1];
        const u32 w = mode == 2 ? (b0 << 8) | b1 : b0 | (b1 << 8);
        u8 e = 0;
        u8 o = 0;
        for (unsigned j = 0; j < 8; ++j) {
            e = static_cast<u8>(e | (Bit(w, 2 * j) << j));
            o = static_cast<u8>(o | (Bit(w, 2 * j + 1) << j));
        }
        even[i] = e;
        odd[i] = o;
    }
    const Halves he = StreamHalves(even);
    const Halves ho = StreamHalves(odd);
    u64 v = 0;
    for (unsigned t = 0; t < 11; ++t) {
        v |= Bit(he.even, t) << (2 * t);
        v |= Bit(ho.even, t) << (2 * t + 1);
        v |= Bit(he.odd, t) << (22 + 2 * t);
        v |= Bit(ho.odd, t) << (23 + 2 * t);
    }
    for (unsigned k = 0; k < 6; ++k) ecc[k] = static_cast<u8>(v >> (8 * k));
}
