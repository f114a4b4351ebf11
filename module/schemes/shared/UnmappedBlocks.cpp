#include "schemes/shared/UnmappedBlocks.h"

#include <cstring>

#include "LM_Phapi.h"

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

u32 UnmappedBlocks::ReadDut() {
    u16 dut = 1;
    LM_Phapi::ActiveReadDUTGet(&dut);
    return (dut - 1u) & 3u;
}

void UnmappedBlocks::ReadErased(u32* const maps[4], u32 blk, u32 devBlocks, u32 bytes, u8*& data) {
    const u32 d = ReadDut();
    if (Entry(maps, d, blk, devBlocks) == kNoBlock) ReadErasedFrom(1u << d, bytes, data);
}

void UnmappedBlocks::ReadErasedFrom(u32 dutMask, u32 bytes, u8*& data) {
    if (!data || !((dutMask >> ReadDut()) & 1u)) return;
    std::memset(data, 0xFF, bytes);
    data = nullptr;
}
