// Recognised lines into translatable paragraphs: filtering, grouping, colours, kinds, reading order.
#pragma once

#include "common/PixelImage.h"
#include "imagecore/OCRLine.h"
#include "imagecore/TextParagraph.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace norvale::ParagraphExtractor {

// At most `maximumCount` paragraphs of `lines` (recognised in `image`), in reading order. Lines not
// worth translating are dropped first; the limit keeps the paragraphs whose groups started first.
// Never fails.
std::vector<TextParagraph> paragraphs(const std::vector<OCRLine>& lines, const PixelImage& image,
                                      std::size_t maximumCount);

// ---- line filtering ----

// True when the line takes part in grouping: at least two characters, not a web link, not a token or
// short code, and enough letters among its digits and symbols.
bool shouldKeepLine(std::string_view text);
// True when the text looks like an access token, an API key or a short code.
bool looksLikeSecret(std::string_view text);
// The runs of letter and number characters, in order.
std::vector<std::string> alphanumericWords(std::string_view text);
// The median of the heights; 0.025 for none.
double medianLineHeight(std::vector<double> heights);

// ---- grouping and building ----

using Group = std::vector<OCRLine>;

bool shouldJoinLine(const OCRLine& line, const Group& group, double pageMedianHeight);
bool isParagraphBreak(const OCRLine& line, const OCRLine& last, const Group& group, double gap);
bool isShortContinuation(const OCRLine& line, const OCRLine& last);
bool startsWithListMarker(std::string_view text);
bool heightsAreSimilar(const OCRLine& line, const Group& group);
bool isCompactGroup(const Group& group);
// The lines grouped in one pass in reading order; a line is only ever tested against the newest group.
std::vector<Group> groupLines(const std::vector<OCRLine>& lines, double pageMedianHeight);
TextParagraph buildParagraph(const Group& group, ParagraphKind kind, const PixelImage& image);

} // namespace norvale::ParagraphExtractor
