// Carrying translated blocks over to the paragraphs of a newer recognition of the same screen.
#pragma once

#include "realtime/services/RealtimeRecords.h"

#include <vector>

namespace norvale {

// The blocks, in their order, that still have a paragraph of the same text (canonically equivalent) and
// kind, each moved onto the nearest such paragraph (by the distance of the rectangles' midpoints) that an
// earlier block has not taken. A moved block keeps its id and texts and takes the paragraph's rectangle,
// line count, kind, colours and light-background flag; a block without a free paragraph is dropped.
// Pure; its cost grows with the blocks times the repeats of a text, not with all paragraphs.
std::vector<TranslationBlock> matchStableBlocks(const std::vector<TranslationBlock>& blocks,
                                                const std::vector<OCRParagraph>& paragraphs);

} // namespace norvale
