// Splitting a long text into pieces a small model can translate, and joining the translated pieces again.
// Sizes and positions count user-perceived characters. Everything here is pure and never fails.
#pragma once

#include "backend/prompting/TranslationChunk.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace norvale {

// Pieces of at most `limit` characters in text order, each remembering the separator that followed it.
// Line breaks (CR LF, CR, U+2028; U+2029 as a blank line) are kept as joiners, so a blank line between
// paragraphs joins with "\n\n". A long line is cut after its last sentence end, else its last white space,
// within the limit but not before the earliest allowed cut. A blank text gives no pieces; a limit below 1
// leaves every line whole.
std::vector<TranslationChunk> splitIntoTranslationChunks(std::string_view text, int limit);

// The pieces of one line (no line breaks inside), the last one with the empty joiner.
std::vector<TranslationChunk> splitLongParagraph(std::string_view line, int limit);

// How many characters of `text` go into the next piece: after the last sentence end (. ! ? 。 ！ ？ ； ;),
// else the last white space, found between the earliest allowed cut (character 180 for limits below 540,
// else a third of the limit) and the limit; else the limit itself. 0 for a limit below 1.
std::size_t findChunkCutIndex(std::string_view text, int limit);

// " " when the cut falls next to white space (last character of `head` or first of `tail`), else "".
std::string chunkJoiner(std::string_view head, std::string_view tail);

// Joins translated pieces with the joiners that followed them, skipping empty translations (the joiner of
// the last non-empty piece stays), and leaving out a one-space joiner between two Han characters.
std::string joinTranslatedChunks(const std::vector<TranslationChunk>& chunks);

} // namespace norvale
