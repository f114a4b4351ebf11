// The host's error raise: ExcErrorMsg throws this; the host catches it at the
// boundary of each call into the algorithm.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace plat {

class HostError : public std::runtime_error {
public:
    HostError(std::uint32_t code, std::uint16_t line, std::string file, std::string message);

    std::uint32_t code() const { return m_code; }
    std::uint16_t line() const { return m_line; }
    const std::string& file() const { return m_file; }
    const std::string& message() const { return m_message; }

    // "error <code> at <file> line <line>: <message>"
    static std::string Format(std::uint32_t code, std::uint16_t line, const std::string& file,
                              const std::string& message);

private:
    std::uint32_t m_code;
    std::uint16_t m_line;
    std::string m_file;
    std::string m_message;
};

}  // namespace plat
