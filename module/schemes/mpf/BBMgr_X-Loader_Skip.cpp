// BBMgr_XLoader_Skip: the generic multi-partition scheme under the X-Loader
// number and name; it changes nothing of the layout.
#include "schemes/mpf/BBMgr_GenericMPF.h"

class BBMgr_XLoader_Skip : public BBMgr_GenericMPF {
public:
    using BBMgr_GenericMPF::BBMgr_GenericMPF;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_XLoader_Skip)
};

BBMGR_REGISTER_SCHEME(0x72, "X-Loader Skip", "BBMgr_X-Loader_Skip", &BBMgr_XLoader_Skip::Construct)
