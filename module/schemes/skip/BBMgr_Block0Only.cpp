// BBMgr_Block0OnlyType: the skip layout with the host's program selection
// narrowed to block 0 (on each socket's first good block). The last block
// keeps the user's selection; the erase selection is not touched.
#include "kernel/ose.h"
#include "schemes/skip/BBMgr_Skip.h"

class BBMgr_Block0OnlyType : public BBMgr_Skip {
public:
    BBMgr_Block0OnlyType(BBMGR_CTOR_PARAMS) : BBMgr_Skip(BBMGR_CTOR_ARGS) {
        dbgprintf("BBMgr_Block0OnlyType: construct\n");
    }
    ~BBMgr_Block0OnlyType() override { dbgprintf("BBMgr_Block0OnlyType: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Block0OnlyType)

    // Base Initialize, then block 0 selected and blocks 1 to the last but
    // one deselected in the program/verify/read list.
    void Initialize() override;
    // Every block of the chip is in range; the selection decides.
    u32 NumBlocksProgGet() override { return m_image_blocks < m_dev_blocks ? m_image_blocks : m_dev_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
};

BBMGR_REGISTER_SCHEME(0xD1, "Block 0 Only", "BBMgr_Block0Only", &BBMgr_Block0OnlyType::Construct)

void BBMgr_Block0OnlyType::Initialize() {
    dbgprintf("*******StdNand was built at %s*******************\n", __DATE__ " " __TIME__);
    BadBlockMgr::Initialize();
    if (!m_flashapi_p) return;
    const u32 kProgramList = 1;
    m_flashapi_p->SectorSelectSet(kProgramList, 0, true);
    for (u32 b = 1; b + 1 < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(kProgramList, b, false);
    m_flashapi_p->SectorSelectUpdate();
}
