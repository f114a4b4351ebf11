#include "lm_alg.h"

// Entry of the module's main process, named by the configuration record; the
// kernel's start-up finds it by name.
extern "C" void lm_alg_main(void) { LmAlgInit(); }
