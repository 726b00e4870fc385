// Currency signs that the recognisers read as the ASCII characters they are drawn from.
#pragma once

#include "platform/textrecognition/TextLineRecognition.h"

namespace norvale {

// Writes the yen and won signs before amounts where they were read as the ASCII character they are
// drawn from (the one that Japanese and Korean character sets show them in place of):
// - in a line with Han characters or kana and no Hangul, a backslash that starts a word and stands right
//   before a digit, with no other backslash in the word (a path's): "料金は\13,870" gives "料金は¥13,870";
// - in a line with Hangul, a "W" that starts a word and stands right before an amount written in groups
//   of three digits: "요금은 W59,800" gives "요금은 ₩59,800".
// Character boxes go with what their characters become.
void writeCurrencySignsReadAsLetters(LineReading& reading);

} // namespace norvale
