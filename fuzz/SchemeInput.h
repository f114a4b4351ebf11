// The input of the scheme harness: a short text head that sets up the job
// (scheme, options, sockets, bad blocks), a line "--", then bytes: first the
// image, then what the chips answer when the scheme reads its table pages
// (or compares its mark pages) at power-up. The chip is this one: 1,024
// blocks of 64 pages of 2,048 + 64 bytes, 8-bit bus.
//
//   scheme 0xE8                        the scheme's number
//   sockets 0xF                        DUT mask present and active
//   option Spare area=1                a numeric option
//   text Partition table=0,10,20       a text option
//   bad 0 5 6 7                        initial bad blocks of DUT index 0
//   workspace 65536                    the host's work space in bytes
//   image 4096                         bytes of the payload that are the image
//   tables each                        DUT index d reads table page i from
//                                      chunk 4i + d (default: all read chunk i)
//   --
//   <image bytes><chip page chunks>
//
// Unknown lines are ignored; numbers are decimal or 0x-hexadecimal and are
// held to bounds that keep one run small.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fuzzing {

struct SchemeInput {
    std::uint32_t scheme = 1;
    static constexpr std::uint32_t kBlocks = 1024;
    static constexpr std::uint32_t kPagesPerBlock = 64;
    static constexpr std::uint32_t kMainWords = 2048;
    static constexpr std::uint32_t kSpareWords = 64;
    static constexpr std::uint32_t kPageBytes = kMainWords + kSpareWords;
    static constexpr std::uint32_t kBadMax = 20;

    std::uint32_t sockets = 0xF;
    std::uint32_t workSpace = 0;
    std::uint32_t imageBytes = 0;
    bool tablesPerDut = false;
    std::vector<std::pair<std::string, std::uint32_t>> options;
    std::vector<std::pair<std::string, std::string>> texts;
    std::array<std::vector<std::uint32_t>, 4> bad;
    std::vector<std::uint8_t> payload;

    // Bounds of one run.
    static constexpr std::uint32_t kMaxWorkSpace = 1u << 24;
    static constexpr std::size_t kMaxBadPerDut = 4096;

    // False when data holds no "--" line or the head breaks a bound.
    static bool Parse(const std::uint8_t* data, std::size_t size, SchemeInput& out);
    // The head (only what differs from the defaults), "--", the payload.
    std::vector<std::uint8_t> Serialize() const;
};

}  // namespace fuzzing
