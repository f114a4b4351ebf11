/*
 * Works out what each logical and each physical block of one chip ended up as, and stores it in
 * the socket's outcome. The first loop classifies the logical blocks and notes on each physical
 * block which logical block sits there. The second loop needs that note to tell image pages from
 * generated ones, so the two cannot be swapped. The chip check must have filled pagesGiven before,
 * where there was one; with it empty, the chip's own bytes decide.
 */
#include "BlockMap.h"

#include <algorithm>
#include <cstring>

namespace nandjob {

namespace {

bool Erased(const std::uint8_t* p, std::size_t n) {
    return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0xFF; });
}

// A block past the end of the list counts as not selected, so an empty list selects nothing.
bool Selected(const std::vector<bool>& sel, std::size_t l) { return l < sel.size() && sel[l]; }

LogicalKind KindOf(const plat::NandChip& chip, std::size_t l, std::int64_t phys,
                   const std::vector<std::uint8_t>& image, const BlockMap::Selection& selection,
                   const std::vector<std::uint64_t>& given) {
    if (!Selected(selection.before, l)) return LogicalKind::Deselected;
    if (!Selected(selection.now, l)) return LogicalKind::Padding;
    if (phys == kUntranslated) return LogicalKind::Untranslated;
    if (phys < 0 || phys >= std::int64_t(kBlocks)) return LogicalKind::OffChip;
    std::uint32_t withData = 0, present = 0;
    for (std::uint32_t p = 0; p < kPagesPerBlock; ++p) {
        const std::uint64_t at = (std::uint64_t(l) * kPagesPerBlock + p) * kPageBytes;
        // A page the image holds just in part is not counted, and the pages after it lie further
        // out still.
        if (at + kPageBytes > image.size()) break;
        const std::uint8_t* want = image.data() + at;
        if (Erased(want, kPageBytes)) continue;
        ++withData;
        if (l < given.size()) {
            // What the scheme gave is on the chip (the chip check says where
            // not), in its own form: codes and marks of its own included.
            present += (given[l] >> p) & 1;
            continue;
        }
        const std::uint32_t b = static_cast<std::uint32_t>(phys);
        if (chip.PageErased(b, p)) continue;
        present += std::memcmp(chip.PageBytes(b, p).data(), want, kMainBytes) == 0;
    }
    // Must come before the test for laid: with no data pages, 0 of 0 would pass as laid.
    if (withData == 0) return LogicalKind::Blank;
    if (present == withData) return LogicalKind::Laid;
    if (present) return LogicalKind::Partial;
    return l < given.size() ? LogicalKind::Withheld : LogicalKind::Absent;
}

}  // namespace

void BlockMap::Build(const plat::NandChip& chip, int dut, const std::vector<std::uint8_t>& badInfo,
                     const std::vector<std::uint8_t>& image, const Selection& selection, SocketOutcome& s) {
    s.blocks.assign(kBlocks, BlockInfo{});
    s.generated.clear();
    s.badBlocks.clear();
    s.logicalKinds.clear();
    for (std::size_t l = 0; l < s.logicalToPhysical.size(); ++l) {
        const std::int64_t p = s.logicalToPhysical[l];
        s.logicalKinds.push_back(KindOf(chip, l, p, image, selection, s.pagesGiven));
        // If two logical blocks translate to one physical block, the lower one keeps it.
        if (p >= 0 && p < std::int64_t(kBlocks) && s.blocks[static_cast<std::size_t>(p)].logical < 0)
            s.blocks[static_cast<std::size_t>(p)].logical = static_cast<std::int64_t>(l);
    }
    const std::vector<std::uint32_t>& factory = s.factoryBad;
    for (std::uint32_t b = 0; b < kBlocks; ++b) {
        BlockInfo& info = s.blocks[b];
        const bool scannedBad = b < badInfo.size() && ((badInfo[b] >> dut) & 1);
        // The search needs factoryBad in ascending order.
        const bool madeBad = std::binary_search(factory.begin(), factory.end(), b);
        if (scannedBad) s.badBlocks.push_back(b);
        for (std::uint32_t p = 0; p < kPagesPerBlock; ++p) {
            if (chip.PageErased(b, p)) continue;
            const std::vector<std::uint8_t> page = chip.PageBytes(b, p);
            bool isImage = false;
            if (info.logical >= 0) {
                const std::uint64_t at = (std::uint64_t(info.logical) * kPagesPerBlock + p) * kPageBytes;
                // Here the spare counts too, so a page with the image's main bytes but other spare
                // bytes is taken as generated.
                isImage = at + kPageBytes <= image.size() && std::memcmp(page.data(), image.data() + at, kPageBytes) == 0;
            }
            if (isImage) {
                ++info.imagePages;
            } else {
                ++info.generatedPages;
                if (!scannedBad && !madeBad) s.generated.push_back({b, p});
            }
        }
        // One generated page is enough to outweigh 63 image pages in the same block, and bad
        // outweighs both.
        if (scannedBad || madeBad)
            info.kind = BlockKind::Bad;
        else if (info.generatedPages)
            info.kind = BlockKind::Generated;
        else if (info.imagePages)
            info.kind = BlockKind::Image;
    }
}

}  // namespace nandjob
