// BBMgr_Qualcomm6280EFS: the EFS layout of the MSM6280. A bad file-system
// start block is stepped over; a socket fails only when it has more bad
// blocks in all than the boot partition's padding.
#include <cstdio>

#include "kernel/ose.h"
#include "schemes/mpf/BBMgr_QualcommEFS.h"

class BBMgr_Qualcomm6280EFS : public BBMgr_QualcommEFS {
public:
    using BBMgr_QualcommEFS::BBMgr_QualcommEFS;
    ~BBMgr_Qualcomm6280EFS() override { dbgprintf("BBMgr_Qualcomm6280EFS: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Qualcomm6280EFS)

protected:
    bool SocketCheck(u32 d, char* msg, std::size_t size) override {
        if (m_bad_blk_cnt[d] <= m_fs_padding) return false;
        std::snprintf(msg, size, "Reserved block array too small, need:%d blocks on DUT%d \n",
                      static_cast<int>(m_bad_blk_cnt[d]), static_cast<int>(SocketNumChange(d + 1)));
        return true;
    }
};

BBMGR_REGISTER_SCHEME(0x38, "Qualcomm MSM6280 EFS style", "BBMgr_Qualcomm6280EFS",
                      &BBMgr_Qualcomm6280EFS::Construct)
