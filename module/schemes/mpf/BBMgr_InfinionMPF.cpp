// BBMgr_InfinionMPF: the QMP partition layout read from the "IMP Partition N
// Start/End/Length" options, with a fixed special mark table that the engine
// uses only on pages larger than 512 bus words.
//
// Its SpecialMarkTable (host memory, 55 entries; the mark options are not
// read):
//
//   entry    0   1..25   26  27   28   29..51   52  53   54
//   8-bit    3   0       0   0    0    0        3   3    15
//   16-bit   1   0       1   1    15   not used
#include "kernel/ose.h"
#include "schemes/shared/QmpPartitionScheme.h"

class BBMgr_InfinionMPF : public QmpPartitionScheme {
public:
    using QmpPartitionScheme::QmpPartitionScheme;
    ~BBMgr_InfinionMPF() override { dbgprintf("BBMgr_InfinionMPF: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_InfinionMPF)

    void Initialize() override;
    // Small pages keep the engine's own mark check.
    bool HasSpecialBBmark() override { return m_page_size > 512; }

protected:
    const char* PartitionFailFormat() const override { return "Not enough blocks in partition %d on DUT%d \n"; }
};

BBMGR_REGISTER_SCHEME(0x88, "Infinion Multiple Partitions style", "BBMgr_InfinionMPF", &BBMgr_InfinionMPF::Construct)

void BBMgr_InfinionMPF::Initialize() {
    InitializeLayout("IMP", true, true);
    static const u32 kMarked8[] = {0, 52, 53};
    static const u32 kMarked16[] = {0, 26, 27};
    if (m_dev_word_size == 1) {
        BuildFixedMarkTable(55, 54, kMarked8, 3, 3);
    } else {
        BuildFixedMarkTable(55, 28, kMarked16, 3, 1);
    }
}
