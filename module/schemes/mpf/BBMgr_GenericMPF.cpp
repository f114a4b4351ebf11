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
    if (m_flashapi_p) {
        for (u32 b = 0; b < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(1, b, false);
    }
    for (u32 i = 0; i < kPartitions; ++i) {
        if (!IsPartitionUsed(i)) continue;
        const u32 start = m_part_start[i];
        if (static_cast<s32>(start) < 0 || start > m_dev_blocks) {
            BBMGR_RAISE(ERR_GENERAL, "Partition Start Address is invalid value.");
            return;
        }
        // Summed wide: a Length that wraps Start + Length round to a small
        // number would otherwise select from Start to the end of the u32 range.
        const u64 dataEnd = u64(start) + m_part_length[i];
        if (static_cast<s32>(start + m_part_length[i]) < 0 || dataEnd > m_dev_blocks) {
            BBMGR_RAISE(ERR_GENERAL, "Partition Length is invalid value.");
            return;
        }
        if (m_flashapi_p) {
            for (u32 b = start; b < dataEnd; ++b) m_flashapi_p->SectorSelectSet(1, b, true);
        }
    }
    // The simulated host needs no update call, but a real one may not apply
    // the selection without it.
    if (m_flashapi_p) m_flashapi_p->SectorSelectUpdate();
}
