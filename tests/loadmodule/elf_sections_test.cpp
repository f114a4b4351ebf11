// The section reader on small ELF files made here in all four kinds (32/64
// bit, either byte order), and on damaged ones: every offset the file gives
// is checked, so damage is an error and never a read outside the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/ElfSections.h"

namespace {

using plat::ElfSections;
using Bytes = std::vector<std::uint8_t>;

// is64 picks the header size, entry size, field offsets and field widths; big changes the byte
// order alone, so both 32-bit files have their fields at the same places.
struct Kind {
    bool is64;
    bool big;
};

// Header, section contents, the name table, then the section table:
// [0] null, the given sections, [n+1] ".shstrtab".
class ElfMaker {
public:
    explicit ElfMaker(Kind k) : m_k(k) {}

    // Builds the file front to back in m_b, so each offset is m_b.size() at the moment its bytes
    // are appended. The header is reserved as zeros first and filled last, because the position
    // and length of the section table are known only then.
    Bytes Make(const std::vector<std::pair<std::string, Bytes>>& sections) {
        const unsigned w = m_k.is64 ? 8 : 4;
        const std::size_t ehsize = m_k.is64 ? 64 : 52, shentsize = m_k.is64 ? 64 : 40;
        m_b.assign(ehsize, 0);
        struct Sec {
            std::uint32_t name;
            std::uint64_t offset, size;
        };
        std::vector<Sec> table{{0, 0, 0}};
        // The leading zero byte makes name offset 0 the empty name, so real names start at 1; the
        // type written below tells the null entry by that 0.
        Bytes names{0};
        auto addName = [&](const std::string& n) {
            const auto at = static_cast<std::uint32_t>(names.size());
            names.insert(names.end(), n.begin(), n.end());
            names.push_back(0);
            return at;
        };
        for (const auto& [name, data] : sections) {
            table.push_back({addName(name), m_b.size(), data.size()});
            m_b.insert(m_b.end(), data.begin(), data.end());
        }
        // The table's own name has to go in before names.size() is taken, or the entry would be 10
        // bytes short and cut off its own name.
        const std::uint32_t strName = addName(".shstrtab");
        table.push_back({strName, m_b.size(), names.size()});
        m_b.insert(m_b.end(), names.begin(), names.end());
        const std::uint64_t shoff = m_b.size();
        for (const Sec& s : table) {
            const std::size_t e = m_b.size();
            m_b.resize(e + shentsize, 0);
            Put(e, s.name, 4);
            Put(e + 4, s.name ? 1 : 0, 4);  // PROGBITS
            // 64-bit entries have 8-byte flags and address fields ahead of the offset (4+4+8+8 =
            // 0x18), 32-bit ones 4-byte fields (4+4+4+4 = 0x10).
            Put(e + (m_k.is64 ? 0x18 : 0x10), s.offset, w);
            Put(e + (m_k.is64 ? 0x20 : 0x14), s.size, w);
        }
        const Bytes ident = {0x7F, 'E', 'L', 'F', std::uint8_t(m_k.is64 ? 2 : 1), std::uint8_t(m_k.big ? 2 : 1), 1};
        std::copy(ident.begin(), ident.end(), m_b.begin());
        Put(m_k.is64 ? 0x28 : 0x20, shoff, w);
        Put(m_k.is64 ? 0x3A : 0x2E, shentsize, 2);
        Put(m_k.is64 ? 0x3C : 0x30, table.size(), 2);
        Put(m_k.is64 ? 0x3E : 0x32, table.size() - 1, 2);
        return m_b;
    }

    // Field offsets of the made file, for damaging it.
    std::size_t ShoffField() const { return m_k.is64 ? 0x28 : 0x20; }
    std::size_t ShstrndxField() const { return m_k.is64 ? 0x3E : 0x32; }
    // Reads the table position back from f, so it must run before that field is damaged. With
    // .lm_config alone in a 32-bit file, the table starts at 52+7+22 = 81, and index 1 gives
    // 81+40+16 = 137.
    std::size_t SectionOffsetField(const Bytes& f, unsigned index) const {
        const std::uint64_t shoff = Get(f, ShoffField(), m_k.is64 ? 8 : 4);
        return static_cast<std::size_t>(shoff + index * (m_k.is64 ? 64 : 40) + (m_k.is64 ? 0x18 : 0x10));
    }
    std::uint64_t Get(const Bytes& f, std::size_t at, unsigned bytes) const {
        std::uint64_t v = 0;
        for (unsigned i = 0; i < bytes; ++i)
            v |= std::uint64_t(f[at + i]) << 8 * (m_k.big ? bytes - 1 - i : i);
        return v;
    }
    // Byte i takes the bits that belong there in the file's order: 0x1234 in two bytes becomes 12
    // 34 when big, 34 12 when little. Nothing checks the range, so at + bytes must lie inside f.
    void Put(Bytes& f, std::size_t at, std::uint64_t v, unsigned bytes) const {
        for (unsigned i = 0; i < bytes; ++i)
            f[at + i] = static_cast<std::uint8_t>(v >> 8 * (m_k.big ? bytes - 1 - i : i));
    }

private:
    void Put(std::size_t at, std::uint64_t v, unsigned bytes) { Put(m_b, at, v, bytes); }

    Kind m_k;
    Bytes m_b;
};

const Bytes kRecord = {0x2B, 0xAD, 0x4A, 0xDA, 1, 2, 3};
const Bytes kOther = {9, 8};

class ElfKinds : public ::testing::TestWithParam<Kind> {};

TEST_P(ElfKinds, FindsSectionsByNameWithTheirBytes) {
    ElfMaker maker(GetParam());
    const Bytes file = maker.Make({{".text", kOther}, {".lm_config", kRecord}});
    ElfSections elf(file);
    ASSERT_EQ(elf.Error(), "");
    EXPECT_EQ(elf.Is64(), GetParam().is64);
    EXPECT_EQ(elf.BigEndian(), GetParam().big);
    ASSERT_EQ(elf.Sections().size(), 4u);
    EXPECT_EQ(elf.Contents(".lm_config"), kRecord);
    EXPECT_EQ(elf.Contents(".text"), kOther);
    EXPECT_FALSE(elf.Contents(".lm_signature").has_value());
}

TEST_P(ElfKinds, DamagedFilesAreErrorsNotReadsOutsideTheFile) {
    ElfMaker maker(GetParam());
    const Bytes good = maker.Make({{".lm_config", kRecord}});
    const unsigned w = GetParam().is64 ? 8 : 4;
    const std::vector<std::pair<const char*, std::function<void(Bytes&)>>> damage = {
        {"no ELF magic", [](Bytes& f) { f[1] = 'X'; }},
        {"header cut short", [](Bytes& f) { f.resize(20); }},
        {"section table outside the file", [&](Bytes& f) { maker.Put(f, maker.ShoffField(), f.size() - 8, w); }},
        {"section table outside the file", [](Bytes& f) { f.resize(f.size() - 1); }},
        {"no section name table", [&](Bytes& f) { maker.Put(f, maker.ShstrndxField(), 7, 2); }},
        {"section .lm_config outside the file",
         [&](Bytes& f) { maker.Put(f, maker.SectionOffsetField(f, 1), 0xFFFFFFF0u, w); }},
        {"section name table outside the file",
         [&](Bytes& f) { maker.Put(f, maker.SectionOffsetField(f, 2), f.size(), w); }},
        // The file's bytes in the message are kept one printable line.
        {"section .lm\\x0Aconfig\\x1B outside the file",
         [&](Bytes& f) {
             const std::string name = ".lm_config";
             const auto at = std::search(f.begin() + 1, f.end(), name.begin(), name.end()) - f.begin();
             f[at + 3] = '\n';
             f[at + 10] = 0x1B;  // its NUL: the name runs on into the next
             f[at + 11] = 0;
             maker.Put(f, maker.SectionOffsetField(f, 1), 0xFFFFFFF0u, w);
         }},
    };
    for (const auto& [what, hurt] : damage) {
        Bytes file = good;
        hurt(file);
        ElfSections elf(file);
        EXPECT_EQ(elf.Error(), std::string("not a usable ELF file: ") + what);
        EXPECT_TRUE(elf.Sections().empty()) << what;
        EXPECT_FALSE(elf.Contents(".lm_config").has_value()) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, ElfKinds,
                         ::testing::Values(Kind{false, false}, Kind{false, true}, Kind{true, false},
                                           Kind{true, true}),
                         [](const ::testing::TestParamInfo<Kind>& i) {
                             // gtest needs these names distinct and made of letters, digits or
                             // underscores: Elf32Little, Elf32Big, Elf64Little, Elf64Big.
                             return std::string(i.param.is64 ? "Elf64" : "Elf32") + (i.param.big ? "Big" : "Little");
                         });

}  // namespace
