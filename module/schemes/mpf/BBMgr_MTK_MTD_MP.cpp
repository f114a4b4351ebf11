// BBMgr_MTK_MTD_MP: up to 32 MTD partitions packed one after another in the
// image without padding, each placed on the chip from its own physical
// start. An image block goes to its partition's start plus its offset in the
// partition, counted in good blocks of the whole chip from block 0 (a bad
// block below the target in any partition moves it up by one). No reserve
// check per partition and no generated data.
#include <cstdio>

#include "BadBlockMgr.h"
#include "kernel/ose.h"

class BBMgr_MTK_MTD_MP : public BadBlockMgr {
public:
    BBMgr_MTK_MTD_MP(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS), m_phy_start{}, m_data_start{}, m_data_blocks{} {
        for (u32& s : m_phy_start) s = kUnused;
        dbgprintf("BBMgr_MTK_MTD_MP: ctor\n");
    }
    ~BBMgr_MTK_MTD_MP() override { dbgprintf("BBMgr_MTK_MTD_MP: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_MTK_MTD_MP)

    // Base Initialize; the partition options; image blocks outside every
    // partition's data deselected. Raises 39 for a geometry without a block
    // size.
    void Initialize() override;
    // The block's partition start plus its offset in good blocks of the
    // chip. A block outside every partition's data has no physical block
    // (all ones); one that its socket's bad blocks push past the chip
    // answers the chip's block count there, so that the engine fails that
    // socket alone.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    u32 NumBlocksProgGet() override { return m_image_blocks < m_dev_blocks ? m_image_blocks : m_dev_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

    bool IsPartitionUsed(u32 index) const { return index < kParts && m_phy_start[index] != kUnused; }

private:
    static constexpr u32 kParts = 32;
    static constexpr u32 kUnused = 0xFFFFFFFFu;

    // The first used partition whose data holds image block blk, or kParts.
    u32 PartitionOf(u32 blk) const;

    u32 m_phy_start[kParts];
    u32 m_data_start[kParts];
    u32 m_data_blocks[kParts];
};

BBMGR_REGISTER_SCHEME(0xD5, "MTK_MTD_MP", "BBMgr_MTK_MTD_MP", &BBMgr_MTK_MTD_MP::Construct)

void BBMgr_MTK_MTD_MP::Initialize() {
    BadBlockMgr::Initialize();
    dbgprintf("BBMgr_MTK_MTD_MP::Initialize()\n");
    if (!m_flashapi_p) return;
    const u64 blockBytes = u64(m_mainarea_sz_bytes) * m_pages_per_blk;
    if (blockBytes == 0) {
        BBMGR_RAISE(ERR_ARG_RANGE, "Invalid block size");
        return;
    }
    for (u32 i = 0; i < kParts; ++i) {
        char name[48];
        u32 value = 0;
        std::snprintf(name, sizeof name, "Partition %d Physical Start", static_cast<int>(i));
        m_phy_start[i] = m_flashapi_p->SpecialFeatureGet(name, &value) ? static_cast<u32>(value / blockBytes) : kUnused;
        value = 0;
        std::snprintf(name, sizeof name, "Partition %d Data Size", static_cast<int>(i));
        m_data_blocks[i] = m_flashapi_p->SpecialFeatureGet(name, &value) ? static_cast<u32>(value / blockBytes) : 0;
        // A u32 of bytes is at most 2^32 / block bytes blocks, so 32 of them
        // cannot wrap the running start.
        m_data_start[i] = i == 0 ? 0 : m_data_start[i - 1] + m_data_blocks[i - 1];
        if (!IsPartitionUsed(i)) continue;
        char line[120];
        std::snprintf(line, sizeof line, "Partition #%d: PhyStartBlock#%d, DataStartBlock#%d, DataBlocks#%d\n",
                      static_cast<int>(i), static_cast<int>(m_phy_start[i]), static_cast<int>(m_data_start[i]),
                      static_cast<int>(m_data_blocks[i]));
        m_flashapi_p->EventLogPost(line);
    }
    for (u32 b = 0; b < NumBlocksProgGet(); ++b) {
        if (m_flashapi_p->SectorSelectGet(1, b) && PartitionOf(b) == kParts) m_flashapi_p->SectorSelectSet(1, b, false);
    }
    m_flashapi_p->SectorSelectUpdate();
    m_flashapi_p->EventLogPost("Please note data blocks should be continuously allocated, NO padding data!!!!\n");
    m_flashapi_p->EventLogPost("Please note FW >= 5.35.00 required!!!!\n");
}

u32 BBMgr_MTK_MTD_MP::PartitionOf(u32 blk) const {
    for (u32 j = 0; j < kParts; ++j) {
        if (IsPartitionUsed(j) && m_data_start[j] <= blk && blk - m_data_start[j] < m_data_blocks[j]) return j;
    }
    return kParts;
}

void BBMgr_MTK_MTD_MP::BlockNumTranslate(u32 blk, u32 phys[4]) {
    const u32 j = PartitionOf(blk);
    if (j == kParts) {
        // Initialize took the block out of the selection: a program pass
        // never asks for it, and a read of the whole chip finds nothing of
        // the image there.
        dbgprintf("blk = #%d, doesn't belongs to any partition!\n", static_cast<int>(blk));
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = kUnused;
        return;
    }
    // A physical start past the chip must not wrap round to its first blocks.
    const u64 t = u64(blk - m_data_start[j]) + m_phy_start[j];
    const u32 target = t < m_dev_blocks ? static_cast<u32>(t) : m_dev_blocks;
    // A socket whose bad blocks push the block past the chip answers its
    // block there: the engine fails that socket alone and the others go on.
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const u64 p = SkipTranslate(d, target, 0);
        phys[d] = p < m_dev_blocks ? static_cast<u32>(p) : m_dev_blocks;
        if (p >= m_dev_blocks) {
            dbgprintf("blk = #%d, dut = #%d, translated_block_nums#%d OVER RANGE as >= #%d blcks\n",
                      static_cast<int>(blk), static_cast<int>(d), static_cast<int>(phys[d]),
                      static_cast<int>(m_dev_blocks));
        }
    }
}
