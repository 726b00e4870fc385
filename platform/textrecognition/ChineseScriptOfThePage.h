// Chinese lines written in the script of the page around them.
#pragma once

#include "platform/textrecognition/TextLineRecognition.h"

#include <cstddef>
#include <vector>

namespace norvale {

// Labels of up to this many Han characters are too short to tell Traditional from Simplified Chinese
// by their own forms.
inline constexpr std::size_t shortChineseLabel = 4;

// The PP-OCR model, trained on Simplified text, reads some Traditional glyphs in their Simplified
// forms: all of a short label ("編輯" as "编辑"), which holds too few characters for its own reading to
// show it, and a few of a longer line ("二樓的印表機沒有紙了" as "二楼的印表機没有纸了"). On a page
// whose other Chinese lines are Traditional (at least two, and twice as many as the Simplified ones)
// and no kana, each label of up to shortChineseLabel Han characters read in Simplified forms, each
// line read with both Traditional-only and Simplified-only forms, and each line with Simplified-only
// forms alone, one or up to a third of its Han characters ("丟到垃圾桶" read as "丢到垃圾桶", "偵測到來自"
// as "侦测到来自"), has its Simplified-only
// characters written in their Traditional forms; its character boxes keep their places. Other readings
// are left as they are.
void writeChineseLinesInThePagesScript(const std::vector<LineReading*>& readings);

} // namespace norvale
