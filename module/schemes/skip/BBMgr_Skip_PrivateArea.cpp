// BBMgr_Skip_PRA: the skip layout on large-page chips, limited to the first
// blocks of a private area whose size is a required job option. Nothing is
// written on the chip beyond the image's own pages.
#include "BadBlockMgr.h"
#include "kernel/ose.h"

class BBMgr_Skip_PRA : public BadBlockMgr {
public:
    BBMgr_Skip_PRA(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS), m_private_blocks(0) {}
    ~BBMgr_Skip_PRA() override { dbgprintf("BBMgr_Skip_PRA: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Skip_PRA)

    // Base Initialize, the large-page check, then the private area's size.
    void Initialize() override;
    void BlockNumTranslate(u32 blk, u32 phys[4]) override { BlockNumTranslate(blk, phys, 0); }
    // Only the logical range is limited: a block near the area's end may
    // land beyond it when bad blocks precede it.
    u32 NumBlocksProgGet() override { return m_image_blocks < m_private_blocks ? m_image_blocks : m_private_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // 43. The skip translation of BBMgr_Skip: 40 beyond the chip on any DUT.
    virtual void BlockNumTranslate(u32 blk, u32 phys[4], u32 startBlk) {
        if (!SkipEveryDut(blk, phys, startBlk)) BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
    }

private:
    u32 m_private_blocks;
};

BBMGR_REGISTER_SCHEME(0x6B, "Skip Bad Blocks within PrivateArea", "BBMgr_Skip_PrivateArea", &BBMgr_Skip_PRA::Construct)

void BBMgr_Skip_PRA::Initialize() {
    dbgprintf("BBMgr_Skip_PRA::Initialize ()\n");
    BadBlockMgr::Initialize();
    if (m_spare_sz != 64) {
        BBMGR_RAISE(ERR_GENERAL, "Only Large page devices supportted by this BBM now");
        return;
    }
    u32 blocks = 0;
    if (!m_flashapi_p || !m_flashapi_p->SpecialFeatureGet("Blocks of Private Area", &blocks)) {
        BBMGR_RAISE(ERR_GENERAL, "Missed Special Feature 'Blocks of Private Area'");
        return;
    }
    // Every private block must have a good block on a socket within the
    // bad-block limit; a limit at or above the chip's size leaves no room.
    const u32 room = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    if (blocks > room) {
        BBMGR_RAISE(ERR_GENERAL, "the value of 'Blocks of Private Area' is over range!");
        return;
    }
    m_private_blocks = blocks;
    dbgprintf("Blocks of Private Area=#%u\n", m_private_blocks);
}
