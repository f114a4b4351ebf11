// UnmappedBlocks: how a partition scheme answers for a logical block that a
// socket's map leaves without a physical block (all ones): the block is not
// programmed on that socket, and the socket stays in the job.
//
// The engine fails a socket whose translated block lies off the chip before
// it asks for the page, so such a block translates to its own block of the
// chip, and its page is withheld from that socket (a null pointer), which
// keeps the socket out of every program, verify and filtered blank-check
// cycle of the block. A Read of that socket must not read the chip block
// either (it holds another logical block, or nothing of the image): the
// page reads as erased there, as a block without a physical block does.
#pragma once

#include "BadBlockMgr.h"

class UnmappedBlocks {
public:
    static constexpr u32 kNoBlock = 0xFFFFFFFFu;

    // maps[d][blk], or kNoBlock for a missing map or a block beyond the chip.
    static u32 Entry(u32* const maps[4], u32 d, u32 blk, u32 devBlocks);
    // phys[d] = maps[d][blk]; an unmapped block on the chip answers blk.
    static void Translate(u32* const maps[4], u32 blk, u32 devBlocks, u32 phys[4]);
    // Nulls the page of every socket on which blk is unmapped; a page given
    // to all sockets at once (GANG) is handed out per socket first.
    static void Withhold(u32* const maps[4], u32 blk, u32 devBlocks, BadBlockMgr::DATA_MODE_E& mode, u8* data[4]);
    // Nulls the page of every DUT index in dutMask, the same way.
    static void WithholdFrom(u32 dutMask, BadBlockMgr::DATA_MODE_E& mode, u8* data[4]);

    // A Read's page of blk, data being its place in the read image (as the
    // base PageDataGetRead answers it, null when there is none): when the
    // socket being read (the host's read DUT) has no block for blk, the
    // place's bytes are set to 0xFF and data becomes null, so that the
    // engine reads nothing from the chip for it. Otherwise untouched.
    static void ReadErased(u32* const maps[4], u32 blk, u32 devBlocks, u32 bytes, u8*& data);
    // The same when the read DUT's index is in dutMask.
    static void ReadErasedFrom(u32 dutMask, u32 bytes, u8*& data);
    // The DUT index the host reads from.
    static u32 ReadDut();
};
