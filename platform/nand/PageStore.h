// Storage of programmed NAND pages, shared by every chip of a programmer.
//
// A page that reads all 0xFF is not stored at all: the chips keep a null
// reference for it, so an erased chip costs no page memory. Every other page
// is interned by its contents: four sockets programmed with the same image
// hold one copy of each page between them. Pages are immutable once stored;
// programming a page again makes a new page (copy on write).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace plat {

constexpr std::uint32_t kNandPageBytes = 2112;  // 2,048 main + 64 spare
using NandPageData = std::array<std::uint8_t, kNandPageBytes>;
using NandPageRef = std::shared_ptr<const NandPageData>;

class PageStore {
public:
    // The stored page with these contents, or null when all bytes are 0xFF.
    NandPageRef Intern(const std::uint8_t* bytes);

    // Distinct pages alive now (shared pages count once).
    std::size_t LivePages() const;
    // Bytes held for live pages, bookkeeping included.
    std::size_t LiveBytes() const;

private:
    static std::uint64_t Hash(const std::uint8_t* bytes);
    void Sweep();

    std::unordered_map<std::uint64_t, std::vector<std::weak_ptr<const NandPageData>>> m_pages;
    std::size_t m_entries = 0;
    std::size_t m_sweep_at = 4096;
};

}  // namespace plat
