// Segments read out of JSON that does not parse: a stream cut off mid-answer, a typing error, a
// full-width colon. Keys and values are found by scanning, in time linear in the text.
#pragma once

#include "backend/prompting/ModelOutputParser.h"

#include <string_view>

namespace norvale {

// Empty unless a text key or segment-list key stands in quotes somewhere in the text. Then every
// brace pair without braces inside that holds a text key gives a segment (its "id" or "index", else
// its position among those pairs); when none does, the first text key of the whole text gives
// segment 0, which is what shows the visible part of an object that has not closed yet. Keys compare
// without regard to case, with full Unicode case folding.
SegmentMap parseLooseJSONSegments(std::string_view text);

} // namespace norvale
