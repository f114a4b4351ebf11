// The job's outcome for people and for programs: the end table printed on
// stdout, and report.json (docs/report-format.md describes every field).
#pragma once

#include <string>

#include "JobOutcome.h"

namespace nandjob {

class ReportWriter {
public:
    // Operations x sockets (pass, or FAIL with the fail report's operation,
    // block/page and value) and the chip check's row, bad blocks and what
    // became of the image's blocks per socket, the estimated time, the
    // warnings, and each socket's verdict.
    static std::string Text(const JobOutcome& o);
    static std::string Json(const JobOutcome& o);

    // "program failure at block 12 page 3, value 0x1" for a fail report.
    static std::string DescribeFailure(const plat::FailReport& f);
    // The fail report operation's name (DEV_OP_E): "program", "verify", ...
    static const char* FailOpName(std::uint32_t op);
    // One socket's cell of an operation: "pass", "FAIL ...", "out", "raised",
    // "not run".
    static std::string Cell(const OperationOutcome& op, int socket);
    // One socket's cell of the runner's chip check: "pass", "FAIL twice
    // 5/3", "FAIL missing 1023/0", "out" (failed before), "empty".
    static std::string CheckCell(const SocketOutcome& s);
};

}  // namespace nandjob
