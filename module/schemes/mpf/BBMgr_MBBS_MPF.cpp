// BBMgr_MBBS_MPF: up to 16 partitions in three consecutive groups, each with
// its own bad-block rule, for a target whose loaders treat the start of the
// chip differently from the file systems behind it.
//
//   group 1  partitions 0 .. BBS 0           every block stays where it is;
//                                            a bad block is not programmed
//   group 2  partitions BBS 0 + 1 .. BBS 1   aligned pairs from Start; a pair
//                                            with a bad block is not programmed
//   group 3  partitions BBS 1 + 1 .. 15      data skipped past bad blocks
//                                            inside the partition
//
// Per partition n the job gives "ALG_MBBS: Partition n Start", "... Length"
// and "... Size" in blocks (End = Start + Size - 1); a partition without all
// three is undefined. Each socket has its own map (u32 per device block,
// 0xFFFFFFFF = not programmed on that socket) and bad map (1 byte per block,
// 1 = listed bad), both rebuilt after every bad-block scan.
#include <cstdio>

#include "kernel/ose.h"
#include "schemes/mpf/shared/SmpSkipMap.h"
#include "schemes/shared/UnmappedBlocks.h"
#include "schemes/skip/BBMgr_Qualcomm.h"
#include "schemes/shared/HostBuffer.h"
#include "schemes/shared/MarkTableBuilder.h"

class BBMgr_MBBS_MPF : public BBMgr_Qualcomm {
public:
    static constexpr u32 kPartitions = 16;
    static constexpr u32 kNoBlock = 0xFFFFFFFFu;

    BBMgr_MBBS_MPF(BBMGR_CTOR_PARAMS);
    ~BBMgr_MBBS_MPF() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_MBBS_MPF)

    // Raises 553 for data larger than its partition, a partition starting
    // inside the one before it (from partition 2 on), group boundaries out of
    // order or beyond partition 15, a group 2 partition of an odd Size, a bus
    // neither 8 nor 16 bits wide, and a host without memory.
    void Initialize() override;
    using BBMgr_Qualcomm::BlockNumTranslate;
    // phys[d] = map of DUT index d at blk; a block not programmed on that
    // socket answers blk itself (UnmappedBlocks), kNoBlock beyond the device.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    // The image's page, withheld (null) from every socket on which blk is
    // not programmed.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // The image's place of the page; erased and not read on a socket being
    // read on which blk is not programmed.
    void PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) override;
    int BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return true; }
    u16* GetSpecialBBmark() override { return m_special_mark_p; }
    bool BBMDisturbBlankCheck() override { return true; }

private:
    bool Defined(u32 n) const { return n < kPartitions && m_part_start[n] != kNoBlock; }
    // First block after partition n's data, in 64 bits.
    u64 DataEnd(u32 n) const { return u64(m_part_start[n]) + m_part_length[n]; }
    // No block to walk: an empty partition or one whose End wrapped.
    bool Empty(u32 n) const { return m_part_size[n] == 0 || m_part_end[n] < m_part_start[n]; }
    void ReadPartitions();
    void ReadGroupBoundaries();
    void DeselectOutsideData();
    // Takes blocks [lo, hi) out of list 1, highest first, clipped to the
    // device; answers how many blocks the step covered.
    u32 Deselect(u64 lo, u64 hi);
    void MapBlocks();
    // Each answers false when it failed the socket and stopped.
    bool MapBlocks_Branch1(u32 d, u32 first, u32 last);
    bool MapBlocks_Branch2(u32 d, u32 first, u32 last);
    void MapBlocks_Branch3(u32 d, u32 first);
    void FailPartition(u32 d, u32 n);

    u32 m_part_start[kPartitions];
    u32 m_part_end[kPartitions];
    u32 m_part_length[kPartitions];
    u32 m_part_size[kPartitions];
    u32 m_bbs[2];
    u8* m_bad_map_p[MAX_SOCKET_NUM];
    u16* m_special_mark_p;
    u32 m_part_gap[kPartitions];
    u32* m_block_map_p[MAX_SOCKET_NUM];
};

BBMGR_REGISTER_SCHEME(0xF3, "Multi bad block scheme multi partition style", "BBMgr_MBBS_MPF",
                      &BBMgr_MBBS_MPF::Construct)

BBMgr_MBBS_MPF::BBMgr_MBBS_MPF(BBMGR_CTOR_PARAMS)
    : BBMgr_Qualcomm(BBMGR_CTOR_ARGS),
      m_part_start{},
      m_part_end{},
      m_part_length{},
      m_part_size{},
      m_bbs{0, 1},
      m_bad_map_p{},
      m_special_mark_p(nullptr),
      m_part_gap{},
      m_block_map_p{} {
    for (u32 n = 0; n < kPartitions; ++n) {
        m_part_start[n] = m_part_end[n] = m_part_length[n] = m_part_size[n] = kNoBlock;
    }
}

BBMgr_MBBS_MPF::~BBMgr_MBBS_MPF() {
    dbgprintf("BBMgr_MBBS_MPF: dtor\n");
    HostBuffersRelease(m_flashapi_p, m_block_map_p);
    HostBuffersRelease(m_flashapi_p, m_bad_map_p);
    HostBufferRelease(m_flashapi_p, m_special_mark_p);
}

void BBMgr_MBBS_MPF::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_flashapi_p) {
        BBMGR_RAISE(ERR_GENERAL, "Initialize without a host interface");
        return;
    }
    ReadPartitions();
    ReadGroupBoundaries();
    DeselectOutsideData();

    const u64 mapBytes = u64(m_dev_blocks) * sizeof(u32);
    if (mapBytes > 0xFFFFFFFFu || !HostBuffersGet(m_flashapi_p, m_block_map_p, static_cast<u32>(mapBytes), 0xFF) ||
        !HostBuffersGet(m_flashapi_p, m_bad_map_p, m_dev_blocks, 0)) {
        BBMGR_RAISE(ERR_GENERAL, "Not Enough Available Memory.");
        return;
    }

    // One code per spare byte; a spare area of no bytes still gets the
    // engine's usual 64 codes, so the end code has a place.
    using B = SpecialMarkTableBuilder;
    const u32 spareBytes = m_spare_sz * m_dev_word_size;
    const u32 codes = spareBytes ? spareBytes : 64;
    if (!B::BuildFromOptions(m_flashapi_p, m_special_mark_p, B::Variant::Shared(codes), m_dev_word_size,
                             m_page_size)) {
        BBMGR_RAISE(ERR_GENERAL, "Not Enough Available Memory.");
    }
}

void BBMgr_MBBS_MPF::ReadPartitions() {
    for (u32 n = 0; n < kPartitions; ++n) {
        m_part_start[n] = m_part_end[n] = m_part_length[n] = m_part_size[n] = kNoBlock;
    }
    char name[64];
    auto read = [&](u32 n, const char* kind, u32* value) {
        std::snprintf(name, sizeof name, "ALG_MBBS: Partition %d %s", static_cast<int>(n), kind);
        return m_flashapi_p->SpecialFeatureGet(name, value);
    };
    for (u32 n = 0; n < kPartitions; ++n) {
        u32 start = 0;
        u32 length = 0;
        u32 size = 0;
        if (!read(n, "Start", &start) || !read(n, "Length", &length) || !read(n, "Size", &size)) continue;
        if (length > size) {
            BBMGR_RAISE(ERR_GENERAL, "Partition size too small for data.");
            return;
        }
        if (n >= 2 && Defined(n - 1) && u64(m_part_start[n - 1]) + m_part_size[n - 1] > start) {
            BBMGR_RAISE(ERR_GENERAL, "Partition overlap.");
            return;
        }
        m_part_start[n] = start;
        m_part_length[n] = length;
        m_part_size[n] = size;
        m_part_end[n] = start + size - 1u;
    }
}

void BBMgr_MBBS_MPF::ReadGroupBoundaries() {
    for (u32 g = 0; g < 2; ++g) {
        char name[64];
        std::snprintf(name, sizeof name, "ALG_MBBS: BBS %d partition", static_cast<int>(g));
        m_bbs[g] = g;
        m_flashapi_p->SpecialFeatureGet(name, &m_bbs[g]);
        m_flashapi_p->SectorSelectUpdate();
    }
    // Groups follow each other: a boundary before the one below it would lay
    // a partition out twice, one past partition 15 would walk beyond it.
    if (m_bbs[0] >= kPartitions || m_bbs[1] >= kPartitions || m_bbs[1] < m_bbs[0]) {
        BBMGR_RAISE(ERR_GENERAL, "BBS Partition index error.");
        return;
    }
    // A pair must not reach past its partition's End.
    for (u32 n = m_bbs[0] + 1; n <= m_bbs[1]; ++n) {
        if (Defined(n) && (m_part_size[n] & 1u) != 0) {
            BBMGR_RAISE(ERR_GENERAL, "BBS 2 must be aligned to 2.");
            return;
        }
    }
}

u32 BBMgr_MBBS_MPF::Deselect(u64 lo, u64 hi) {
    if (hi <= lo) return 0;
    for (u64 b = hi < m_dev_blocks ? hi : m_dev_blocks; b-- > lo;) {
        m_flashapi_p->SectorSelectSet(1, static_cast<u32>(b), false);
    }
    const u64 count = hi - lo;
    return count > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(count);
}

void BBMgr_MBBS_MPF::DeselectOutsideData() {
    // The device after the last defined partition's data goes at the step of
    // the partition after it (partition 15's own step when it is the last).
    // A gap reaches down to the data end of the nearest defined partition
    // before it, so an undefined partition between two defined ones neither
    // deselects the later one nor sends a gap below block 0.
    u32 last = kPartitions;
    for (u32 n = 0; n < kPartitions; ++n) {
        if (Defined(n)) last = n;
    }
    for (u32 n = kPartitions; n-- > 0;) {
        u32 gap = 0;
        if (last < kPartitions && (n == last + 1 || (n == last && last == kPartitions - 1))) {
            Deselect(DataEnd(last), m_dev_blocks);
        }
        if (Defined(n)) {
            u64 below = 0;
            for (u32 p = n; p-- > 0;) {
                if (Defined(p)) {
                    below = DataEnd(p);
                    break;
                }
            }
            gap = Deselect(below, m_part_start[n]);
        }
        m_part_gap[n] = gap;
        m_flashapi_p->SectorSelectUpdate();
    }
}

void BBMgr_MBBS_MPF::BlockNumTranslate(u32 blk, u32 phys[4]) {
    UnmappedBlocks::Translate(m_block_map_p, blk, m_dev_blocks, phys);
}

void BBMgr_MBBS_MPF::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    UnmappedBlocks::Withhold(m_block_map_p, blk, m_dev_blocks, mode, data);
}

void BBMgr_MBBS_MPF::PageDataGetRead(u32 blk, u32 page, u8*& data, ImagePageInfo& window) {
    BadBlockMgr::PageDataGetRead(blk, page, data, window);
    UnmappedBlocks::ReadErased(m_block_map_p, blk, m_dev_blocks, m_page_sz_bytes, data);
}

int BBMgr_MBBS_MPF::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result == 0) MapBlocks();
    return result;
}

void BBMgr_MBBS_MPF::FailPartition(u32 d, u32 n) {
    char msg[100];
    std::snprintf(msg, sizeof msg, "Not enough blocks in partition %d on SKT %d \n", static_cast<int>(n),
                  static_cast<int>(SocketNumChange(d + 1)));
    FailSocket(d, msg);
}

void BBMgr_MBBS_MPF::MapBlocks() {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u32* map = m_block_map_p[d];
        u8* bad = m_bad_map_p[d];
        if (!map || !bad) continue;
        for (u32 b = 0; b < m_dev_blocks; ++b) {
            map[b] = kNoBlock;
            bad[b] = 0;
        }
        const u32 n = m_bad_blk_table[d] ? (ListedCount(d)) : 0;
        for (u32 k = 0; k < n; ++k) {
            const u32 b = m_bad_blk_table[d][k].bad_blk;
            if (b < m_dev_blocks) bad[b] = 1;
        }
        MapBlocks_Branch1(d, 0, m_bbs[0]);
        MapBlocks_Branch2(d, m_bbs[0] + 1, m_bbs[1]);
        MapBlocks_Branch3(d, m_bbs[1] + 1);
    }
}

bool BBMgr_MBBS_MPF::MapBlocks_Branch1(u32 d, u32 first, u32 last) {
    u32* map = m_block_map_p[d];
    const u8* bad = m_bad_map_p[d];
    for (u32 n = first; n <= last && n < kPartitions; ++n) {
        if (!Defined(n)) continue;
        bool good = false;
        for (u64 i = m_part_start[n]; !Empty(n) && i <= m_part_end[n] && i < m_dev_blocks; ++i) {
            map[i] = kNoBlock;
            if (!bad[i]) {
                map[i] = static_cast<u32>(i);
                good = true;
            }
        }
        if (!good) {
            FailPartition(d, n);
            return false;
        }
    }
    return true;
}

bool BBMgr_MBBS_MPF::MapBlocks_Branch2(u32 d, u32 first, u32 last) {
    u32* map = m_block_map_p[d];
    const u8* bad = m_bad_map_p[d];
    for (u32 n = first; n <= last && n < kPartitions; ++n) {
        if (!Defined(n)) continue;
        bool good = false;
        for (u64 i = m_part_start[n]; !Empty(n) && i + 1 <= m_part_end[n] && i + 1 < m_dev_blocks; i += 2) {
            map[i] = map[i + 1] = kNoBlock;
            if (!bad[i] && !bad[i + 1]) {
                map[i] = static_cast<u32>(i);
                map[i + 1] = static_cast<u32>(i + 1);
                good = true;
            }
        }
        if (!good) {
            FailPartition(d, n);
            return false;
        }
    }
    return true;
}

void BBMgr_MBBS_MPF::MapBlocks_Branch3(u32 d, u32 first) {
    const BadBlkTable* list = m_bad_blk_table[d];
    const u32 listed = list ? (ListedCount(d)) : 0;
    for (u32 n = first; n < kPartitions; ++n) {
        if (!Defined(n)) continue;
        const u32 start = m_part_start[n];
        const u32 end = m_part_end[n];
        const u32 bad = SmpSkipMap::CountBad(list, listed, start, end);
        if (bad > m_part_size[n] - m_part_length[n]) FailPartition(d, n);
        if (const char* assertion = SmpSkipMap::Assertion(start, end, m_dev_blocks)) {
            BBMGR_RAISE(ERR_ASSERT, assertion);
            return;
        }
        SmpSkipMap::Map(list, listed, start, end, m_block_map_p[d], nullptr);
    }
}
