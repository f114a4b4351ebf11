// BBMgr_Marvell: the QMP partition layout for the Marvell file system. The
// blocks after a used partition 16's data stay in the host's selection, the
// selection is never pushed to the host with SectorSelectUpdate, and the
// special mark table is fixed. A selected block that a socket's map leaves
// without a physical block (after partition 16's End, or below a first used
// partition) is not programmed on that socket, which stays in the job
// (UnmappedBlocks).
//
// Its SpecialMarkTable (host memory, 9 entries; the mark options are not read):
//
//   entry    0   1..4   5   6    7..8
//   8-bit    3   0      3   15   not used
//   16-bit   1   0      1   15   not used
#include "kernel/ose.h"
#include "schemes/shared/QmpPartitionScheme.h"
#include "schemes/shared/UnmappedBlocks.h"

class BBMgr_Marvell : public QmpPartitionScheme {
public:
    using QmpPartitionScheme::QmpPartitionScheme;
    ~BBMgr_Marvell() override { dbgprintf("BBMgr_Marvell: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Marvell)

    void Initialize() override;
    using QmpPartitionScheme::BlockNumTranslate;
    // The socket's map; a block it leaves unmapped answers itself.
    void BlockNumTranslate(u32 blk, u32 phys[4]) override;
    // The image's page, withheld from every socket whose map leaves blk
    // unmapped.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;

protected:
    const char* PartitionFailFormat() const override { return "Not enough blocks in partition %d on DUT%d \n"; }
};

BBMGR_REGISTER_SCHEME(0x69, "Marvell File System", "BBMgr_Marvell", &BBMgr_Marvell::Construct)

void BBMgr_Marvell::Initialize() {
    InitializeLayout(nullptr, false, false);
    static const u32 kMarked[] = {0, 5};
    BuildFixedMarkTable(9, 6, kMarked, 2, m_dev_word_size == 1 ? 3 : 1);
}

void BBMgr_Marvell::BlockNumTranslate(u32 blk, u32 phys[4]) {
    UnmappedBlocks::Translate(m_skip_map_p, blk, m_dev_blocks, phys);
}

void BBMgr_Marvell::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    QmpPartitionScheme::PageDataGet(blk, page, mode, data, window);
    UnmappedBlocks::Withhold(m_skip_map_p, blk, m_dev_blocks, mode, data);
}
