// BBMgr_SkipMPF: the SMP partition layout on up to 28 partitions, every
// partition's tail and every block outside the partitions taken out of the
// host's selection, with the special mark table from the three mark options.
#include "kernel/ose.h"
#include "schemes/mpf/shared/SmpPartitionScheme.h"

class BBMgr_SkipMPF : public SmpPartitionScheme<28> {
public:
    using SmpPartitionScheme<28>::SmpPartitionScheme;
    ~BBMgr_SkipMPF() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_SkipMPF)

    void Initialize() override;
    bool HasSpecialBBmark() override { return true; }
    u16* GetSpecialBBmark() override { return m_special_mark_p; }
};

BBMGR_REGISTER_SCHEME(0x42, "Skip with Partition style", "BBMgr_Skip_Partition", &BBMgr_SkipMPF::Construct)

BBMgr_SkipMPF::~BBMgr_SkipMPF() { dbgprintf("BBMgr_SkipMPF: dtor\n"); }

void BBMgr_SkipMPF::Initialize() {
    BadBlockMgr::Initialize();
    InitializePlainLayout();
}
