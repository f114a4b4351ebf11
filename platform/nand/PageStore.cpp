#include "nand/PageStore.h"

#include <algorithm>
#include <cstring>

namespace plat {

std::uint64_t PageStore::Hash(const std::uint8_t* bytes) {
    // Word-wise multiply-xorshift: enough to keep buckets short, and cheap
    // beside the bus cycles that brought the page in.
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (std::uint32_t i = 0; i < kNandPageBytes; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes + i, 8);
        h ^= w;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    }
    return h;
}

NandPageRef PageStore::Intern(const std::uint8_t* bytes) {
    static const NandPageData kErased = [] {
        NandPageData p;
        p.fill(0xFF);
        return p;
    }();
    if (std::memcmp(bytes, kErased.data(), kNandPageBytes) == 0) return nullptr;

    auto& bucket = m_pages[Hash(bytes)];
    for (auto it = bucket.begin(); it != bucket.end();) {
        NandPageRef page = it->lock();
        if (!page) {
            it = bucket.erase(it);
            --m_entries;
            continue;
        }
        if (std::memcmp(page->data(), bytes, kNandPageBytes) == 0) return page;
        ++it;
    }
    // A separate allocation (not make_shared) so that the page's bytes go
    // as soon as the last chip drops it, even while the index still has it.
    auto fresh = std::shared_ptr<NandPageData>(new NandPageData);
    std::memcpy(fresh->data(), bytes, kNandPageBytes);
    bucket.push_back(fresh);
    if (++m_entries >= m_sweep_at) Sweep();
    return fresh;
}

void PageStore::Sweep() {
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        auto& bucket = it->second;
        bucket.erase(std::remove_if(bucket.begin(), bucket.end(),
                                    [](const std::weak_ptr<const NandPageData>& w) { return w.expired(); }),
                     bucket.end());
        it = bucket.empty() ? m_pages.erase(it) : std::next(it);
    }
    m_entries = 0;
    for (const auto& kv : m_pages) m_entries += kv.second.size();
    m_sweep_at = std::max<std::size_t>(4096, 2 * m_entries);
}

std::size_t PageStore::LivePages() const {
    std::size_t n = 0;
    for (const auto& kv : m_pages)
        for (const auto& w : kv.second)
            if (!w.expired()) ++n;
    return n;
}

std::size_t PageStore::LiveBytes() const {
    return LivePages() * (sizeof(NandPageData) + 2 * sizeof(void*)) +
           m_entries * sizeof(std::weak_ptr<const NandPageData>);
}

}  // namespace plat
