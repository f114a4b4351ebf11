// BBMgr_PQ_V610_04: QMP version 2.1 partitions for the Pelquist V610. Its
// partition 0 is laid out 1:1 without skipping (a bad block there is left
// out on that socket), and a socket whose block 7 is bad fails once for each
// used partition after the first.
//
// Its SpecialMarkTable (host memory, 64 entries):
//
//   entry    P0       P ("BB Mark position")   63
//   8-bit    3        3                        15     P0 = 5 on 512-byte pages, else 0
//   16-bit   1        1 at entry P itself      15     P0 = 0
#include <cstdio>

#include "kernel/ose.h"
#include "schemes/mpf/shared/BBMgr_QualcommMPF_21_Family.h"

class BBMgr_PQ_V610_04 : public BBMgr_QualcommMPF_21_Family {
public:
    using BBMgr_QualcommMPF_21_Family::BBMgr_QualcommMPF_21_Family;
    ~BBMgr_PQ_V610_04() override { dbgprintf("BBMgr_PQ_V610_04: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_PQ_V610_04)

protected:
    void MapSocket(u32 d) override;
    u32 WideMarkEntry(u32 position) const override { return position; }
};

BBMGR_REGISTER_SCHEME(0xB6, "Pelquist V610 0.4", "BBMgr_PQ_V610_04", &BBMgr_PQ_V610_04::Construct)

void BBMgr_PQ_V610_04::MapSocket(u32 d) {
    const BadBlkTable* list = nullptr;
    const u32 n = Listed(d, list);
    u32* map = m_skip_map_p[d];
    if (IsPartitionUsed(0)) {
        // Bounded like every other partition: its End may be the device size.
        if (!PartitionInDevice(0)) return;
        for (u32 L = m_part_start[0]; L <= m_part_end[0]; ++L) {
            const u32 p = L - m_offset_blocks;
            map[L] = IsListed(list, n, p) ? kUnused : p;
        }
    }
    for (u32 i = 1; i < m_part_count; ++i) {
        if (!IsPartitionUsed(i)) continue;
        const u32 bad = CountInPartition(list, n, i);
        m_part_bad_cnt[d][i] = bad;
        if (bad > m_part_size[i] - m_part_length[i]) FailPartition(d, i);
        if (IsListed(list, n, 7)) {
            char msg[40];
            std::snprintf(msg, sizeof msg, "Block#7 is bad on DUT%d \n", static_cast<int>(SocketNumChange(d + 1)));
            FailSocket(d, msg);
        }
        if (!PartitionInDevice(i)) return;
        u32 p = m_part_start[i] - m_offset_blocks;
        for (u32 L = m_part_start[i]; L <= m_part_end[i]; ++L) {
            while (IsListed(list, n, p)) ++p;
            map[L] = p++;
        }
    }
}
