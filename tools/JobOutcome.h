// What a job did, as the report shows it: per operation its result and the
// sockets' fail reports, per socket its bad blocks, block map and generated
// pages, the event log, the options the module never read and the time a
// real programmer would have taken.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "JobSpec.h"
#include "host/Host.h"

namespace nandjob {

struct OperationOutcome {
    std::string name;
    bool ran = false;
    std::string skipped;              // why it did not run
    bool raised = false;
    std::uint32_t result = 0;         // ALG_RESULT_E; IDCheck: 1 = pass
    std::uint32_t code = 0;           // raise code
    std::string text;                 // raise text
    std::uint8_t activeBefore = 0;    // DUT mask that was still in the job
    std::vector<plat::FailReport> reports;  // made during this operation
    double seconds = 0;               // the programmer's time for it (time model)
    std::string path;                 // Program, Verify, BlankCheck, Read: the path that moved
                                      // the page data (plat::DataPathName); empty when none did
};

// What one physical block of a chip holds after the job.
enum class BlockKind { Untouched, Image, Generated, Bad };
const char* BlockKindName(BlockKind k);

struct BlockInfo {
    BlockKind kind = BlockKind::Untouched;
    std::int64_t logical = -1;        // logical block the scheme put here, -1 none
    std::uint32_t imagePages = 0;     // pages equal to the image's
    std::uint32_t generatedPages = 0; // pages programmed with other data
};

struct PageRef {
    std::uint32_t block;
    std::uint32_t page;
};

// logicalToPhysical's entries for a logical block on no block of the chip.
constexpr std::int64_t kOffChip = -1;       // all ones, or past the chip's end
constexpr std::int64_t kUntranslated = -2;  // the scheme's translation raised

// What became of one logical block of the image on one socket.
enum class LogicalKind {
    Laid,          // its physical block holds the image's data of every page that has any
    Partial,       // its physical block holds some of those pages, not all (the scheme gave only some)
    Withheld,      // the scheme gave the program pass no page of it for this socket
    Absent,        // its physical block holds none of them (no Program ran to tell why)
    Blank,         // the image holds only 0xFF there: nothing to lay
    Padding,       // the layout left it out (the scheme deselected it)
    Deselected,    // the job's own block selection left it out
    OffChip,       // the scheme translates it to no block of the chip (all ones, or past the end)
    Untranslated,  // the scheme's translation raised
};
constexpr int kLogicalKinds = 9;
const char* LogicalKindName(LogicalKind k);

// A socket's verdict: passed only when the job ran to its end, the module
// did not fail the socket and its chip holds what the scheme gave.
enum class Verdict {
    Passed,
    Failed,   // the module failed it, or its chip does not hold what the scheme gave
    NotRun,   // the job ended with a raise before any operation worked on the chips
    Unknown,  // the job ended with a raise after operations worked on the chip
};
const char* VerdictName(Verdict v);

struct SocketOutcome {
    int socket = 0;                   // 1..4
    bool inJob = false;
    bool empty = false;
    bool failed = false;
    bool stateLoaded = false;         // the chip came from --chips
    std::vector<std::uint32_t> factoryBad;  // the simulated chip's
    std::vector<std::uint32_t> badBlocks;   // what the module's scan found (JobOutcome::scanned)
    std::vector<std::int64_t> logicalToPhysical;  // kOffChip, kUntranslated: no block of the chip
    std::vector<LogicalKind> logicalKinds;        // beside logicalToPhysical
    Verdict verdict = Verdict::Passed;
    // What the runner's own check of the chip found wrong after Program
    // (pages programmed twice, pages the scheme gave that the chip lacks).
    std::vector<std::string> checkFailures;
    std::string checkCell;            // its cell in the end table: "FAIL twice 5/3", "FAIL missing 1023/0"
    // Per logical block, bit p: the scheme gave page p to this socket's
    // program pass (filled by the chip check; empty when it did not run).
    std::vector<std::uint64_t> pagesGiven;
    bool checkFailed() const { return !checkFailures.empty(); }
    std::vector<BlockInfo> blocks;    // per physical block (empty without a chip)
    std::vector<PageRef> generated;   // programmed pages that are not image data
    std::string chipReport;           // the simulator's counters and faults
};

struct OptionWarning {
    std::string name;
    std::string closest;              // empty: the module read no option at all
};

struct JobOutcome {
    JobSpec job;
    std::string moduleFile;
    std::uint32_t schemeId = 0;
    std::string schemeName;
    std::uint32_t progBlocks = 0, readBlocks = 0;
    std::uint32_t imageBlocks = 0;
    int readSocket = 0;                    // the socket Read read, 0 none
    std::string readImageFile;             // where the image it read went
    bool scanned = false;                  // a power-up scanned the bad-block marks
    std::vector<OperationOutcome> operations;
    std::array<SocketOutcome, 4> sockets;  // socket 1 first
    std::vector<std::string> eventLog;
    std::vector<OptionWarning> unreadOptions;
    std::vector<std::string> problems;     // host-side misuse, unload trouble
    std::vector<std::string> files;        // outputs written
    double estimatedSeconds = 0;
    std::string simReport;
    std::string error;                     // the raise that ended the job
    // The runner's check of the chips after Program: ran, or why not.
    bool chipCheckRan = false;
    std::string chipCheckSkipped;
    // Logical blocks of the read range that the read socket's translation
    // puts on no block of the chip (they read as erased).
    std::vector<std::uint32_t> readOffChip;

    // 0 every present socket passed, 1 a socket failed (by the module or the
    // runner's chip check), 2 the job could not run to its end.
    int ExitStatus() const;
};

}  // namespace nandjob
