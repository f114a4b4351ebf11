// Device definition of the Hynix HY27U1G8F2B, 63-ball FBGA: 1 Gbit, 8-bit
// bus, 1,024 blocks of 64 pages of 2,048 + 64 bytes, maker 0xAD, device
// 0xF1, one die. The records are plain static data: the host reads the
// device, pin and sector records; the engine reads all of them.

#include "devices/HY27U1G8F2B.h"

#include "lm_alg.h"
#include "stdnand.h"

namespace {

constexpr u32 kBlocks = 1024;
constexpr u32 kPagesPerBlock = 64;
constexpr u32 kMainBytes = 2048;
constexpr u32 kSpareBytes = 64;
constexpr u32 kBlockBytes = kPagesPerBlock * (kMainBytes + kSpareBytes);  // 0x21000
constexpr u16 kPins = 63;

DEVPARMS _parms = {
    1,                      // host field
    55,                     // dev_type (in the legacy NAND list)
    0x64, 0,                // host fields
    0x00AD,                 // maker_id
    0x00F1,                 // device_id
    8,                      // data_width
    0,                      // host field
    kBlocks * kBlockBytes,  // device_bytes, 0x08400000
    kBlocks,                // num_sectors
    kPins,                  // num_pins
    330, 800, 300,          // supplies A, B, C
    0,
    10000,                  // erase_poll_count
    800,                    // prog_poll_count
    3,                      // host field
    0x8000,                 // bbmark_spec: mark at spare offset 0
    0x00000001,             // option_bits1: large-page read (0x00 ... 0x30)
    0x00000000,             // option_bits2
    0x00000000,             // option_bits3
    {0, 0, 0, 0, 0},
};

struct PinTable {
    DEVPIN e[kPins];
    constexpr PinTable() : e() {
        for (auto& p : e) p = {PIN_UNUSED, 0};
        struct Used {
            u32 entry, name, kind;
        };
        const Used used[] = {
            {0, 12, 1},   {1, 165, 1}, {2, 3, 11},  {3, 0x100A0, 1}, {4, 166, 4}, {5, 15, 1},  {7, 167, 4},
            {8, 164, 1},  {31, 32, 4}, {35, 1, 10}, {37, 33, 4},     {39, 1, 10}, {40, 37, 4}, {41, 39, 4},
            {42, 3, 11},  {43, 34, 4}, {44, 35, 4}, {45, 36, 4},     {46, 38, 4}, {47, 3, 11},
        };
        for (const Used& u : used) e[u.entry] = {u.name, u.kind};
    }
};
PinTable _pins;

struct SectorTable {
    DEVSECTOR e[kBlocks];
    constexpr SectorTable() : e() {
        for (u32 n = 0; n < kBlocks; ++n) e[n] = {n * kBlockBytes, n * kBlockBytes + kBlockBytes - 1};
    }
};
SectorTable _sects;

StdNandParamsPins alg_params = {
    kBlocks,         // dev_blocks
    kBlocks,         // image_blocks
    kPagesPerBlock,  // pages_per_blk
    20,              // blk_bad_max
    kMainBytes,      // mainarea_sz (bus words)
    kSpareBytes,     // spare_sz (bus words)
    2,               // ale_style: two column and two row cycles
    3000,            // read_timeout
    5000,            // reset_timeout
    PIN_WE, PIN_OE, PIN_ALE, PIN_CLE, PIN_CE, PIN_SE,
    nullptr,         // bbm_option_name: "Bad block handling type"
    0,               // host_block_offset
    0,               // unread
    0,               // wait_states
    {0, 0},
};

}  // namespace

HY27U1G8F2B_Records HY27U1G8F2B_RecordsGet() { return {&_parms, _pins.e, _sects.e, &alg_params}; }

TLAlgorithm* AlgoCreate() {
    StdNand* engine = StdNand::CreateObj(&_parms, _pins.e, _sects.e, &alg_params, 0, 0, 0, 0, 0, false);
    return engine ? static_cast<TLAlgorithm*>(engine) : nullptr;
}
