// GF(2^10) with the primitive polynomial x^10 + x^3 + 1 (0x409) and the
// generator element alpha = x (2): the field of the Reed-Solomon code that
// protects the Linux-style bad-block table sectors, and of every scheme that
// works in GF(2^10).
//
// Elements are polynomials over GF(2) of degree below 10, held in the low
// bits of an integer (bit i = coefficient of x^i). Addition is XOR;
// multiplication is the carry-less product reduced modulo 0x409. The power
// and log tables are built by repeated multiplication by alpha from 1, so
// they never depend on the host's byte order or integer width.
#pragma once

#include "include/Types.h"

class BinaryGaloisField {
public:
    static constexpr u32 kPolynomial = 0x409;
    static constexpr u32 kGenerator = 2;
    static constexpr u32 kSize = 1024;

    // Builds the tables (a few thousand multiplications: once per user).
    BinaryGaloisField();
    BinaryGaloisField(const BinaryGaloisField&) = default;
    BinaryGaloisField& operator=(const BinaryGaloisField&) = default;

    // The carry-less product of the low 16 bits of a with b, reduced modulo
    // the primitive polynomial: a field element (below 1,024) for any
    // inputs; for elements a and b it is their field product.
    u32 Multiply(u32 a, u32 b) const;
    // alpha^(i mod 1,023): AlphaFromIndex(0) = AlphaFromIndex(1023) = 1.
    u32 AlphaFromIndex(u32 i) const;
    // Index of x's highest set bit (the polynomial's degree); 0 for 0 and 1.
    static int Order(u32 x);

    // entry i = alpha^i, i = 0..1,023 (entry 1,023 = 1 again).
    u16 Power(u32 i) const { return m_power[i % kSize]; }
    // entry alpha^i = i for i = 1..1,023, so Log(1) = 1,023; Log(0) = 1 (0
    // has no logarithm; the value only keeps the table total).
    u16 Log(u32 x) const { return m_log[x % kSize]; }
    // entry i = i: the field's elements in order.
    u16 Element(u32 i) const { return m_element[i % kSize]; }
    u32 Polynomial() const { return m_polynomial; }
    u32 Size() const { return m_size; }

private:
    u32 m_polynomial;
    u32 m_generator;
    u32 m_size;
    u16 m_element[kSize];
    u16 m_power[kSize];
    u16 m_log[kSize];
};
