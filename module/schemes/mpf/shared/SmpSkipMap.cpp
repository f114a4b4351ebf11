#include "schemes/mpf/shared/SmpSkipMap.h"

#include <cstdint>

const char* SmpSkipMap::Assertion(u32 start, u32 end, u32 devBlocks) {
    if (end >= devBlocks) return "assert failed: endPart<m_dev_blocks";
    if (static_cast<std::int32_t>(start) < 0) return "assert failed: logBlock>=0";
    return nullptr;
}

u32 SmpSkipMap::CountBad(const BadBlockMgr::BadBlkTable* list, u32 n, u32 start, u32 end) {
    u32 bad = 0;
    for (u32 k = 0; list && k < n; ++k) {
        if (list[k].bad_blk >= start && list[k].bad_blk <= end) ++bad;
    }
    return bad;
}

bool SmpSkipMap::Taken::Has(u64 blk) const {
    for (u32 i = 0; blocks && i < count; ++i)
        if (blocks[i] == blk) return true;
    return false;
}

u32 SmpSkipMap::Taken::CountIn(const BadBlockMgr::BadBlkTable* list, u32 n, u32 start, u32 end) const {
    u32 in = 0;
    for (u32 i = 0; blocks && i < count; ++i) {
        const u32 b = blocks[i];
        if (b < start || b > end) continue;
        bool listed = false;
        for (u32 k = 0; list && k < n && !listed; ++k) listed = list[k].bad_blk == b;
        if (!listed) ++in;
    }
    return in;
}

u32 SmpSkipMap::Map(const BadBlockMgr::BadBlkTable* list, u32 n, u32 start, u32 end, u32* map,
                    const PairRange* pairs, const Taken* taken) {
    if (!map || end < start) return kNoBlock;
    if (!list) n = 0;
    u64 unplaced = kNoBlock;
    auto stored = [&](u64 logical, u64 p) {
        if (p <= end) return static_cast<u32>(p);
        if (unplaced == kNoBlock) unplaced = logical;
        return kNoBlock;
    };
    u32 l = 0;
    u64 m = start;
    // The cursor only moves up and the list is ascending, so every entry is
    // passed once whatever the mix of single blocks and pairs.
    auto passBelow = [&] {
        while (l < n && list[l].bad_blk < m) ++l;
    };
    // After passBelow, entry l is the first at or above the cursor.
    auto unusable = [&](u64 b) { return (l < n && list[l].bad_blk == b) || (taken && taken->Has(b)); };
    u64 k = start;
    while (k <= end) {
        passBelow();
        const bool pair = pairs && k >= pairs->first && k < pairs->last && k + 1 <= end;
        if (pair) {
            while (unusable(m) || unusable(m + 1)) {
                m += 2;
                passBelow();
            }
            map[k] = stored(k, m + 1 <= end ? m : u64(end) + 1);
            map[k + 1] = stored(k + 1, m + 1);
            k += 2;
            m += 2;
            continue;
        }
        while (unusable(m)) {
            ++m;
            passBelow();
        }
        map[k] = stored(k, m);
        ++m;
        ++k;
    }
    return static_cast<u32>(unplaced);
}
