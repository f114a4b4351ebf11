#include "ecc/ReedSolomonGf1024.h"

ReedSolomonGf1024::ReedSolomonGf1024() : m_n(520), m_k(512), m_t(4), m_g{}, m_field() {
    // Multiply g = 1 by (x + alpha^i) for i = 1..8. The constant term is the
    // product of the roots, alpha^(1 + 2 + ... + i).
    m_g[0] = 1;
    for (u32 i = 1; i <= 2 * m_t; ++i) {
        const u32 root = m_field.AlphaFromIndex(i);
        m_g[i] = 1;
        for (u32 n = i - 1; n >= 1; --n) m_g[n] = m_field.Multiply(m_g[n], root) ^ m_g[n - 1];
        m_g[0] = m_field.AlphaFromIndex(i * (i + 1) / 2);
    }
}

void ReedSolomonGf1024::SectorParity(const u8* data, u8* parity) const {
    // Synthetic division by the monic g, one symbol at a time, highest power
    // first: rem holds the running remainder's coefficients of x^0..x^7.
    u16 rem[kParitySymbols] = {};
    const u32 top = kParitySymbols - 1;
    for (u32 j = 0; j < m_k; ++j) {
        const u32 f = data[j] ^ rem[top];
        for (u32 i = top; i >= 1; --i) rem[i] = static_cast<u16>(rem[i - 1] ^ (f ? m_field.Multiply(f, m_g[i]) : 0));
        rem[0] = static_cast<u16>(f ? m_field.Multiply(f, m_g[0]) : 0);
    }
    PackSymbols(rem, parity);
}

void ReedSolomonGf1024::PackSymbols(const u16* symbols, u8* out) {
    u32 acc = 0;
    u32 bits = 0;
    u32 o = 0;
    for (u32 s = 0; s < kParitySymbols; ++s) {
        acc |= u32(symbols[s] & 0x3FFu) << bits;
        bits += 10;
        while (bits >= 8) {
            out[o++] = static_cast<u8>(acc & 0xFFu);
            acc >>= 8;
            bits -= 8;
        }
    }
}
