#include "ecc/HccEffsCodes.h"

u32 CRC32Helper(u32 c, u8 byte) {
    for (u32 b = 0; b < 8; ++b) {
        const u32 bit = (byte >> b) & 1u;
        c = ((c ^ bit) & 1u) ? (c >> 1) ^ 0x84088000u : c >> 1;
    }
    return c;
}

u32 CalculateECC_Page63_CRC32(const u8* data, u32 len) {
    u32 c = 1;
    for (u32 i = 0; i < len; ++i) c = CRC32Helper(c, data[i]);
    return c;
}

void CalculateECC_SpareArea(u8* out, const u8* data, u32 len) {
    // Little-endian words numbered from bit 0 make bit k of the stream bit
    // k % 8 of byte k / 8.
    const u32 bytes = len / 4 * 4;
    u32 code = 0;
    for (u32 i = 0; i < bytes; ++i) {
        for (u32 b = 0; b < 8; ++b) {
            if ((data[i] >> b) & 1u) code ^= 0xFFFFu * (8 * i + b + 1);
        }
    }
    for (u32 i = 0; i < 4; ++i) out[i] = static_cast<u8>(code >> (8 * i));
}
