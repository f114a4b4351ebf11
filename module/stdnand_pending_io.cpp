// Operations the program, verify and read paths call whose own sources are
// still being written. Each is weak, so that the real definition replaces it
// as soon as its source is in the build, and raises 553 "... not built yet"
// until then: an unfinished path is never silent. Entries leave this file as
// their sources land.
#include <cstdio>

#include "LM_Phapi.h"
#include "stdnand.h"

#define STDNAND_PENDING_IO __attribute__((weak))

namespace {

void NotBuiltIo(FlashProgAPI* host, u16 line, const char* what) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "%s not built yet", what);
    if (host)
        host->ExcErrorMsg(ERR_GENERAL, line, __FILE__, msg);
    else
        ExcErrorMsg(ERR_GENERAL, line, __FILE__, msg);
}

}  // namespace

#define PENDING_IO(what) NotBuiltIo(m_FlashProgApi_p, __LINE__, what)

// Page state machine and mass-storage streaming.
STDNAND_PENDING_IO u32 StdNand::Program_SM(ImagePageInfo&) {
    PENDING_IO("StdNand::Program_SM");
    return ALG_PROGRAM_FAIL;
}
STDNAND_PENDING_IO u32 StdNand::Verify_SM(ImagePageInfo&) {
    PENDING_IO("StdNand::Verify_SM");
    return ALG_VERIFY_FAIL;
}
STDNAND_PENDING_IO u32 StdNand::PV_Zephra(ImagePageInfo&, DEV_OP_E) {
    PENDING_IO("StdNand::PV_Zephra");
    return ALG_FAILED;
}

