// The job-file reader on any bytes: a valid job or the runner's one JobError
// line naming the file; never another error, a crash, a hang or memory that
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
    } catch (const nandjob::JobError& e) {
        // The runner's own refusal: one line that names the file.
        const std::string what = e.what();
        if (!fuzzing::OneLine(what) || what.rfind("job /fuzz/job.json: ", 0) != 0) {
            std::fprintf(stderr, "job file refused without one line naming it: \"%s\"\n", what.c_str());
            std::abort();
        }
    } catch (const std::exception& e) {
        // Anything else (a library's own text) is not the runner's line.
        std::fprintf(stderr, "job file ended with a foreign error: \"%s\"\n", e.what());
        std::abort();
    }
    return 0;
}
