// ILVO GBBM v2.2: the GBBM v2.2 layout of the TQX scheme in every option,
// block and page, but the control pages are rebuilt from the bad-block lists
// at the first page of every pass (logical block 0, page 0), so that each
// program or verify pass writes and checks the pages of the lists as they
// stand then, with the socket checks and their fail reports repeated.
#include "schemes/fs/BBMgr_GBBM22_TQXImageFormat.h"

class BBMgr_GBBM22_ILVO : public BBMgr_GBBM22_TQXImageFormat {
public:
    BBMgr_GBBM22_ILVO(BBMGR_CTOR_PARAMS)
        : BBMgr_GBBM22_TQXImageFormat(BBMGR_CTOR_ARGS, "BBMgr_GBBM22_ILVO::ctor\n", "BBMgr_GBBM22_ILVO: dtor\n") {}

    BBMGR_SCHEME_CONSTRUCT(BBMgr_GBBM22_ILVO)

    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override {
        if (!PageInRange(blk, page)) return;
        // The rebuild's answer does not stop the pass: a socket it fails is
        // already reported to the host.
        if (blk == 0 && page == 0) (void)PCBBufferGenerate();
        BBMgr_GBBM22_TQXImageFormat::PageDataGet(blk, page, mode, data, window);
    }
};

BBMGR_REGISTER_SCHEME(0x70, "ILVO GBBM v2.2", "BBMgr_GBBM22_ILVO", &BBMgr_GBBM22_ILVO::Construct)
