// BBMgr_CorvaneSkipType: an 8-block boot partition (blocks 0..7) holding the
// image's first 4 blocks with a reserve of 4, and a file-system partition
// from block 8 to the chip's end holding the image from block 4 on, packed.
// Each partition's data is skipped over bad blocks counted from its own
// start, into one SkipMap per socket (host memory, m_dev_blocks entries,
// 0xFFFFFFFF = not mapped) rebuilt at every bad-block hand-over.
#include <cstdio>

#include "kernel/ose.h"
#include "schemes/mpf/shared/CorvaneEfsSkipWalk.h"
#include "schemes/skip/BBMgr_Skip.h"
#include "schemes/shared/HostBuffer.h"

class BBMgr_CorvaneSkipType : public BBMgr_Skip {
public:
    BBMgr_CorvaneSkipType(BBMGR_CTOR_PARAMS)
        : BBMgr_Skip(BBMGR_CTOR_ARGS),
          m_part_start{},
          m_part_end{},
          m_part_length{},
          m_part_max_bb{},
          m_part_bad_cnt{},
          m_skip_map_p{} {
        dbgprintf("BBMgr_CorvaneSkipType: construct\n");
    }
    ~BBMgr_CorvaneSkipType() override {
        dbgprintf("BBMgr_CorvaneSkipType: dtor\n");
        HostBuffersRelease(m_flashapi_p, m_skip_map_p);
    }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_CorvaneSkipType)

    using BBMgr_Skip::BlockNumTranslate;

    // Base Initialize; the partitions, the file-system length option, the
    // selection and the maps. Raises 553 for a file-system length beyond the
    // blocks from block 8 to the chip's end (before the selection changes),
    // and when the host has no memory for the maps.
    void Initialize() override;
    // phys[d] = SkipMap[d][blk]; 40 for a block beyond the maps.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override { return m_image_blocks < m_dev_blocks ? m_image_blocks : m_dev_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // The base check; then per socket the partition reserves (a socket over
    // one is failed, the others go on) and the map. Answers the base check.
    int BadBlocksReadNotify() override;

private:
    static constexpr u32 kNotMapped = 0xFFFFFFFFu;
    static constexpr u32 kBootBlocks = 8;
    static constexpr u32 kBootImageBlocks = 4;
    static constexpr u32 kReserveCap = 20;

    u32 m_part_start[2];
    u32 m_part_end[2];
    u32 m_part_length[2];
    u32 m_part_max_bb[2];
    u32 m_part_bad_cnt[MAX_SOCKET_NUM][2];
    u32* m_skip_map_p[MAX_SOCKET_NUM];
};

BBMGR_REGISTER_SCHEME(0xCB, "Mixed style Multiple Partition", "BBMgr_CorvaneSkipType",
                      &BBMgr_CorvaneSkipType::Construct)

void BBMgr_CorvaneSkipType::Initialize() {
    dbgprintf("*******StdNand was built at %s*******************\n", __DATE__ " " __TIME__);
    BadBlockMgr::Initialize();
    m_part_start[0] = 0;
    m_part_end[0] = kBootBlocks - 1;
    m_part_length[0] = kBootImageBlocks;
    m_part_max_bb[0] = kBootBlocks - kBootImageBlocks;
    m_part_start[1] = kBootBlocks;
    m_part_end[1] = m_dev_blocks - 1;
    m_part_length[1] = m_dev_blocks - m_blk_bad_max - kBootBlocks;
    m_part_max_bb[1] = m_blk_bad_max;
    if (!m_flashapi_p) return;
    m_flashapi_p->SpecialFeatureGet("Corvane FileSystem Partition Length", &m_part_length[1]);
    // A file system longer than its partition would wrap the reserve round
    // to a large count and lay its last blocks past the chip on every
    // socket.
    if (m_part_length[1] > m_part_end[1] - m_part_start[1] + 1) {
        BBMGR_RAISE(ERR_GENERAL, "Corvane FileSystem Partition Length exceeds device size.");
        return;
    }
    const u32 reserve = m_part_end[1] - m_part_start[1] - m_part_length[1] + 1;
    if (reserve < kReserveCap) m_part_max_bb[1] = reserve;

    // One past the image's last block.
    const u64 end = u64(m_part_start[1]) + m_part_length[1] - kBootImageBlocks;
    const u32 last = m_part_end[1];
    for (u32 b = 0; b <= last; ++b) m_flashapi_p->SectorSelectSet(1, b, b < end);
    m_flashapi_p->SectorSelectUpdate();

    if (m_dev_blocks > 0xFFFFFFFFu / 4u || !HostBuffersGet(m_flashapi_p, m_skip_map_p, m_dev_blocks * 4u, 0xFF)) {
        BBMGR_RAISE(ERR_GENERAL, "No enough memory for the skip map");
        return;
    }
    if (m_dev_word_size == 2)
        m_flashapi_p->EventLogPost(
            "Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping function "
            "under 16bit mode.\n");
}

void BBMgr_CorvaneSkipType::BlockNumTranslate(u32 blk, u32 phys[4]) {
    if (blk >= m_dev_blocks || !m_skip_map_p[0]) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = m_skip_map_p[d][blk];
}

int BBMgr_CorvaneSkipType::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base || !m_skip_map_p[0]) return base;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u32* map = m_skip_map_p[d];
        for (u32 L = 0; L < m_dev_blocks; ++L) map[L] = kNotMapped;
        const BadBlkTable* list = m_bad_blk_table[d];
        const u32 cnt = CorvaneEfsSkipWalk::Listed(m_bad_blk_cnt[d], m_bad_blk_alloc);
        for (u32 i = 0; i < 2; ++i) {
            u32& bad = m_part_bad_cnt[d][i];
            bad = 0;
            for (u32 k = 0; k < cnt; ++k)
                if (m_part_start[i] <= list[k].bad_blk && list[k].bad_blk <= m_part_end[i]) ++bad;
            if (bad > m_part_max_bb[i]) {
                char msg[64];
                std::snprintf(msg, sizeof msg, "Not enough blocks in partition %d on skt %d \n", static_cast<int>(i),
                              static_cast<int>(SocketNumChange(d + 1)));
                FailSocket(d, msg);
            }
            if (m_part_end[i] >= m_dev_blocks) {
                BBMGR_RAISE(ERR_ASSERT, "assert failed: endPart < m_dev_blocks");
                return base;
            }
            // The file system's first block holds image block 4: its walk
            // rewrites the boot walk's entries 4..7.
            const u32 first = i == 0 ? m_part_start[0] : m_part_start[1] - kBootImageBlocks;
            CorvaneEfsSkipWalk cursor(list, cnt, m_dev_blocks);
            cursor.Seek(m_part_start[i]);
            for (u32 L = first; L <= m_part_end[i]; ++L) map[L] = cursor.Take();
        }
    }
    return base;
}
