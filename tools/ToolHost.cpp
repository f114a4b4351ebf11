/*
 * Steps the progress line, if any, before the base host's answer.
 */
#include "ToolHost.h"

namespace nandjob {

u32 ToolHost::SysEvtChk() {
    if (m_progress) m_progress->Step();
    return plat::Host::SysEvtChk();
}

}  // namespace nandjob
