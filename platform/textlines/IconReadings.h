// What a recogniser makes of an icon beside a label or alone: a Han character (目, 口, 十) or a symbol.
#pragma once

#include <string>

namespace norvale {

// Whether `character` is one character (UTF-8) that icons read as: a Han character, ©, ®, @, or a
// symbol of the blocks from Arrows to Miscellaneous Symbols and Arrows (U+2190-U+2BFF).
bool readsLikeAnIcon(const std::string& character);

} // namespace norvale
