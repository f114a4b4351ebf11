/*
 * Codes each 256-byte half of a sector by copying it to a stack buffer, swapping byte pairs there
 * and packing the complemented Hamming parities.
 */
#include "ecc/ECC_Monahans_2_3BByte.h"

#include <cstring>

#include "ecc/Hamming.h"

void Compute256(const u8* data, u8* code) {
    const HammingParity h = HammingCompute(data, 256);
    // 256 bytes need eight index bits, so rp ends at bit 15.
    code[0] = static_cast<u8>(~(h.rp >> 8));
    code[1] = static_cast<u8>(~h.rp);
    code[2] = static_cast<u8>(~((h.cp & 0x3Fu) << 2));
}

void Byte256Swap(u8* data) {
    for (u32 i = 0; i < 256; i += 2) {
        const u8 t = data[i];
        data[i] = data[i + 1];
        data[i + 1] = t;
    }
}

void ECC_Monahans_2_3BByte(const u8* sector, u8* ecc) {
    u8 half[256];
    for (u32 h = 0; h < 2; ++h) {
        std::memcpy(half, sector + 256 * h, sizeof half);
        Byte256Swap(half);
        Compute256(half, ecc + 3 * h);
    }
}
