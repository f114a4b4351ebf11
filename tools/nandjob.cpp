// The job runner. For now one command: load the module as the programmer
// does, show what the host read from it, run the hand-shake and unload.
//
//   nandjob load [--module FILE] [--key FILE] [--debug]
//
// --debug echoes the kernel's debug channel to stderr.

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "board/SimBoard.h"
#include "host/Host.h"
#include "host/ModuleLoader.h"
#include "kernel/DebugChannel.h"
#include "kernel/Kernel.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: nandjob load [--module FILE] [--key FILE] [--debug]\n");
    return 2;
}

void PrintLines(const plat::KeyLines& lines) {
    for (const auto& [key, value] : lines) std::printf("  %s=%s\n", key.c_str(), value.c_str());
}

NANDALG_CALLS_MODULE void PrintKinds(TLAlgorithm* alg) {
    std::printf("algorithm kind: %u, host interface type: %u\n", static_cast<unsigned>(alg->AlgoTypeGet()),
                static_cast<unsigned>(alg->APITypeGet()));
}

int Load(const std::string& module, const std::string& key) {
    plat::SimBoard board;
    plat::Host host;
    plat::ModuleLoader loader;
    loader.Load(module, key, &host);

    const plat::ModuleInfo& info = loader.Info();
    std::printf("module: %s\n", info.path.c_str());
    std::printf("configuration record: magic 0x%08X, text %u of %u bytes\n", static_cast<unsigned>(info.config.magic),
                static_cast<unsigned>(info.config.textLength), static_cast<unsigned>(info.config.textAreaSize));
    PrintLines(info.config.lines);
    std::printf("signature record: %s\n", info.signature.maker.c_str());
    PrintLines(info.signature.lines);
    std::printf("signature: matches the key %s\n", key.c_str());

    plat::ProcessInfo main;
    plat::Kernel::Info(loader.MainProcess(), &main);
    std::printf("main process: %s (stack 0x%X, priority %u)\n", main.name.c_str(),
                static_cast<unsigned>(main.stackSize), static_cast<unsigned>(main.priority));
    PrintKinds(loader.Algorithm());

    loader.Unload();
    std::printf("unloaded\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "load") != 0) return Usage();
    std::string module = NANDALG_DEFAULT_MODULE;
    std::string key = NANDALG_DEFAULT_KEY;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc) {
            module = argv[++i];
        } else if (std::strcmp(argv[i], "--key") == 0 && i + 1 < argc) {
            key = argv[++i];
        } else if (std::strcmp(argv[i], "--debug") == 0) {
            plat::DebugChannel::SetEcho(true);
        } else {
            return Usage();
        }
    }
    try {
        return Load(module, key);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nandjob: %s\n", e.what());
        return 1;
    }
}
