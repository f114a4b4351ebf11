// BBMgr_FennickMPF: the QMP partition layout with a special-mark table of a
// fixed 64 entries, whatever the spare area's size.
#include "kernel/ose.h"
#include "schemes/mpf/shared/FennickMpfLayout.h"

class BBMgr_FennickMPF : public FennickMpfLayout {
public:
    using FennickMpfLayout::FennickMpfLayout;
    ~BBMgr_FennickMPF() override { dbgprintf("BBMgr_FennickMPF: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_FennickMPF)
};

BBMGR_REGISTER_SCHEME(0xBE, "Fennick Multiple Partition style", "BBMgr_FennickMPF", &BBMgr_FennickMPF::Construct)
