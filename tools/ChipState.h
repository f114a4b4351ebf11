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
// A file written here holds each block at most once, never block 0, and no
// page of a factory bad block but its two mark pages; a file that breaks
// these loads with a warning for each (the chip is built as it says).
//
// Raw dump: every page of the chip in row order, 2,048 main bytes then the
// 64 spare bytes, 138,412,032 bytes in all; erased pages read 0xFF.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nand/NandChip.h"

namespace nandjob {

// Reads one state file in order, from a file (a page at a time, so that a
// whole chip never stands in memory twice) or from bytes in memory. Every
// error is a JobError naming the file and what is wrong with it.
class ChipStateReader {
public:
    // Where the bytes come from (ChipState.cpp has the two kinds).
    class Source;

    // Opens path (a regular file of at most the largest state's size) and
    // reads everything before the pages.
    explicit ChipStateReader(const std::string& path);
    // The same on bytes already in memory (kept by reference); name stands
    // for the file in messages.
    ChipStateReader(const std::uint8_t* bytes, std::size_t size, const std::string& name);
    ~ChipStateReader();

    // The chip's factory bad blocks, ascending, each once.
    const std::vector<std::uint32_t>& FactoryBad() const { return m_bad; }
    // Hands every page record to onPage (row, its 2,112 bytes; valid only
    // during the call), then checks that the file ends there.
    void ReadPages(const std::function<void(std::uint32_t row, const std::uint8_t* bytes)>& onPage);
    // What loads but is not as this tool writes it, one line each (after
    // ReadPages: also the data found in factory bad blocks).
    const std::vector<std::string>& Warnings() const { return m_warnings; }

    // The largest state file: every page of the chip recorded.
    static std::uint64_t MaxBytes();

private:
    [[noreturn]] void Fail(const std::string& why) const;
    // The next n bytes, or Fail.
    const std::uint8_t* Take(std::size_t n);
    void ReadHeader();

    std::string m_name;
    std::unique_ptr<Source> m_src;
    std::vector<std::uint32_t> m_bad;
    std::vector<std::string> m_warnings;
};

class ChipState {
public:
    // Writes what chip holds now (its factory bad blocks from its
    // configuration), page by page; the file is replaced only once it is
    // whole. Raises JobError naming the file when it cannot be written.
    static void Save(const plat::NandChip& chip, const std::string& path);
    // Raises JobError naming the file when it cannot be written.
    static void RawDump(const plat::NandChip& chip, const std::string& path);
};

}  // namespace nandjob
