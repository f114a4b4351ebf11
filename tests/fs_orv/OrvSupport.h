// Shared by the GBBM 2.2 ORV and ADI XSR tests: the area options, page
// views of a driver pass and an independent H512 reference.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "support/EngineFixture.h"
#include "support/SchemeDriver.h"
#include "support/SchemeTestKit.h"

namespace orvtest {

using schemetest::PageRecord;
using schemetest::ProgramPass;
using schemetest::SchemeDriver;

// 128 blocks of eight 512 + 16-byte pages on an 8-bit bus.
inline schemetest::Geometry Small8() {
    schemetest::Geometry g;
    g.blocks = 128;
    g.pages_per_blk = 8;
    g.main_words = 512;
    g.spare_words = 16;
    return g;
}

// 128 blocks of four 2,048 + 64-byte pages.
inline schemetest::Geometry Large() {
    schemetest::Geometry g;
    g.blocks = 128;
    g.pages_per_blk = 4;
    return g;
}

struct AreaOptions {
    u32 rba_start;
    u32 rba_blocks;
    u32 uba_start;
    u32 unlocked_start;
};

inline void SetAreas(SchemeDriver& drv, const AreaOptions& a, bool withUba = true) {
    drv.Option("RBA area: Start block", a.rba_start)
        .Option("RBA area: Number of blocks", a.rba_blocks)
        .Option("Unlocked area: Start block", a.unlocked_start)
        .Option("Partition Table Format start size", 0);
    if (withUba) drv.Option("UBA area: Start block", a.uba_start);
}

inline std::vector<u8> Bytes(const std::vector<u8>& b, std::size_t at, std::size_t n) {
    return std::vector<u8>(b.begin() + at, b.begin() + at + n);
}

inline u32 Le16(const std::vector<u8>& b, std::size_t at) { return u32(b[at]) | u32(b[at + 1]) << 8; }
inline u32 Le32(const std::vector<u8>& b, std::size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

// The page DUT index dut got for (logical, page); fails the test when none.
inline std::vector<u8> PageOf(const ProgramPass& pass, u32 dut, u32 logical, u32 page) {
    const PageRecord* r = schemekit::OtherPage(pass, dut, logical, page);
    EXPECT_NE(r, nullptr) << "DUT " << dut << " block " << logical << " page " << page;
    return r ? r->bytes : std::vector<u8>{};
}

// H512 parities from their definition: rp (18 bits, bit k = rp(k)) and cp
// (6 bits), bit by bit over the 512 bytes.
struct Parity {
    u32 rp = 0;
    u32 cp = 0;
};
inline Parity ReferenceParity(const u8* d) {
    Parity p;
    u8 all = 0;
    for (u32 i = 0; i < 512; ++i) {
        u32 ones = 0;
        for (int b = 0; b < 8; ++b) ones += (d[i] >> b) & 1;
        all ^= d[i];
        if (!(ones & 1)) continue;
        for (u32 k = 0; k < 9; ++k) p.rp ^= 1u << (2 * k + ((i >> k) & 1));
    }
    const u8 masks[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    for (u32 j = 0; j < 6; ++j) {
        u32 ones = 0;
        for (int b = 0; b < 8; ++b) ones += ((all & masks[j]) >> b) & 1;
        p.cp |= (ones & 1) << j;
    }
    return p;
}

// EccGen3's packing: rp7..rp0, rp15..rp8, cp5..cp0 rp17 rp16.
inline std::array<u8, 3> ReferenceEccGen3(const u8* d, bool invert) {
    const Parity p = ReferenceParity(d);
    std::array<u8, 3> c = {u8(p.rp), u8(p.rp >> 8), u8(p.cp << 2 | (p.rp >> 16 & 3))};
    if (invert)
        for (u8& b : c) b = static_cast<u8>(~b);
    return c;
}

// The ADI code: X = rp17..rp0 cp5..cp0 rotated left by 4, complemented, as
// high, low and middle byte.
inline std::array<u8, 3> ReferenceAdiEcc(const u8* d) {
    const Parity p = ReferenceParity(d);
    const u32 x = p.rp << 6 | p.cp;
    const u32 y = ((x << 4) | (x >> 20)) & 0xFFFFFF;
    return {u8(~(y >> 16)), u8(~y), u8(~(y >> 8))};
}

// A whole job on a device record of 64 blocks with a 64-block image: the
// options, "Initialize", blocks [skipFrom, skipTo) taken out of the program
// list, then the rest of the job. FactoryBad before the call.
inline ::testing::AssertionResult RunSmallDeviceJob(enginetest::EngineJob& job,
                                                    std::initializer_list<std::pair<const char*, u32>> options,
                                                    u32 skipFrom, u32 skipTo) {
    job.Device([](DEVPARMS&, StdNandParamsPins& p) {
        p.dev_blocks = 64;
        p.image_blocks = 64;
    });
    job.Options(options);
    job.PatternImage(64);
    const auto init = job.Call("Initialize");
    if (init.raised) return ::testing::AssertionFailure() << "Initialize: " << init.text;
    for (u32 b = skipFrom; b < skipTo; ++b) job.Host().SetSectorSelected(1, b, false);
    return schemekit::RanClean(job, {"PowerUp", "IDCheck", "Erase", "Program", "Verify", "PowerDown"});
}

}  // namespace orvtest
