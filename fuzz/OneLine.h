// An error message as the tools print it: one line of text without control
// characters (a line end or an escape sequence taken from a file would let
// the file write the user's terminal). DEL does nothing on a terminal.
#pragma once

#include <string>

namespace fuzzing {

inline bool OneLine(const std::string& what) {
    if (what.empty()) return false;
    for (unsigned char c : what)
        if (c < 0x20) return false;
    return true;
}

}  // namespace fuzzing
