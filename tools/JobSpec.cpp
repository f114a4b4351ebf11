/*
 * Looks up and changes the options of a parsed job and answers questions about its operations.
 * Searches are linear, compare names exactly and stop at the first match.
 */
#include "JobSpec.h"

#include <algorithm>

namespace nandjob {

const OptionSpec* JobSpec::Option(const std::string& name) const {
    for (const OptionSpec& o : options)
        if (o.name == name) return &o;
    return nullptr;
}

// An existing entry is overwritten in place, text becoming number, so it keeps its position; a new
// name goes last. The returned reference points into the vector, so a later call that appends may
// invalidate it.
OptionSpec& JobSpec::SetOption(const std::string& name, std::uint32_t number) {
    for (OptionSpec& o : options)
        if (o.name == name) {
            o.isText = false;
            o.number = number;
            o.text.clear();
            return o;
        }
    options.push_back({name, false, number, {}});
    return options.back();
}

bool JobSpec::Runs(const std::string& operation) const {
    return std::find(operations.begin(), operations.end(), operation) != operations.end();
}

const std::vector<std::string>& DefaultOperations() {
    static const std::vector<std::string> ops = {"Initialize", "PowerUp", "IDCheck", "Erase",
                                                 "BlankCheck", "Program", "Verify",  "PowerDown"};
    return ops;
}

bool KnownOperation(const std::string& name) {
    static const char* const known[] = {"Initialize", "PowerUp", "IDCheck", "Erase", "BlankCheck",
                                        "Program",    "Verify",  "Read",    "PowerDown"};
    for (const char* k : known)
        if (name == k) return true;
    return false;
}

}  // namespace nandjob
