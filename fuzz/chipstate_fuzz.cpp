// The chip-state loader on any bytes, through its own entry point on a file:
// a loaded state that fits the chip, or one JobError line naming the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "OneLine.h"

#include "ChipState.h"
#include "JobFile.h"
#include "JobSpec.h"

namespace {

std::string StatePath() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/nandalg-fuzz-" + std::to_string(getpid()) + ".nandchip";
}

[[noreturn]] void Finding(const std::string& what) {
    std::fprintf(stderr, "chip state: %s\n", what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = StatePath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) Finding("cannot write " + path);
    if (size && std::fwrite(data, 1, size, f) != size) Finding("cannot write " + path);
    std::fclose(f);
    try {
        const nandjob::ChipState s = nandjob::ChipState::Load(path);
        for (std::uint32_t b : s.factoryBad)
            if (b >= nandjob::kBlocks) Finding("bad block " + std::to_string(b) + " outside the chip");
        for (const nandjob::ChipState::Page& p : s.pages) {
            if (p.row >= nandjob::kBlocks * nandjob::kPagesPerBlock) Finding("row outside the chip");
            if (p.bytes.size() != nandjob::kPageBytes) Finding("page of " + std::to_string(p.bytes.size()) + " bytes");
        }
    } catch (const nandjob::JobError& e) {
        const std::string what = e.what();
        if (what.find(path) == std::string::npos || !fuzzing::OneLine(what))
            Finding("refused without one line naming the file: \"" + what + "\"");
    }
    std::remove(path.c_str());
    return 0;
}
