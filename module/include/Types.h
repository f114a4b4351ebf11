// Fixed-width types and the pin and level names shared by the module and its host.
#pragma once

#include <cstddef>
#include <cstdint>

typedef std::uint8_t u8;
typedef std::uint16_t u16;
typedef std::uint32_t u32;
typedef std::uint64_t u64;
typedef std::int8_t s8;
typedef std::int16_t s16;
typedef std::int32_t s32;
typedef std::int64_t s64;

// Host pin numbers. Only the names the module uses are listed; other pin
// numbers are passed as plain values.
enum PIN_NAME_E : u32 {
    PIN_CE = 8,
    PIN_WP = 12,
    PIN_UNUSED = 31,
    PIN_CLE = 164,
    PIN_ALE = 165,
    PIN_WE = 166,
    PIN_OE = 167,
    PIN_SE = 169,
};

enum PIN_LEVEL_E : u32 {
    PIN_LEVEL_LOW = 0,
    PIN_LEVEL_HIGH = 1,
};

// Sockets: DUT 1..4, host socket number = 5 - DUT number.
constexpr int MAX_SOCKET_NUM = 4;
