// Helpers of this folder: the 48 partition options of a job, and the state
// a scheme leaves behind (host selection, special mark table).
#pragma once

#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "support/SchemeDriver.h"

namespace mpftest {

constexpr u32 kUnused = 0xFFFFFFFFu;

struct Partition {
    u32 start;
    u32 end;
    u32 length;
};

inline std::string PartName(u32 n, const char* field) {
    return "QMP Partition " + std::to_string(n) + " " + field;
}

// Partitions 1.. as given, the rest unused (Start and End 0xFFFFFFFF).
inline void SetPartitions(schemetest::SchemeDriver& drv, const std::vector<Partition>& parts) {
    for (u32 n = 1; n <= 16; ++n) {
        const Partition p = n <= parts.size() ? parts[n - 1] : Partition{kUnused, kUnused, 0};
        drv.Option(PartName(n, "Start"), p.start).Option(PartName(n, "End"), p.end).Option(PartName(n, "Length"), p.length);
    }
}

// The host's program selection (list 1) of blocks [0, blocks).
inline std::vector<bool> Selection(schemetest::SchemeDriver& drv, u32 blocks) {
    std::vector<bool> sel(blocks);
    for (u32 b = 0; b < blocks; ++b) sel[b] = drv.host().SectorSelected(1, b);
    return sel;
}

// True when exactly the blocks of the ranges [from, to) are selected.
inline std::vector<bool> Expected(u32 blocks, const std::vector<std::pair<u32, u32>>& ranges) {
    std::vector<bool> sel(blocks, false);
    for (const auto& r : ranges) {
        for (u32 b = r.first; b < r.second && b < blocks; ++b) sel[b] = true;
    }
    return sel;
}

// The scheme's special mark table up to and with its end code (at most
// limit entries), empty when it has none.
inline std::vector<u16> MarkTable(schemetest::SchemeDriver& drv, bool* has = nullptr, std::size_t limit = 256) {
    std::vector<u16> out;
    drv.Run("mark table", [&](BadBlockMgr& s) {
        if (has) *has = s.HasSpecialBBmark();
        const u16* t = s.GetSpecialBBmark();
        for (std::size_t i = 0; t && i < limit; ++i) {
            out.push_back(t[i]);
            if (t[i] == 15) break;
        }
    });
    return out;
}

}  // namespace mpftest
