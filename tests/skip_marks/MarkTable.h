// Helpers of the mark-table tests: a SpecialMarkTable read back as the
// entries that hold a code.
#pragma once

#include <map>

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

}  // namespace skipmarks
