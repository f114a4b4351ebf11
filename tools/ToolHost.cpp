#include "ToolHost.h"

namespace nandjob {

u32 ToolHost::SysEvtChk() {
    if (m_progress) m_progress->Step();
    return plat::Host::SysEvtChk();
}

void ToolHost::ExcErrorMsg(u32 code, u16 line, const char* file, const char* text) {
    m_raise = Raise{code, line, file ? file : "", text ? text : ""};
    plat::Host::ExcErrorMsg(code, line, file, text);
}

}  // namespace nandjob
