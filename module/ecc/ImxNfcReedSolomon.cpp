/*
 * Encodes a sector with a Reed-Solomon shift register over GF(2^9), using log tables built at
 * compile time. calc_ecc feeds it one 9-bit symbol at a time, then packs and complements the
 * registers; calc_spare does only that last step, for registers the caller supplies.
 */
#include "ecc/ImxNfcReedSolomon.h"

#include <array>

namespace {

constexpr u32 kFieldOrder = 511;
constexpr u32 kCoveredBytes = 519;
// 519 bytes are 4,152 bits, or 461 whole symbols and three bits over.
constexpr u32 kSymbols = 462;
constexpr u32 kRegisters = 8;

// Logs of g0..g7.
constexpr s32 kGeneratorLog[kRegisters] = {36, 427, 227, 130, 112, 121, 209, 400};

struct Tables {
    // dec2gf[i] = a^i (i = 0..510), dec2gf[511] = 1.
    std::array<s32, 512> dec2gf;
    // gf2dec[v] = log_a v (v = 2..511), gf2dec[1] = 511, gf2dec[0] = 0.
    std::array<s32, 512> gf2dec;
};

constexpr Tables MakeTables() {
    Tables t{};
    u32 x = 1;
    for (u32 i = 0; i < kFieldOrder; ++i) {
        t.dec2gf[i] = static_cast<s32>(x);
        t.gf2dec[x] = static_cast<s32>(i);
        x <<= 1;
        if (x & 0x200u) x ^= 0x211u;
    }
    t.dec2gf[kFieldOrder] = 1;
    // Replaces the 0 stored at i = 0; both are logs of 1, since exponents count modulo 511.
    t.gf2dec[1] = kFieldOrder;
    t.gf2dec[0] = 0;
    return t;
}

constexpr Tables kTables = MakeTables();

// Symbol k of the complemented message (9 bits, stream order).
u32 Symbol(const u8* sector, u32 k) {
    u32 v = 0;
    for (u32 b = 0; b < 9; ++b) {
        const u32 bit = 9 * k + b;
        const u32 byte = bit / 8;
        // Symbol 461 starts at bit 4,149, so it stops here after three bits and its upper six stay
        // zero.
        if (byte >= kCoveredBytes) break;
        v |= ((static_cast<u32>(static_cast<u8>(~sector[byte])) >> (bit % 8)) & 1u) << b;
    }
    return v;
}

// r(n-1) .. r0 as one least-significant-first bit stream, 9 bits each.
void Pack(const u32* regs, u32 registers, u8* packed) {
    u32 bit = 0;
    for (u32 i = 0; i < 9 * registers / 8; ++i) packed[i] = 0;
    for (u32 n = registers; n-- > 0;) {
        for (u32 b = 0; b < 9; ++b, ++bit)
            packed[bit / 8] = static_cast<u8>(packed[bit / 8] | (((regs[n] >> b) & 1u) << (bit % 8)));
    }
}

}  // namespace

int calc_ecc(const u8* sector, u8* out) {
    u32 r[kRegisters] = {};
    for (u32 k = 0; k < kSymbols; ++k) {
        const u32 f = Symbol(sector, k) ^ r[kRegisters - 1];
        // Zero has no logarithm: its table entry 0 would act as the log of 1 and add the
        // generator, so the registers only shift.
        if (f == 0) {
            for (u32 j = kRegisters - 1; j > 0; --j) r[j] = r[j - 1];
            r[0] = 0;
            continue;
        }
        const s32 l = kTables.gf2dec[f];
        // Runs downwards so that each r[j - 1] is read before it is overwritten. The log sum can
        // pass 510, hence the modulo: 500 + 36 gives 25.
        for (u32 j = kRegisters - 1; j > 0; --j)
            r[j] = r[j - 1] ^ static_cast<u32>(kTables.dec2gf[(l + kGeneratorLog[j]) % kFieldOrder]);
        r[0] = static_cast<u32>(kTables.dec2gf[(l + kGeneratorLog[0]) % kFieldOrder]);
    }
    u8 packed[9];
    Pack(r, kRegisters, packed);
    for (u32 j = 0; j < 9; ++j) out[7 + j] = static_cast<u8>(~packed[j]);
    return 0;
}

bool calc_spare(bool noStore, int t, const u32* regs, u8* sector) {
    // Four corrected symbols mean eight registers, the number Pack is given below.
    if (t != 4) return false;
    u8 packed[9];
    Pack(regs, kRegisters, packed);
    if (!noStore) {
        for (u32 j = 0; j < 9; ++j) sector[kCoveredBytes + j] = static_cast<u8>(~packed[j]);
    }
    return true;
}
