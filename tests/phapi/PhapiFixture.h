// A board for the host services: the simulated processor (IMMR, memory
// controller), the host, and a plain register file standing in for the
// controller's registers so that each bit the services touch can be read back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "board/Bus.h"
#include "board/RegisterFile.h"
#include "board/SimBoard.h"
#include "controller/AddressMap.h"
#include "host/Host.h"
#include "host/HostError.h"
#include "kernel/DebugChannel.h"

namespace phapi_test {

// The controller's registers as plain storage, host registers and the
// scope-pin register included.
class RegFile : public plat::RegisterFile {
public:
    RegFile() : plat::RegisterFile(plat::kCtrlBase, 0x1000) {}
    std::uint32_t& Host(std::uint32_t id) { return At(plat::HostRegAddr(id)); }
};

// Records the register numbers asked for, in order.
class SpyHost : public plat::Host {
public:
    u32 HwRegAddrGet(u32 id) override {
        regIds.push_back(id);
        return plat::Host::HwRegAddrGet(id);
    }
    std::vector<u32> regIds;
};

inline std::vector<std::string> DebugLines() { return plat::DebugChannel::Lines(); }

inline bool DebugHas(const std::string& line) { return plat::DebugChannel::Count(line) > 0; }

// The host's raise a call ended with, if any.
struct Raise {
    bool raised = false;
    std::uint32_t code = 0;
    std::string file;
    std::string message;
};

template <class Fn>
Raise RaiseOf(Fn fn) {
    try {
        fn();
    } catch (const plat::HostError& e) {
        return {true, e.code(), e.file(), e.message()};
    }
    return {};
}

// The board is a type 1 board unless a test asks for another.
class PhapiTest : public ::testing::Test {
protected:
    void SetUp() override { plat::DebugChannel::Clear(); }

    void UseBoard(plat::BoardKind kind, std::uint32_t immrBase = plat::kImmrBase,
                  unsigned waitStates = plat::SimBoard::kDefaultWaitStates) {
        board.reset();
        board = std::make_unique<plat::SimBoard>(kind, immrBase, waitStates);
    }

    // Hands the host over as the hand-shake does.
    void Register() { LM_Phapi::LMRegisterAPI(&host); }

    SpyHost host;
    RegFile regs;
    std::unique_ptr<plat::SimBoard> board = std::make_unique<plat::SimBoard>();
};

}  // namespace phapi_test
