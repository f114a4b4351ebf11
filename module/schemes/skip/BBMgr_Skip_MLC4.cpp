// BBMgr_Skip_MLC4: the MLC skip layout (the MLC2 scheme under
// another number); pages 4 to 9 of logical block 0,
// and 126, 127 of a 128-page block, stay erased for the target's boot loader.
#include "kernel/ose.h"
#include "schemes/skip/shared/BBMgr_Skip_MLC_Family.h"

class BBMgr_Skip_MLC4 : public BBMgr_Skip_MLC_Family {
public:
    using BBMgr_Skip_MLC_Family::BBMgr_Skip_MLC_Family;
    ~BBMgr_Skip_MLC4() override { dbgprintf("BBMgr_Skip_MLC4: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Skip_MLC4)

protected:
    bool PageWithheld(u32 blk, u32 page, const u8* data) override {
        (void)data;
        return FirstBlockPage(blk, page, 4, 9);
    }
};

BBMGR_REGISTER_SCHEME(0xB0, "Skip bad blocks MLC4", "BBMgr_Skip_MLC4", &BBMgr_Skip_MLC4::Construct)
