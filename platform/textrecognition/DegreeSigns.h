// Degree signs that the recognisers read as other marks.
#pragma once

#include "platform/textrecognition/TextLineRecognition.h"

namespace norvale {

// Writes a temperature's "°C" or "°F" where it was read as:
// - a degree and the one-glyph sign "℃" or "℉" (the line model reads the "C" after a degree so): "21.5°℃";
// - one or two quotes or an asterisk after a digit, before a "C" or "F" that ends a word, in a line with
//   Han characters, kana or Hangul, whose models read the small circle so: "21.5\"C", "21.5*C".
// Character boxes go with what their characters become.
void writeDegreesReadAsOtherMarks(LineReading& reading);

} // namespace norvale
