// BBMgr_MTK_LDV_V306: the LDV layout of BBMgr_MTK_LDV for the V306 target
// release. In format 1 a B-image (Attribute 0x80) is the special last code
// partition, and a U-image (0x10) may stand in front of it: the list page
// leaves the U-image's row as the image has it, the space page zeroes its
// entry, and the space page's insert at 128..143 holds the first and last
// block values of the U-image (128..135) and of the B-image (136..143), 0xFF
// where there is none. Format 1 without an FS partition keeps every partition
// as code. The 128-byte ex-header record is patched in place in each of the
// two ex-header blocks (bytes 32..75 of the record: the block values of
// partition 1), and read anew for every boot header. No debug lines.
#include <cstring>

#include "kernel/ose.h"
#include "schemes/mtk/BBMgr_MTK_LDV.h"

class BBMgr_MTK_LDV_V306 : public BBMgr_MTK_LDV {
public:
    BBMgr_MTK_LDV_V306(BBMGR_CTOR_PARAMS) : BBMgr_MTK_LDV(BBMGR_CTOR_ARGS, "BBMgr_MTK_LDV_V306", true) {
        m_v306 = true;
    }
    ~BBMgr_MTK_LDV_V306() override { dbgprintf("BBMgr_MTK_LDV_V306: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_MTK_LDV_V306)

    // The base lists, then (FDM 5) the replacement records of every socket
    // start empty.
    void NewDevicesNotify() override;
};

BBMGR_REGISTER_SCHEME(0xB9, "MTK LDV/RA4/NM7 Style V306", "BBMgr_MTK_LDV_V306", &BBMgr_MTK_LDV_V306::Construct)

void BBMgr_MTK_LDV_V306::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    if (!Fdm5()) return;
    const u32 records = m_blk_bad_max ? m_blk_bad_max : 1;
    for (u32 d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (m_remap_info[d]) std::memset(m_remap_info[d], 0xFF, records * sizeof(RemapInfo));
        m_remap_cnt[d] = 0;
    }
}
