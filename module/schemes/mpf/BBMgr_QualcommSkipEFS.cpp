// BBMgr_QualcommSkipEFS: the EFS layout with the image blocks between boot
// data and file system laid onto the padding's good blocks, as far as they
// stay below the chip's file-system start; a gap block that would reach it
// is left unmapped and taken out of the selection. A socket fails when more
// blocks up to the file-system start are bad than the padding absorbs.
#include "kernel/ose.h"
#include "schemes/mpf/shared/QualcommEfsLayout.h"

class BBMgr_QualcommSkipEFS : public QualcommEfsLayout {
public:
    BBMgr_QualcommSkipEFS(BBMGR_CTOR_PARAMS) : QualcommEfsLayout(BBMGR_CTOR_ARGS, true) {}
    ~BBMgr_QualcommSkipEFS() override { dbgprintf("BBMgr_QualcommSkipEFS: dtor\n"); }

    BBMGR_SCHEME_CONSTRUCT(BBMgr_QualcommSkipEFS)

protected:
    bool SocketCheck(u32 d, char* msg, std::size_t size) override {
        return PaddingExceeded(d, msg, size);
    }
};

BBMGR_REGISTER_SCHEME(0x2B, "Qualcomm MSM EFS Skip", "BBMgr_QualcommSkipEFS", &BBMgr_QualcommSkipEFS::Construct)
