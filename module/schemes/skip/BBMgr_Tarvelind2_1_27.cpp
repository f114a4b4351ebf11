// Tarvelind2 with 4 or 5 language regions ending at the chip's last block
// ("Tarvelind2 - language cnt"), a single block and two quads of good
// blocks.
#include "kernel/ose.h"
#include "schemes/skip/shared/BBMgr_Tarvelind2_Map.h"

class BBMgr_Tarvelind2_1 : public BBMgr_Tarvelind2_Map {
public:
    BBMgr_Tarvelind2_1(BBMGR_CTOR_PARAMS) : BBMgr_Tarvelind2_Map(true, BBMGR_CTOR_ARGS) {}
    ~BBMgr_Tarvelind2_1() override { dbgprintf("BBMgr_Tarvelind2_1: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Tarvelind2_1)
};

BBMGR_REGISTER_SCHEME(0x41, "Tarvelind2", "BBMgr_Tarvelind2_1_27", &BBMgr_Tarvelind2_1::Construct)
