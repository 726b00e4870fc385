// Short Chinese labels written in the script of the page around them.
#pragma once

#include "platform/textrecognition/TextLineRecognition.h"

#include <cstddef>
#include <vector>

namespace norvale {

// Labels of up to this many Han characters are too short to tell Traditional from Simplified Chinese
// by their own forms.
inline constexpr std::size_t shortChineseLabel = 4;

// The PP-OCR model, trained on Simplified text, reads the Traditional glyphs of a short label in their
// Simplified forms ("編輯" as "编辑"), and such a label holds too few characters for its own reading to
// show it. On a page whose other Chinese lines are Traditional (at least two, and twice as many as the
// Simplified ones) and no kana, every label of up to shortChineseLabel Han characters read with
// Simplified-only forms is written in Traditional forms; its character boxes keep their places. Other
// readings are left as they are.
void writeShortLabelsInThePagesScript(const std::vector<LineReading*>& readings);

} // namespace norvale
