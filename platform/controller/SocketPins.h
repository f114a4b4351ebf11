// The programmer's socket hardware as the host firmware drives it: supplies,
// socket pins, pin drivers, socket power and the NAND pin assignment. The
// host forwards its FlashProgAPI operations of the same names here (to the
// entry attached now, if any); the simulated controller is such an entry.
#pragma once

#include <cstdint>

namespace plat {

enum class Supply { A, B, C };

class SocketPins {
public:
    virtual ~SocketPins() = default;
    // level in device-record units (10 mV: 330 = 3.3 V); 0 = off.
    virtual void SupplySet(Supply supply, std::uint16_t level, bool flag) = 0;
    // One host pin (8 chip enable, 12 write protect, ...) on every socket.
    virtual void PinLevelSet(std::uint32_t pin, std::uint32_t level) = 0;
    virtual void PinModeSet(std::uint32_t pin, std::uint32_t mode, std::uint32_t idleLevel) = 0;
    virtual void SocketPowerEnable(bool on) = 0;
    // The pins the NAND bus uses; tells the controller which bits of its
    // pin-control register are ALE and CLE.
    virtual void NandPinsRegister(std::uint32_t count, std::uint32_t we, std::uint32_t oe, std::uint32_t ale,
                                  std::uint32_t cle) = 0;
};

// The entry the host forwards to; the most recent attach wins, and a detach
// of that entry leaves none.
void SocketPinsAttach(SocketPins* pins);
void SocketPinsDetach(SocketPins* pins);
SocketPins* SocketPinsCurrent();

}  // namespace plat
