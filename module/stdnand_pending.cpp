// Engine operations whose own sources are still being written. Each one
// here is weak, so that the real definition replaces it as soon as its
// source is in the build, and raises 553 "... not built yet" until then:
// an unfinished path is never silent. Entries leave this file as their
// sources land.

#include <cstdio>

#include "LM_Phapi.h"
#include "stdnand.h"

#define STDNAND_PENDING __attribute__((weak))

namespace {

void NotBuilt(FlashProgAPI* host, u16 line, const char* what) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "%s not built yet", what);
    if (host)
        host->ExcErrorMsg(ERR_GENERAL, line, __FILE__, msg);
    else
        ExcErrorMsg(ERR_GENERAL, line, __FILE__, msg);
}

}  // namespace

#define PENDING(what) NotBuilt(m_FlashProgApi_p, __LINE__, what)

// OTP area.
STDNAND_PENDING u32 StdNand::BlankCheckOTP() {
    PENDING("StdNand::BlankCheckOTP");
    return ALG_BLANK_FAIL;
}
STDNAND_PENDING u32 StdNand::ProgramOTP(ImagePageInfo&) {
    PENDING("StdNand::ProgramOTP");
    return ALG_PROGRAM_FAIL;
}
STDNAND_PENDING u32 StdNand::VerifyOTP(ImagePageInfo&) {
    PENDING("StdNand::VerifyOTP");
    return ALG_VERIFY_FAIL;
}
STDNAND_PENDING u32 StdNand::ReadOTP(ImagePageInfo&) {
    PENDING("StdNand::ReadOTP");
    return ALG_READ_FAIL;
}
