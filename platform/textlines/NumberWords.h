// Words of numbers as a recogniser may read them: digits with letters that stand for some of them
// ("1O0" for "100", "1l" for "11").
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace norvale {

// The [begin, end) byte ranges of the words of `text`, between spaces.
std::vector<std::pair<std::size_t, std::size_t>> wordsBetweenSpaces(std::string_view text);

// Whether the word, all of whose bytes are digits, signs of numbers (".,:%/+-") or `letters`, holds a
// digit. A command's option ("-O2", "-l1") is no number.
bool isNumberWith(std::string_view word, std::string_view letters);

} // namespace norvale
