// Text from a file quoted in a one-line message: each control character
// written as \xNN, so that a line end or an escape sequence in the file
// neither breaks the line nor reaches the user's terminal.
#pragma once

#include <string>

namespace plat {

inline std::string Printable(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7F) {
            out.push_back(ch);
        } else {
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

}  // namespace plat
