#include "schemes/shared/UnmappedBlocks.h"

u32 UnmappedBlocks::Entry(u32* const maps[4], u32 d, u32 blk, u32 devBlocks) {
    return d < MAX_SOCKET_NUM && maps[d] && blk < devBlocks ? maps[d][blk] : kNoBlock;
}

void UnmappedBlocks::Translate(u32* const maps[4], u32 blk, u32 devBlocks, u32 phys[4]) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const u32 entry = Entry(maps, d, blk, devBlocks);
        phys[d] = entry == kNoBlock && blk < devBlocks ? blk : entry;
    }
}

void UnmappedBlocks::Withhold(u32* const maps[4], u32 blk, u32 devBlocks, BadBlockMgr::DATA_MODE_E& mode,
                              u8* data[4]) {
    u32 unmapped = 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (Entry(maps, d, blk, devBlocks) == kNoBlock) unmapped |= 1u << d;
    }
    WithholdFrom(unmapped, mode, data);
}

void UnmappedBlocks::WithholdFrom(u32 dutMask, BadBlockMgr::DATA_MODE_E& mode, u8* data[4]) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!((dutMask >> d) & 1u)) continue;
        if (mode == BadBlockMgr::DATA_MODE_GANG) {
            for (u32 k = 1; k < MAX_SOCKET_NUM; ++k) data[k] = data[0];
            mode = BadBlockMgr::DATA_MODE_PER_DUT;
        }
        data[d] = nullptr;
    }
}
