#include "ecc/BCH_4bits_201B.h"

#include <array>

namespace {

constexpr u64 kMask = (u64(1) << 52) - 1;

constexpr u8 Reverse8(u8 v) {
    u8 r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<u8>(r | (((v >> i) & 1u) << (7 - i)));
    return r;
}

// entry v = v(x) x^52 mod g(x) for v(x) of degree below 8: what eight bits
// shifted out of the top of the register leave behind in it.
constexpr std::array<u64, 256> MakeTable() {
    std::array<u64, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        u64 r = 0;
        for (int bit = 7; bit >= 0; --bit) {
            const u64 feedback = ((v >> bit) & 1u) ^ ((r >> 51) & 1u);
            r = (r << 1) & kMask;
            if (feedback) r ^= BCH_4bits_201B::kGenerator;
        }
        t[v] = r;
    }
    return t;
}

constexpr std::array<u64, 256> kTable = MakeTable();

}  // namespace

u64 BCH_4bits_201B::Remainder(const u8* msg, u32 length) {
    u64 r = 0;
    for (u32 i = 0; i < length; ++i) {
        // Reversed, the byte's first bit (bit 0) is the highest of the eight
        // powers it brings in.
        r = ((r << 8) & kMask) ^ kTable[static_cast<u8>((r >> 44) ^ Reverse8(msg[i]))];
    }
    return r;
}

void BCH_4bits_201B::Parity(const u8* msg, u32 length, u8* parity) {
    const u64 r = Remainder(msg, length);
    for (u32 k = 0; k < kParityBytes; ++k) parity[k] = static_cast<u8>(r >> (8 * k));
}
