// BBMgr_Skip_Monahans_ECC: the skip layout under the Monahans number. Each
// logical block goes to the next good block of each chip, and the image's
// pages are written as they stand: the image already carries the spare-area
// codes that the Monahans controller reads.
#include "BadBlockMgr.h"
#include "kernel/ose.h"

class BBMgr_Skip_Monahans_ECC : public BadBlockMgr {
public:
    BBMgr_Skip_Monahans_ECC(BBMGR_CTOR_PARAMS) : BadBlockMgr(BBMGR_CTOR_ARGS) {}
    ~BBMgr_Skip_Monahans_ECC() override { dbgprintf("BBMgr_Skip_Monahans_ECC: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Skip_Monahans_ECC)

    void BlockNumTranslate(u32 blk, u32 phys[4]) override { BlockNumTranslate(blk, phys, 0); }
    // Every logical block has a good block on a socket within the limit.
    u32 NumBlocksProgGet() override {
        const u32 room = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
        return m_image_blocks < room ? m_image_blocks : room;
    }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

    // 43. phys[d] = the (blk - startBlk)-th good block from startBlk on DUT
    // index d. Raises 40 when that lies beyond the chip on any socket,
    // active or not.
    virtual void BlockNumTranslate(u32 blk, u32 phys[4], u32 startBlk) {
        bool beyond = false;
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
            const u64 p = SkipTranslate(d, blk, startBlk);
            phys[d] = p > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(p);
            beyond = beyond || p >= m_dev_blocks;
        }
        if (beyond) BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
    }
};

BBMGR_REGISTER_SCHEME(0xC0, "Skip With Monahans ECC", "BBMgr_Skip_Monahans_ECC", &BBMgr_Skip_Monahans_ECC::Construct)
