// BBMgr_TX410_Broadcom: QMP partitions in the block space the TX410 sees
// through its address transform. The byte address of a block, placed in a
// window whose base depends on the chip's size, is XORed with 0x1FC00000:
//
//   physical = ((remapped * B + base) ^ 0x1FC00000) / B    B = main bytes of a block
//   remapped = (((physical * B) ^ 0x1FC00000) - base) / B
//
//   chip main size S      base
//   S <= 128 MiB          0x18000000
//   S <= 256 MiB          0x10000000
//   larger                0
//
// On a 1,024-block chip of 128 KiB blocks this inverts the top five bits of
// the block number (remapped 0..31 are physical 992..1,023). The options,
// the image's blocks, the skip walk and the partition check all count in
// remapped blocks; each map entry is turned back into a physical block when
// it is stored. The engine's own mark check finds the bad blocks.

#include "kernel/ose.h"
#include "schemes/shared/QmpPartitionScheme.h"
#include "schemes/shared/HostBuffer.h"

class BBMgr_TX410_Broadcom : public QmpPartitionScheme {
public:
    BBMgr_TX410_Broadcom(BBMGR_CTOR_PARAMS);
    ~BBMgr_TX410_Broadcom() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_TX410_Broadcom)

    // The QMP options and selection in remapped blocks, the maps and the
    // remapped bad-block lists.
    void Initialize() override;
    // The base check; when it passes, each socket's bad blocks are remapped,
    // sorted and the maps rebuilt. Answers the base result.
    int BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return false; }
    u16* GetSpecialBBmark() override { return nullptr; }

protected:
    const char* PartitionFailFormat() const override { return "Not enough blocks in partition %d on DUT%d \n"; }

private:
    static constexpr u32 kXorMask = 0x1FC00000u;
    static constexpr u32 kWindowEnd = 0x20000000u;

    u32 BlockBytes() const { return m_page_size * m_dev_word_size * m_pages_per_blk; }
    void SetStartOffset();
    u32 ToPhysical(u32 remapped) const;
    u32 ToRemapped(u32 physical) const;
    // Entries of the socket's remapped list that hold its listed bad blocks.
    u32 RemappedCount(u32 d) const;
    void RemapBadBlocks();
    void MapRemapped();

    u32* m_remap_bad_p[MAX_SOCKET_NUM];
    u32 m_dwStartOffset;
    // Entries allocated per remapped list.
    u32 m_remap_alloc;
};

BBMGR_REGISTER_SCHEME(0x56, "BroadCom XOR Remapping", "BBMgr_TX410_Broadcom", &BBMgr_TX410_Broadcom::Construct)

BBMgr_TX410_Broadcom::BBMgr_TX410_Broadcom(BBMGR_CTOR_PARAMS)
    : QmpPartitionScheme(BBMGR_CTOR_ARGS), m_remap_bad_p{}, m_dwStartOffset(0), m_remap_alloc(0) {}

BBMgr_TX410_Broadcom::~BBMgr_TX410_Broadcom() {
    dbgprintf("BBMgr_TX410_Broadcom: dtor\n");
    HostBuffersRelease(m_flashapi_p, m_remap_bad_p);
}

void BBMgr_TX410_Broadcom::SetStartOffset() {
    const u64 chipBytes = u64(BlockBytes()) * m_dev_blocks;
    m_dwStartOffset = chipBytes <= 0x08000000u ? 0x18000000u : chipBytes <= 0x10000000u ? 0x10000000u : 0u;
}

u32 BBMgr_TX410_Broadcom::ToPhysical(u32 remapped) const {
    const u32 b = BlockBytes();
    return b ? ((remapped * b + m_dwStartOffset) ^ kXorMask) / b : kUnused;
}

u32 BBMgr_TX410_Broadcom::ToRemapped(u32 physical) const {
    const u32 b = BlockBytes();
    return b ? (((physical * b) ^ kXorMask) - m_dwStartOffset) / b : kUnused;
}

void BBMgr_TX410_Broadcom::Initialize() {
    BadBlockMgr::Initialize();
    FillQmpNames();
    ReadPartitionOptions();
    SetStartOffset();
    dbgprintf("m_dev_blocks = %d, m_dwStartOffset = 0x%4X\n", static_cast<int>(m_dev_blocks), m_dwStartOffset);
    DeselectOutsideData(true, true);
    AllocateMaps();
    // Sized by the base's own lists, which bound every socket's count.
    const u32 entries = m_bad_blk_alloc;
    if (m_remap_alloc != entries) HostBuffersRelease(m_flashapi_p, m_remap_bad_p);
    if (!HostBuffersGet(m_flashapi_p, m_remap_bad_p, entries * 4u, 0xFF)) {
        BBMGR_RAISE(ERR_GENERAL, "Not Enough Available Memory., NULL == m_remap_bad_p\n");
        return;
    }
    m_remap_alloc = entries;
}

u32 BBMgr_TX410_Broadcom::RemappedCount(u32 d) const {
    if (!m_remap_bad_p[d]) return 0;
    const u32 n = ListedCount(d);
    return n < m_remap_alloc ? n : m_remap_alloc;
}

int BBMgr_TX410_Broadcom::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    SetStartOffset();
    RemapBadBlocks();
    MapRemapped();
    return result;
}

void BBMgr_TX410_Broadcom::RemapBadBlocks() {
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u32* list = m_remap_bad_p[d];
        const u32 n = RemappedCount(d);
        for (u32 i = 0; i < n; ++i) list[i] = ToRemapped(m_bad_blk_table[d][i].bad_blk);
        for (u32 i = 0; i < n; ++i) {
            for (u32 j = i + 1; j < n; ++j) {
                if (list[j] < list[i]) {
                    const u32 t = list[i];
                    list[i] = list[j];
                    list[j] = t;
                }
            }
        }
    }
}

// The QMP walk over the sorted remapped list, storing physical blocks.
void BBMgr_TX410_Broadcom::MapRemapped() {
    const u32 b = BlockBytes();
    const u32 windowBlocks = b ? kWindowEnd / b : 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        u32* map = m_skip_map_p[d];
        if (map) {
            for (u32 blk = 0; blk < m_dev_blocks; ++blk) map[blk] = kUnused;
        }
        for (u32& c : m_part_bad_cnt[d]) c = 0;
        const u32* list = m_remap_bad_p[d];
        const u32 n = RemappedCount(d);

        for (u32 i = 0; i < kPartitions; ++i) {
            if (!IsPartitionUsed(i)) continue;
            const u32 start = m_part_start[i];
            const u32 end = m_part_end[i];
            u32 bad = 0;
            for (u32 k = 0; k < n; ++k) {
                if (list[k] >= start && list[k] <= end) ++bad;
            }
            if (!PartitionChecked(d, i, bad)) return;
            // Blocks beyond the transformed window have no physical block
            // through it; they stay unmapped.
            if (!map || start >= windowBlocks) continue;
            u32 k = 0;
            while (k < n && list[k] < start) ++k;
            u32 p = start;
            for (u32 L = start; L <= end; ++L) {
                while (k < n && list[k] == p) {
                    ++p;
                    ++k;
                }
                map[L] = ToPhysical(p++);
            }
        }
    }
}
