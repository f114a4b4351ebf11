#include "kernel/LmHandShake.h"

#include <algorithm>

#include "kernel/Kernel.h"
#include "kernel/LmSignals.h"

namespace plat {

namespace {

// How often the wait looks whether the main process is still there.
constexpr unsigned kSliceMs = 10;

std::string EndedText(PROCESS main, const char* step) {
    ProcessInfo info;
    std::string why = Kernel::Info(main, &info) ? info.endReason : "no such process";
    return std::string("load module: the main process ended during ") + step + " (" + why + ")";
}

// Waits for signal sigNo from main; other senders' signals of that number
// are not answers and are dropped.
union SIGNAL* AwaitFrom(PROCESS main, SIGSELECT sigNo, unsigned timeoutMs, const char* step) {
    const SIGSELECT sel[] = {1, sigNo};
    unsigned waited = 0;
    for (;;) {
        // Looked at before the wait, so that an answer sent just before the
        // process ended still counts.
        const bool alive = Kernel::Alive(main);
        const unsigned slice = alive ? std::min(kSliceMs, timeoutMs - waited) : 0;
        union SIGNAL* sig = receive_w_tmo(slice, sel);
        if (sig) {
            if (sender(&sig) == main) return sig;
            dbgprintf("host: signal %u from process %u dropped\n", static_cast<unsigned>(sigNo),
                      static_cast<unsigned>(sender(&sig)));
            free_buf(&sig);
            continue;
        }
        if (!alive) throw LmHandShakeError(EndedText(main, step));
        waited += slice;
        if (waited >= timeoutMs) {
            throw LmHandShakeError(std::string("load module: no answer to ") + step + " within " +
                                   std::to_string(timeoutMs) + " ms");
        }
    }
}

}  // namespace

TLAlgorithm* LmHandShake::Exchange(PROCESS main, ProgAPI* api, unsigned timeoutMs) {
    union SIGNAL* out = alloc(sizeof(LmPtrExchangeSig), LM_PTR_EXCHANGE_SIG);
    out->ptrExchange.pointer = static_cast<void*>(api);
    send(&out, main);
    union SIGNAL* in = AwaitFrom(main, LM_PTR_EXCHANGE_SIG, timeoutMs, "the hand-shake (signal 3)");
    TLAlgorithm* alg = static_cast<TLAlgorithm*>(in->ptrExchange.pointer);
    free_buf(&in);
    return alg;
}

void LmHandShake::Destruct(PROCESS main, unsigned timeoutMs) {
    union SIGNAL* out = alloc(sizeof(LmDestructSig), LM_DESTRUCT_SIG);
    send(&out, main);
    union SIGNAL* in = AwaitFrom(main, LM_DESTRUCT_SIG, timeoutMs, "the destruct request (signal 4)");
    free_buf(&in);
}

}  // namespace plat
