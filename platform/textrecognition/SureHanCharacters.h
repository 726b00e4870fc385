// Han characters that the line model reads surely, in lines that Tesseract's Traditional model read.
#pragma once

#include "platform/textlines/TextLineRecognizer.h"
#include "platform/textrecognition/TextLineRecognition.h"

namespace norvale {

// Tesseract's Traditional model misreads characters that both Chinese scripts write ("票" as "飄" or "栗",
// "鐵" as "錢"), which the line model, trained on Simplified text, reads surely. In `reading` of a line
// without kana or Hangul whose Han characters pair one for one, in order, with the model's, a Han
// character that the model read surely and that Traditional text writes as it is goes in for a different
// one of the reading's, unless the reading's is its Traditional form ("臺" stays where the model read
// "台", "準" where it read "准") or the model's is the reading's character before or after it (the two
// have then read one character more and one fewer). Character boxes keep their places.
LineReading withTheModelsSureHanCharacters(const LineReading& reading, const RecognizedTextLine& model);

} // namespace norvale
