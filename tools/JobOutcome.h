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

struct SocketOutcome {
    int socket = 0;                   // 1..4
    bool inJob = false;
    bool empty = false;
    bool failed = false;
    bool stateLoaded = false;         // the chip came from --chips
    std::vector<std::uint32_t> factoryBad;  // the simulated chip's
    std::vector<std::uint32_t> badBlocks;   // what the module's scan found (JobOutcome::scanned)
    std::vector<std::int64_t> logicalToPhysical;  // -1: not mapped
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

    // 0 every present socket passed, 1 a socket failed, 2 the job could not run.
    int ExitStatus() const;
};

}  // namespace nandjob
