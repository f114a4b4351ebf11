// SmpSkipMap: the skip mapping of one partition of the SMP layout, shared by
// every scheme that lays a partition's data onto its good blocks in order.
//
// Logical block Start + i lands on the (i + 1)-th good block at or after
// Start, never past the partition's End; a logical pair range, when given,
// puts each pair (k, k + 1) on the next two adjacent good blocks instead.
// Blocks a scheme takes for itself can be passed over as bad ones are.
#pragma once

#include "BadBlockMgr.h"

class SmpSkipMap {
public:
    static constexpr u32 kNoBlock = 0xFFFFFFFFu;

    // Logical blocks [first, last] mapped in pairs; first is the pair start.
    struct PairRange {
        u32 first;
        u32 last;
    };

    // Good blocks a walk must pass over as it passes bad ones (those the
    // scheme's own tables take).
    struct Taken {
        const u32* blocks;
        u32 count;
        bool Has(u64 blk) const;
        // How many of them lie in [start, end] and are not among the n
        // ascending list entries.
        u32 CountIn(const BadBlockMgr::BadBlkTable* list, u32 n, u32 start, u32 end) const;
    };

    // The assertion a partition [start, end] fails before it can be mapped
    // on a chip of devBlocks blocks (raised with 32), or null: End must lie
    // on the chip and Start must not be negative as a signed number.
    static const char* Assertion(u32 start, u32 end, u32 devBlocks);

    // How many of the n ascending list entries lie in [start, end].
    static u32 CountBad(const BadBlockMgr::BadBlkTable* list, u32 n, u32 start, u32 end);

    // map[k] for k = start .. end from the n ascending list entries. A
    // logical block whose good block would lie past end gets kNoBlock: it
    // would land on another partition's block (or beyond the chip) and
    // overwrite what is programmed there. The caller guarantees end below
    // the map's length. pairs and taken may be null. Answers the first
    // logical block left without a block, or kNoBlock when all found one.
    static u32 Map(const BadBlockMgr::BadBlkTable* list, u32 n, u32 start, u32 end, u32* map,
                   const PairRange* pairs, const Taken* taken = nullptr);
};
