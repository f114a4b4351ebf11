// BBMgr_QualcommMPF: the QMP partition layout with the option-built special
// mark table; the base of the QMP schemes that change only how bad blocks
// are found or add debug lines.
#pragma once

#include "schemes/shared/QmpPartitionScheme.h"

class BBMgr_QualcommMPF : public QmpPartitionScheme {
public:
    using QmpPartitionScheme::QmpPartitionScheme;
    ~BBMgr_QualcommMPF() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_QualcommMPF)

    // Options, deselection and maps; then, once per object, the mark table
    // with one entry per spare byte.
    void Initialize() override;
};
