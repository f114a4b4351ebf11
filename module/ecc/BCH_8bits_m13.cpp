#include "ecc/BCH_8bits_m13.h"

#include <array>

namespace {

// The 104-bit shift register: lo = bits 0..63, hi = bits 64..103.
struct Reg104 {
    u64 lo;
    u64 hi;
};

constexpr u64 kHighMask = (u64(1) << 40) - 1;

constexpr u8 Reverse8(u8 v) {
    u8 r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<u8>(r | (((v >> i) & 1u) << (7 - i)));
    return r;
}

// entry v = v(x) x^104 mod g(x), v(x) = the byte's bits as a polynomial of
// degree below 8 (bit 7 = x^7): what eight bits shifted out of the top of
// the register leave behind in it.
constexpr std::array<Reg104, 256> MakeTable() {
    std::array<Reg104, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        Reg104 r{0, 0};
        for (int bit = 7; bit >= 0; --bit) {
            const u64 feedback = ((v >> bit) & 1u) ^ ((r.hi >> 39) & 1u);
            r.hi = ((r.hi << 1) | (r.lo >> 63)) & kHighMask;
            r.lo <<= 1;
            if (feedback) {
                r.lo ^= BCH_8bits_m13::kGeneratorLow;
                r.hi ^= BCH_8bits_m13::kGeneratorHigh;
            }
        }
        t[v] = r;
    }
    return t;
}

constexpr std::array<Reg104, 256> kTable = MakeTable();

// Feeds one message byte, least significant bit first: reversed, its first
// bit is the highest of the eight powers it brings in.
inline void Feed(Reg104& r, u8 byte) {
    const Reg104& t = kTable[static_cast<u8>((r.hi >> 32) ^ Reverse8(byte))];
    r.hi = (((r.hi << 8) | (r.lo >> 56)) & kHighMask) ^ t.hi;
    r.lo = (r.lo << 8) ^ t.lo;
}

void Store(const Reg104& r, u8* parity) {
    for (u32 k = 0; k < 8; ++k) parity[k] = static_cast<u8>(r.lo >> (8 * k));
    for (u32 k = 8; k < BCH_8bits_m13::kParityBytes; ++k) parity[k] = static_cast<u8>(r.hi >> (8 * (k - 8)));
}

// Which source byte the sector order puts at position i.
u32 SectorSource(u32 i, u32 length) {
    if (i < 512) {
        const u32 partner = i ^ 1u;
        return partner < length && partner < 512 ? partner : i;
    }
    if (length >= 515 && (i == 512 || i == 514)) return i == 512 ? 514 : 512;
    return i;
}

}  // namespace

void BCH_8bits_m13::Parity(const u8* msg, u32 length, u8* parity) {
    Reg104 r{0, 0};
    for (u32 i = 0; i < length; ++i) Feed(r, msg[i]);
    Store(r, parity);
}

void BCH_8bits_m13::SectorParity(const u8* src, u8* parity, u32 length) {
    // Fed in the exchanged order directly: no working copy to size or bound.
    Reg104 r{0, 0};
    for (u32 i = 0; i < length; ++i) Feed(r, src[SectorSource(i, length)]);
    Store(r, parity);
}
