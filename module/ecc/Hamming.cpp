#include "ecc/Hamming.h"

#include <array>

u8 ecc_gen[3];

namespace {

constexpr std::array<u8, 256> MakeParityTable() {
    std::array<u8, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned p = 0;
        for (unsigned b = v; b; b >>= 1) p ^= b & 1;
        t[v] = static_cast<u8>(p);
    }
    return t;
}

constexpr std::array<u8, 256> kParity = MakeParityTable();

inline u32 Bit(u32 word, unsigned k) { return (word >> k) & 1u; }

// Bytes [0] and [1] and the low two bits of [2] of the SmartMedia order.
void PackSmartMedia(const HammingParity& h, u8 out[3]) {
    out[0] = static_cast<u8>(h.rp & 0xFF);
    out[1] = static_cast<u8>((h.rp >> 8) & 0xFF);
    out[2] = static_cast<u8>(((h.cp & 0x3F) << 2) | ((h.rp >> 16) & 0x3));
}

// Two parity bits, stream a's before stream b's, at bit position pos + 1
// and pos of a byte.
inline u8 Pair(u32 a, u32 b, unsigned pos) { return static_cast<u8>(((a << 1) | b) << pos); }

}  // namespace

HammingParity HammingCompute(const u8* data, u32 bytes) {
    // rp(2k+1) is bit k of the XOR of the indices of odd-parity bytes, and
    // rp(2k) that bit XOR the total parity: one pass, no per-bit loops.
    u32 oddIndexXor = 0;
    u32 total = 0;
    u8 c = 0;
    for (u32 i = 0; i < bytes; ++i) {
        const u8 v = data[i];
        c ^= v;
        if (kParity[v]) {
            oddIndexXor ^= i;
            total ^= 1;
        }
    }
    unsigned indexBits = 0;
    while ((1u << indexBits) < bytes) ++indexBits;

    HammingParity h{0, 0};
    for (unsigned k = 0; k < indexBits; ++k) {
        const u32 odd = Bit(oddIndexXor, k);
        h.rp |= (odd ^ total) << (2 * k);
        h.rp |= odd << (2 * k + 1);
    }
    static const u8 kColumnMasks[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    for (unsigned j = 0; j < 6; ++j) h.cp |= static_cast<u8>(kParity[c & kColumnMasks[j]] << j);
    return h;
}

void EccGen3(const u8* data, bool invert) {
    PackSmartMedia(HammingCompute(data, 512), ecc_gen);
    if (invert) {
        for (u8& b : ecc_gen) b = static_cast<u8>(~b);
    }
}

void make_ecc_512(u8* data) {
    const HammingParity h = HammingCompute(data, 512);
    PackSmartMedia(h, ecc_gen);
    // rp3..rp0 appear as rp2 rp3 rp0 rp1.
    const u8 low = static_cast<u8>((Bit(h.rp, 2) << 3) | (Bit(h.rp, 3) << 2) | (Bit(h.rp, 0) << 1) | Bit(h.rp, 1));
    ecc_gen[0] = static_cast<u8>((ecc_gen[0] & 0xF0) | low);
}

void EccGen_S(u8* data, u8* out) {
    u8 packed[3];
    PackSmartMedia(HammingCompute(data, 512), packed);
    for (int i = 0; i < 3; ++i) out[i] = static_cast<u8>(~packed[i]);
}

void stream_split(u16* words, u8* a, u8* b) {
    // m0 and m1 are the word's bytes as the original target stored them,
    // high byte first; taking them from the value keeps that on any host.
    for (u32 i = 0; i < 256; ++i) {
        const u32 m0 = words[i] >> 8;
        const u32 m1 = words[i] & 0xFFu;
        const u32 v = m0 | (m1 << 8);
        u8 odd = 0;
        u8 even = 0;
        for (unsigned j = 0; j < 8; ++j) {
            odd |= static_cast<u8>(Bit(v, 2 * j + 1) << j);
            even |= static_cast<u8>(Bit(v, 2 * j) << j);
        }
        a[i] = odd;
        b[i] = even;
    }
}

void yaffs_ECCCalculate(const u8* a, const u8* b, u8* out) {
    const HammingParity ha = HammingCompute(a, 256);
    const HammingParity hb = HammingCompute(b, 256);
    auto rp = [&](unsigned k) { return Pair(Bit(ha.rp, k), Bit(hb.rp, k), 0); };
    auto cp = [&](unsigned j) { return Pair(Bit(ha.cp, j), Bit(hb.cp, j), 0); };

    for (int i = 0; i < 8; ++i) out[i] = 0xFF;
    out[8] = static_cast<u8>(rp(8) << 6 | rp(6) << 4 | rp(4) << 2 | rp(2));
    out[9] = static_cast<u8>(rp(0) << 6 | cp(4) << 4 | cp(2) << 2 | cp(0));
    out[10] = static_cast<u8>(rp(3) << 6 | rp(1) << 4 | cp(5) << 2 | cp(3));
    out[11] = static_cast<u8>(cp(1) << 6 | rp(14) << 4 | rp(12) << 2 | rp(10));
    out[12] = static_cast<u8>(rp(15) << 2 | rp(13));
    out[13] = static_cast<u8>(rp(11) << 6 | rp(9) << 4 | rp(7) << 2 | rp(5));
    out[14] = 0xFF;
    out[15] = 0xFF;
}

void EccGen_IMI6B(u16* words, u8* out) {
    u8 a[256];
    u8 b[256];
    stream_split(words, a, b);
    yaffs_ECCCalculate(a, b, out);
}
