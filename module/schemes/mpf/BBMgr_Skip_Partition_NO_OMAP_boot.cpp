// BBMgr_SkipMPF_No_OMAP: the SMP layout on up to 16 partitions where the
// first partition is programmed whole from the image (its tail stays
// selected) and blocks outside the partitions stay selected without a
// physical block. A selected block without a physical block on a socket (a
// gap, or a first-partition tail block pushed past End by bad blocks) is not
// programmed there (UnmappedBlocks).
#include "kernel/ose.h"
#include "schemes/mpf/shared/SmpPartitionScheme.h"
#include "schemes/shared/UnmappedBlocks.h"

class BBMgr_SkipMPF_No_OMAP : public SmpPartitionScheme<16> {
public:
    using SmpPartitionScheme<16>::SmpPartitionScheme;
    ~BBMgr_SkipMPF_No_OMAP() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_SkipMPF_No_OMAP)

    void Initialize() override;
    using SmpPartitionScheme<16>::BlockNumTranslate;
    // The socket's map; a block without a physical block answers itself.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    // The image's page, withheld from the sockets on which blk has no
    // physical block.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
};

BBMGR_REGISTER_SCHEME(0x95, "Skip with Partition style", "BBMgr_Skip_Partition_NO_OMAP_boot",
                      &BBMgr_SkipMPF_No_OMAP::Construct)

BBMgr_SkipMPF_No_OMAP::~BBMgr_SkipMPF_No_OMAP() { dbgprintf("BBMgr_SkipMPF_No_OMAP: dtor\n"); }

void BBMgr_SkipMPF_No_OMAP::Initialize() {
    BadBlockMgr::Initialize();
    ReadPartitionOptions(0);
    DeselectTails(1);
    if (m_flashapi_p) m_flashapi_p->SectorSelectUpdate();
    AllocateMaps();
}

void BBMgr_SkipMPF_No_OMAP::BlockNumTranslate(u32 blk, u32 phys[4]) {
    UnmappedBlocks::Translate(m_block_map_p, blk, m_dev_blocks, phys);
}

void BBMgr_SkipMPF_No_OMAP::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    UnmappedBlocks::Withhold(m_block_map_p, blk, m_dev_blocks, mode, data);
}
