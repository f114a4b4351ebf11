#include "lm_alg.h"

#include "include/FlashAlg.h"
#include "kernel/LmSignals.h"
#include "kernel/ose.h"

namespace {

// A received signal, freed when it goes out of scope (also when a raise
// unwinds the loop).
class HeldSignal {
public:
    explicit HeldSignal(union SIGNAL* sig) : m_sig(sig) {}
    ~HeldSignal() { free_buf(&m_sig); }
    HeldSignal(const HeldSignal&) = delete;
    HeldSignal& operator=(const HeldSignal&) = delete;

    union SIGNAL* operator->() const { return m_sig; }
    PROCESS Sender() { return sender(&m_sig); }

private:
    union SIGNAL* m_sig;
};

void Reply(SIGSELECT sigNo, OSBUFSIZE size, void* pointer, PROCESS to) {
    union SIGNAL* out = alloc(size, sigNo);
    if (sigNo == LM_PTR_EXCHANGE_SIG) out->ptrExchange.pointer = pointer;
    send(&out, to);
}

}  // namespace

void LmAlgInit() { LmAlgServe(&AlgoCreate); }

void LmAlgServe(LmAlgCreateFn* create) {
    TLAlgorithm* alg = create ? create() : nullptr;
    // The process that received the algorithm pointer; only it may have the
    // object destroyed, since only it holds the pointer.
    PROCESS owner = 0;

    if (!alg) {
        dbgprintf("LmAlgInit():  Unable to create algorithm.\n");
    } else {
        static const SIGSELECT kPtrExchangeOnly[] = {1, LM_PTR_EXCHANGE_SIG};
        HeldSignal in(receive(kPtrExchangeOnly));
        dbgprintf("LmAlgInit():  Received ptr to ProgAPI\n");
        alg->ProgApiPtrSet(static_cast<ProgAPI*>(in->ptrExchange.pointer));
        owner = in.Sender();
        Reply(LM_PTR_EXCHANGE_SIG, sizeof(LmPtrExchangeSig), static_cast<void*>(alg), owner);
        dbgprintf("LmAlgInit():  Sent ptr to TLAlgorithm.\n");
    }

    static const SIGSELECT kAny[] = {0};
    for (;;) {
        HeldSignal in(receive(kAny));
        if (in->sigNo != LM_DESTRUCT_SIG) {
            dbgprintf("LmAlgInit(): Received unknown signal\n");
            continue;
        }
        const PROCESS from = in.Sender();
        if (alg && from == owner) {
            // Forgotten first: a raise in the destructor must not lead to a
            // second destruction.
            TLAlgorithm* doomed = alg;
            alg = nullptr;
            TLAlgorithm::AlgorithmDestruct(doomed);
        } else if (alg) {
            dbgprintf("LmAlgInit(): Destruct request from process %u ignored\n", static_cast<unsigned>(from));
        }
        Reply(LM_DESTRUCT_SIG, sizeof(LmDestructSig), nullptr, from);
    }
}
