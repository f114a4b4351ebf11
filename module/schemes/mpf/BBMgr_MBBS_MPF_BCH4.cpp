// BBMgr_MBBS_MPF_BCH4: partitions in two groups, a boot group laid out in
// fixed-size block groups (a bad block stays where it is and is left out)
// and then skipped partitions, plus a bad-block table for the target system
// in two blocks at the top of a reserved range.
//
//   logical block     content                    physical block per socket
//   partitions        image data                 itself (boot group) or the
//                                                good blocks from Start on
//   dev_blocks - 1    table, marker "Bbt0"       1st good block from the
//   dev_blocks - 2    table, marker "1tbB"       location downward, then 2nd
//
// Only page 0 of a table block carries the table (MbbsBch4TablePage); its
// other pages stay erased; the pair masks and the two markers are the
// page's (MbbsBch4TablePage::kBadMark, kMagic). When every socket already holds a table, the
// engine's table-style scan reads it back instead of the factory marks.
#include <cstdio>

#include "kernel/ose.h"
#include "schemes/mpf/shared/MbbsBch4TablePage.h"
#include "schemes/mpf/shared/SmpSkipMap.h"
#include "schemes/shared/UnmappedBlocks.h"
#include "schemes/skip/BBMgr_Qualcomm.h"
#include "schemes/shared/HostBuffer.h"

class BBMgr_MBBS_MPF_BCH4 : public BBMgr_Qualcomm {
public:
    static constexpr u32 kPartitions = 16;
    static constexpr u32 kNone = 0xFFFFFFFFu;

    BBMgr_MBBS_MPF_BCH4(BBMGR_CTOR_PARAMS);
    ~BBMgr_MBBS_MPF_BCH4() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_MBBS_MPF_BCH4)

    void Initialize() override;
    // phys[d] = the socket's map entry; a block not programmed there
    // answers blk itself (UnmappedBlocks), all ones beyond the device.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    // Table blocks: page 0 is the socket's table page, the others are not
    // programmed. Other blocks: the image's page, null on the sockets where
    // the block is not programmed.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The page as read; erased and not read on a socket being read on which
    // blk is not programmed (a table block without a good block there).
    void PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) override;
    // The base check; when it passes, the bad maps, the block maps and the
    // tables to write. Answers the base result.
    int BadBlocksReadNotify() override;
    bool BBMDisturbBlankCheck() override { return true; }
    int BB_QueryStyle() override { return BBMARK_TABLE; }
    // Forgets the tables found so far; inactive sockets count as found.
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int i, int& blk, int& page) override;
    // Keeps the read page of each socket still without a table when it
    // carries a marker. Nonzero while a socket has none.
    int BB_TableAnalyzeResult(int i, u16** data) override;
    int BB_TableGetNumPages() override { return static_cast<int>(m_table_reserved); }
    // With a table on every socket: the blocks whose pair is 00, true.
    bool BB_GetBadBlockInfo(u8* info) override;

private:
    bool IsDefined(u32 i) const { return i < kPartitions && m_part_start[i] != kNone; }
    // The map of DUT index d at blk; kNone when not programmed there.
    u32 MapEntry(u32 d, u32 blk) const;
    void ReadPartitionOptions();
    void DeselectOutside();
    void Deselect(u64 from, u64 to, u32 i);
    void ReadTableOptions();
    void MapBlocks();
    // Neither branch lays a block on the table's blocks (taken).
    void MapBlocks_Branch1(u32 d, u32 first, u32 last, const SmpSkipMap::Taken& taken);
    void MapBlocks_Branch2(u32 d, u32 first, const SmpSkipMap::Taken& taken);
    // The first two good blocks of the reserved range from the table
    // location down (main copy, then mirror); answers how many there are.
    u32 TableBlocks(u32 d, u32 reserved, u32 tables[2]) const;
    // The table copies' map entries; a socket without a table block fails.
    void MapBlocks_BBT(u32 d, const SmpSkipMap::Taken& tables);
    void CreateBBT();
    void FailPartition(u32 d, u32 p);
    void ConvertLogicPageToPhysicalPage(u8* physical, const u8* logical);
    void ConvertPhysicalPageToLogicPage(u8* logical, const u8* physical);

    u32 m_part_start[kPartitions];
    u32 m_part_end[kPartitions];
    u32 m_part_length[kPartitions];
    u32 m_part_size[kPartitions];
    u32 m_boot_last;
    u8* m_bad_map_p[MAX_SOCKET_NUM];
    u32 m_table_location;
    u32 m_table_reserved;
    u32 m_group_size;
    u32 m_init_version;
    u8 m_version_reset;
    u8* m_logic_page_p[MAX_SOCKET_NUM];
    u8* m_phys_page_p[MAX_SOCKET_NUM];
    u8 m_BBTExist;
    u32 m_part_gap[kPartitions];
    u32* m_skip_map_p[MAX_SOCKET_NUM];
};

BBMGR_REGISTER_SCHEME(0xF9, "Multi bad block scheme multi partition style", "BBMgr_MBBS_MPF_BCH4",
                      &BBMgr_MBBS_MPF_BCH4::Construct)

namespace {
using Page = MbbsBch4TablePage;
}  // namespace

BBMgr_MBBS_MPF_BCH4::BBMgr_MBBS_MPF_BCH4(BBMGR_CTOR_PARAMS)
    : BBMgr_Qualcomm(BBMGR_CTOR_ARGS),
      m_part_start{},
      m_part_end{},
      m_part_length{},
      m_part_size{},
      m_boot_last(0),
      m_bad_map_p{},
      m_table_location(0),
      m_table_reserved(0),
      m_group_size(0),
      m_init_version(0),
      m_version_reset(0),
      m_logic_page_p{},
      m_phys_page_p{},
      m_BBTExist(0xF0),
      m_part_gap{},
      m_skip_map_p{} {
    for (u32 i = 0; i < kPartitions; ++i) m_part_start[i] = m_part_end[i] = m_part_length[i] = m_part_size[i] = kNone;
}

BBMgr_MBBS_MPF_BCH4::~BBMgr_MBBS_MPF_BCH4() {
    dbgprintf("BBMgr_MBBS_MPF_BCH4: dtor\n");
    HostBuffersRelease(m_flashapi_p, m_skip_map_p);
    HostBuffersRelease(m_flashapi_p, m_bad_map_p);
    HostBuffersRelease(m_flashapi_p, m_logic_page_p);
    HostBuffersRelease(m_flashapi_p, m_phys_page_p);
}

void BBMgr_MBBS_MPF_BCH4::Initialize() {
    BadBlockMgr::Initialize();
    // The page conversions need the whole 2,112-byte page.
    if (m_page_size * m_dev_word_size != Page::kMainBytes || m_page_sz_bytes < Page::kPageBytes) {
        BBMGR_RAISE(ERR_GENERAL, "This BBM only support large page device.");
        return;
    }
    if (m_dev_blocks > Page::kMaxBlocks) {
        BBMGR_RAISE(ERR_GENERAL, "BBTable format is wrong.");
        return;
    }
    ReadPartitionOptions();

    m_boot_last = 0;
    if (m_flashapi_p) {
        m_flashapi_p->SpecialFeatureGet("ALG_MBBS: BBS 0 partition", &m_boot_last);
        m_flashapi_p->SectorSelectUpdate();
    }
    // A boundary past partition 15 would put every partition in both groups
    // (the skip group's first index wraps to 0).
    if (m_boot_last >= kPartitions) {
        BBMGR_RAISE(ERR_GENERAL, "BBS Partition index error.");
        return;
    }
    const u32 boot = m_boot_last;
    dbgprintf("BBS %d End block 0x%X\n", 0, m_part_end[boot]);

    m_group_size = 3;
    m_init_version = 0;
    m_version_reset = 0;
    if (m_flashapi_p) m_flashapi_p->SpecialFeatureGet("MBBS BCH4: Blocks Group for U-Boot", &m_group_size);
    // A group of no blocks would never advance the walk.
    if (m_group_size == 0 || (IsDefined(boot) && m_part_length[boot] % m_group_size != 0)) {
        BBMGR_RAISE(ERR_GENERAL, "U-Boot Size must be multiple of Blocks Group.");
        return;
    }
    dbgprintf("MBBS BCH4: Blocks Group for U-Boot %d\n", static_cast<int>(m_group_size));
    if (m_flashapi_p) m_flashapi_p->SpecialFeatureGet("MBBS BCH4: BB-Table Init Version", &m_init_version);
    dbgprintf("MBBS BCH4: BB-Table Init Version %d\n", static_cast<int>(m_init_version));
    u32 again = 0;
    if (m_flashapi_p && m_flashapi_p->SpecialFeatureGet("MBBS BCH4: BB-Table Init Version", &again) && again != 0) {
        m_version_reset = 1;
        dbgprintf("MBBS BCH4: Reset BB-Table Version %d\n", static_cast<int>(again));
    }

    DeselectOutside();
    ReadTableOptions();

    const u32 mapBytes = m_dev_blocks * 4u;
    if (!HostBuffersGet(m_flashapi_p, m_skip_map_p, mapBytes, 0xFF) ||
        !HostBuffersGet(m_flashapi_p, m_bad_map_p, m_dev_blocks, 0) ||
        !HostBuffersGet(m_flashapi_p, m_logic_page_p, m_page_sz_bytes, 0xFF) ||
        !HostBuffersGet(m_flashapi_p, m_phys_page_p, m_page_sz_bytes, 0xFF)) {
        BBMGR_RAISE(ERR_GENERAL, "No enough memory for the block maps and table pages");
        return;
    }
}

void BBMgr_MBBS_MPF_BCH4::ReadPartitionOptions() {
    for (u32 i = 0; i < kPartitions; ++i) {
        m_part_start[i] = m_part_end[i] = m_part_length[i] = m_part_size[i] = kNone;
        if (!m_flashapi_p) continue;
        char name[48];
        u32 start = 0, length = 0, size = 0;
        std::snprintf(name, sizeof name, "ALG_MBBS: Partition %u Start", i);
        if (!m_flashapi_p->SpecialFeatureGet(name, &start)) continue;
        std::snprintf(name, sizeof name, "ALG_MBBS: Partition %u Length", i);
        if (!m_flashapi_p->SpecialFeatureGet(name, &length)) continue;
        std::snprintf(name, sizeof name, "ALG_MBBS: Partition %u Size", i);
        if (!m_flashapi_p->SpecialFeatureGet(name, &size)) continue;
        if (length > size) {
            BBMGR_RAISE(ERR_GENERAL, "Partition size too small for data.");
            return;
        }
        if (i >= 2 && IsDefined(i - 1) && u64(m_part_start[i - 1]) + m_part_size[i - 1] > start) {
            BBMGR_RAISE(ERR_GENERAL, "Partition overlap.");
            return;
        }
        m_part_start[i] = start;
        m_part_length[i] = length;
        m_part_size[i] = size;
        m_part_end[i] = start + size - 1;
    }
    for (u32 i = 0; i < kPartitions; ++i) {
        dbgprintf("Partition %d Start 0x%X Length 0x%X Size 0x%X\n", static_cast<int>(i), m_part_start[i],
                  m_part_length[i], m_part_size[i]);
    }
}

// Blocks [from, to) out of list 1, highest first, clipped to the device.
void BBMgr_MBBS_MPF_BCH4::Deselect(u64 from, u64 to, u32 i) {
    if (to > m_dev_blocks) to = m_dev_blocks;
    u32 count = 0;
    for (u64 b = to; b > from; --b, ++count) m_flashapi_p->SectorSelectSet(1, static_cast<u32>(b - 1), false);
    m_part_gap[i] += count;
}

// Each partition's step takes out what lies below it down to the previous
// partition's data end (its tail and the hole before this Start together).
// Sums are wide so that no step wraps into an endless one; a partition whose
// predecessor is undefined has no data end below it and takes out nothing.
void BBMgr_MBBS_MPF_BCH4::DeselectOutside() {
    if (!m_flashapi_p) return;
    auto dataEnd = [this](u32 i) { return u64(m_part_start[i]) + m_part_length[i]; };
    for (u32 i = kPartitions; i-- > 0;) {
        m_part_gap[i] = 0;
        if (IsDefined(i)) {
            if (i == kPartitions - 1) Deselect(dataEnd(i), m_dev_blocks, i);
            if (i == 0) {
                Deselect(0, m_part_start[i], i);
            } else if (IsDefined(i - 1)) {
                Deselect(dataEnd(i - 1), m_part_start[i], i);
            }
        } else if (i >= 1 && IsDefined(i - 1)) {
            Deselect(dataEnd(i - 1), m_dev_blocks, i);
        }
        m_flashapi_p->SectorSelectUpdate();
    }
}

void BBMgr_MBBS_MPF_BCH4::ReadTableOptions() {
    m_table_location = m_dev_blocks - 1;
    m_table_reserved = 4;
    if (m_flashapi_p) {
        m_flashapi_p->SpecialFeatureGet("BB-Table location", &m_table_location);
        m_flashapi_p->SpecialFeatureGet("BB-Table reserved block number", &m_table_reserved);
    }
    dbgprintf("BB-Table location %d\n", static_cast<int>(m_table_location));
    dbgprintf("BB-Table reserved block number %d\n", static_cast<int>(m_table_reserved));
    if (m_table_location >= m_dev_blocks || m_table_reserved < 2 || m_table_reserved - 1 > m_table_location) {
        BBMGR_RAISE(ERR_GENERAL, "BB-Table location or reserved block number error.");
        return;
    }
    if (!m_flashapi_p || m_dev_blocks < 2) return;
    for (u32 j = 0; j < 2; ++j) {
        const u32 blk = m_dev_blocks - 1 - j;
        if (m_flashapi_p->SectorSelectGet(1, blk)) {
            char msg[96];
            std::snprintf(msg, sizeof msg, "Warning: BBT reserved block %d may be replaced with BBT information!\n",
                          static_cast<int>(m_dev_blocks - j));
            m_flashapi_p->EventLogPost(msg);
        }
        m_flashapi_p->SectorSelectSet(1, blk, true);
    }
    m_flashapi_p->SectorSelectUpdate();
}

u32 BBMgr_MBBS_MPF_BCH4::MapEntry(u32 d, u32 blk) const {
    return UnmappedBlocks::Entry(m_skip_map_p, d, blk, m_dev_blocks);
}

void BBMgr_MBBS_MPF_BCH4::BlockNumTranslate(u32 blk, u32 phys[4]) {
    UnmappedBlocks::Translate(m_skip_map_p, blk, m_dev_blocks, phys);
}

void BBMgr_MBBS_MPF_BCH4::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    mode = DATA_MODE_GANG;
    // The table blocks carry no image data: the image need not reach the
    // top of the chip for them.
    if (m_dev_blocks >= 2 && blk >= m_dev_blocks - 2) {
        const u32 copy = m_dev_blocks - 1 - blk;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = nullptr;
        if (page != 0) return;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            u8* logic = m_logic_page_p[d];
            u8* phys = m_phys_page_p[d];
            // A mirror without a good block of its own is not written.
            if (!logic || !phys || MapEntry(d, blk) == kNone) continue;
            Page::SetMarker(logic, copy);
            Page::SetParity(logic);
            ConvertLogicPageToPhysicalPage(phys, logic);
            BBMgr_SwapEndian(phys, 0, nullptr, 0);
            data[d] = phys;
        }
        mode = DATA_MODE_PER_DUT;
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    UnmappedBlocks::Withhold(m_skip_map_p, blk, m_dev_blocks, mode, data);
}

void BBMgr_MBBS_MPF_BCH4::PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) {
    BadBlockMgr::PageDataGetRead(blk, page, data, window);
    UnmappedBlocks::ReadErased(m_skip_map_p, blk, m_dev_blocks, m_page_sz_bytes, data);
}

int BBMgr_MBBS_MPF_BCH4::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u8* bad = m_bad_map_p[d];
        if (!bad) continue;
        for (u32 b = 0; b < m_dev_blocks; ++b) bad[b] = 0;
        const u32 n = ListedCount(d);
        for (u32 k = 0; k < n; ++k) {
            if (m_bad_blk_table[d][k].bad_blk < m_dev_blocks) bad[m_bad_blk_table[d][k].bad_blk] = 1;
        }
    }
    MapBlocks();
    CreateBBT();
    return 0;
}

// The table's blocks are chosen first, so that the partitions' data passes
// over them as over bad blocks: a partition reaching into the reserved range
// never lays data on a table block, and the table blocks count against its
// spare ones (but for the table's own logical blocks among its data, which
// the table takes in their place).
void BBMgr_MBBS_MPF_BCH4::MapBlocks() {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!m_skip_map_p[d] || !m_bad_map_p[d]) continue;
        for (u32 b = 0; b < m_dev_blocks; ++b) m_skip_map_p[d][b] = kNone;
        u32 tables[2] = {kNone, kNone};
        const SmpSkipMap::Taken taken{tables, TableBlocks(d, m_table_reserved, tables)};
        MapBlocks_Branch1(d, 0, m_boot_last, taken);
        MapBlocks_Branch2(d, m_boot_last + 1, taken);
        MapBlocks_BBT(d, taken);
    }
}

void BBMgr_MBBS_MPF_BCH4::FailPartition(u32 d, u32 p) {
    char msg[64];
    std::snprintf(msg, sizeof msg, "Not enough blocks in partition %d on SKT %d \n", static_cast<int>(p),
                  static_cast<int>(SocketNumChange(d + 1)));
    FailSocket(d, msg);
}

// Group by group from Start: a good block stays where it is, a bad one is
// left out; a group without a good block fails the socket. Blocks past the
// device are neither mapped nor good.
void BBMgr_MBBS_MPF_BCH4::MapBlocks_Branch1(u32 d, u32 first, u32 last, const SmpSkipMap::Taken& taken) {
    u32* map = m_skip_map_p[d];
    const u8* bad = m_bad_map_p[d];
    const u64 g = m_group_size;
    for (u32 p = first; p <= last && p < kPartitions; ++p) {
        if (!IsDefined(p)) continue;
        for (u64 at = m_part_start[p]; at <= m_part_end[p]; at += g) {
            if (g == 0 || at + g - 1 > 0xFFFFFFFFu) {
                FailPartition(d, p);
                return;
            }
            bool good = false;
            for (u64 i = at; i < at + g; ++i) {
                if (i >= m_dev_blocks) continue;
                map[i] = kNone;
                if (!bad[i] && !taken.Has(i)) {
                    map[i] = static_cast<u32>(i);
                    good = true;
                }
            }
            if (!good) {
                FailPartition(d, p);
                return;
            }
        }
    }
}

// The skip walk of each defined partition from first on: its data on its
// good blocks in order from Start, never past End.
void BBMgr_MBBS_MPF_BCH4::MapBlocks_Branch2(u32 d, u32 first, const SmpSkipMap::Taken& taken) {
    const BadBlkTable* list = m_bad_blk_table[d];
    const u32 n = list ? (ListedCount(d)) : 0;
    for (u32 p = first; p < kPartitions; ++p) {
        if (!IsDefined(p)) continue;
        const u32 start = m_part_start[p];
        const u32 end = m_part_end[p];
        // The table's own logical blocks hold the table, not the data: those
        // among the data need no block of the walk.
        u32 own = 0;
        for (u32 j = 1; j <= 2 && j <= m_dev_blocks; ++j) {
            const u64 t = m_dev_blocks - j;
            if (t >= start && t < u64(start) + m_part_length[p]) ++own;
        }
        const u64 lost = u64(SmpSkipMap::CountBad(list, n, start, end)) + taken.CountIn(list, n, start, end);
        if (lost > u64(m_part_size[p] - m_part_length[p]) + own) FailPartition(d, p);
        if (const char* failed = SmpSkipMap::Assertion(start, end, m_dev_blocks)) {
            ::ExcErrorMsg(ERR_ASSERT, static_cast<u16>(__LINE__), __FILE__, failed);
            return;
        }
        SmpSkipMap::Map(list, n, start, end, m_skip_map_p[d], nullptr, &taken);
    }
}

u32 BBMgr_MBBS_MPF_BCH4::TableBlocks(u32 d, u32 reserved, u32 tables[2]) const {
    u32 found = 0;
    for (u32 k = 0; k < reserved && k <= m_table_location && found < 2; ++k) {
        const u32 blk = m_table_location - k;
        if (!m_bad_map_p[d][blk]) tables[found++] = blk;
    }
    return found;
}

void BBMgr_MBBS_MPF_BCH4::MapBlocks_BBT(u32 d, const SmpSkipMap::Taken& tables) {
    for (u32 j = 0; j < tables.count; ++j) m_skip_map_p[d][m_dev_blocks - 1 - j] = tables.blocks[j];
    if (tables.count == 0) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "Not enough blocks to store BBTable on SKT %d \n",
                      static_cast<int>(SocketNumChange(d + 1)));
        FailSocket(d, msg);
    }
}

void BBMgr_MBBS_MPF_BCH4::CreateBBT() {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u8* logic = m_logic_page_p[d];
        if (!logic) continue;
        ++logic[Page::kVersionAt];
        dbgprintf("BBMgr_MBBS_MPF_BCH4::CreateBB dut %d BB-Table version %d\n", static_cast<int>(d),
                  static_cast<int>(logic[Page::kVersionAt]));
        if (!((m_BBTExist >> d) & 1u)) {
            dbgprintf("BBMgr_MBBS_MPF_BCH4::CreateBB dut %d Update BB-Table\n", static_cast<int>(d));
            for (u32 b = 0; b < m_dev_blocks; ++b) {
                if (m_bad_map_p[d] && m_bad_map_p[d][b]) Page::MarkBad(logic, b);
            }
        }
        if (m_version_reset) logic[Page::kVersionAt] = static_cast<u8>(m_init_version);
    }
}

int BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark() {
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark\n");
    m_BBTExist = 0xF0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (m_flashapi_p && m_flashapi_p->SocketStateGet(SocketNumChange(d + 1)) != 1) m_BBTExist |= u8(1u << d);
        u8* const pages[2] = {m_logic_page_p[d], m_phys_page_p[d]};
        for (u8* p : pages) {
            for (u32 i = 0; p && i < m_page_sz_bytes; ++i) p[i] = 0xFF;
        }
    }
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark m_BBTExist 0x%X\n", m_BBTExist);
    return 1;
}

int BBMgr_MBBS_MPF_BCH4::BB_TableQueryPage(int i, int& blk, int& page) {
    blk = static_cast<int>(m_table_location - static_cast<u32>(i));
    page = 0;
    return 1;
}

int BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult(int i, u16** data) {
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult pageindex %d\n", i);
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u8* logic = m_logic_page_p[d];
        u8* phys = m_phys_page_p[d];
        if (((m_BBTExist >> d) & 1u) || !data || !data[d] || !logic || !phys) continue;
        BBTable_Flexmemcpy(phys, reinterpret_cast<u8*>(data[d]), 0, 0);
        ConvertPhysicalPageToLogicPage(logic, phys);
        BBMgr_SwapEndian(logic, 0, nullptr, 0);
        if (Page::FindMarker(logic) >= 0) {
            m_BBTExist |= u8(1u << d);
            dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult dut %d BB-Table found\n", static_cast<int>(d));
        } else {
            // A page that is no table must not become the start of a new one.
            for (u32 k = 0; k < m_page_sz_bytes; ++k) logic[k] = 0xFF;
        }
    }
    return (m_BBTExist & 0x0F) != 0x0F;
}

bool BBMgr_MBBS_MPF_BCH4::BB_GetBadBlockInfo(u8* info) {
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_GetBadBlockInfo m_BBTExist 0x%X\n", m_BBTExist);
    if ((m_BBTExist & 0x0F) != 0x0F || !info) return false;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (!m_logic_page_p[d] || (m_flashapi_p && m_flashapi_p->SocketStateGet(SocketNumChange(d + 1)) != 1)) continue;
        for (u32 b = 0; b < m_dev_blocks; ++b) {
            if (Page::IsMarkedBad(m_logic_page_p[d], b)) info[b] |= u8(1u << d);
        }
    }
    return true;
}

void BBMgr_MBBS_MPF_BCH4::ConvertLogicPageToPhysicalPage(u8* physical, const u8* logical) {
    if (!physical || !logical) {
        BBMGR_RAISE(ERR_GENERAL, "ConvertLogicPageToPhysicalPage() Parameter error");
        return;
    }
    Page::ToPhysical(physical, logical);
}

void BBMgr_MBBS_MPF_BCH4::ConvertPhysicalPageToLogicPage(u8* logical, const u8* physical) {
    if (!physical || !logical) {
        BBMGR_RAISE(ERR_GENERAL, "ConvertPhysicalPageToLogicPage() Parameter error");
        return;
    }
    Page::ToLogical(logical, physical);
}
