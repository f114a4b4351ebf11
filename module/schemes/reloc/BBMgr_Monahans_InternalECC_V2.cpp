// BBMgr_Monahans_InternalECC_V2: the Monahans relocation table for chips
// that compute their own ECC from block "OMAP ECC Block Cnt" on; the blocks
// below it carry the controller's code, block 0's table page included.
#include "schemes/reloc/BBMgr_Monahans.h"

class BBMgr_Monahans_InternalECC_V2 : public BBMgr_Monahans {
public:
    BBMgr_Monahans_InternalECC_V2(BBMGR_CTOR_PARAMS)
        : BBMgr_Monahans(BBMGR_CTOR_ARGS, "BBMgr_Monahans_InternalECC_V2"), m_omap_ecc_block_cnt(1) {}

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Monahans_InternalECC_V2)

    // 0 below "OMAP ECC Block Cnt" (signed), 15 from it on.
    int QueryExpOnChipECCState(int blk) override { return blk < m_omap_ecc_block_cnt ? 0 : 15; }

protected:
    void ReadCodeOptions() override {
        m_omap_ecc_block_cnt = 1;
        u32 value = 0;
        if (OptionGet("OMAP ECC Block Cnt", value)) m_omap_ecc_block_cnt = static_cast<s32>(value);
    }
    void TableSpareCode(u8* page) override {
        if (m_omap_ecc_block_cnt > 0) {
            SixByteCode(page);
        } else {
            InternalEccRoom(page);
        }
    }

private:
    s32 m_omap_ecc_block_cnt;
};

BBMGR_REGISTER_SCHEME(0xE9, "Monahans with InternalECC V2", "BBMgr_Monahans_InternalECC_V2",
                      &BBMgr_Monahans_InternalECC_V2::Construct)
