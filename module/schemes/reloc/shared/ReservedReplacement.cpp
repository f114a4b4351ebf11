#include "schemes/reloc/shared/ReservedReplacement.h"

#include <cstdio>

namespace reloc {

namespace {

bool Written(FlashProgAPI* host, u32 progBlocks, u32 blk) {
    return blk < progBlocks && (!host || host->SectorSelectGet(1, blk));
}

}  // namespace

bool ReplacementHolds(FlashProgAPI* host, u32 progBlocks, u32 devBlocks, u32 bad, u32 repl) {
    // The job never translates a block past its program range.
    if (bad >= progBlocks) return true;
    if (repl >= devBlocks) return false;
    return !Written(host, progBlocks, bad) || !Written(host, progBlocks, repl);
}

void ReplacementLine(char* line, u32 size, u32 bad, u32 repl, u32 socket) {
    std::snprintf(line, size, "Replacement block %u of bad block %u is beyond the device or in use on DUT%u \n", repl,
                  bad, socket);
}

}  // namespace reloc
