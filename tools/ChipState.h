// A simulated chip's array kept between runs (--chips DIR), and the raw dump
// of a chip (--out DIR).
//
// State file, one per socket (skt<N>.nandchip), all numbers big-endian:
//
//   0     8 bytes   "NANDCHIP"
//   8     u32       format version, 1
//   12    u32       blocks (1024), u32 pages per block (64), u32 page bytes (2112)
//   24    u32       n, then n u32: the chip's factory bad blocks, ascending
//   ..    u32       m, then m records of the pages that are not erased:
//                   u32 row (block << 6 | page), then the page's 2,112 bytes
//
// Raw dump: every page of the chip in row order, 2,048 main bytes then the
// 64 spare bytes, 138,412,032 bytes in all; erased pages read 0xFF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nand/NandChip.h"

namespace nandjob {

class ChipState {
public:
    struct Page {
        std::uint32_t row;
        std::vector<std::uint8_t> bytes;
    };

    std::vector<std::uint32_t> factoryBad;
    std::vector<Page> pages;

    // What chip holds now (its factory bad blocks from its configuration).
    static ChipState Of(const plat::NandChip& chip);
    // Raises JobError naming the file when it cannot be written.
    void Save(const std::string& path) const;
    // Raises JobError naming the file and what is wrong with it.
    static ChipState Load(const std::string& path);
    // Writes the pages into chip's array (the factory bad blocks belong in
    // the chip's configuration before it is built).
    void ApplyTo(plat::NandChip& chip) const;

    // Raises JobError naming the file when it cannot be written.
    static void RawDump(const plat::NandChip& chip, const std::string& path);
};

}  // namespace nandjob
