/*
 * Keeps one process-wide pointer, not owned; detaching an older entry leaves a newer one attached.
 */
#include "controller/SocketPins.h"

namespace plat {

namespace {
SocketPins* g_pins = nullptr;
}

void SocketPinsAttach(SocketPins* pins) { g_pins = pins; }

void SocketPinsDetach(SocketPins* pins) {
    if (g_pins == pins) g_pins = nullptr;
}

SocketPins* SocketPinsCurrent() { return g_pins; }

}  // namespace plat
