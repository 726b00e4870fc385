// The Hangul that the PP-OCR model leaves unread between the characters it reads, filled in from
// Tesseract's Korean reading of the same line.
#pragma once

#include "common/Geometry.h"
#include "common/PixelImage.h"
#include "platform/textlines/TextLineRecognizer.h"
#include "platform/textrecognition/TextLineRecognition.h"

#include <optional>

namespace norvale {

// The model's reading of `line` with the syllables that `korean`, a reading of the same line image,
// holds where the model read nothing: the model reads the digits and Latin letters of "12월 13일
// 18:05" surely and drops the syllables, the Korean model reads the syllables and doubts the rest
// ("18105"). The two readings are aligned by their characters; each syllable that `korean` holds
// between characters the model read is put in, every character the model read is kept. Spaces next
// to a syllable come from the blank columns of the line (dark text on light). Nothing when `korean`
// holds no such syllable, is doubtful, or shares too few characters with the model's reading to be
// aligned.
// `ink` is the box the model read, whose top and bottom its characters' boxes take.
std::optional<LineReading> withUnreadHangulFilledIn(const RecognizedTextLine& model, const Rect& ink,
                                                    const LineReading& korean, const PixelImage& line);

} // namespace norvale
