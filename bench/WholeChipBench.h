// What the whole-chip benchmarks share: the chip's geometry, a wall-clock
// timer, the benchmark image and the processor-only baseline.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace wholechip {

constexpr std::uint32_t kBlocks = 1024;
constexpr std::uint32_t kPagesPerBlock = 64;
constexpr std::uint32_t kPageBytes = 2112;
constexpr std::size_t kBlockBytes = std::size_t(kPagesPerBlock) * kPageBytes;
constexpr int kSockets = 4;

inline double Seconds(const std::function<void()>& fn) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A full image of varied bytes. Every block's factory-mark byte (spare byte 0
// of pages 0 and 1) stays good.
inline std::vector<std::uint8_t> MakeImage() {
    std::vector<std::uint8_t> image(kBlocks * kBlockBytes);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>((i * 131 + (i >> 13)) & 0xFF);
    for (std::uint32_t b = 0; b < kBlocks; ++b)
        for (std::uint32_t p = 0; p < 2; ++p) image[b * kBlockBytes + p * kPageBytes + 2048] = 0xFF;
    return image;
}

// The same bytes as the job moves, by the processor alone: the image copied
// to each socket's memory and compared back. dstBytes is the destination:
// the image's size (memory, as the chips' store is) or one block (the copy
// then stays in the cache, a harder baseline).
inline double CopyCompareSeconds(const std::vector<std::uint8_t>& image, std::size_t dstBytes, int& mismatches) {
    std::vector<std::uint8_t> dst(dstBytes);
    mismatches = 0;
    return Seconds([&] {
        for (int s = 0; s < kSockets; ++s) {
            for (std::size_t at = 0; at < image.size(); at += kBlockBytes) {
                std::uint8_t* to = dst.data() + at % dstBytes;
                std::memcpy(to, image.data() + at, kBlockBytes);
                mismatches += std::memcmp(to, image.data() + at, kBlockBytes) != 0;
            }
        }
    });
}

}  // namespace wholechip
