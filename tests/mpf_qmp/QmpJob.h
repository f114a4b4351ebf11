// Shared set-up of the QMP tests: a partition table written into a driver's
// job options, and the observations the tests make of the host's selection.
#pragma once

#include <string>
#include <vector>

#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace mpfqmp {

struct Partition {
    u32 start;
    u32 end;
    u32 length;
};

constexpr u32 kUnused = 0xFFFFFFFFu;
constexpr Partition kNoPartition{kUnused, kUnused, kUnused};

// Sets the 48 options "<prefix> Partition N Start/End/Length" for N = first
// .. first + count - 1: the given partitions in order, every later one
// unused.
inline void SetPartitions(schemetest::SchemeDriver& drv, const std::vector<Partition>& parts,
                          const std::string& prefix = "QMP", u32 first = 1, u32 count = 16) {
    for (u32 i = 0; i < count; ++i) {
        const Partition p = i < parts.size() ? parts[i] : kNoPartition;
        const std::string base = prefix + " Partition " + std::to_string(first + i) + " ";
        drv.Option(base + "Start", p.start).Option(base + "End", p.end).Option(base + "Length", p.length);
    }
}

// The blocks of list 1 that the host no longer selects.
inline std::vector<u32> Deselected(schemetest::SchemeDriver& drv) {
    std::vector<u32> out;
    for (u32 b = 0; b < drv.geometry().blocks; ++b) {
        if (!drv.host().SectorSelected(1, b)) out.push_back(b);
    }
    return out;
}

// [from, to] inclusive.
inline std::vector<u32> Range(u32 from, u32 to) {
    std::vector<u32> out;
    for (u32 b = from; b <= to; ++b) out.push_back(b);
    return out;
}

inline std::vector<u32> Join(std::vector<u32> a, const std::vector<u32>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using schemekit::MarkTable;
using schemekit::Table;

}  // namespace mpfqmp
