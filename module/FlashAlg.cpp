#include "include/FlashAlg.h"

#include "LM_Phapi.h"

FlashAlg::FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors)
    : TLAlgorithm(parms, pins, ALGO_TYPE_FLASHALG, PROG_API_FLASHPROGAPI),
      m_FlashProgApi_p(nullptr),
      m_DevSectors_p(sectors) {}

void FlashAlg::ProgApiPtrSet(ProgAPI* p) {
    TLAlgorithm::ProgApiPtrSet(p);
    // Only a host of the flash interface type has the operations the
    // defaults and the engine call through this pointer.
    m_FlashProgApi_p = APITypeGet() == PROG_API_FLASHPROGAPI ? static_cast<FlashProgAPI*>(p) : nullptr;
}

void FlashAlgDefaultRaise(FlashProgAPI* api, u16 line, const char* header) {
    if (api)
        api->ExcErrorMsg(ERR_NOT_SUPPORTED, line, header, nullptr);
    else
        ExcErrorMsg(ERR_NOT_SUPPORTED, line, header, nullptr);
}
