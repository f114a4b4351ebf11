/*
 * Turns what a job recorded into words and a process status: the enum values become the phrases
 * used in output texts, and the sockets' verdicts and the job's error become the exit status.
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

const char* LogicalKindName(LogicalKind k) {
    switch (k) {
        case LogicalKind::Laid: return "laid";
        case LogicalKind::Partial: return "partial";
        case LogicalKind::Withheld: return "withheld";
        case LogicalKind::Absent: return "absent";
        case LogicalKind::Blank: return "blank";
        case LogicalKind::Padding: return "padding";
        case LogicalKind::Deselected: return "deselected";
        case LogicalKind::OffChip: return "off-chip";
        default: return "untranslated";
    }
}

const char* VerdictName(Verdict v) {
    switch (v) {
        case Verdict::Passed: return "passed";
        case Verdict::Failed: return "failed";
        case Verdict::NotRun: return "not run";
        default: return "unknown";
    }
}

int JobOutcome::ExitStatus() const {
    // A raise is tested first, so it gives 2 even when a socket failed as well.
    if (!error.empty()) return 2;
    // Sockets outside the job don't count; NotRun and Unknown give 1 just as Failed does.
    for (const SocketOutcome& s : sockets)
        if (s.inJob && s.verdict != Verdict::Passed) return 1;
    return 0;
}

}  // namespace nandjob
