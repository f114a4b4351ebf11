#include "schemes/mpf/BBMgr_GenericMPF.h"

#include "kernel/ose.h"
#include "schemes/shared/MarkTableBuilder.h"

BBMGR_REGISTER_SCHEME(0x74, "Generic Multiple Partition", "BBMgr_GenericMPF", &BBMgr_GenericMPF::Construct)

BBMgr_GenericMPF::~BBMgr_GenericMPF() { dbgprintf("BBMgr_GenericMPF: dtor\n"); }

void BBMgr_GenericMPF::Initialize() {
    BadBlockMgr::Initialize();
    FillQmpNames();
    ReadPartitionOptions();
    SelectPartitionData();
    AllocateMaps();

    // Nine entries, the end code at entry 6: spare words 0 and 5.
    using B = SpecialMarkTableBuilder;
    static const u32 kMarked[] = {0, 5};
    BuildFixedMarkTable(9, 6, kMarked, 2, m_dev_word_size == 1 ? B::kLowByte : B::kWholeWord);
}

void BBMgr_GenericMPF::SelectPartitionData() {
    // The simulated host needs no update call, but a real one may not apply
    // the selection without it.
    if (SelectUsedPartitionData() && m_flashapi_p) m_flashapi_p->SectorSelectUpdate();
}
