#include "ImageBuilder.h"

#include <cstdio>
#include <cstring>

#include "JobFile.h"
#include "host/RegularFile.h"

namespace nandjob {

namespace {

constexpr std::uint64_t kChipBytes = std::uint64_t(kBlocks) * kBlockBytes;
constexpr std::uint32_t kLineBytes = 32;

// The host pads the image with blank blocks up to the device's whole image:
// an image built with room for that is padded in place, and never stands in
// memory twice while its bytes move.
std::vector<std::uint8_t> WithRoomForTheWholeImage() {
    std::vector<std::uint8_t> v;
    v.reserve(static_cast<std::size_t>(kChipBytes));
    return v;
}

std::vector<std::uint8_t> ReadFile(const ImageSpec& spec) {
    // A main-only file may hold the chip's pages without their spare.
    const std::uint64_t max = spec.mainOnly ? std::uint64_t(kBlocks) * kPagesPerBlock * kMainBytes : kChipBytes;
    std::vector<std::uint8_t> bytes = WithRoomForTheWholeImage();
    const std::string why = plat::RegularFile::ReadAll(spec.path, max, bytes);
    if (!why.empty()) throw JobError(spec.field + ": " + spec.path + " " + why);
    return bytes;
}

}  // namespace

void ImageBuilder::PatternPage(std::uint32_t blk, std::uint32_t page, std::uint8_t* out) {
    std::memset(out, 0xFF, kPageBytes);
    for (std::uint32_t line = 0; line < kMainBytes / kLineBytes; ++line) {
        char text[kLineBytes + 1];
        // The remainders hold the text at 24 characters whatever the arguments: block 12345 prints
        // as 2345.
        std::snprintf(text, sizeof text, "blk %04u page %02u line %02u", static_cast<unsigned>(blk % 10000),
                      static_cast<unsigned>(page % 100), static_cast<unsigned>(line % 100));
        std::uint8_t* dst = out + line * kLineBytes;
        // Dots first, then the text without its terminator, then the newline, so bytes 24 to 30
        // stay dots.
        std::memset(dst, '.', kLineBytes);
        std::memcpy(dst, text, std::strlen(text));
        dst[kLineBytes - 1] = '\n';
    }
}

std::vector<std::uint8_t> ImageBuilder::Pattern(std::uint32_t blocks) {
    if (blocks > kBlocks) blocks = kBlocks;
    std::vector<std::uint8_t> image = WithRoomForTheWholeImage();
    image.resize(static_cast<std::size_t>(blocks * kBlockBytes));
    for (std::uint32_t b = 0; b < blocks; ++b)
        for (std::uint32_t p = 0; p < kPagesPerBlock; ++p)
            PatternPage(b, p, image.data() + (std::size_t(b) * kPagesPerBlock + p) * kPageBytes);
    return image;
}

std::vector<std::uint8_t> ImageBuilder::Build(const ImageSpec& spec) {
    if (spec.kind == ImageSpec::Kind::Pattern) return Pattern(spec.patternBlocks);
    std::vector<std::uint8_t> bytes = ReadFile(spec);
    const std::string at = spec.field + ": " + spec.path;
    if (bytes.empty()) throw JobError(at + ": the file is empty");
    if (!spec.mainOnly) {
        if (bytes.size() % kPageBytes != 0)
            throw JobError(at + ": " + std::to_string(bytes.size()) +
                           " bytes is not a whole number of 2112-byte pages (a file of 2048-byte pages needs "
                           "\"main-only\": true)");
        return bytes;
    }
    if (bytes.size() % kMainBytes != 0)
        throw JobError(at + ": " + std::to_string(bytes.size()) +
                       " bytes is not a whole number of 2048-byte pages");
    const std::size_t pages = bytes.size() / kMainBytes;
    std::vector<std::uint8_t> image = WithRoomForTheWholeImage();
    image.resize(pages * kPageBytes, 0xFF);
    for (std::size_t p = 0; p < pages; ++p)
        std::memcpy(image.data() + p * kPageBytes, bytes.data() + p * kMainBytes, kMainBytes);
    return image;
}

}  // namespace nandjob
