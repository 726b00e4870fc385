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
// 18:05" or "결제 API" surely and drops the syllables, the Korean model reads the syllables and misreads
// the rest ("18105", "401"). What `korean` holds before and after the model's characters is taken
// from its syllables outwards; a syllable between them goes where it stands when the model left its
// ink unread, else where the two readings align by their characters. Every character the model read
// is kept. Spaces next to a syllable come from the blank columns of the line (dark text on light).
// Nothing when `korean` is doubtful or holds no such syllable, or when a syllable that the readings
// do not place lies over a character the model doubted: the line is then the Korean model's.
// `ink` is the box the model read, whose top and bottom its characters' boxes take.
std::optional<LineReading> withUnreadHangulFilledIn(const RecognizedTextLine& model, const Rect& ink,
                                                    const LineReading& korean, const PixelImage& line);

} // namespace norvale
