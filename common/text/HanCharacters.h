// Whether a text holds a Chinese (Han) character.
#pragma once

#include <string_view>

namespace norvale {

// True when any Unicode scalar of `text` lies in U+3400–U+4DBF, U+4E00–U+9FFF or U+F900–U+FAFF.
// Invalid UTF-8 bytes count as U+FFFD. Never fails.
bool containsHanCharacter(std::string_view text);

} // namespace norvale
