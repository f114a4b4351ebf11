#include "ecc/Imx51BchSpare.h"

#include "ecc/BCH_4bits_201B.h"
#include "ecc/BCH_8bits_m13.h"

namespace {

constexpr u32 kChunk14 = 524;
constexpr u32 kChunk8 = 520;

u8 Reverse8(u8 v) {
    u8 r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<u8>(r | (((v >> i) & 1u) << (7 - i)));
    return r;
}

// The controller's message as the encoders take it (each byte least
// significant bit first): pairs exchanged, bits reversed and complemented.
void ControllerOrder(const u8* chunk, u32 bytes, u8* msg) {
    for (u32 i = 0; i < bytes; ++i) msg[i] = Reverse8(static_cast<u8>(~chunk[i ^ 1u]));
}

// code = V's 16-bit pairs from the last to the first.
void StorePairs(const u8* v, u32 bytes, u8* code) {
    for (u32 m = 0; m < bytes / 2; ++m) {
        code[2 * m] = v[bytes - 2 - 2 * m];
        code[2 * m + 1] = v[bytes - 1 - 2 * m];
    }
}

}  // namespace

void ECC_Skip_MX51_14BYTE(const u8* chunk, u8* code) {
    u8 msg[kChunk14];
    ControllerOrder(chunk, kChunk14, msg);
    u8 r[BCH_8bits_m13::kParityBytes];
    BCH_8bits_m13::Parity(msg, kChunk14, r);
    // P = 8: V[0] is the padding, V[1..13] the complemented remainder.
    u8 v[14];
    v[0] = 0xFF;
    for (u32 k = 0; k < BCH_8bits_m13::kParityBytes; ++k) v[1 + k] = static_cast<u8>(~r[k]);
    StorePairs(v, sizeof v, code);
    code[14] = 0;
    code[15] = 0;
}

void ECC_Skip_iMX51_8BYTE(const u8* chunk, u8* code) {
    u8 msg[kChunk8];
    ControllerOrder(chunk, kChunk8, msg);
    const u64 q = ~BCH_4bits_201B::Remainder(msg, kChunk8) & ((u64(1) << 52) - 1);
    const u64 value = (q << 12) | 0xFFFu;
    u8 v[8];
    for (u32 k = 0; k < 8; ++k) v[k] = static_cast<u8>(value >> (8 * k));
    StorePairs(v, sizeof v, code);
}
