// Letters O that the recogniser reads as zeros inside words.
#pragma once

#include "platform/textlines/WordSpacing.h"

#include <vector>

namespace norvale {

// In faces whose O and zero differ little (monospaced ones above all) the recogniser reads an O at the
// start of a word as a zero ("0slo", "0ldest"). A zero in a word of at least two Latin letters and
// no other digit (closing punctuation aside) becomes a small o, whose case its height decides after
// (withLetterCaseByHeight). Words that may be numbers stay as read: hexadecimal ones ("0xff",
// "c0ffee": letters a to f alone) and literals with a base ("0b1", "0o7").
std::vector<PlacedCharacter> withLettersForZerosInWords(std::vector<PlacedCharacter> characters);

} // namespace norvale
