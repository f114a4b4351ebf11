#include "nand/PageStore.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace plat {

// Room for the stored pages, taken from the system in large chunks: a
// whole-chip job stores some 65,000 pages, and fetching (and faulting in)
// each one alone costs more than the rest of its program. Slots given back
// by erased pages are used again; the chunks go when the store and the last
// page have gone.
class PageStore::Pool {
public:
    static constexpr std::size_t kSlotBytes = 2176;  // a page, its live count and its shared block
    static constexpr std::size_t kChunkBytes = std::size_t(2) << 20;

    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() {
        for (void* c : m_chunks) std::free(c);
        for (void* c : m_spare) std::free(c);
    }

    // Backs room for this many more pages now, so that storing them later
    // takes no fresh memory from the system.
    void Reserve(std::size_t pages) {
        std::size_t room = m_left + m_spare.size() * (kChunkBytes / kSlotBytes);
        for (Slot* s = m_free; s && room < pages; s = s->next) ++room;
        while (room < pages) {
            m_spare.reserve(m_spare.size() + 1);
            void* c = NewChunk();
            std::memset(c, 0, kChunkBytes);
            m_spare.push_back(c);
            room += kChunkBytes / kSlotBytes;
        }
    }

    void* Take() {
        if (m_free) {
            Slot* s = m_free;
            m_free = s->next;
            return s;
        }
        if (m_left == 0) Grow();
        void* p = m_bump;
        m_bump += kSlotBytes;
        --m_left;
        return p;
    }
    void Give(void* p) {
        Slot* s = static_cast<Slot*>(p);
        s->next = m_free;
        m_free = s;
    }

    std::size_t live = 0;

private:
    struct Slot {
        Slot* next;
    };

    // Chunk-aligned so that the system can back a chunk with one large page
    // where it offers them.
    static void* NewChunk() {
        void* c = std::aligned_alloc(kChunkBytes, kChunkBytes);
        if (!c) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        madvise(c, kChunkBytes, MADV_HUGEPAGE);
#endif
        return c;
    }

    void Grow() {
        m_chunks.reserve(m_chunks.size() + 1);
        void* c;
        if (!m_spare.empty()) {
            c = m_spare.back();
            m_spare.pop_back();
        } else {
            c = NewChunk();
        }
        m_chunks.push_back(c);
        m_bump = static_cast<unsigned char*>(c);
        m_left = kChunkBytes / kSlotBytes;
    }

    std::vector<void*> m_chunks;
    std::vector<void*> m_spare;  // reserved, not handed out yet
    Slot* m_free = nullptr;
    unsigned char* m_bump = nullptr;
    std::size_t m_left = 0;
};

namespace {

// A stored page, counted in its pool's live pages for as long as a chip
// holds it (even when the store itself has gone: the pool stays with the
// page's shared block).
struct CountedPage {
    explicit CountedPage(std::size_t& live) : live(live) { ++live; }
    ~CountedPage() { --live; }
    CountedPage(const CountedPage&) = delete;
    CountedPage& operator=(const CountedPage&) = delete;

    NandPageData data;
    std::size_t& live;
};

// Hands out pool slots for the pages' shared blocks.
template <typename T>
struct PoolAllocator {
    using value_type = T;
    explicit PoolAllocator(std::shared_ptr<PageStore::Pool> p) : pool(std::move(p)) {}
    template <typename U>
    PoolAllocator(const PoolAllocator<U>& o) : pool(o.pool) {}

    T* allocate(std::size_t n) {
        if (n == 1 && sizeof(T) <= PageStore::Pool::kSlotBytes && alignof(T) <= alignof(std::max_align_t))
            return static_cast<T*>(pool->Take());
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) {
        if (n == 1 && sizeof(T) <= PageStore::Pool::kSlotBytes && alignof(T) <= alignof(std::max_align_t))
            pool->Give(p);
        else
            ::operator delete(p);
    }
    template <typename U>
    bool operator==(const PoolAllocator<U>& o) const {
        return pool == o.pool;
    }
    template <typename U>
    bool operator!=(const PoolAllocator<U>& o) const {
        return pool != o.pool;
    }

    std::shared_ptr<PageStore::Pool> pool;
};

bool AllErased(const std::uint8_t* bytes) {
    static const NandPageData kErased = [] {
        NandPageData p;
        p.fill(0xFF);
        return p;
    }();
    return std::memcmp(bytes, kErased.data(), kNandPageBytes) == 0;
}

// A few words from over the page: pages that differ mostly differ here,
// which spares the full compare with most recent pages.
std::uint64_t Sample(const std::uint8_t* bytes) {
    std::uint64_t h = 0;
    for (std::uint32_t at = 0; at + 8 <= kNandPageBytes; at += 264) {
        std::uint64_t w;
        std::memcpy(&w, bytes + at, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    }
    return h;
}

}  // namespace

PageStore::PageStore() : m_pool(std::make_shared<Pool>()) {}

PageStore::~PageStore() = default;

NandPageRef PageStore::Intern(const std::uint8_t* bytes) {
    if (AllErased(bytes)) return nullptr;
    const std::uint64_t sample = Sample(bytes);
    // Newest first: the socket before this one stored the page just now.
    for (std::size_t k = 1; k <= kRecent; ++k) {
        Recent& r = m_recent[(m_next + kRecent - k) % kRecent];
        if (r.sample != sample) continue;
        NandPageRef page = r.page.lock();
        if (page && std::memcmp(page->data(), bytes, kNandPageBytes) == 0) return page;
    }
    auto node = std::allocate_shared<CountedPage>(PoolAllocator<CountedPage>(m_pool), m_pool->live);
    std::memcpy(node->data.data(), bytes, kNandPageBytes);
    NandPageRef fresh(node, &node->data);
    m_recent[m_next] = Recent{fresh, sample};
    m_next = (m_next + 1) % kRecent;
    return fresh;
}

void PageStore::Reserve(std::size_t pages) { m_pool->Reserve(pages); }

std::size_t PageStore::LivePages() const { return m_pool->live; }

std::size_t PageStore::LiveBytes() const { return LivePages() * Pool::kSlotBytes + sizeof(*this); }

}  // namespace plat
