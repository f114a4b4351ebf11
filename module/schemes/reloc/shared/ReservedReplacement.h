// ReservedReplacement: whether the replacement that a relocation-table
// scheme gives a socket's bad block can hold that block on the chip.
//
// The schemes count their replacements from a reserved area whose place
// the job's options may move (a next block of the reserved area, a start
// block, a direction), while the blocks they take out of the program
// selection stay the device's last ones. A replacement past the chip holds
// nothing, and one that the program pass writes from the image itself
// would take two logical blocks; such a socket is failed at power-up.
#pragma once

#include "include/ProgAPI.h"
#include "include/Types.h"

namespace reloc {

// True when block repl can take bad block bad, or bad lies past the
// blocks the job walks (progBlocks): repl lies on the chip, and, when bad
// is a block the program pass writes (selected in the host's list 1), repl
// is not such a block as well.
bool ReplacementHolds(FlashProgAPI* host, u32 progBlocks, u32 devBlocks, u32 bad, u32 repl);

// The event-log line of a socket failed for it: "Replacement block %u of
// bad block %u is beyond the device or in use on DUT%u \n" with the host
// socket number.
void ReplacementLine(char* line, u32 size, u32 bad, u32 repl, u32 socket);

}  // namespace reloc
