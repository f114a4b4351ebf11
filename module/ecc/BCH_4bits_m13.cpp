/*
 * Computes the parity with a bit-serial shift register. Each message bit joins the feedback at the
 * x^51 end, so the remainder is complete after the last bit and no 52 zero bits need to be
 * appended.
 */
#include "ecc/BCH_4bits_m13.h"

namespace {

constexpr u32 kParityBits = 52;
constexpr u64 kMask = (u64(1) << kParityBits) - 1;
constexpr u64 kGenerator = 0x1381A10BDA2D8Full & kMask;  // without x^52

}  // namespace

void BCH_4bits_m13(const u8* src, u8* parity, u32 length, u32 parityLength) {
    if (!src || !parity) return;
    for (u32 i = 0; i < parityLength; ++i) parity[i] = 0;

    u64 r = 0;
    const u32 bytes = length & ~1u;
    for (u32 i = 0; i < bytes; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const u64 in = (src[i] >> bit) & 1u;
            const u64 feedback = ((r >> (kParityBits - 1)) & 1u) ^ in;
            r = (r << 1) & kMask;
            if (feedback) r ^= kGenerator;
        }
    }

    // A parityLength of 7 rounds down to 6 bytes, so only 48 of the 52 bits are stored; 8 allows
    // 64, and the loop stops at 52.
    const u32 outBits = (parityLength & ~1u) * 8;
    for (u32 k = 0; k < kParityBits && k < outBits; ++k) {
        if ((r >> (kParityBits - 1 - k)) & 1u) parity[k / 8] |= static_cast<u8>(0x80u >> (k % 8));
    }
}
