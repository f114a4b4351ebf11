// BBMgr_QualcommEFS: the MSM6100 EFS layout. A socket fails when the chip's
// file-system start block is bad, or when more blocks up to it are bad than
// the boot partition's padding absorbs.
#pragma once

#include "schemes/mpf/shared/QualcommEfsLayout.h"

class BBMgr_QualcommEFS : public QualcommEfsLayout {
public:
    BBMgr_QualcommEFS(BBMGR_CTOR_PARAMS) : QualcommEfsLayout(BBMGR_CTOR_ARGS, false) {}
    ~BBMgr_QualcommEFS() override;

    BBMGR_SCHEME_CONSTRUCT(BBMgr_QualcommEFS)

protected:
    bool SocketCheck(u32 d, char* msg, std::size_t size) override;
};
