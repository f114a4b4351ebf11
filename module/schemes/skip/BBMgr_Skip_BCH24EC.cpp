// BBMgr_Skip_BCH24EC: the plain skip layout under the number of the BCH24-EC
// products; it computes and writes no spare-area code of its own.
#include "kernel/ose.h"
#include "schemes/skip/BBMgr_Skip.h"

class BBMgr_Skip_BCH24EC : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    ~BBMgr_Skip_BCH24EC() override { dbgprintf("BBMgr_Skip_BCH24EC: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Skip_BCH24EC)
};

BBMGR_REGISTER_SCHEME(0xFB, "Skip BCH24-EC", "BBMgr_Skip_BCH24EC", &BBMgr_Skip_BCH24EC::Construct)
