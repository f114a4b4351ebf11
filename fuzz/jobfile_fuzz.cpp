// The job-file reader on any bytes: a valid job or one JobError line, as
// nandjob's own top level takes it; never a crash, a hang or memory that
// grows faster than the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "OneLine.h"

#include "JobFile.h"
#include "JobSpec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const nandjob::JobSpec job = nandjob::JobFile::Parse(text, "/fuzz/job.json");
        (void)job;
    } catch (const std::exception& e) {
        // nandjob prints what it catches as one line.
        const std::string what = e.what();
        if (!fuzzing::OneLine(what)) {
            std::fprintf(stderr, "job file refused without one line: \"%s\"\n", what.c_str());
            std::abort();
        }
    }
    return 0;
}
