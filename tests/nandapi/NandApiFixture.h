// The controller access against the simulated programmer: the board's
// processor, the NAND controller with four HY27U1G8F2B chips, the host, and
// a NANDHardwareAPI in the object pool. Helpers send the NAND sequences the
// engine would send, so that a test sees what reached each chip.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "board/SimBoard.h"
#include "controller/AddressMap.h"
#include "controller/SimProgrammer.h"
#include "host/Host.h"
#include "host/HostError.h"
#include "kernel/DebugChannel.h"

namespace nandapi_test {

constexpr u32 kPageBytes = 2112;

// Records the register numbers asked for, in order.
class SpyHost : public plat::Host {
public:
    u32 HwRegAddrGet(u32 id) override {
        regIds.push_back(id);
        return plat::Host::HwRegAddrGet(id);
    }
    std::vector<u32> regIds;
};

// The host's raise a call ended with, if any.
struct Raise {
    bool raised = false;
    u32 code = 0;
    std::string message;
};

template <class Fn>
Raise RaiseOf(Fn fn) {
    try {
        fn();
    } catch (const plat::HostError& e) {
        return {true, e.code(), e.message()};
    }
    return {};
}

inline bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

inline u32 HostReg(u32 id) { return plat::HostRegAddr(id); }

class NandApiTest : public ::testing::Test {
protected:
    void TearDown() override {
        NANDHardwareAPI::DeleteObj(api);
        api = nullptr;
    }

    // Builds the programmer; Initialize and InitPins follow with Start.
    void Build(u16 version = 0x0008, u8 revision = 0, u8 sockets = 0xF) {
        plat::DebugChannel::Clear();
        plat::SimConfig cfg;
        cfg.variant.version = version;
        cfg.variant.revision = revision;
        cfg.socketsPresent = sockets;
        prog = std::make_unique<plat::SimProgrammer>(cfg);
        host.SetSocketsPresent(sockets);
        LM_Phapi::LMRegisterAPI(&host);
        api = NANDHardwareAPI::CreateObj();
        ASSERT_NE(api, nullptr);
    }

    // Initialize, then the standard pins (chip enable 8, WE 166, OE 167,
    // ALE 165, CLE 164 in legacy mode; WE 6, OE 5 otherwise).
    void Start(u16 version = 0x0008, u8 revision = 0, u8 sockets = 0xF, bool legacy = true) {
        Build(version, revision, sockets);
        ASSERT_EQ(api->Initialize(&host, legacy), 0);
        if (legacy) {
            api->InitPins(PIN_CE, PIN_WE, PIN_OE, PIN_ALE, PIN_CLE);
        } else {
            api->InitPins(PIN_CE, static_cast<PIN_NAME_E>(6), static_cast<PIN_NAME_E>(5), PIN_ALE, PIN_CLE);
        }
    }

    plat::NandController& Ctrl() { return prog->Controller(); }
    plat::NandChip& Chip(int d) { return *prog->Chip(d); }

    // Five address cycles of a page: two column, three row; row bytes may
    // differ per DUT (rows[d] = block << 6 | page).
    void SendAddress(const u32 rows[4]) {
        u16 cyc[4] = {0, 0, 0, 0};
        api->AddrWriteSet(cyc);
        api->AddrWriteSet(cyc);
        for (int shift = 0; shift <= 16; shift += 8) {
            for (int d = 0; d < 4; ++d) cyc[d] = static_cast<u16>((rows[d] >> shift) & 0xFF);
            api->AddrWriteSet(cyc);
        }
    }

    // Waits until every active chip reports ready.
    void WaitReady() {
        api->CommandWrite(0x70);
        for (int i = 0; i < 100; ++i) {
            RegWrite16(host.CompareAddrGet(), 0x40);
            RegWrite16(host.CompareMaskAddrGet(), static_cast<u16>(~0x40u));
            if (api->GangRead() == 0) return;
        }
        FAIL() << "chips stay busy";
    }

    // Opens a page for reading on every socket (rows per DUT) and leaves the
    // chips in data output with the compare mask of the 8-bit bus.
    void OpenPageForRead(const u32 rows[4]) {
        api->CommandWrite(0x00);
        SendAddress(rows);
        api->CommandWrite(0x30);
        WaitReady();
        api->CommandWrite(0x00);
        RegWrite16(host.CompareMaskAddrGet(), 0xFF00);
    }
    void OpenPageForRead(u32 row) {
        const u32 rows[4] = {row, row, row, row};
        OpenPageForRead(rows);
    }

    std::vector<u8> Pattern(u32 seed) const {
        std::vector<u8> p(kPageBytes);
        for (u32 i = 0; i < kPageBytes; ++i) p[i] = static_cast<u8>((i * 7 + seed * 13 + (i >> 8)) & 0xFF);
        return p;
    }

    plat::SimBoard board;
    std::unique_ptr<plat::SimProgrammer> prog;
    SpyHost host;
    NANDHardwareAPI* api = nullptr;
};

}  // namespace nandapi_test
