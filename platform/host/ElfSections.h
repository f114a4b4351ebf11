// Reads sections of an ELF file by name: 32- or 64-bit, either byte order.
// Every offset and size taken from the file is checked against the file's
// size, so a damaged or hostile file gives an error, never a wild read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat {

struct ElfSection {
    std::string name;
    std::uint64_t fileOffset = 0;  // where the contents lie in the file
    std::uint64_t size = 0;
    std::uint32_t type = 0;        // SHT_*; 8 (NOBITS) has no contents in the file
};

class ElfSections {
public:
    // Parses the section table of the file's bytes (kept by reference: the
    // bytes must outlive this object). Check Error() before use.
    explicit ElfSections(const std::vector<std::uint8_t>& file);

    // Empty when the file parsed; else what is wrong with it.
    const std::string& Error() const { return m_error; }
    bool Is64() const { return m_is64; }
    bool BigEndian() const { return m_big; }
    const std::vector<ElfSection>& Sections() const { return m_sections; }

    // The first section of that name; nothing when absent or unparsed.
    std::optional<ElfSection> Find(const std::string& name) const;
    // The section's bytes; nothing when absent, NOBITS or unparsed.
    std::optional<std::vector<std::uint8_t>> Contents(const std::string& name) const;

    // Reads a whole file; nothing when it cannot be read.
    static std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& path);

private:
    bool Parse();
    bool Fail(const std::string& why);
    std::uint64_t Get(std::uint64_t at, unsigned bytes) const;
    bool Fits(std::uint64_t at, std::uint64_t bytes) const;

    const std::vector<std::uint8_t>& m_file;
    std::string m_error;
    bool m_is64 = false;
    bool m_big = false;
    std::vector<ElfSection> m_sections;
};

}  // namespace plat
