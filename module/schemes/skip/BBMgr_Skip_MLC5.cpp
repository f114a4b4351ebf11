// BBMgr_Skip_MLC5: the MLC skip layout (the MLC2 scheme under
// another number); pages 4 to 9 of logical block 0,
// and 126, 127 of a 128-page block, stay erased for the target's boot loader.
#include "kernel/ose.h"
#include "schemes/skip/shared/BBMgr_Skip_MLC_Family.h"

class BBMgr_Skip_MLC5 : public BBMgr_Skip_MLC_Family {
public:
    using BBMgr_Skip_MLC_Family::BBMgr_Skip_MLC_Family;
    ~BBMgr_Skip_MLC5() override { dbgprintf("BBMgr_Skip_MLC5: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Skip_MLC5)

protected:
    bool PageWithheld(u32 blk, u32 page, const u8* data) override {
        (void)data;
        return FirstBlockPage(blk, page, 4, 9);
    }
};

BBMGR_REGISTER_SCHEME(0xBA, "Skip bad blocks MLC5", "BBMgr_Skip_MLC5", &BBMgr_Skip_MLC5::Construct)
