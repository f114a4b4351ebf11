/*
 * Names block kinds for output and condenses a finished job into its exit status.
 */
#include "JobOutcome.h"

namespace nandjob {

const char* BlockKindName(BlockKind k) {
    switch (k) {
        case BlockKind::Image: return "image";
        case BlockKind::Generated: return "generated";
        case BlockKind::Bad: return "bad";
        default: return "untouched";
    }
}

int JobOutcome::ExitStatus() const {
    // Tested first, so a raise outranks failed sockets.
    if (!error.empty()) return 2;
    for (const SocketOutcome& s : sockets)
        if (s.inJob && s.failed) return 1;
    return 0;
}

}  // namespace nandjob
