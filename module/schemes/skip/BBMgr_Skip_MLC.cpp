// BBMgr_Skip_MLC: the MLC skip layout; pages 2 to 5 of logical block 0,
// and 126, 127 of a 128-page block, stay erased for the target's boot loader.
#include "kernel/ose.h"
#include "schemes/skip/shared/BBMgr_Skip_MLC_Family.h"

class BBMgr_Skip_MLC : public BBMgr_Skip_MLC_Family {
public:
    using BBMgr_Skip_MLC_Family::BBMgr_Skip_MLC_Family;
    ~BBMgr_Skip_MLC() override { dbgprintf("BBMgr_Skip_MLC: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Skip_MLC)

protected:
    bool PageWithheld(u32 blk, u32 page, const u8* data) override {
        (void)data;
        return FirstBlockPage(blk, page, 2, 5);
    }
};

BBMGR_REGISTER_SCHEME(0x62, "Skip Bad Blocks for MLC", "BBMgr_Skip_MLC", &BBMgr_Skip_MLC::Construct)
