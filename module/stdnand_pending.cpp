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

// Erase and blank check.
STDNAND_PENDING u32 StdNand::BlankCheck() {
    PENDING("StdNand::BlankCheck");
    return ALG_FAILED;
}
STDNAND_PENDING u32 StdNand::EraseFullDevice() {
    PENDING("StdNand::EraseFullDevice");
    return ALG_FAILED;
}
STDNAND_PENDING u32 StdNand::EraseUsingBBM() {
    PENDING("StdNand::EraseUsingBBM");
    return ALG_FAILED;
}
STDNAND_PENDING u32 StdNand::EraseBlock(u32, u32*, u32*) {
    PENDING("StdNand::EraseBlock");
    return ALG_ERASE_FAIL;
}

// Page state machine.
STDNAND_PENDING u32 StdNand::ProgramBlock_SM(ImagePageInfo&, u32, u32*) {
    PENDING("StdNand::ProgramBlock_SM");
    return ALG_PROGRAM_FAIL;
}
STDNAND_PENDING u32 StdNand::VerifyBlock_SM(ImagePageInfo&, u32, u32*) {
    PENDING("StdNand::VerifyBlock_SM");
    return ALG_VERIFY_FAIL;
}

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

// Writes into bad blocks.
STDNAND_PENDING void StdNand::WriteNewBadBlocks() { PENDING("StdNand::WriteNewBadBlocks"); }
STDNAND_PENDING void StdNand::FillBadBlock() { PENDING("StdNand::FillBadBlock"); }
STDNAND_PENDING void StdNand::MarkBadBlock() { PENDING("StdNand::MarkBadBlock"); }
STDNAND_PENDING void StdNand::AddNewBadBlocksToTable(u8*) { PENDING("StdNand::AddNewBadBlocksToTable"); }
STDNAND_PENDING u32 StdNand::PageProgramDut(int, u32, u32*, int, u8*, u32) {
    PENDING("StdNand::PageProgramDut");
    return 1;
}
STDNAND_PENDING u8 StdNand::CheckDutlife(DATA_MODE_E, u8**) {
    PENDING("StdNand::CheckDutlife");
    return 0;
}

// Page state machine and mass-storage streaming.
STDNAND_PENDING u32 StdNand::Program_SM(ImagePageInfo&) {
    PENDING("StdNand::Program_SM");
    return ALG_PROGRAM_FAIL;
}
STDNAND_PENDING u32 StdNand::Verify_SM(ImagePageInfo&) {
    PENDING("StdNand::Verify_SM");
    return ALG_VERIFY_FAIL;
}
STDNAND_PENDING u32 StdNand::BlankCheck_SM() {
    PENDING("StdNand::BlankCheck_SM");
    return ALG_BLANK_FAIL;
}
STDNAND_PENDING u32 StdNand::PV_Zephra(ImagePageInfo&, DEV_OP_E) {
    PENDING("StdNand::PV_Zephra");
    return ALG_FAILED;
}
