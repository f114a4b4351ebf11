/*
 * Runs the QMP setup steps in order and finishes with the mark table.
 */
#include "schemes/mpf/shared/FennickMpfLayout.h"

void FennickMpfLayout::Initialize() {
    BadBlockMgr::Initialize();
    FillQmpNames();
    ReadPartitionOptions();
    ReadMemberOptions();
    DeselectOutsideData(true, true);
    AllocateMaps();
    BuildOptionMarkTable(kMarkEntries);
}
