// Helpers of this folder's tests: a SpecialMarkTable read back as the
// entries that hold a code, and test names from scheme numbers.
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "include/Types.h"

namespace skipmarks {

// index -> code of every non-zero entry of the first n entries.
inline std::map<u32, u16> Codes(const u16* table, u32 n) {
    std::map<u32, u16> out;
    for (u32 i = 0; table && i < n; ++i) {
        if (table[i] != 0) out[i] = table[i];
    }
    return out;
}

// "id3C" for a case whose `id` is 0x3C.
template <class Info>
std::string IdName(const Info& info) {
    char n[12];
    std::snprintf(n, sizeof n, "id%02X", static_cast<unsigned>(info.param.id));
    return n;
}

}  // namespace skipmarks
