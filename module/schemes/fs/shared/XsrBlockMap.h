// XsrBlockMap: what the XSR schemes (GBBM 2 and GBBM v2.2 with their
// variants) share once a block's place is known: the chip block a socket's
// bad-block list sends it to, and the words its pages carry.
#pragma once

#include "BadBlockMgr.h"
#include "include/Types.h"

class XsrBlockMap {
public:
    // The replace_blk of the first of the count entries whose bad_blk is
    // blk; blk itself when none is (or there is no list).
    static u32 Replacement(const BadBlockMgr::BadBlkTable* list, u32 count, u32 blk);

    // Words the engine programs per page: the spare goes with it when the
    // job enables it, and always on a control block.
    static u32 ProgWords(u32 pageSize, u32 spareSize, u32 spareEnabled, bool controlBlock) {
        return pageSize + (spareEnabled || controlBlock ? spareSize : 0);
    }
    // Words read and verified per page: the spare only for a spare setting
    // of 1.
    static u32 ReadWords(u32 pageSize, u32 spareSize, u32 spareEnabled) {
        return pageSize + (spareEnabled == 1 ? spareSize : 0);
    }
};
