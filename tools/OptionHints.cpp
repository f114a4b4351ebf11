/*
 * Measures how far apart two option names are and picks the nearest candidate for a name.
 */
#include "OptionHints.h"

#include <algorithm>

namespace nandjob {

// Edit distance by dynamic programming in a single row: before pass i, row[j] is the cost of
// turning the first i-1 characters of a into the first j of b. For "ab" and "b" the row goes 0 1,
// then 1 1, then 2 1, giving 1.
std::size_t OptionHints::Distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diag = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            // The three choices are delete, insert, and replace or keep; diag holds the previous
            // row's left neighbour, which this row has already overwritten.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

std::string OptionHints::Closest(const std::string& name, const std::vector<std::string>& candidates) {
    std::string best;
    std::size_t bestDistance = 0;
    for (const std::string& c : candidates) {
        const std::size_t d = Distance(name, c);
        // An empty best means no candidate was taken yet, so the initial bestDistance of 0 is not
        // compared.
        if (best.empty() || d < bestDistance) {
            best = c;
            bestDistance = d;
        }
    }
    return best;
}

}  // namespace nandjob
