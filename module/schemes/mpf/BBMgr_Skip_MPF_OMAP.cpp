// BBMgr_Skip_MPF_OMAP: the QMP partition layout under another number, with a
// special mark table whose length follows the main area instead of the spare
// area.
//
// Its SpecialMarkTable (host memory, N entries, codes as the QMP table):
//
//   main area   512   2,048   4,096   other
//   N           16    64      224     spare bytes
//
//   entry   0   5 (512-byte pages)   offset (when valid)   N-1
//   code    c   c                    c                     15
#include "kernel/ose.h"
#include "schemes/shared/QmpPartitionScheme.h"

class BBMgr_Skip_MPF_OMAP : public QmpPartitionScheme {
public:
    using QmpPartitionScheme::QmpPartitionScheme;
    ~BBMgr_Skip_MPF_OMAP() override { dbgprintf("BBMgr_Skip_MPF_OMAP: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Skip_MPF_OMAP)

    void Initialize() override;
};

BBMGR_REGISTER_SCHEME(0xD9, "Qualcomm Multiple Partition style", "BBMgr_Skip_MPF_OMAP",
                      &BBMgr_Skip_MPF_OMAP::Construct)

void BBMgr_Skip_MPF_OMAP::Initialize() {
    InitializeLayout(nullptr, true, true);
    const u32 mainBytes = m_page_size * m_dev_word_size;
    u32 entries = SpareBytes();
    if (mainBytes == 512) entries = 16;
    if (mainBytes == 2048) entries = 64;
    if (mainBytes == 4096) entries = 224;
    BuildOptionMarkTable(entries);
}
