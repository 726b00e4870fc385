// Zeros that the recognisers read as letters, put back where the line's own words show a number.
#pragma once

#include "platform/textrecognition/TextLineRecognition.h"

namespace norvale {

// Writes as the digit zero:
// - "O" and "o" in a word made of digits, Os and the signs of numbers (". , : % / + -"), with at
//   least one digit: "2O24", "1O%", "O.5" (not a command's option, "-O2");
// - the word "O" at the start of a line, or after a word that ends in no letter, before a word in
//   lower case: a count before its unit ("O bytes", "O errors");
// - "θ" in a line with no other Greek letter: a monospaced font's zero with a dot or a bar inside.
// Character boxes keep their places.
void readZerosAsDigits(LineReading& reading);

} // namespace norvale
