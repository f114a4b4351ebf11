// The job runner's programmer host: plat::Host with the progress line fed
// from the engine's abort polls (one per block in every block loop).
#pragma once

#include "ProgressLine.h"
#include "host/Host.h"

namespace nandjob {

class ToolHost : public plat::Host {
public:
    // progress may be null; it must outlive the host's calls.
    explicit ToolHost(ProgressLine* progress) : m_progress(progress) {}

    u32 SysEvtChk() override;

private:
    ProgressLine* m_progress;
};

}  // namespace nandjob
