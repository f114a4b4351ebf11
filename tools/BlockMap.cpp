/*
 * Sorts the blocks of one chip by comparing each programmed page with the image page that belongs
 * there. Build first turns logicalToPhysical around into a logical number per physical block,
 * since the page loop needs it to find the image offset. Results from an earlier call are
 * replaced, and s.factoryBad must already be in ascending order for the binary search.
 */
#include "BlockMap.h"

#include <algorithm>
#include <cstring>

namespace nandjob {

void BlockMap::Build(const plat::NandChip& chip, int dut, const std::vector<std::uint8_t>& badInfo,
                     const std::vector<std::uint8_t>& image, SocketOutcome& s) {
    s.blocks.assign(kBlocks, BlockInfo{});
    s.generated.clear();
    s.badBlocks.clear();
    for (std::size_t l = 0; l < s.logicalToPhysical.size(); ++l) {
        const std::int64_t p = s.logicalToPhysical[l];
        // Entries outside the chip are skipped, and if two logical blocks name one physical block,
        // the lower logical number stays.
        if (p >= 0 && p < std::int64_t(kBlocks) && s.blocks[static_cast<std::size_t>(p)].logical < 0)
            s.blocks[static_cast<std::size_t>(p)].logical = static_cast<std::int64_t>(l);
    }
    const std::vector<std::uint32_t>& factory = s.factoryBad;
    for (std::uint32_t b = 0; b < kBlocks; ++b) {
        BlockInfo& info = s.blocks[b];
        const bool scannedBad = b < badInfo.size() && ((badInfo[b] >> dut) & 1);
        const bool madeBad = std::binary_search(factory.begin(), factory.end(), b);
        if (scannedBad) s.badBlocks.push_back(b);
        for (std::uint32_t p = 0; p < kPagesPerBlock; ++p) {
            if (chip.PageErased(b, p)) continue;
            const std::vector<std::uint8_t> page = chip.PageBytes(b, p);
            bool isImage = false;
            if (info.logical >= 0) {
                // Logical block 2, page 3 is image page 131, at byte 276,672. A page reaching past
                // the image's end counts as generated.
                const std::uint64_t at = (std::uint64_t(info.logical) * kPagesPerBlock + p) * kPageBytes;
                isImage = at + kPageBytes <= image.size() && std::memcmp(page.data(), image.data() + at, kPageBytes) == 0;
            }
            if (isImage) {
                ++info.imagePages;
            } else {
                ++info.generatedPages;
                if (!scannedBad && !madeBad) s.generated.push_back({b, p});
            }
        }
        // Bad outranks any contents, and a single generated page outweighs all image pages.
        if (scannedBad || madeBad)
            info.kind = BlockKind::Bad;
        else if (info.generatedPages)
            info.kind = BlockKind::Generated;
        else if (info.imagePages)
            info.kind = BlockKind::Image;
    }
}

}  // namespace nandjob
