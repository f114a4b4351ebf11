// BBMgr_Block0OnlyType: the skip layout with the host's program selection
// narrowed to block 0 (on each socket's first good block). The last block
// keeps the user's selection; the erase selection is not touched. On a
// socket with a bad block the last block has no good block of its own (the
// skip count passes the chip's end): there it translates to itself and its
// pages are withheld, so it is neither programmed nor verified on that
// socket while the others take it.
#include "kernel/ose.h"
#include "schemes/shared/UnmappedBlocks.h"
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
    // The image's page, withheld on every socket where the block has no
    // good block of its own.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;

    using BBMgr_Skip::BlockNumTranslate;
    // 43. The skip translation from startBlk; a DUT index on which the block
    // has no good block of its own gets the block itself. Raises 40 only
    // for a block beyond the chip.
    void BlockNumTranslate(u32 blk, u32 phys[4], u32 startBlk) override;

private:
    // DUT indices on which the skip count of blk passes the chip's end.
    u32 PastTheEnd(u32 blk) const;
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

u32 BBMgr_Block0OnlyType::PastTheEnd(u32 blk) const {
    u32 mask = 0;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (SkipTranslate(d, blk, 0) >= m_dev_blocks) mask |= 1u << d;
    }
    return mask;
}

void BBMgr_Block0OnlyType::BlockNumTranslate(u32 blk, u32 phys[4], u32 startBlk) {
    if (blk >= m_dev_blocks) {
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = 0xFFFFFFFFu;
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        const u64 p = SkipTranslate(d, blk, startBlk);
        phys[d] = p < m_dev_blocks ? static_cast<u32>(p) : blk;
    }
}

void BBMgr_Block0OnlyType::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BBMgr_Skip::PageDataGet(blk, page, mode, data, window);
    UnmappedBlocks::WithholdFrom(PastTheEnd(blk), mode, data);
}
