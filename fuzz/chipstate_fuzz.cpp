// The chip-state reader on any bytes, through its entry point on bytes in
// memory: a state whose bad blocks and pages fit the chip, or one JobError
// line naming the file.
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

const char* const kName = "fuzz.nandchip";

[[noreturn]] void Finding(const std::string& what) {
    std::fprintf(stderr, "chip state: %s\n", what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        nandjob::ChipStateReader r(data, size, kName);
        for (std::uint32_t b : r.FactoryBad())
            if (b >= nandjob::kBlocks) Finding("bad block " + std::to_string(b) + " outside the chip");
        r.ReadPages([](std::uint32_t row, const std::uint8_t* bytes) {
            if (row >= nandjob::kBlocks * nandjob::kPagesPerBlock) Finding("row outside the chip");
            if (!bytes) Finding("page without bytes");
        });
        for (const std::string& w : r.Warnings())
            if (!fuzzing::OneLine(w)) Finding("warning not one line: \"" + w + "\"");
    } catch (const nandjob::JobError& e) {
        const std::string what = e.what();
        if (what.find(kName) == std::string::npos || !fuzzing::OneLine(what))
            Finding("refused without one line naming the file: \"" + what + "\"");
    }
    return 0;
}
