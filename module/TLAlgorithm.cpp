/*
 * Holds what the algorithms share: the host interface, the device records and the socket addresses
 * copied from the host. ProgApiPtrSet has to come before Initialize, PowerUp and PowerDown, which
 * all work through the stored pointer. AlgorithmDestruct ends an object's life according to where
 * its memory came from.
 */
#include "LM_Phapi.h"
#include "include/FlashAlg.h"
#include "include/FlashAlg64.h"
#include "kernel/ose.h"

TLAlgorithm::TLAlgorithm(DEVPARMS* parms, DEVPINS* pins)
    : TLAlgorithm(parms, pins, ALGO_TYPE_TLALG, PROG_API_PROGAPI) {}

TLAlgorithm::TLAlgorithm(DEVPARMS* parms, DEVPINS* pins, ALGO_TYPE_E algoType, PROG_API_TYPE_E apiType)
    : m_prog_api_p(nullptr),
      m_dev_parms_p(parms),
      m_dev_pins_p(pins),
      m_algo_type(algoType),
      m_api_type(apiType),
      m_SktBase(0),
      m_GangSktBase(0),
      m_SktBase2(0),
      m_GangSktBase2(0),
      m_SktBase3(0),
      m_GangSktBase3(0),
      m_CompareAddr(0),
      m_CompareMaskAddr(0) {
    dbgprintf("TLAlgorithm Constructed\n");
}

void TLAlgorithm::ProgApiPtrSet(ProgAPI* p) {
    m_prog_api_p = p;
    // The API type given at construction decides this downcast and nothing checks the object
    // itself, so the type must match the interface passed in.
    if (APITypeGet() == PROG_API_FLASHPROGAPI) LM_Phapi::LMRegisterAPI(static_cast<FlashProgAPI*>(p));
}

void TLAlgorithm::Initialize() {
    // With no host set this returns silently and the addresses keep the 0 from the constructor.
    if (!m_prog_api_p) return;
    const u32 skt = m_prog_api_p->SktBaseAddrGet();
    const u32 gang = m_prog_api_p->GangSktBaseAddrGet();
    // All three socket base pairs start out equal, each holding the host's one single-socket and
    // one gang address.
    m_SktBase = m_SktBase2 = m_SktBase3 = skt;
    m_GangSktBase = m_GangSktBase2 = m_GangSktBase3 = gang;
    m_CompareAddr = m_prog_api_p->CompareAddrGet();
    m_CompareMaskAddr = m_prog_api_p->CompareMaskAddrGet();
    dbgprintf("TLAlgorithm Initialized\n");
}

void TLAlgorithm::PowerUp() {
    // Without a host or a device record there is nothing to power; say so
    // rather than dereference nothing.
    if (!m_prog_api_p || !m_dev_parms_p) {
        ExcErrorMsg(ERR_GENERAL, __LINE__, __FILE__, m_prog_api_p ? "no device record" : "no host interface");
        return;
    }
    m_prog_api_p->SupplyASet(m_dev_parms_p->supply_a, true);
    m_prog_api_p->SupplyBSet(m_dev_parms_p->supply_b, true);
    m_prog_api_p->SupplyCSet(m_dev_parms_p->supply_c, true);
}

void TLAlgorithm::PowerDown() {
    if (!m_prog_api_p) {
        ExcErrorMsg(ERR_GENERAL, __LINE__, __FILE__, "no host interface");
        return;
    }
    m_prog_api_p->SupplyASet(0, true);
    m_prog_api_p->SupplyBSet(0, true);
    m_prog_api_p->SupplyCSet(0, true);
}

void TLAlgorithm::AlgorithmDestruct(TLAlgorithm* p) {
    if (!p) return;
    if (p->AlgoTypeGet() != ALGO_TYPE_STDNAND) return;
    // The engine's destructor is reached through its image-paging view; the
    // root view has none.
    AlgImagePaging* view = dynamic_cast<AlgImagePaging*>(p);
    if (!view) {
        dbgprintf("TLAlg Destruct: object without image-paging view not destroyed\n");
        return;
    }
    // Pool objects need the destructor call and the release of memory as separate steps, because
    // delete would hand the pool's memory to the wrong deallocator.
    if (p->m_algo_type & ALGO_TYPE_POOL_BIT) {
        dbgprintf("TLAlg Destruct: manual delete from LM_Phapi buffer\n");
        // The view may lie inside the object, so the cast to void* finds the start of the complete
        // object. It has to run before the destructor, as the object's dynamic type is gone
        // afterwards.
        void* whole = dynamic_cast<void*>(view);
        view->~AlgImagePaging();
        LM_Phapi::AlignedBufFree(whole);
    } else {
        delete view;
    }
}
