// What a recogniser makes of an icon beside a label or alone: a Han character (目, 口, 十) or a symbol.
#pragma once

#include "platform/textlines/TextLineRecognizer.h"

#include <string>

namespace norvale {

// Whether `character` is one character (UTF-8) that icons read as: a Han character, ©, ®, @, or a
// symbol of the blocks from Arrows to Miscellaneous Symbols and Arrows (U+2190-U+2BFF).
bool readsLikeAnIcon(const std::string& character);

// Whether `text` is the reading of a close button alone: "x", "X", "×" or "✕". A tab's, a dialog's or
// an info bar's close button stands apart from the text beside it and is found as a line of its own;
// no text is that one letter alone.
bool readsLikeACloseButton(const std::string& text);

// Whether `text` is the reading of a title bar's row of round or square buttons: a run of O's,
// zeros, circles or boxes, with the dash of a minimise button and the cross of a close button
// beside them.
bool readsLikeWindowButtons(const std::string& text);

// Whether the recogniser's reading of a line is that of a window's buttons, read over the line's ink,
// or of a lone icon: one letter, digit or sign read with much doubt from ink one or two marks long, or
// a CJK character read from a sliver of ink. No other recogniser or script makes text of such marks;
// they would only load their models. A lone letter the recogniser does not know (a Hangul syllable,
// read as "l" or "LI") comes out surer.
bool readsLikeMarksAlone(const RecognizedTextLine& read);

} // namespace norvale
