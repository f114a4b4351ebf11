// FennickMpfLayout: the common part of the Fennick partition schemes: the QMP
// layout (every step of the QMP Initialize, the tail after partition 16
// included), a special-mark table of 64 entries built from the three mark
// options, and the partition check's line naming the DUT.
#pragma once

#include "schemes/shared/QmpPartitionScheme.h"

class FennickMpfLayout : public QmpPartitionScheme {
public:
    static constexpr u32 kMarkEntries = 64;

    using QmpPartitionScheme::QmpPartitionScheme;

    // Options, deselection, maps; then, once per object, the mark table.
    void Initialize() override;

protected:
    // Options of a family member, read after the partitions' options and
    // before the selection changes.
    virtual void ReadMemberOptions() {}
    const char* PartitionFailFormat() const override { return "Not enough blocks in partition %d on DUT%d \n"; }
};
