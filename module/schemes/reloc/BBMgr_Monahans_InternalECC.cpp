// BBMgr_Monahans_InternalECC: the Monahans relocation table for chips that
// compute their own ECC: the table page leaves the bytes of the chip's code
// erased, and every block is reported as written with the chip's ECC.
#include "schemes/reloc/BBMgr_Monahans.h"

class BBMgr_Monahans_InternalECC : public BBMgr_Monahans {
public:
    BBMgr_Monahans_InternalECC(BBMGR_CTOR_PARAMS) : BBMgr_Monahans(BBMGR_CTOR_ARGS, "BBMgr_Monahans_InternalECC") {}

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Monahans_InternalECC)

    // 15: the chip codes every block on every socket.
    int QueryExpOnChipECCState(int blk) override {
        (void)blk;
        return 15;
    }

protected:
    void TableSpareCode(u8* page) override { InternalEccRoom(page); }
};

BBMGR_REGISTER_SCHEME(0xE6, "Monahans with InternalECC", "BBMgr_Monahans_InternalECC",
                      &BBMgr_Monahans_InternalECC::Construct)
