// The KOV boot-area layout without an on-chip table. The image lies in a
// boot area at the start of each chip; its top blocks form a reserve pool:
//
//   block 0 ............ A - R - 1 | A - R ........ A - 1 | A ... end
//   data part: logical j on block j | reserve pool          | deselected
//
// A good block of the data part keeps its own position; the k-th bad block
// of the data part (counting from 0) takes the (k + 1)-th good block of the
// pool counted downward from A - 1. The target finds the moved blocks by
// scanning for the factory marks, so nothing is written besides the image.
// A and R come from a fixed table chosen by the page geometry.
#pragma once

#include <cstddef>
#include <memory>

#include "BadBlockMgr.h"

class BBMgr_KOV_No_Map_Family : public BadBlockMgr {
public:
    // Raises 40 "Device with these parameters is not found in table" for a
    // page geometry the table does not hold, or whose boot area is larger
    // than the chip.
    BBMgr_KOV_No_Map_Family(BBMGR_CTOR_PARAMS);

    // Base Initialize, the variant's options, then every block from the
    // reserve pool on out of the program/verify/read selection.
    void Initialize() override;
    // The map of the last power-up; raises 40 for a block outside the boot
    // area (the engine asks only below NumBlocksProgGet()).
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    // min(image, A - R).
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // Base checks, the variant's socket check, and the map of every socket.
    // An active socket on which a data-part bad block finds no good block in
    // the pool fails with "Too many bad blocks in Device on SKT%d" (a socket
    // already failed is left as it is); the others go on. Nonzero when no
    // socket is left.
    int BadBlocksReadNotify() override;

protected:
    // 43. Options of the variant, read after the base Initialize.
    virtual void ReadOptions() {}
    // 44. true with msg filled: DUT index d has more bad blocks than the
    // variant allows (its lists hold count listed blocks).
    virtual bool TooManyBad(u32 d, u32 count, char* msg, std::size_t len) = 0;


    u32 m_area_blocks;     // A: blocks 0 to A - 1
    u32 m_reserve_blocks;  // R: the pool is blocks A - R to A - 1

private:
    // False when a data-part bad block of DUT index d found no good block in
    // the pool (it and the later ones then keep their own position).
    bool BuildMap(u32 d);

    // Per DUT index, A entries: entry j = the physical block of logical j.
    std::unique_ptr<u32[]> m_map_p[MAX_SOCKET_NUM];
};
