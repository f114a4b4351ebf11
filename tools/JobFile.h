// Reads a job file (JSON, docs/job-format.md) into a JobSpec. Every field is
// checked: a wrong type, a value out of range or an unknown field is a
// JobError whose one-line message names the file and the field
// ("job demo.json: sockets.2.bad-blocks[1]: block 1024 is outside 0..1023").
#pragma once

#include <stdexcept>
#include <string>

#include "JobSpec.h"

namespace nandjob {

class JobError : public std::runtime_error {
public:
    explicit JobError(const std::string& what) : std::runtime_error(what) {}
};

class JobFile {
public:
    // Raises JobError when the file cannot be read or is not a valid job.
    static JobSpec Load(const std::string& path);
    // The same on text already read; path names it in messages and gives the
    // folder that relative paths start from.
    static JobSpec Parse(const std::string& text, const std::string& path);
    // A number as the job file and the command line write them: decimal or
    // 0x-hexadecimal, at most maxValue. False when it is not one.
    static bool ParseNumber(const std::string& text, std::uint64_t maxValue, std::uint64_t& out);
};

}  // namespace nandjob
