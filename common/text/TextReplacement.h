// Replacing every occurrence of a text the way users read it: by user-perceived characters, with
// canonically equivalent characters matching, optionally ignoring case.
#pragma once

#include <string>
#include <string_view>

namespace norvale {

enum class CaseMatching { exact, ignoringCase };

// Every occurrence of `target` in `text`, scanning from the start without overlaps and without word
// boundaries, becomes `replacement`. A match covers whole user-perceived characters, and canonically
// equivalent characters match ("é" precomposed or as "e" and a combining accent). With ignoringCase,
// characters match when their full case foldings are equal. An empty target, or one longer than the
// text, returns the text unchanged. Pure; never fails.
std::string replacingEquivalentOccurrences(std::string_view text, std::string_view target, std::string_view replacement,
                                           CaseMatching matching = CaseMatching::exact);

} // namespace norvale
