/*
 * The runtime_error base is initialised before the members, so Format reads file and message while
 * they are whole, before they are moved into m_file and m_message.
 */
#include "host/HostError.h"

namespace plat {

HostError::HostError(std::uint32_t code, std::uint16_t line, std::string file, std::string message)
    : std::runtime_error(Format(code, line, file, message)),
      m_code(code),
      m_line(line),
      m_file(std::move(file)),
      m_message(std::move(message)) {}

std::string HostError::Format(std::uint32_t code, std::uint16_t line, const std::string& file,
                              const std::string& message) {
    return "error " + std::to_string(code) + " at " + file + " line " + std::to_string(line) + ": " + message;
}

}  // namespace plat
