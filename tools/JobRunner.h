// Runs one job as the programmer would: builds the simulated programmer with
// the job's chips (or the chips an earlier run saved), loads the module with
// plat::ModuleLoader and hands it the host, calls the job's operations one at
// a time through the algorithm's views at the host's call boundary, and then
// gathers what happened and what each chip holds, and writes the outputs.
#pragma once

#include <functional>
#include <string>

#include "JobOutcome.h"
#include "JobSpec.h"

namespace nandjob {

struct RunSettings {
    std::string moduleFile;
    std::string keyFile;
    // Each event-log line as it comes (null: not shown live).
    std::function<void(const std::string&)> onEvent;
    bool progress = false;  // draw the progress line on stderr
};

class JobRunner {
public:
    JobRunner(JobSpec job, RunSettings settings);

    // The outcome of the job (a raise that ended it is in its error). Raises
    // JobError or plat::ModuleLoadError, naming the file, field or option,
    // when the job cannot start: a missing image, an unreadable chip state,
    // a module that will not load, an unregistered scheme.
    JobOutcome Run();

private:
    JobSpec m_job;
    RunSettings m_settings;
};

}  // namespace nandjob
