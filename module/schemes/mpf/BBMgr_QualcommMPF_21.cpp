// BBMgr_QualcommMPF_21: QMP version 2.1 partitions with a data offset; each
// partition's data skips the bad blocks inside it.
//
// Its SpecialMarkTable (host memory, 64 entries):
//
//   entry    P0       P ("BB Mark position")   63
//   8-bit    3        3                        15     P0 = 5 on 512-byte pages, else 0
//   16-bit   1        1 at entry P / 2         15     P0 = 0
#include <cstdint>

#include "kernel/ose.h"
#include "schemes/mpf/shared/BBMgr_QualcommMPF_21_Family.h"

class BBMgr_QualcommMPF_21 : public BBMgr_QualcommMPF_21_Family {
public:
    using BBMgr_QualcommMPF_21_Family::BBMgr_QualcommMPF_21_Family;
    ~BBMgr_QualcommMPF_21() override { dbgprintf("BBMgr_QualcommMPF_21: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_QualcommMPF_21)

protected:
    void MapSocket(u32 d) override;
};

BBMGR_REGISTER_SCHEME(0x73, "Qualcomm Multiple Partition v2.1", "BBMgr_QualcommMPF_21",
                      &BBMgr_QualcommMPF_21::Construct)

void BBMgr_QualcommMPF_21::MapSocket(u32 d) {
    const BadBlkTable* list = nullptr;
    const u32 n = Listed(d, list);
    u32* map = m_skip_map_p[d];
    for (u32 i = 0; i < m_part_count; ++i) {
        if (!IsPartitionUsed(i)) continue;
        const u32 bad = CountInPartition(list, n, i);
        m_part_bad_cnt[d][i] = bad;
        if (static_cast<int64_t>(bad) - (int64_t(m_part_size[i]) - int64_t(m_part_length[i])) > 0) {
            FailPartition(d, i);
        }
        if (!PartitionInDevice(i)) return;
        // The cursor starts the offset below Start (wrapping below block 0),
        // so that image block Start + offset lands on Start.
        const u32 start = m_part_start[i];
        u32 k = 0;
        while (k < n && list[k].bad_blk < start) ++k;
        u32 p = start - m_offset_blocks;
        for (u32 L = start; L <= m_part_end[i]; ++L) {
            while (k < n && list[k].bad_blk == p) {
                ++p;
                ++k;
            }
            map[L] = p++;
        }
    }
}
