// What a recogniser makes of an icon beside a label or alone: a Han character (目, 口, 十) or a symbol.
#pragma once

#include <string>

namespace norvale {

// Whether `character` is one character (UTF-8) that icons read as: a Han character, ©, ®, @, or a
// symbol of the blocks from Arrows to Miscellaneous Symbols and Arrows (U+2190-U+2BFF).
bool readsLikeAnIcon(const std::string& character);

// Whether `text` is the reading of a close button alone: "x", "X", "×" or "✕". A tab's, a dialog's or
// an info bar's close button stands apart from the text beside it and is found as a line of its own;
// no text is that one letter alone.
bool readsLikeACloseButton(const std::string& text);

} // namespace norvale
