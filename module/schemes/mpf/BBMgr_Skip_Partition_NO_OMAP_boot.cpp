// BBMgr_SkipMPF_No_OMAP: the SMP layout on up to 16 partitions where the
// first partition is programmed whole from the image (its tail stays
// selected) and blocks outside the partitions stay selected without a
// physical block.
#include "kernel/ose.h"
#include "schemes/mpf/shared/SmpPartitionScheme.h"

class BBMgr_SkipMPF_No_OMAP : public SmpPartitionScheme<16> {
public:
    using SmpPartitionScheme<16>::SmpPartitionScheme;
    ~BBMgr_SkipMPF_No_OMAP() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_SkipMPF_No_OMAP)

    void Initialize() override;
};

BBMGR_REGISTER_SCHEME(0x95, "Skip with Partition style", "BBMgr_Skip_Partition_NO_OMAP_boot",
                      &BBMgr_SkipMPF_No_OMAP::Construct)

BBMgr_SkipMPF_No_OMAP::~BBMgr_SkipMPF_No_OMAP() { dbgprintf("BBMgr_SkipMPF_No_OMAP: dtor\n"); }

void BBMgr_SkipMPF_No_OMAP::Initialize() {
    BadBlockMgr::Initialize();
    ReadPartitionOptions(0);
    DeselectTails(1);
    if (m_flashapi_p) m_flashapi_p->SectorSelectUpdate();
    AllocateMaps();
}
