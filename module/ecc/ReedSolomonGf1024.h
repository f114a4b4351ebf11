// The Reed-Solomon code that protects one 512-byte sector of a Linux-style
// bad-block table page: RS(520, 512) over GF(2^10) (BinaryGaloisField,
// polynomial 0x409), t = 4, eight parity symbols packed into ten bytes.
//
//   generator  g(x) = (x + alpha^1)(x + alpha^2) ... (x + alpha^8)
//                   = x^8 + 1FE x^7 + 033 x^6 + 143 x^5 + 297 x^4
//                     + 3A0 x^3 + 03A x^2 + 24B x + 344
//   message    data byte 0 is the coefficient of x^519, byte 511 that of
//              x^8 (one byte per 10-bit symbol, the top two bits 0)
//   parity     p(x) = (data(x) x^8) mod g(x), p0..p7 its coefficients of
//              x^0..x^7, sent as one LSB-first bit stream, p0 first:
//                byte 0  p0 bits 7..0
//                byte 1  p1 bits 5..0 | p0 bits 9..8
//                byte 2  p2 bits 3..0 | p1 bits 9..6
//                byte 3  p3 bits 1..0 | p2 bits 9..4
//                byte 4  p3 bits 9..2
//                bytes 5..9 the same for p4..p7
//   placement  bytes 518..527 of the 528-byte table sector (LinuxBbtPage)
//
// Why this code: the table's reader on the target recomputes the parity of
// every sector and takes the sector only when it matches, so the bytes must
// be exactly these; any change of up to eight symbols in data and parity is
// seen (minimum distance 9).
#pragma once

#include "ecc/BinaryGaloisField.h"
#include "include/Types.h"

class ReedSolomonGf1024 {
public:
    static constexpr u32 kDataBytes = 512;
    static constexpr u32 kParityBytes = 10;
    static constexpr u32 kParitySymbols = 8;

    // Builds the field and the generator polynomial.
    ReedSolomonGf1024();
    ReedSolomonGf1024(const ReedSolomonGf1024&) = default;
    ReedSolomonGf1024& operator=(const ReedSolomonGf1024&) = default;

    // parity[0..9] = the packed parity of data[0..511]; data is not changed.
    void SectorParity(const u8* data, u8* parity) const;
    // Coefficient i (0..8) of the generator; g8 = 1. Other i answer 0.
    u32 Generator(u32 i) const { return i <= kParitySymbols ? m_g[i] : 0; }
    const BinaryGaloisField& Field() const { return m_field; }
    // Symbols per code word (520), data symbols (512), correctable symbols (4).
    u32 N() const { return m_n; }
    u32 K() const { return m_k; }
    u32 T() const { return m_t; }

    // Packs eight 10-bit symbols into the ten-byte stream shown above.
    static void PackSymbols(const u16* symbols, u8* out);

private:
    u32 m_n;
    u32 m_k;
    u32 m_t;
    u32 m_g[kParitySymbols + 1];
    BinaryGaloisField m_field;
};
