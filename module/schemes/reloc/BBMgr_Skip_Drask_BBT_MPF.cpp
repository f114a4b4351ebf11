// BBMgr_Drask_BBT_MPF: the two-copy bad-block table of the plain Drask
// scheme, with the image laid out in up to 16 partitions of the job.
//
// Partition N (1..16), options "QMP Partition N Start/End/Length/Attribute"
// (blocks; Start 0xFFFFFFFF = unused; the attribute is read, not used):
//   logical Start .. End      the partition's blocks from Start upward,
//                             passing over the socket's listed bad blocks
//   Start .. Start+Length-1   selected for programming
// Blocks outside every partition map nowhere; the two table blocks D - 1 and
// D - 2 are selected and placed as in the plain scheme.
#include <cstdio>

#include "kernel/ose.h"
#include "schemes/reloc/shared/DraskBbtScheme.h"

class BBMgr_Drask_BBT_MPF : public DraskBbtScheme {
public:
    static constexpr u32 kPartitions = 16;

    BBMgr_Drask_BBT_MPF(BBMGR_CTOR_PARAMS);
    ~BBMgr_Drask_BBT_MPF() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Drask_BBT_MPF)

    // Reads and checks the 64 options, selects the partitions' data and the
    // table blocks, takes the maps and the work space.
    void Initialize() override;
    // Maps every partition per socket (failing sockets with too many bad
    // blocks in one), then both table copies.
    int BadBlocksReadNotify() override;

    bool IsPartitionUsed(u32 p) const { return p < kPartitions && m_part_start[p] != 0xFFFFFFFFu; }

private:
    void MapSocket(u32 d);

    char m_msg_buf[100];
    u32 m_part_start[kPartitions];
    u32 m_part_end[kPartitions];
    u32 m_part_length[kPartitions];
    u32 m_part_span[kPartitions];
    u32 m_part_attr[kPartitions];
    u32 m_part_bad[MAX_SOCKET_NUM][kPartitions];
};

BBMGR_REGISTER_SCHEME(0xF4, "Skip_Drask_BBT_MPF", "BBMgr_Skip_Drask_BBT_MPF", &BBMgr_Drask_BBT_MPF::Construct)

BBMgr_Drask_BBT_MPF::BBMgr_Drask_BBT_MPF(BBMGR_CTOR_PARAMS)
    : DraskBbtScheme(BBMGR_CTOR_ARGS),
      m_msg_buf{},
      m_part_start{},
      m_part_end{},
      m_part_length{},
      m_part_span{},
      m_part_attr{},
      m_part_bad{} {
    for (u32& s : m_part_start) s = 0xFFFFFFFFu;
}

BBMgr_Drask_BBT_MPF::~BBMgr_Drask_BBT_MPF() { dbgprintf("BBMgr_Drask_BBT_MPF: dtor\n"); }

void BBMgr_Drask_BBT_MPF::Initialize() {
    BadBlockMgr::Initialize();
    for (u32 p = 0; p < kPartitions; ++p) {
        const unsigned n = p + 1;
        std::snprintf(m_msg_buf, sizeof m_msg_buf, "QMP Partition %u Start", n);
        SFValueGetPrivate(m_msg_buf, &m_part_start[p], static_cast<u16>(__LINE__), __FILE__);
        std::snprintf(m_msg_buf, sizeof m_msg_buf, "QMP Partition %u End", n);
        SFValueGetPrivate(m_msg_buf, &m_part_end[p], static_cast<u16>(__LINE__), __FILE__);
        std::snprintf(m_msg_buf, sizeof m_msg_buf, "QMP Partition %u Length", n);
        SFValueGetPrivate(m_msg_buf, &m_part_length[p], static_cast<u16>(__LINE__), __FILE__);
        std::snprintf(m_msg_buf, sizeof m_msg_buf, "QMP Partition %u Attribute", n);
        SFValueGetPrivate(m_msg_buf, &m_part_attr[p], static_cast<u16>(__LINE__), __FILE__);
        m_part_span[p] = m_part_end[p] - m_part_start[p] + 1;
        if (m_part_end[p] > m_dev_blocks && m_part_end[p] != 0xFFFFFFFFu) {
            BBMGR_RAISE(ERR_GENERAL, "Partition End Address exceeds device size.");
            return;
        }
    }
    TakeMaps();
    if (m_flashapi_p) {
        for (u32 b = 0; b < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(1, b, false);
    }
    for (u32 p = 0; p < kPartitions; ++p) {
        if (!IsPartitionUsed(p)) continue;
        const u32 start = m_part_start[p];
        if (static_cast<s32>(start) < 0 || start > m_dev_blocks) {
            BBMGR_RAISE(ERR_GENERAL, "Partition Start Address is invalid value.");
            return;
        }
        const u32 stop = start + m_part_length[p];
        if (static_cast<s32>(stop) < 0 || stop > m_dev_blocks || stop < start) {
            BBMGR_RAISE(ERR_GENERAL, "Partition Length is invalid value.");
            return;
        }
        for (u32 b = start; m_flashapi_p && b < stop; ++b) m_flashapi_p->SectorSelectSet(1, b, true);
    }
    if (m_flashapi_p && m_dev_blocks >= 2) {
        m_flashapi_p->SectorSelectSet(1, m_dev_blocks - 1, true);
        m_flashapi_p->SectorSelectSet(1, m_dev_blocks - 2, true);
        m_flashapi_p->SectorSelectUpdate();
    }
    TakeWorkSpace();
}

int BBMgr_Drask_BBT_MPF::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) MapSocket(d);
    BuildTables();
    return result;
}

void BBMgr_Drask_BBT_MPF::MapSocket(u32 d) {
    u32* map = m_blk_map_p[d];
    if (!map) return;
    for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = 0xFFFFFFFFu;
    for (u32& c : m_part_bad[d]) c = 0;
    const u32 cnt = ListedCount(d);
    const BadBlkTable* list = m_bad_blk_table[d];
    for (u32 p = 0; p < kPartitions; ++p) {
        if (!IsPartitionUsed(p)) continue;
        const u32 start = m_part_start[p];
        const u32 end = m_part_end[p];
        for (u32 i = 0; i < cnt; ++i)
            if (start <= list[i].bad_blk && list[i].bad_blk <= end) ++m_part_bad[d][p];
        const u32 reserve = m_part_span[p] > m_part_length[p] ? m_part_span[p] - m_part_length[p] : 0;
        if (m_part_bad[d][p] > reserve) {
            std::snprintf(m_msg_buf, sizeof m_msg_buf, "Not enough blocks in partition %d on DUT%d \n",
                          static_cast<int>(p), static_cast<int>(SocketNumChange(d + 1)));
            FailSocket(d, m_msg_buf);
        }
        if (end >= m_dev_blocks) {
            BBMGR_RAISE(ERR_ASSERT, "assert failed: endPart<m_dev_blocks");
            return;
        }
        if (static_cast<s32>(start) < 0) {
            BBMGR_RAISE(ERR_ASSERT, "assert failed: logBlock>=0");
            return;
        }
        // The list is in ascending order: one pass places the partition.
        u32 phys = start;
        u32 next = 0;
        while (next < cnt && list[next].bad_blk < start) ++next;
        for (u32 logical = start; logical <= end; ++logical) {
            while (next < cnt && list[next].bad_blk == phys) {
                ++phys;
                ++next;
            }
            // A socket short of reserve may run past the partition (it has
            // failed above), never past the chip.
            if (phys >= m_dev_blocks) break;
            map[logical] = phys++;
        }
    }
}
