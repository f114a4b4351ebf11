#include "ecc/BinaryGaloisField.h"

BinaryGaloisField::BinaryGaloisField()
    : m_polynomial(kPolynomial), m_generator(kGenerator), m_size(kSize), m_element{}, m_power{}, m_log{} {
    u32 x = 1;
    for (u32 i = 0; i < m_size; ++i) {
        m_element[i] = static_cast<u16>(i);
        m_power[i] = static_cast<u16>(x);
        // alpha^1023 = 1 comes last, so the log of 1 is 1,023, not 0.
        m_log[x] = static_cast<u16>(i);
        x = Multiply(x, m_generator);
    }
    m_log[0] = 1;
}

u32 BinaryGaloisField::Multiply(u32 a, u32 b) const {
    // 64 bits hold the whole product of a 16-bit and a 32-bit factor, so
    // no input loses bits before the reduction.
    const u64 fa = a & 0xFFFFu;
    u64 product = 0;
    for (unsigned i = 0; i < 16; ++i) {
        if ((fa >> i) & 1u) product ^= u64(b) << i;
    }
    const int degree = Order(m_polynomial);
    for (int pos = 47; pos >= degree; --pos) {
        if ((product >> pos) & 1u) product ^= u64(m_polynomial) << (pos - degree);
    }
    return static_cast<u32>(product);
}

u32 BinaryGaloisField::AlphaFromIndex(u32 i) const { return m_power[i % (m_size - 1)]; }

int BinaryGaloisField::Order(u32 x) {
    int order = 0;
    for (int bit = 31; bit > 0; --bit) {
        if ((x >> bit) & 1u) {
            order = bit;
            break;
        }
    }
    return order;
}
