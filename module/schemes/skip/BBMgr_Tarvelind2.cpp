// Tarvelind2: three language regions and a 330-block skip area at the end
// of the chip, one triple of good blocks for image blocks 79..81.
#include "kernel/ose.h"
#include "schemes/skip/shared/BBMgr_Tarvelind2_Map.h"

class BBMgr_Tarvelind2 : public BBMgr_Tarvelind2_Map {
public:
    BBMgr_Tarvelind2(BBMGR_CTOR_PARAMS) : BBMgr_Tarvelind2_Map(false, BBMGR_CTOR_ARGS) {}
    ~BBMgr_Tarvelind2() override { dbgprintf("BBMgr_Tarvelind2: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Tarvelind2)
};

BBMGR_REGISTER_SCHEME(0x33, "Tarvelind2", "BBMgr_Tarvelind2", &BBMgr_Tarvelind2::Construct)
