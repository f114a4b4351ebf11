/*
 * Computes two Hamming codes for a 528-byte sector, each its parity word rotated right by eight
 * bits and complemented, and stores them in the spare area.
 */
#include "ecc/ImxNfcHamming.h"

#include "ecc/Hamming.h"

namespace {

// rp(n-1)..rp0 above cp5..cp0.
u32 ParityWord(const u8* data, u32 bytes) {
    const HammingParity h = HammingCompute(data, bytes);
    return (h.rp << 6) | (h.cp & 0x3Fu);
}

}  // namespace

u32 make_ecc_512byte(u8* data) {
    const u32 x = ParityWord(data, 512);
    return ~((x >> 8) | ((x & 0xFFu) << 16)) & 0xFFFFFFu;
}

u32 make_ecc_3byte(u8* data) {
    // Three bytes take two index bits, giving rp0..rp3.
    const u32 x = ParityWord(data, 3);
    return ~((x >> 8) | ((x & 0xFFu) << 2)) & 0x3FFu;
}

void parity_code(u8 byte, u32* bits) {
    u32 parity = 0;
    for (unsigned j = 0; j < 8; ++j) {
        bits[j] = (byte >> j) & 1u;
        parity ^= bits[j];
    }
    bits[8] = parity;
}

void ImxNfcHammingStore(u8* sector) {
    u8* spare = sector + 512;
    const u32 main = make_ecc_512byte(sector);
    // Reads spare bytes 0..2 only, so the stores below leave both codes' input intact.
    const u32 small = make_ecc_3byte(spare);
    spare[6] = static_cast<u8>(main);
    spare[7] = static_cast<u8>(main >> 8);
    spare[8] = static_cast<u8>(main >> 16);
    spare[9] = static_cast<u8>(small);
    spare[10] = static_cast<u8>(small >> 8);
}
