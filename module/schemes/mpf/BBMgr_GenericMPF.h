// BBMgr_GenericMPF: the checked variant of the QMP partition layout. Unlike
// the QMP scheme it checks Start and Start + Length against the chip and
// selects exactly the partitions' data blocks; its mark table is fixed.
// X-Loader, NFC and the U-Boot scheme build on it.
#pragma once

#include "schemes/shared/QmpPartitionScheme.h"

class BBMgr_GenericMPF : public QmpPartitionScheme {
public:
    using QmpPartitionScheme::QmpPartitionScheme;
    ~BBMgr_GenericMPF() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_GenericMPF)

    // Reads and checks the 48 options, leaves only the partitions' data
    // selected, takes the four maps and (once) the mark table.
    void Initialize() override;
    // The table names spare words 0 and 5, which hold the mark only on
    // small pages; larger pages keep the engine's own check.
    bool HasSpecialBBmark() override { return m_page_size <= 512; }

protected:
    const char* PartitionFailFormat() const override { return "Not enough blocks in partition %d on DUT%d \n"; }

private:
    // Every block out of list 1, then each used partition's data back in.
    void SelectPartitionData();
};
