// Whether a character or a text is or holds a Chinese (Han) character.
#pragma once

#include <string_view>

namespace norvale {

// True when the scalar lies in U+3400–U+4DBF, U+4E00–U+9FFF or U+F900–U+FAFF.
bool isHanCharacter(char32_t scalar);

// True when any Unicode scalar of `text` is a Han character. Invalid UTF-8 bytes count as U+FFFD.
// Never fails.
bool containsHanCharacter(std::string_view text);

} // namespace norvale
