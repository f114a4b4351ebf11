// BBMgr_None: the image 1:1 on every chip; bad blocks are ignored.
#include "BadBlockMgr.h"
#include "kernel/ose.h"

class BBMgr_None : public BadBlockMgr {
public:
    BBMgr_None(BBMGR_CTOR_PARAMS);
    ~BBMgr_None() override { dbgprintf("BBMgr_None: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_None)

    void BlockNumTranslate(u32 blk, u32 phys[4]) override {
        for (int d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = blk;
    }
    u32 NumBlocksProgGet() override { return m_image_blocks < m_dev_blocks ? m_image_blocks : m_dev_blocks; }
    u32 NumBlocksReadGet() override { return m_image_blocks; }
    // No socket fails for its bad blocks, not even block 0.
    int BadBlocksReadNotify() override { return 0; }
};

BBMGR_REGISTER_SCHEME(0x00, "None", "BBMgr_None", &BBMgr_None::Construct)

// "Bad Block Marker Offset" 1 moves the mark of a 2,048-word page to spare
// word 48, where that page layout keeps it.
BBMgr_None::BBMgr_None(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {
    u32 value = 0;
    if (m_flashapi_p && m_flashapi_p->SpecialFeatureGet("Bad Block Marker Offset", &value) && value == 1) {
        if (m_page_size == 2048) {
            m_bb_mark_offset = 48;
        } else {
            BBMGR_RAISE(ERR_GENERAL, "Invalid setting for \"BB Marker Offset\"");
        }
    }
}
