// The module loader's checks before any of the module's code runs, on any
// bytes: the ELF section reader and both records. The first byte picks
// what the rest is:
//   0  a whole module file: sections, both records and the signature
//      (ModuleLoader::Inspect with a key of its own)
//   1  the configuration record's 4,164 bytes (cut or padded with NUL)
//   2  the signature record's 1,052 bytes (cut or padded with NUL)
// Every refusal is one ModuleLoadError line; every section the reader
// answers lies inside the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "OneLine.h"
#include <vector>

#include "host/ElfSections.h"
#include "host/ModuleLoader.h"

namespace {

using plat::ModuleLoader;

[[noreturn]] void Finding(const std::string& what) {
    std::fprintf(stderr, "module: %s\n", what.c_str());
    std::abort();
}

const std::string& KeyFile() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        const std::string p =
            std::string(dir && *dir ? dir : "/tmp") + "/nandalg-fuzz-" + std::to_string(getpid()) + ".key";
        std::FILE* f = std::fopen(p.c_str(), "w");
        if (!f || std::fputs("fuzz-key\n", f) < 0) Finding("cannot write the key file " + p);
        std::fclose(f);
        return p;
    }();
    return path;
}

void CheckSections(const std::vector<std::uint8_t>& file) {
    const plat::ElfSections elf(file);
    if (!elf.Error().empty()) {
        if (!elf.Sections().empty()) Finding("sections kept after an error");
        return;
    }
    for (const plat::ElfSection& s : elf.Sections()) {
        if (s.type == 8) continue;
        if (s.fileOffset > file.size() || s.size > file.size() - s.fileOffset)
            Finding("section " + s.name + " outside the file");
        // Contents and Find answer the first section of a name.
        const auto first = elf.Find(s.name);
        if (!first || (first->type != 8 && !elf.Contents(s.name))) Finding("section " + s.name + " has no contents");
    }
}

template <typename Fn>
void Refusal(Fn&& fn) {
    try {
        fn();
    } catch (const plat::ModuleLoadError& e) {
        const std::string what = e.what();
        if (!fuzzing::OneLine(what)) Finding("refused without one printable line: " + what);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::vector<std::uint8_t> rest(data + 1, data + size);
    switch (data[0] % 3) {
        case 0:
            CheckSections(rest);
            Refusal([&] { (void)ModuleLoader::Inspect("fuzz.lm", rest, KeyFile()); });
            Refusal([&] { (void)ModuleLoader::SignatureRecordOf(rest); });
            break;
        case 1:
            rest.resize(ModuleLoader::kConfigBytes, 0);
            Refusal([&] { (void)ModuleLoader::ParseConfig(rest); });
            break;
        default:
            rest.resize(ModuleLoader::kSignatureBytes, 0);
            Refusal([&] {
                const plat::LmSignatureInfo s = ModuleLoader::ParseSignature(rest);
                if (s.digitsFileOffset + ModuleLoader::kSignatureDigits > rest.size())
                    Finding("signature digits outside the record");
            });
            break;
    }
    return 0;
}
