// The two signals of the load-module hand-shake, as the programmer firmware
// defines them for every load module it starts.
//
//   LM_PTR_EXCHANGE_SIG (3)  host -> module: the host's ProgAPI pointer
//                            module -> host: the algorithm's TLAlgorithm pointer
//   LM_DESTRUCT_SIG (4)      host -> module: destroy the algorithm object
//                            module -> host: done
//
// Signals never leave the address space, so the records hold native words
// and pointers.
#pragma once

#include "kernel/ose.h"

enum : SIGSELECT {
    LM_PTR_EXCHANGE_SIG = 3,
    LM_DESTRUCT_SIG = 4,
};

struct LmPtrExchangeSig {
    SIGSELECT sigNo;
    void* pointer;  // ProgAPI* towards the module, TLAlgorithm* towards the host
};

struct LmDestructSig {
    SIGSELECT sigNo;
};

union SIGNAL {
    SIGSELECT sigNo;
    LmPtrExchangeSig ptrExchange;
    LmDestructSig destruct;
};
