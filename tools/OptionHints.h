// Names the option a job most likely meant when it gave one the module never
// read: option names are exact and their misspellings are real ("Parition"),
// so a typo in a job file silently keeps the default unless someone says so.
#pragma once

#include <string>
#include <vector>

namespace nandjob {

class OptionHints {
public:
    // Edits (insert, delete, replace one character) from a to b.
    static std::size_t Distance(const std::string& a, const std::string& b);
    // The candidate nearest to name (the first of equals); empty when there
    // is no candidate.
    static std::string Closest(const std::string& name, const std::vector<std::string>& candidates);
};

}  // namespace nandjob
