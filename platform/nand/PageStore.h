// Storage of programmed NAND pages, shared by every chip of a programmer.
//
// A page that reads all 0xFF is not stored at all: the chips keep a null
// reference for it, so an erased chip costs no page memory. Every other page
// is stored once per distinct program: a job programs the same page on every
// socket one after the other, so a new page is first compared with the few
// pages stored just before it and shares their copy when the bytes match.
// Four sockets programmed with the same image hold one copy of each page
// between them, without an index over every page's contents. Pages are
// immutable once stored; programming a page again makes a new page (copy on
// write).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace plat {

constexpr std::uint32_t kNandPageBytes = 2112;  // 2,048 main + 64 spare
using NandPageData = std::array<std::uint8_t, kNandPageBytes>;
using NandPageRef = std::shared_ptr<const NandPageData>;

class PageStore {
public:
    PageStore();
    ~PageStore();
    PageStore(const PageStore&) = delete;
    PageStore& operator=(const PageStore&) = delete;

    // The stored page with these contents, or null when all bytes are 0xFF.
    NandPageRef Intern(const std::uint8_t* bytes);

    // Backs room for this many more distinct pages now (touching the
    // memory), so that a job that stores them later spends no time on fresh
    // memory from the system: a measurement of a whole job starts from here.
    void Reserve(std::size_t pages);

    // Distinct pages alive now (shared pages count once).
    std::size_t LivePages() const;
    // Bytes held for live pages, bookkeeping included.
    std::size_t LiveBytes() const;

    class Pool;  // where the pages' bytes live (PageStore.cpp)

private:
    // Pages stored most recently, looked at before storing a new one. Enough
    // for a page programmed on each socket in turn, and for a few pages
    // programmed on one socket before the next.
    static constexpr std::size_t kRecent = 16;

    struct Recent {
        std::weak_ptr<const NandPageData> page;
        std::uint64_t sample = 0;  // a few of its words, to pass over most pages unread
    };

    std::shared_ptr<Pool> m_pool;  // shared with the pages, which give their room back
    std::array<Recent, kRecent> m_recent;
    std::size_t m_next = 0;
};

}  // namespace plat
