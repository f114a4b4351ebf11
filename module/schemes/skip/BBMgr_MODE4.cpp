// Brellin Mode4: the table block is logical block N, behind the image; the
// count is one byte.
#include "kernel/ose.h"
#include "schemes/skip/shared/BBMgr_MODE_Table.h"

class BBMgr_MODE4 : public BBMgr_MODE_Table {
public:
    BBMgr_MODE4(BBMGR_CTOR_PARAMS) : BBMgr_MODE_Table("NAND128MMODE4", 1, BBMGR_CTOR_ARGS) {}
    ~BBMgr_MODE4() override { dbgprintf("BBMgr_MODE4: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_MODE4)

    // N + 1 with the table block, N without it.
    u32 NumBlocksProgGet() override { return ImageRange() + (m_blocks_offset == 0 ? 1 : 0); }
};

BBMGR_REGISTER_SCHEME(0x35, "Brellin Mode4 style", "BBMgr_MODE4", &BBMgr_MODE4::Construct)
