// BBMgr_Skip_MLC2: the MLC skip layout; pages 4 to 9 of logical block 0,
// and 126, 127 of a 128-page block, stay erased for the target's boot loader.
#include "kernel/ose.h"
#include "schemes/skip/shared/BBMgr_Skip_MLC_Family.h"

class BBMgr_Skip_MLC2 : public BBMgr_Skip_MLC_Family {
public:
    using BBMgr_Skip_MLC_Family::BBMgr_Skip_MLC_Family;
    ~BBMgr_Skip_MLC2() override { dbgprintf("BBMgr_Skip_MLC2: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Skip_MLC2)

protected:
    bool PageWithheld(u32 blk, u32 page, const u8* data) override {
        (void)data;
        return FirstBlockPage(blk, page, 4, 9);
    }
};

BBMGR_REGISTER_SCHEME(0x8A, "Skip bad blocks MLC2", "BBMgr_Skip_MLC2", &BBMgr_Skip_MLC2::Construct)
