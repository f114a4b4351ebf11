// FlashFX Pro 4.1 for OMAP targets: the FlashFX 3.0 layout; spare byte 3 of
// each block-map page (logical byte stream) is cleared, and from block
// "OMAP ECC Block Cnt" on the chips are expected to compute their own ECC.
// "ECC store from" only names, in the event log, where the target's
// controller keeps its code; nothing is written there.
#include <cstdio>

#include "kernel/ose.h"
#include "schemes/fs/BBMgr_Datalight_v3.h"

class BBMgrDatalight_v41_OMAP : public BBMgrDatalight_v3 {
public:
    BBMgrDatalight_v41_OMAP(BBMGR_CTOR_PARAMS) : BBMgrDatalight_v3(BBMGR_CTOR_ARGS) {
        dbgprintf("BBMgrDatalight_v41_OMAP construct\n");
    }
    ~BBMgrDatalight_v41_OMAP() override { dbgprintf("BBMgrDatalight_v41_OMAP Destruct()\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgrDatalight_v41_OMAP)

    void Initialize() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override;
    // 0 below the configured block, else all four sockets.
    int QueryExpOnChipECCState(int blk) override { return s64(blk) < s64(m_omap_ecc_block_cnt) ? 0 : 15; }

private:
    u16 m_ecc_pos = 2;
    u32 m_omap_ecc_block_cnt = 4;
};

BBMGR_REGISTER_SCHEME(0xD4, "FlashFX Pro 4.1 with OMAP", "BBMgr_Datalight_v41_OMAP",
                      &BBMgrDatalight_v41_OMAP::Construct)

void BBMgrDatalight_v41_OMAP::Initialize() {
    BBMgrDatalight_v3::Initialize();
    dbgprintf("BBMgrDatalight_v41_OMAP Initialize()\n");
    m_omap_ecc_block_cnt = 4;
    m_flashapi_p->SpecialFeatureGet("OMAP ECC Block Cnt", &m_omap_ecc_block_cnt);

    m_ecc_pos = FfxBmpPage::EccStoreFrom(m_flashapi_p, m_mainarea_sz_bytes, m_spare_sz_bytes, 2);
    char line[100];
    std::snprintf(line, sizeof line, "OMAP ECC result store from #%u byte of spare area, 0 based.\n", unsigned(m_ecc_pos));
    m_flashapi_p->EventLogPost(line);
}

void BBMgrDatalight_v41_OMAP::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) {
    BBMgrDatalight_v3::PageDataGet(blk, page, mode, data, window);
    if (blk < m_data_blocks || page != 0 || m_spare_sz_bytes < 4) return;
    // Logical byte 3 of the spare area sits at stored byte 2 on a 16-bit bus.
    const u32 at = m_mainarea_sz_bytes + (m_dev_word_size == 2 ? 3u ^ 1u : 3u);
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (data[d]) data[d][at] = 0x00;
    }
}
