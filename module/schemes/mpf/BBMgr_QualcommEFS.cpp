/*
 * Fails a socket whose file-system start block is bad, and otherwise lets PaddingExceeded decide.
 */
#include "schemes/mpf/BBMgr_QualcommEFS.h"

#include <cstdio>

#include "kernel/ose.h"

BBMGR_REGISTER_SCHEME(0x09, "Qualcomm MSM6100 EFS style", "BBMgr_QualcommEFS", &BBMgr_QualcommEFS::Construct)

BBMgr_QualcommEFS::~BBMgr_QualcommEFS() { dbgprintf("BBMgr_QualcommEFS: dtor\n"); }

bool BBMgr_QualcommEFS::SocketCheck(u32 d, char* msg, std::size_t size) {
    const int s = static_cast<int>(SocketNumChange(d + 1));
    // Tested first, so a bad start block is the failure reported even if the padding is exceeded
    // too.
    if (IsListed(d, m_dev_fs_start)) {
        std::snprintf(msg, size, "Device FS Start block is bad on DUT %d.", s);
        return true;
    }
    return PaddingExceeded(d, msg, size);
}
