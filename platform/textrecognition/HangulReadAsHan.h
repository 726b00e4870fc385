// Hangul syllables that the PP-OCR model, which knows no Hangul, read as Han characters it knows: the
// "원" after an amount read as "是", a lone "홈" as "喜", surely. On a page written in Korean a line
// read so is read again with the Korean model.
#pragma once

#include "platform/textrecognition/TextLineRecognition.h"

#include <vector>

namespace norvale {

// Whether a page whose lines read as `readings` is written in Korean: two lines or more hold two
// Hangul syllables or more each.
bool pageWritesKorean(const std::vector<const LineReading*>& readings);

// Whether a reading may be Hangul read as Han: one or two Han characters, no kana and no Hangul.
// Longer runs of Han characters are Chinese or Japanese text, which a Korean page may quote.
bool mayBeHangulReadAsHan(const LineReading& reading);

// Whether `korean`, the Korean model's reading of the line that `model` was read from, replaces it:
// it holds Hangul and reads what the model read outside the Han characters ("23,900" of "23,900是" and
// "23,900원"), and it is fairly sure of itself, or, where the model read something else beside the Han
// characters, at least half sure.
bool replacesHanWithHangul(const LineReading& model, const LineReading& korean);

} // namespace norvale
