// The build's signing step: writes the signature of a load-module file into
// its signature record, in place.
//
//   lmsign --key KEYFILE MODULEFILE
//
// The signature is the one the host checks: HMAC-SHA-256 with the key over
// the whole file with the 44 signature digits read as '0', its first 22
// bytes as 44 upper-case hex digits. Signing a signed file again gives the
// same bytes.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "host/ElfSections.h"
#include "host/ModuleLoader.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: lmsign --key KEYFILE MODULEFILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string keyFile, moduleFile;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--key") == 0 && i + 1 < argc) {
            keyFile = argv[++i];
        } else if (argv[i][0] != '-' && moduleFile.empty()) {
            moduleFile = argv[i];
        } else {
            return Usage();
        }
    }
    if (keyFile.empty() || moduleFile.empty()) return Usage();

    try {
        const std::string key = plat::ModuleLoader::KeyRead(keyFile);
        const auto file = plat::ElfSections::ReadFile(moduleFile);
        if (!file) throw plat::ModuleLoadError("cannot be read");
        const plat::LmSignatureInfo record = plat::ModuleLoader::SignatureRecordOf(*file);
        const std::string digits = plat::ModuleLoader::SignatureCompute(*file, record.digitsFileOffset, key);

        std::fstream out(moduleFile, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(static_cast<std::streamoff>(record.digitsFileOffset));
        out.write(digits.data(), static_cast<std::streamsize>(digits.size()));
        out.close();
        if (!out) throw plat::ModuleLoadError("cannot be written");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lmsign: %s: %s\n", moduleFile.c_str(), e.what());
        return 1;
    }
    return 0;
}
