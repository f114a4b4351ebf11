// BBMgr_Qualcomm: the skip layout under the Qualcomm MSM6100 number; the
// base of the Qualcomm multi-partition and SoC schemes.
#pragma once

#include "schemes/skip/BBMgr_Skip.h"

class BBMgr_Qualcomm : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    ~BBMgr_Qualcomm() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_Qualcomm)

    void NewImageDataNotify() override;
};
