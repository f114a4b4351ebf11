// BBMgr_Monahans_with_BCH_ECC: the Monahans relocation table coded with the
// boot ROM's BCH code, for targets that boot through it. Its debug lines
// carry the name of the plain Monahans scheme.
#include "schemes/reloc/BBMgr_Monahans.h"

class BBMgr_Monahans_with_BCH_ECC : public BBMgr_Monahans {
public:
    BBMgr_Monahans_with_BCH_ECC(BBMGR_CTOR_PARAMS) : BBMgr_Monahans(BBMGR_CTOR_ARGS, "BBMgr_Monahans") {}

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Monahans_with_BCH_ECC)

protected:
    void TableSpareCode(u8* page) override { BootRomCode(page); }
};

BBMGR_REGISTER_SCHEME(0xF8, "Monahans with BCH ECC", "BBMgr_Monahans_with_BCH_ECC",
                      &BBMgr_Monahans_with_BCH_ECC::Construct)
