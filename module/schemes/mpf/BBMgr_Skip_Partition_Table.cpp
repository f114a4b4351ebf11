// BBMgr_Skip_Partition_Table: the image in pairs of adjacent blocks. A logical
// pair, counted in twos from its partition's start, lands on the next pair of
// good physical blocks; a physical pair with a bad block is lost whole.
//
//   block 0 .. T-1           partition 0 (length 0), not programmed
//   block T .. dev-F-1       partition 1, T = "SPWT:Table Partition Start Block"
//   block dev-F .. dev-1     the free area, pairs mapped on as far as they go
//
// The image's blocks T .. T+7 hold the map table the target reads; every
// socket gets those pages patched with its own map. Page layout (M = main
// bytes): 512-byte sectors, then one 16-byte spare chunk per sector at
// M + 16s; chunk bytes 0..2 are the image's, bytes 3..15 the BCH-8 parity of
// the sector's 512 bytes followed by chunk bytes 0..2.
//
//   even page (f = page / 2, q = (block - T) / 2, P pages per block)
//     12 + 4n     map[64 + 2n], n = 0..23
//     1208 + 4n   map[D + 16 (f + q P/2) + 2n], n = 0..7
//     1804        map[block & ~1]
//     3284, 3288  good count, lost count
//     2256        extra pairs           } last table page only
//     2260 + 4j   map[dev - F + 2j]      }
//   odd page
//     16 + 4n     map[D + 16 (f + q P/2) + 2n], n = 0..7
//
// Each field: value bits 7..0, bits 15..8, then two zero bytes. A field that
// does not lie wholly in the main area is not written (on a 2,048-byte main
// area the counts and the extra-pair list would land in the spare chunks,
// whose bytes are the image's and the parity's).
#include <cstdio>
#include <cstring>

#include "BadBlockMgr.h"
#include "ecc/BCH_8bits_m13.h"
#include "kernel/ose.h"
#include "schemes/shared/HostBuffer.h"

class BBMgr_Skip_Partition_Table : public BadBlockMgr {
public:
    BBMgr_Skip_Partition_Table(BBMGR_CTOR_PARAMS);
    ~BBMgr_Skip_Partition_Table() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Skip_Partition_Table)

    // Maps and page buffers, options, selection, then the base. Raises 553
    // when the host has no memory for them.
    void Initialize() override;
    // phys[d] = socket d's map of blk. A socket whose lost pairs push the
    // block past the chip answers that block (or all ones): the engine fails
    // that socket alone. Raises 40 for a block beyond the chip's own.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // Table pages: one patched page per socket; every other page the image's.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The base's answer when nonzero; otherwise maps and counts, and 0 (the
    // sockets failed for want of blocks do not change it).
    int BadBlocksReadNotify() override;

    void MapBlocks();
    void Ecc_13B_BCH(const u8* src, u8* parity, u32 length) const { BCH_8bits_m13::SectorParity(src, parity, length); }
    // Writes value's low 16 bits at field, then two zero bytes.
    static void UpdateInfo(u8* field, u32 value);

private:
    static constexpr u32 kNone = 0xFFFFFFFFu;
    static constexpr u32 kTableBlocks = 8;
    static constexpr u32 kSectorBytes = 512;
    static constexpr u32 kChunkBytes = 16;
    static constexpr u32 kChunkImageBytes = 3;
    static constexpr u32 kPagePairs = 236;

    u32 MapOf(u32 d, u64 x) const { return m_map_p[d] && x < m_dev_blocks ? m_map_p[d][x] : kNone; }
    // The end of partition 1's data area: the free area's first block.
    u32 FreeStart() const { return m_dev_blocks > m_free_cnt ? m_dev_blocks - m_free_cnt : 0; }
    // Page pairs of blocks T+6 and T+7 that belong to the table (may be <= 0).
    s64 LastBlocksPairs() const { return s64(kPagePairs) - 3 * s64(m_pages_per_blk / 2); }
    // Maps pairs from logical k and physical m while k is below limit (at
    // most the chip's blocks); k and m are left where the mapping stopped.
    void MapPairs(u32 d, u32& k, u64& m, u32& l, u32 limit);
    // Logical pair k (k below the chip's blocks) onto the next good pair at
    // or after m, passing list entries from l on; m is left at the pair.
    void StorePair(u32 d, u32 k, u64& m, u32& l);
    bool FailForBlocks(u32 i, u32 d, u32 endBlock);
    void PutField(u8* page, u32 offset, u32 value) const;
    void PatchTablePage(u32 d, u32 blk, u32 page, bool lastTablePage);
    void SectorCode(u8* page, u32 s);

    u32* m_map_p[MAX_SOCKET_NUM];
    u8* m_page_p[MAX_SOCKET_NUM];
    u32 m_dwDevPartitionSt[2];
    u32 m_dwDevPartitionLen[2];
    u32 m_data_start;
    u32 m_free_cnt;
    u32 m_good_cnt[MAX_SOCKET_NUM];
    u32 m_lost_cnt[MAX_SOCKET_NUM];
    u32 m_extra_pairs[MAX_SOCKET_NUM];
};

BBMGR_REGISTER_SCHEME(0xB7, "Skip in Partitions with Table", "BBMgr_Skip_Partition_Table",
                      &BBMgr_Skip_Partition_Table::Construct)

BBMgr_Skip_Partition_Table::BBMgr_Skip_Partition_Table(BBMGR_CTOR_PARAMS)
    : BadBlockMgr(BBMGR_CTOR_ARGS),
      m_map_p{nullptr, nullptr, nullptr, nullptr},
      m_page_p{nullptr, nullptr, nullptr, nullptr},
      m_dwDevPartitionSt{0, 64},
      m_dwDevPartitionLen{0, 3776},
      m_data_start(112),
      m_free_cnt(208),
      m_good_cnt{0, 0, 0, 0},
      m_lost_cnt{0, 0, 0, 0},
      m_extra_pairs{0, 0, 0, 0} {}

BBMgr_Skip_Partition_Table::~BBMgr_Skip_Partition_Table() {
    dbgprintf("BBMgr_Skip_Partition_Table: dtor\n");
    HostBuffersRelease(m_flashapi_p, m_map_p);
    HostBuffersRelease(m_flashapi_p, m_page_p);
}

void BBMgr_Skip_Partition_Table::Initialize() {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!HostBufferGet(m_flashapi_p, m_page_p[d], m_page_bytes, 0xFF) ||
            !HostBufferGet(m_flashapi_p, m_map_p[d], 4 * m_dev_blocks, 0xFF)) {
            BBMGR_RAISE(ERR_GENERAL, "BBMgr_Skip_Partition_Table: not enough memory");
            return;
        }
    }

    m_dwDevPartitionSt[0] = 0;
    m_dwDevPartitionLen[0] = 0;
    m_dwDevPartitionSt[1] = 64;
    m_dwDevPartitionLen[1] = 3776;
    m_data_start = 112;
    m_free_cnt = 208;
    if (m_flashapi_p) {
        m_flashapi_p->SpecialFeatureGet("SPWT:Table Partition Start Block", &m_dwDevPartitionSt[1]);
        m_flashapi_p->SpecialFeatureGet("SPWT:Table Partition Block Number", &m_dwDevPartitionLen[1]);
        m_flashapi_p->SpecialFeatureGet("SPWT:Data Partition Start Block", &m_data_start);
        m_flashapi_p->SpecialFeatureGet("SPWT:Free Block Numer", &m_free_cnt);
        for (u32 i = 0; i < 2; ++i) {
            char line[160];
            std::snprintf(line, sizeof line,
                          "Partition %u nStart Block = 0x%x, Length = 0x%x, Free Block Num = 0x%X, Data Start "
                          "block = 0x%X\n",
                          i, m_dwDevPartitionSt[i], m_dwDevPartitionLen[i], m_free_cnt, m_data_start);
            m_flashapi_p->EventLogPost(line);
        }
        // The host knows sectors of the chip only.
        const u32 end = m_dwDevPartitionSt[1] < m_dev_blocks ? m_dwDevPartitionSt[1] : m_dev_blocks;
        for (u32 b = m_dwDevPartitionSt[0] + m_dwDevPartitionLen[0]; b < end; ++b) {
            m_flashapi_p->SectorSelectSet(1, b, false);
        }
        m_flashapi_p->SectorSelectUpdate();
    }
    BadBlockMgr::Initialize();
}

u32 BBMgr_Skip_Partition_Table::NumBlocksProgGet() {
    const u32 room = FreeStart();
    return m_image_blocks < room ? m_image_blocks : room;
}

void BBMgr_Skip_Partition_Table::BlockNumTranslate(u32 blk, u32 phys[4]) {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = MapOf(d, blk);
    if (blk >= m_dev_blocks) BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
}

void BBMgr_Skip_Partition_Table::MapPairs(u32 d, u32& k, u64& m, u32& l, u32 limit) {
    while (k < limit) {
        StorePair(d, k, m, l);
        k += 2;
        m += 2;
    }
}

void BBMgr_Skip_Partition_Table::StorePair(u32 d, u32 k, u64& m, u32& l) {
    const BadBlkTable* list = m_bad_blk_table[d];
    // The list ascends: an entry in the pair moves the pair on, one below it
    // is behind the cursor for good.
    while (l < ListedCount(d) && list[l].bad_blk <= m + 1) {
        if (list[l].bad_blk == m || list[l].bad_blk == m + 1) m += 2;
        ++l;
    }
    m_map_p[d][k] = m > kNone ? kNone : static_cast<u32>(m);
    if (k + 1 < m_dev_blocks) m_map_p[d][k + 1] = m + 1 > kNone ? kNone : static_cast<u32>(m + 1);
}

bool BBMgr_Skip_Partition_Table::FailForBlocks(u32 i, u32 d, u32 endBlock) {
    dbgprintf("endBlock = %d, m_dev_blocks = %d, map = %d\n", endBlock, m_dev_blocks, MapOf(d, endBlock));
    dbgprintf("m_dwDevPartitionSt[i] + m_dwDevPartitionLen[i] = %d\n", m_dwDevPartitionSt[i] + m_dwDevPartitionLen[i]);
    char msg[80];
    std::snprintf(msg, sizeof msg, "Not enough blocks in partition %u on DUT%u \n", i, SocketNumChange(d + 1));
    return FailSocket(d, msg);
}

void BBMgr_Skip_Partition_Table::MapBlocks() {
    const u32 start[2] = {m_dwDevPartitionSt[0], m_dwDevPartitionSt[1]};
    // A limit beyond the chip would map entries the map does not have.
    const u32 tableStart = start[1] < m_dev_blocks ? start[1] : m_dev_blocks;
    const u32 areaEnd[2] = {tableStart, FreeStart()};
    const u32 checkLimit[2] = {tableStart, m_dev_blocks};
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!m_map_p[d]) continue;
        m_extra_pairs[d] = 0;
        for (u32 b = 0; b < m_dev_blocks; ++b) m_map_p[d][b] = kNone;
        u32 k = 0;
        u64 m = 0;
        for (u32 i = 0; i < 2; ++i) {
            k = start[i];
            m = start[i];
            u32 l = 0;
            MapPairs(d, k, m, l, areaEnd[i]);
            const u32 len = m_dwDevPartitionLen[i];
            if (len != 0) {
                // A partition that ends beyond the chip has no map entry for
                // its end: it cannot be held.
                const u64 endBlock = u64(start[i]) + len - 1;
                if (MapOf(d, endBlock) >= checkLimit[i]) {
                    FailForBlocks(i, d, endBlock > kNone ? kNone : static_cast<u32>(endBlock));
                }
            }
        }
        const u64 last = u64(start[1]) + m_dwDevPartitionLen[1] - 1;
        if (k < m_dev_blocks && MapOf(d, last) < m_dev_blocks) {
            u32 l = 0;
            for (;;) {
                StorePair(d, k, m, l);
                if (m >= m_dev_blocks) break;
                ++m_extra_pairs[d];
                k += 2;
                m += 2;
                if (k >= m_dev_blocks) break;
            }
        }
    }
}

int BBMgr_Skip_Partition_Table::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0) return base;
    MapBlocks();
    const u32 t = m_dwDevPartitionSt[1];
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const BadBlkTable* list = m_bad_blk_table[d];
        const u32 n = ListedCount(d);
        u64 lost = 0;
        for (u32 i = 0; i < n; ++i) {
            const u32 b = list[i].bad_blk;
            if (b < t) continue;
            lost += 2;
            // Both blocks of one pair lose that pair once.
            if (b % 2 == 0 && i + 1 < n && list[i + 1].bad_blk == b + 1) ++i;
        }
        m_lost_cnt[d] = static_cast<u32>(lost);
        const u64 used = u64(t) + lost;
        m_good_cnt[d] = used < m_dev_blocks ? static_cast<u32>(m_dev_blocks - used) : 0;
    }
    return 0;
}

void BBMgr_Skip_Partition_Table::UpdateInfo(u8* field, u32 value) {
    field[0] = static_cast<u8>(value);
    field[1] = static_cast<u8>(value >> 8);
    field[2] = 0;
    field[3] = 0;
}

void BBMgr_Skip_Partition_Table::PutField(u8* page, u32 offset, u32 value) const {
    if (u64(offset) + 4 <= m_mainarea_sz_bytes && u64(offset) + 4 <= m_page_bytes) UpdateInfo(page + offset, value);
}

void BBMgr_Skip_Partition_Table::SectorCode(u8* page, u32 s) {
    const u64 chunk = u64(m_mainarea_sz_bytes) + u64(kChunkBytes) * s;
    if (u64(kSectorBytes) * (s + 1) > m_mainarea_sz_bytes || chunk + kChunkBytes > m_page_bytes) return;
    u8 msg[kSectorBytes + kChunkImageBytes];
    std::memcpy(msg, page + kSectorBytes * s, kSectorBytes);
    std::memcpy(msg + kSectorBytes, page + chunk, kChunkImageBytes);
    Ecc_13B_BCH(msg, page + chunk + kChunkImageBytes, sizeof msg);
}

void BBMgr_Skip_Partition_Table::PatchTablePage(u32 d, u32 blk, u32 page, bool lastTablePage) {
    u8* p = m_page_p[d];
    const u32 t = m_dwDevPartitionSt[1];
    const u64 f = page / 2;
    const u64 q = (blk - t) / 2;
    const u64 listed = u64(m_data_start) + 16 * (f + q * (m_pages_per_blk / 2));
    if (page % 2 == 1) {
        for (u32 n = 0; n < 8; ++n) PutField(p, 16 + 4 * n, MapOf(d, listed + 2 * n));
        SectorCode(p, 0);
        return;
    }
    for (u32 n = 0; n < 24; ++n) PutField(p, 12 + 4 * n, MapOf(d, 64 + 2 * n));
    for (u32 n = 0; n < 8; ++n) PutField(p, 1208 + 4 * n, MapOf(d, listed + 2 * n));
    PutField(p, 1804, MapOf(d, blk & ~1u));
    PutField(p, 3284, m_good_cnt[d]);
    PutField(p, 3288, m_lost_cnt[d]);
    const u32 sectors = m_mainarea_sz_bytes / kSectorBytes;
    if (lastTablePage) {
        PutField(p, 2256, m_extra_pairs[d]);
        const u32 freeStart = FreeStart();
        for (u32 j = 0; j < m_extra_pairs[d] && 2260 + 4 * u64(j) + 4 <= m_mainarea_sz_bytes; ++j) {
            PutField(p, 2260 + 4 * j, MapOf(d, u64(freeStart) + 2 * u64(j)));
        }
        for (u32 s = 0; s < sectors; ++s) SectorCode(p, s);
        return;
    }
    static const u32 kCoded[] = {0, 2, 3, 6};
    for (u32 s : kCoded) {
        if (s < sectors) SectorCode(p, s);
    }
}

void BBMgr_Skip_Partition_Table::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4],
                                             ImagePageInfo& window) {
    // The base bounds the page against the image and the window.
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    const u32 t = m_dwDevPartitionSt[1];
    if (blk < t || blk - t >= kTableBlocks || !data[0]) return;
    const s64 pairs = LastBlocksPairs();
    const bool lastBlocks = blk - t >= 6;
    if (lastBlocks && s64(page / 2) >= pairs) return;
    const bool lastTablePage = lastBlocks && page % 2 == 0 && s64(page / 2) == pairs - 1;
    const u8* image = data[0];
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!m_page_p[d]) {
            BBMGR_RAISE(ERR_GENERAL, "BBMgr_Skip_Partition_Table: not enough memory");
            return;
        }
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        std::memcpy(m_page_p[d], image, m_page_sz_bytes);
        PatchTablePage(d, blk, page, lastTablePage);
        data[d] = m_page_p[d];
    }
    mode = DATA_MODE_PER_DUT;
}
