// BBMgr_Dunmoor_Nav_Skip: the plain skip layout of the Dunmoor navigation
// products, image data in gang mode. Nothing is written on the chip beyond
// the image's own pages.
#include "kernel/ose.h"
#include "schemes/skip/shared/GangSkipLayout.h"

class BBMgr_Dunmoor_Nav_Skip : public GangSkipLayout {
public:
    using GangSkipLayout::GangSkipLayout;
    ~BBMgr_Dunmoor_Nav_Skip() override { dbgprintf("BBMgr_Dunmoor_Nav_Skip: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Dunmoor_Nav_Skip)
};

BBMGR_REGISTER_SCHEME(0x17, "Dunmoor Navigation Skip", "BBMgr_Dunmoor_Nav_Skip", &BBMgr_Dunmoor_Nav_Skip::Construct)
