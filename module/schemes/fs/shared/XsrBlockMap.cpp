/*
 * Looks a block up by linear scan, so the list needs no particular order.
 */
#include "schemes/fs/shared/XsrBlockMap.h"

u32 XsrBlockMap::Replacement(const BadBlockMgr::BadBlkTable* list, u32 count, u32 blk) {
    for (u32 i = 0; list && i < count; ++i) {
        if (list[i].bad_blk == blk) return list[i].replace_blk;
    }
    return blk;
}
