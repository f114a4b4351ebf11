// The Hamming parities of a block by their definitions, for the reference
// side of the spare-code tests: each parity summed bit by bit over the
// indices it names, no tables and no shortcuts.
#pragma once

#include <vector>

#include "include/Types.h"

struct RefHamming {
    std::vector<int> rp;  // rp[0..2m-1]
    std::vector<int> cp;  // cp[0..5]
};

inline int RefBit(unsigned v, unsigned k) { return (v >> k) & 1; }

// rp(2k) / rp(2k+1): parity of the bytes whose index bit k is 0 / 1, for
// k = 0..m-1; cp0..cp5: parity of the XOR of all bytes under 55, AA, 33,
// CC, 0F, F0.
inline RefHamming RefHammingOf(const u8* d, unsigned n, unsigned m) {
    RefHamming h{std::vector<int>(2 * m, 0), std::vector<int>(6, 0)};
    unsigned c = 0;
    for (unsigned i = 0; i < n; ++i) {
        int p = 0;
        for (unsigned b = 0; b < 8; ++b) p ^= RefBit(d[i], b);
        for (unsigned k = 0; k < m; ++k) h.rp[2 * k + RefBit(i, k)] ^= p;
        c ^= d[i];
    }
    const unsigned masks[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    for (int j = 0; j < 6; ++j)
        for (unsigned b = 0; b < 8; ++b) h.cp[j] ^= RefBit(c & masks[j], b);
    return h;
}
