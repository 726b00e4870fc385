// Edit distances between texts, counted in Unicode scalars, for scoring recognised text.
#pragma once

#include <cstddef>
#include <string_view>

namespace norvale::testing {

// The fewest insertions, deletions and substitutions that turn `a` into `b`.
std::size_t editDistance(std::u32string_view a, std::u32string_view b);

// Where `pattern` fits best inside `text`: the substring text[begin, end) with the least edit distance
// to `pattern`, and that distance. Ties go to the earliest and then the shortest substring.
struct SubstringMatch {
    std::size_t distance = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
};
SubstringMatch bestSubstringMatch(std::u32string_view pattern, std::u32string_view text);

} // namespace norvale::testing
