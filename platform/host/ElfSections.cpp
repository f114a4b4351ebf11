#include "host/ElfSections.h"

#include <fstream>
#include <iterator>

#include "host/Printable.h"

namespace plat {

namespace {

constexpr std::uint32_t kShtNobits = 8;
constexpr std::uint16_t kShnXindex = 0xFFFF;

}  // namespace

ElfSections::ElfSections(const std::vector<std::uint8_t>& file) : m_file(file) {
    // Drops sections gathered before the failure, so lookups never see half a table.
    if (!Parse()) m_sections.clear();
}

bool ElfSections::Fail(const std::string& why) {
    m_error = Printable("not a usable ELF file: " + why);
    return false;
}

bool ElfSections::Fits(std::uint64_t at, std::uint64_t bytes) const {
    // Comparing with the remainder avoids a sum that could wrap: in a 100-byte file, 10 bytes at
    // 90 fit and 11 do not.
    return at <= m_file.size() && bytes <= m_file.size() - at;
}

std::uint64_t ElfSections::Get(std::uint64_t at, unsigned bytes) const {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) {
        const std::uint64_t b = m_file[static_cast<std::size_t>(at + i)];
        // Hex bytes 12 34 give 0x1234 in big-endian order and 0x3412 in little-endian.
        v |= m_big ? b << (8 * (bytes - 1 - i)) : b << (8 * i);
    }
    return v;
}

bool ElfSections::Parse() {
    if (!Fits(0, 16) || m_file[0] != 0x7F || m_file[1] != 'E' || m_file[2] != 'L' || m_file[3] != 'F')
        return Fail("no ELF magic");
    if (m_file[4] != 1 && m_file[4] != 2) return Fail("unknown class");
    if (m_file[5] != 1 && m_file[5] != 2) return Fail("unknown byte order");
    // Both flags must be set before the first Get, which takes the byte order from m_big.
    m_is64 = m_file[4] == 2;
    m_big = m_file[5] == 2;
    const unsigned w = m_is64 ? 8 : 4;  // address and offset width
    const std::uint64_t ehsize = m_is64 ? 64 : 52;
    if (!Fits(0, ehsize)) return Fail("header cut short");
    const std::uint64_t shoff = Get(m_is64 ? 0x28 : 0x20, w);
    const std::uint64_t shentsize = Get(m_is64 ? 0x3A : 0x2E, 2);
    std::uint64_t shnum = Get(m_is64 ? 0x3C : 0x30, 2);
    std::uint64_t shstrndx = Get(m_is64 ? 0x3E : 0x32, 2);
    if (shoff == 0) return Fail("no section table");
    const std::uint64_t minEnt = m_is64 ? 64 : 40;
    if (shentsize < minEnt) return Fail("section entries too small");
    // Proves that entry 0 is readable, which the two fallbacks below rely on.
    if (!Fits(shoff, shentsize)) return Fail("section table outside the file");
    // Counts that do not fit the header live in section 0.
    if (shnum == 0) shnum = Get(shoff + (m_is64 ? 0x20 : 0x14), w);
    if (shstrndx == kShnXindex) shstrndx = Get(shoff + (m_is64 ? 0x28 : 0x18), 4);
    // Dividing avoids overflow and bounds the reserve below: with 400 bytes left and 64-byte
    // entries, at most 6 sections pass.
    if (shnum == 0 || shnum > (m_file.size() - shoff) / shentsize) return Fail("section table outside the file");
    if (shstrndx >= shnum) return Fail("no section name table");

    struct Raw {
        std::uint64_t name, type, offset, size;
    };
    std::vector<Raw> raw;
    raw.reserve(static_cast<std::size_t>(shnum));
    for (std::uint64_t i = 0; i < shnum; ++i) {
        const std::uint64_t e = shoff + i * shentsize;
        Raw r;
        r.name = Get(e, 4);
        r.type = Get(e + 4, 4);
        r.offset = Get(e + (m_is64 ? 0x18 : 0x10), w);
        r.size = Get(e + (m_is64 ? 0x20 : 0x14), w);
        raw.push_back(r);
    }
    const Raw& strtab = raw[static_cast<std::size_t>(shstrndx)];
    // Checked once here, so the name loop can index the file directly.
    if (strtab.type == kShtNobits || !Fits(strtab.offset, strtab.size))
        return Fail("section name table outside the file");
    for (const Raw& r : raw) {
        ElfSection s;
        if (r.name >= strtab.size) return Fail("section name outside its table");
        // A name without a terminating zero stops at the table's end.
        for (std::uint64_t at = strtab.offset + r.name; at < strtab.offset + strtab.size && m_file[static_cast<std::size_t>(at)]; ++at)
            s.name.push_back(static_cast<char>(m_file[static_cast<std::size_t>(at)]));
        s.type = static_cast<std::uint32_t>(r.type);
        s.fileOffset = r.offset;
        s.size = r.size;
        // A NOBITS size takes no room in the file, so it is not checked here and Contents must
        // refuse such a section.
        if (s.type != kShtNobits && !Fits(s.fileOffset, s.size))
            return Fail("section " + s.name + " outside the file");
        m_sections.push_back(std::move(s));
    }
    return true;
}

std::optional<ElfSection> ElfSections::Find(const std::string& name) const {
    for (const ElfSection& s : m_sections)
        if (s.name == name) return s;
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> ElfSections::Contents(const std::string& name) const {
    const auto s = Find(name);
    if (!s || s->type == kShtNobits) return std::nullopt;
    const auto begin = m_file.begin() + static_cast<std::ptrdiff_t>(s->fileOffset);
    // Parse has already checked this range against the file.
    return std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(s->size));
}

std::optional<std::vector<std::uint8_t>> ElfSections::ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace plat
