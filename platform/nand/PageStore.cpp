#include "nand/PageStore.h"

#include <cstring>

namespace plat {

namespace {

// A stored page, counted in the store's live pages for as long as a chip
// holds it (even when the store itself has gone).
struct CountedPage {
    explicit CountedPage(std::shared_ptr<std::size_t> live) : live(std::move(live)) { ++*this->live; }
    ~CountedPage() { --*live; }
    CountedPage(const CountedPage&) = delete;
    CountedPage& operator=(const CountedPage&) = delete;

    NandPageData data;
    std::shared_ptr<std::size_t> live;
};

bool AllErased(const std::uint8_t* bytes) {
    static const NandPageData kErased = [] {
        NandPageData p;
        p.fill(0xFF);
        return p;
    }();
    return std::memcmp(bytes, kErased.data(), kNandPageBytes) == 0;
}

}  // namespace

PageStore::PageStore() : m_live(std::make_shared<std::size_t>(0)) {}

NandPageRef PageStore::Intern(const std::uint8_t* bytes) {
    if (AllErased(bytes)) return nullptr;
    // Newest first: the socket before this one stored the page just now.
    for (std::size_t k = 1; k <= kRecent; ++k) {
        NandPageRef page = m_recent[(m_next + kRecent - k) % kRecent].lock();
        if (page && std::memcmp(page->data(), bytes, kNandPageBytes) == 0) return page;
    }
    auto node = std::make_shared<CountedPage>(m_live);
    std::memcpy(node->data.data(), bytes, kNandPageBytes);
    NandPageRef fresh(node, &node->data);
    m_recent[m_next] = fresh;
    m_next = (m_next + 1) % kRecent;
    return fresh;
}

std::size_t PageStore::LivePages() const { return *m_live; }

std::size_t PageStore::LiveBytes() const {
    // Each page: its bytes, the live count's reference and one shared block.
    return LivePages() * (sizeof(CountedPage) + 4 * sizeof(void*)) + sizeof(*this);
}

}  // namespace plat
