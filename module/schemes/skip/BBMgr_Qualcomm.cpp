#include "schemes/skip/BBMgr_Qualcomm.h"

#include "kernel/ose.h"

BBMGR_REGISTER_SCHEME(0x06, "Qualcomm MSM6100 style", "BBMgr_Qualcomm", &BBMgr_Qualcomm::Construct)

BBMgr_Qualcomm::~BBMgr_Qualcomm() { dbgprintf("BBMgr_Qualcomm: dtor\n"); }

// The image holds nothing this layout depends on.
void BBMgr_Qualcomm::NewImageDataNotify() {}
