// BBMgr_Skip_KVT: the skip layout, except that the image's last four blocks,
// which carry the KVT structure, go to the last four good blocks of each
// chip; page 0 of each of them is patched per socket.
//
// Structure page (page 0 of logical blocks N - 4 .. N - 1), four sectors of
// 512 data and 16 spare bytes, 2,112 bytes; raw offset = data offset +
// 16 * (data offset / 512). Every u32 is little-endian.
//
//   raw 52..55           a block number: skip-translated over the socket's
//                        bad blocks
//   raw 68..71           the socket's bad-block count
//   raw 104 + 48j        F0..F8  (data offset 104 + 48j for all sixteen)
//   raw 120 + 48j        F9..F15 (F15 at raw 840)
//                        the rising run F0..F(K-1) (K <= 14) is
//                        skip-translated, F14 is kept, F15 (the last block)
//                        is counted down past the bad blocks at the end
//   raw 528s + 518..520  sector s's code (make_ecc_256word, low byte first)
//   everything else      the image's page
//
// The engine tests two mark positions through the scheme's mark table:
// spare byte 0 and spare byte 53 (byte 5 of the last sector's spare area).
#include "BadBlockMgr.h"
#include "ecc/KvtSectorEcc.h"
#include "kernel/ose.h"
#include "schemes/shared/HostBuffer.h"

class BBMgr_Skip_KVT : public BadBlockMgr {
public:
    BBMgr_Skip_KVT(BBMGR_CTOR_PARAMS);
    ~BBMgr_Skip_KVT() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Skip_KVT)

    // Base Initialize, the mark table, then the four page buffers. Raises 553
    // when memory is short, the bus is not 8 bits wide or the page is not
    // four 528-byte sectors.
    void Initialize() override;
    void BlockNumTranslate(u32 blk, u32 phys[4]) override { BlockNumTranslate(blk, phys, 0); }
    // N = min(image, device - limit).
    u32 NumBlocksProgGet() override;
    // N - 4: the structure blocks are never read or verified on their own.
    u32 NumBlocksReadGet() override;
    // Page 0 of a structure block: the patched page per socket; any other
    // page: the image for all sockets. Raises 40 outside the image or window.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // PageDataGetRead stays the base one, so a read gets the unpatched image.
    // True once Initialize has the mark table.
    bool HasSpecialBBmark() override { return m_special_mark_p != nullptr; }
    u16* GetSpecialBBmark() override { return m_special_mark_p; }

    // 43. Below N - 4: the skip translation from startBlk (40 beyond the
    // chip on any socket). N - k (k = 1..4): the k-th good block from the end
    // of each chip. N and above: 40.
    virtual void BlockNumTranslate(u32 blk, u32 phys[4], u32 startBlk);

private:
    static constexpr u32 kSectors = 4;
    static constexpr u32 kSectorData = 512;
    static constexpr u32 kSectorRaw = 528;
    static constexpr u32 kMarkEntries = 56;
    static constexpr u32 kFields = 16;

    // First structure block for N logical blocks; an image of fewer than
    // four blocks is structure blocks only.
    static u32 StructureStart(u32 n) { return n > 4 ? n - 4 : 0; }
    // Block v moved up past every listed bad block at or below it (the skip
    // from block 0, no range check); an erased field stays all ones.
    u32 SkipUp(u32 d, u32 v) const;
    // Block v moved down past every listed bad block at or above it; never
    // below 0 (answers false when it would be).
    bool SkipDown(u32 d, u32 v, u32& out) const;
    void PatchStructurePage(u32 d, const u8* image);

    u8* m_table_page_p[MAX_SOCKET_NUM];
    u16* m_special_mark_p;
};

BBMGR_REGISTER_SCHEME(0x54, "Skip with KVT", "BBMgr_Skip_KVT", &BBMgr_Skip_KVT::Construct)

namespace {

u32 Get32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

void Put32(u8* p, u32 v) {
    for (u32 i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

// Raw page offset of a data offset: each earlier sector adds its 16 spare bytes.
u32 Raw(u32 dataOffset) { return dataOffset + 16 * (dataOffset / 512); }

constexpr u32 kCountRaw = 68;
constexpr u32 kBlockRaw = 52;

}  // namespace

BBMgr_Skip_KVT::BBMgr_Skip_KVT(BBMGR_CTOR_PARAMS)
    : BadBlockMgr(BBMGR_CTOR_ARGS), m_table_page_p{nullptr, nullptr, nullptr, nullptr}, m_special_mark_p(nullptr) {}

BBMgr_Skip_KVT::~BBMgr_Skip_KVT() {
    dbgprintf("BBMgr_Skip_KVT: dtor\n");
    HostBuffersRelease(m_flashapi_p, m_table_page_p);
    HostBufferRelease(m_flashapi_p, m_special_mark_p);
}

void BBMgr_Skip_KVT::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_special_mark_p) {
        if (!HostBufferGet(m_flashapi_p, m_special_mark_p, kMarkEntries * 2, 0)) {
            BBMGR_RAISE(ERR_GENERAL, "Allocation of KVT Failed.");
            return;
        }
        // Spare bytes 0 and 53 with code 3; 15 ends the list. The table is
        // read by the engine in memory, as native u16 values.
        if (m_dev_width == 8) {
            m_special_mark_p[0] = 3;
            m_special_mark_p[53] = 3;
            m_special_mark_p[54] = 15;
        }
    }
    // The marks, the sectors and the patched fields are those of a byte-wide
    // page of four 528-byte sectors; any other page would be patched at the
    // wrong places, or beyond its end.
    if (m_dev_width != 8) {
        BBMGR_RAISE(ERR_GENERAL, "KVT structure needs an 8-bit bus.");
        return;
    }
    if (m_mainarea_sz_bytes != kSectors * kSectorData || m_page_sz_bytes < kSectors * kSectorRaw) {
        BBMGR_RAISE(ERR_GENERAL, "KVT structure needs a page of four 528-byte sectors.");
        return;
    }
    if (!HostBuffersGet(m_flashapi_p, m_table_page_p, m_page_sz_bytes, 0xFF)) {
        BBMGR_RAISE(ERR_GENERAL, "Allocation of KVT Failed.");
    }
}

u32 BBMgr_Skip_KVT::NumBlocksProgGet() { return SkipRoom(); }

u32 BBMgr_Skip_KVT::NumBlocksReadGet() {
    // Never below 0: an image of at most four blocks reads nothing.
    const u32 n = NumBlocksProgGet();
    return n > 4 ? n - 4 : 0;
}

void BBMgr_Skip_KVT::BlockNumTranslate(u32 blk, u32 phys[4], u32 startBlk) {
    const u32 n = NumBlocksProgGet();
    bool beyond = blk >= n;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (blk < StructureStart(n)) {
            const u64 p = SkipTranslate(d, blk, startBlk);
            phys[d] = p > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(p);
            if (p >= m_dev_blocks) beyond = true;
        } else if (blk < n) {
            const u32 k = n - blk;
            u32 p = 0;
            if (m_dev_blocks < k || !SkipDown(d, m_dev_blocks - k, p)) {
                beyond = true;
                p = 0xFFFFFFFFu;
            }
            phys[d] = p;
        } else {
            phys[d] = 0xFFFFFFFFu;
        }
    }
    if (beyond) BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
}

u32 BBMgr_Skip_KVT::SkipUp(u32 d, u32 v) const {
    const BadBlkTable* list = m_bad_blk_table[d];
    u64 x = v;
    for (u32 i = 0; i < ListedCount(d); ++i) {
        if (list[i].bad_blk <= x) ++x;
    }
    // A field that is not a block (all ones) must not wrap round to a small
    // block number.
    return x > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(x);
}

bool BBMgr_Skip_KVT::SkipDown(u32 d, u32 v, u32& out) const {
    // The list ascends, so from its top down every entry at or above the
    // running value lowers it; the first entry below it ends the walk.
    const BadBlkTable* list = m_bad_blk_table[d];
    s64 x = v;
    for (u32 i = ListedCount(d); i-- > 0;) {
        if (s64(list[i].bad_blk) < x) break;
        --x;
    }
    out = x < 0 ? 0 : static_cast<u32>(x);
    return x >= 0;
}

void BBMgr_Skip_KVT::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    const u32 n = NumBlocksProgGet();
    if (page != 0 || blk < StructureStart(n) || blk >= n || !data[0]) return;
    for (const u8* buf : m_table_page_p) {
        if (!buf) {
            BBMGR_RAISE(ERR_GENERAL, "Allocation of KVT Failed.");
            return;
        }
    }
    const u8* image = data[0];
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        PatchStructurePage(d, image);
        data[d] = m_table_page_p[d];
    }
    mode = DATA_MODE_PER_DUT;
}

void BBMgr_Skip_KVT::PatchStructurePage(u32 d, const u8* image) {
    u8* p = m_table_page_p[d];
    for (u32 i = 0; i < m_page_sz_bytes; ++i) p[i] = image[i];

    Put32(p + kBlockRaw, SkipUp(d, Get32(p + kBlockRaw)));
    Put32(p + kCountRaw, m_bad_blk_cnt[d]);

    u32 f[kFields];
    for (u32 j = 0; j < kFields; ++j) f[j] = Get32(p + Raw(104 + 48 * j));
    // Only the rising run at the start names blocks; F14 is never moved.
    u32 run = 14;
    for (u32 j = 1; j < 15; ++j) {
        if (f[j] <= f[j - 1]) {
            run = j;
            break;
        }
    }
    for (u32 j = 0; j < run; ++j) Put32(p + Raw(104 + 48 * j), SkipUp(d, f[j]));
    u32 last = 0;
    SkipDown(d, f[kFields - 1], last);
    Put32(p + Raw(104 + 48 * (kFields - 1)), last);

    for (u32 s = 0; s < kSectors; ++s) KvtSectorEccBytes(p + kSectorRaw * s, p + kSectorRaw * s + 518);
}
