// Levenshtein distance, plain and with a free start and end in the text.
#include "tests/support/EditDistance.h"

#include <algorithm>
#include <vector>

namespace norvale::testing {

std::size_t editDistance(std::u32string_view a, std::u32string_view b) {
    std::vector<std::size_t> previous(b.size() + 1), current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j)
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] != b[j - 1])});
        std::swap(previous, current);
    }
    return previous[b.size()];
}

SubstringMatch bestSubstringMatch(std::u32string_view pattern, std::u32string_view text) {
    // distance[j]: the cost of matching the pattern's first i scalars so that the match ends at text
    // position j; start[j]: where in the text that match begins. Row 0 costs nothing anywhere, so the
    // match may begin at any position.
    const std::size_t n = text.size();
    std::vector<std::size_t> distance(n + 1), start(n + 1), nextDistance(n + 1), nextStart(n + 1);
    for (std::size_t j = 0; j <= n; ++j) {
        distance[j] = 0;
        start[j] = j;
    }
    for (std::size_t i = 1; i <= pattern.size(); ++i) {
        nextDistance[0] = i;
        nextStart[0] = 0;
        for (std::size_t j = 1; j <= n; ++j) {
            std::size_t diagonal = distance[j - 1] + (pattern[i - 1] != text[j - 1]);
            std::size_t up = distance[j] + 1;           // a pattern scalar missing from the text
            std::size_t left = nextDistance[j - 1] + 1; // an extra scalar in the text
            if (diagonal <= up && diagonal <= left) {
                nextDistance[j] = diagonal;
                nextStart[j] = start[j - 1];
            } else if (up <= left) {
                nextDistance[j] = up;
                nextStart[j] = start[j];
            } else {
                nextDistance[j] = left;
                nextStart[j] = nextStart[j - 1];
            }
        }
        std::swap(distance, nextDistance);
        std::swap(start, nextStart);
    }
    SubstringMatch best{distance[0], start[0], 0};
    for (std::size_t j = 1; j <= n; ++j)
        if (distance[j] < best.distance)
            best = {distance[j], start[j], j};
    return best;
}

} // namespace norvale::testing
