// BBMgr_Drask_BBT: the image skips bad blocks from block 0, and every chip
// carries two copies of its bad-block table in its two highest good blocks
// (the format is DraskBbtScheme's).
//
//   logical 0 .. D - B - 1      the b-th good block from block 0
//   logical D - B .. D - 3      no block (taken out of the selection)
//   logical D - 2, D - 1        table copy 1, copy 0: pages 0 and 1 the
//                               table, later pages from the image
#include "kernel/ose.h"
#include "schemes/reloc/shared/DraskBbtScheme.h"

class BBMgr_Drask_BBT : public DraskBbtScheme {
public:
    using DraskBbtScheme::DraskBbtScheme;
    ~BBMgr_Drask_BBT() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Drask_BBT)

    // Takes the maps, selects both table blocks (and none between them and
    // the image) and takes the work space.
    void Initialize() override;
    // The skip layout and both table copies of every socket.
    int BadBlocksReadNotify() override;
};

BBMGR_REGISTER_SCHEME(0xE3, "Skip_Drask_BBT", "BBMgr_Skip_Drask_BBT", &BBMgr_Drask_BBT::Construct)

BBMgr_Drask_BBT::~BBMgr_Drask_BBT() { dbgprintf("BBMgr_Drask_BBT: dtor\n"); }

void BBMgr_Drask_BBT::Initialize() {
    BadBlockMgr::Initialize();
    TakeMaps();
    if (m_flashapi_p && m_dev_blocks >= 2) {
        // The blocks between the image and the tables have no block on the
        // chip: an image that covers them must not have them programmed.
        for (u32 b = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0; b + 2 < m_dev_blocks; ++b)
            m_flashapi_p->SectorSelectSet(1, b, false);
        m_flashapi_p->SectorSelectSet(1, m_dev_blocks - 1, true);
        m_flashapi_p->SectorSelectSet(1, m_dev_blocks - 2, true);
        m_flashapi_p->SectorSelectUpdate();
    }
    TakeWorkSpace();
}

int BBMgr_Drask_BBT::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d)
        for (u32 b = 0; m_blk_map_p[d] && b < m_dev_blocks; ++b) m_blk_map_p[d][b] = 0xFFFFFFFFu;
    const u32 user = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    for (u32 b = 0; b < user; ++b) {
        // Sockets already failed (too many bad blocks) are left unmapped
        // rather than ending the job for the others.
        BadBlockMgr::BlockNumTranslate_Skip(b, m_phys_tmp, 0);
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d)
            if (m_blk_map_p[d] && m_phys_tmp[d] < m_dev_blocks) m_blk_map_p[d][b] = m_phys_tmp[d];
    }
    BuildTables();
    return result;
}
