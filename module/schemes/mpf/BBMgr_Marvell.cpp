// BBMgr_Marvell: the QMP partition layout for the Marvell file system. The
// blocks after a used partition 16's data stay in the host's selection, the
// selection is never pushed to the host with SectorSelectUpdate, and the
// special mark table is fixed.
//
// Its SpecialMarkTable (host memory, 9 entries; the mark options are not read):
//
//   entry    0   1..4   5   6    7..8
//   8-bit    3   0      3   15   not used
//   16-bit   1   0      1   15   not used
#include "kernel/ose.h"
#include "schemes/mpf/shared/QmpPartitionScheme.h"

class BBMgr_Marvell : public QmpPartitionScheme {
public:
    using QmpPartitionScheme::QmpPartitionScheme;
    ~BBMgr_Marvell() override { dbgprintf("BBMgr_Marvell: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Marvell)

    void Initialize() override;

protected:
    const char* PartitionFailFormat() const override { return "Not enough blocks in partition %d on DUT%d \n"; }
};

BBMGR_REGISTER_SCHEME(0x69, "Marvell File System", "BBMgr_Marvell", &BBMgr_Marvell::Construct)

void BBMgr_Marvell::Initialize() {
    InitializeLayout(nullptr, false, false);
    static const u32 kMarked[] = {0, 5};
    BuildFixedMarkTable(9, 6, kMarked, 2, m_dev_word_size == 1 ? 3 : 1);
}
