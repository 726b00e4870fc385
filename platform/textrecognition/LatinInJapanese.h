// Latin letters, digits and signs inside a Japanese line: the Japanese model reads them poorly
// ("会議メモbt" for "会議メモ.txt", "設定Json" for "設定json"), the PP-OCR model well.
#pragma once

#include "common/Geometry.h"
#include "platform/textlines/TextLineRecognizer.h"
#include "platform/textrecognition/TextLineRecognition.h"

namespace norvale {

// `japanese`, another model's reading of the line that `model` was read from, with each run of
// ASCII characters that the model read surely (two or more, spaces between them allowed) put in for
// the characters of `japanese` over the same columns, where those are ASCII too and there are some.
// Where they are not (kana or Han read over the run), that run is left as `japanese` reads it.
// `ink` is the box the model read, whose top and bottom its characters' boxes take.
LineReading withTheModelsLatin(const LineReading& japanese, const RecognizedTextLine& model, const Rect& ink);

} // namespace norvale
