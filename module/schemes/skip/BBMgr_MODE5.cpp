// Brellin Mode5: the count is two bytes; when the image is the limit the
// table takes the image's own last logical block, else block N behind it.
// The table block is always selected for program and erase.
#include "kernel/ose.h"
#include "schemes/skip/shared/BBMgr_MODE_Table.h"

class BBMgr_MODE5 : public BBMgr_MODE_Table {
public:
    BBMgr_MODE5(BBMGR_CTOR_PARAMS) : BBMgr_MODE_Table("NAND002GMODE5", 2, BBMGR_CTOR_ARGS) {}
    ~BBMgr_MODE5() override { dbgprintf("BBMgr_MODE5: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_MODE5)

    void Initialize() override {
        BBMgr_MODE_Table::Initialize();
        const u32 n = NumBlocksProgGet();
        if (!m_flashapi_p || n == 0) return;
        m_flashapi_p->SectorSelectSet(1, n - 1, true);
        m_flashapi_p->SectorSelectSet(0, n - 1, true);
        m_flashapi_p->SectorSelectUpdate();
    }

    u32 NumBlocksProgGet() override {
        if (m_image_blocks < DeviceRoom()) return m_image_blocks;
        return ImageRange() + (m_blocks_offset == 0 ? 1 : 0);
    }
};

BBMGR_REGISTER_SCHEME(0x48, "Brellin Mode5 style", "BBMgr_MODE5", &BBMgr_MODE5::Construct)
