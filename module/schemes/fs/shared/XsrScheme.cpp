#include "schemes/fs/shared/XsrScheme.h"

XsrScheme::XsrScheme(BBMGR_CTOR_PARAMS, u32 controlBlocks)
    : BadBlockMgr(BBMGR_CTOR_ARGS),
      m_data_width(data_width),
      m_usRBAStartNo(0),
      m_usRBABlkAmount(0),
      m_usUBAStartNo(0),
      m_image_blk_num(0),
      m_UnlockedAreaStartBlk(0),
      m_control_blocks(controlBlocks) {}

void XsrScheme::BlockNumTranslate(u32 blk, u32 phys[4]) {
    if (blk > NumBlocksProgGet()) {
        BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
        return;
    }
    if (blk >= m_image_blk_num) {
        const u32 k = blk - m_image_blk_num;
        if (k >= ControlCount()) {
            BBMGR_RAISE(ERR_BLOCK_RANGE, nullptr);
            return;
        }
        for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = ControlBlock(k, d);
        return;
    }
    u32 chip = 0;
    if (!ImageChipBlock(blk, chip)) return;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = ListedReplacement(d, chip);
}

bool XsrScheme::ImageChipBlock(u32 blk, u32& chip) {
    chip = m_usUBAStartNo + blk;
    return true;
}

u32 XsrScheme::NumWordsProgPerPageGet(u32 blk, u32 page) {
    (void)page;
    const bool controlBlock = blk >= m_image_blk_num;
    return m_page_size + (m_spare_enabled || controlBlock ? m_spare_sz : 0);
}

u32 XsrScheme::NumWordsReadPerPageGet(u32 blk, u32 page) {
    (void)blk;
    (void)page;
    return m_page_size + (m_spare_enabled == 1 ? m_spare_sz : 0);
}

int XsrScheme::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    return PCBBufferGenerate();
}

XsrPcbPage::Areas XsrScheme::AreasOf() const {
    return XsrPcbPage::Areas{m_dev_blocks,   m_image_blocks,   m_usUBAStartNo,
                             m_usRBAStartNo, m_usRBABlkAmount, m_UnlockedAreaStartBlk};
}
