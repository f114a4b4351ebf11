// BBMgr_QMP_BRCM_ECC: the QMP partition layout unchanged, under the number
// of the Broadcom ECC images; it generates no spare-area data of its own.
#include "kernel/ose.h"
#include "schemes/mpf/BBMgr_QualcommMPF.h"

class BBMgr_QMP_BRCM_ECC : public BBMgr_QualcommMPF {
public:
    BBMgr_QMP_BRCM_ECC(BBMGR_CTOR_PARAMS) : BBMgr_QualcommMPF(BBMGR_CTOR_ARGS) {
        dbgprintf("BBMgr_QMP_BRCM_ECC construct\n");
    }
    ~BBMgr_QMP_BRCM_ECC() override { dbgprintf("BBMgr_QMP_BRCM_ECC Destruct()\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_QMP_BRCM_ECC)

    void Initialize() override {
        dbgprintf("BBMgr_QMP_BRCM_ECC Initialize()\n");
        BBMgr_QualcommMPF::Initialize();
    }
};

BBMGR_REGISTER_SCHEME(0xE7, "QMP with BRCM ECC", "BBMgr_QMPBRCMECC", &BBMgr_QMP_BRCM_ECC::Construct)
