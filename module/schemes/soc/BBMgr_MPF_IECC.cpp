// BBMgr_MPF_IECC: the partitions of the i.MX35 multi-partition scheme for
// chips that protect their pages with their own (internal) ECC from a given
// block on. Every partition, the last one too, is laid onto its good blocks
// from its Start; no table is written or read back, so the engine scans the
// factory marks with the scheme's mark table.
#include "kernel/ose.h"
#include "schemes/soc/BBMgr_GMPF_NFC_IMX35_BBT.h"

class BBMgr_MPF_IECC : public BBMgr_GMPF_NFC_IMX35_BBT {
public:
    using BBMgr_GMPF_NFC_IMX35_BBT::BBMgr_GMPF_NFC_IMX35_BBT;
    ~BBMgr_MPF_IECC() override { dbgprintf("BBMgr_MPF_IECC: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_MPF_IECC)

    // The image page, always.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8* data[4], ImagePageInfo& window) override {
        BadBlockMgr::PageDataGet(blk, page, mode, data, window);
    }
    u32 GetNumBlocksPreProg() override { return 0; }
    u32 GetPreProgBlock(u32 i, u32 phys[4]) override { return BadBlockMgr::GetPreProgBlock(i, phys); }
    int BB_InitialHandleBBMark() override { return 1; }
    int BB_TableAnalyzeResult(int i, u16** data) override {
        (void)i, (void)data;
        return 0;
    }
    int BB_TableGetNumPages() override { return 0; }
    bool BB_GetBadBlockInfo(u8* info) override {
        (void)info;
        return false;
    }
    // Every socket from "Internal ECC Starting Block #" on, none below.
    int QueryExpOnChipECCState(int blk) override {
        return blk >= 0 && static_cast<u32>(blk) >= m_iecc_start_blk ? 0x0F : 0;
    }

protected:
    void ReadSchemeOptions() override;
    bool OwnTablePartition() const override { return false; }

private:
    // Absent: no block, since nothing says the chips compute a code.
    u32 m_iecc_start_blk = 0xFFFFFFFFu;
};

BBMGR_REGISTER_SCHEME(0x101, "MPF IECC", "BBMgr_MPF_IECC", &BBMgr_MPF_IECC::Construct)

void BBMgr_MPF_IECC::ReadSchemeOptions() {
    m_debug_level = 1;
    if (m_flashapi_p) {
        m_flashapi_p->SpecialFeatureGet("Debug Messages in Eventlog", &m_debug_level);
        m_flashapi_p->SpecialFeatureGet("Internal ECC Starting Block #", &m_iecc_start_blk);
    }
    Post("BBMgr_MPF_IECC was built on %s %s  Int. ECC Block# :%d dbg:%d", __DATE__, __TIME__, m_iecc_start_blk,
         m_debug_level);
}
