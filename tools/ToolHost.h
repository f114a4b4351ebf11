// The job runner's programmer host: plat::Host with the progress line fed
// from the engine's abort polls (one per block in every block loop), and the
// last raise kept with its parts, so that the runner can say where a raise
// without a text came from.
#pragma once

#include <cstdint>
#include <string>

#include "ProgressLine.h"
#include "host/Host.h"

namespace nandjob {

class ToolHost : public plat::Host {
public:
    struct Raise {
        std::uint32_t code = 0;
        std::uint16_t line = 0;
        std::string file;
        std::string text;  // empty: the module gave none
    };

    // progress may be null; it must outlive the host's calls.
    explicit ToolHost(ProgressLine* progress) : m_progress(progress) {}

    u32 SysEvtChk() override;
    void ExcErrorMsg(u32 code, u16 line, const char* file, const char* text) override;

    // The module's last raise since ForgetRaise; code 0 when none.
    const Raise& LastRaise() const { return m_raise; }
    void ForgetRaise() { m_raise = Raise{}; }

private:
    ProgressLine* m_progress;
    Raise m_raise;
};

}  // namespace nandjob
