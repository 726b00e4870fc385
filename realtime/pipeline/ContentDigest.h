// Digests that tell the pipeline cheaply whether the recognised text, or its layout, changed.
#pragma once

#include "realtime/services/RealtimeRecords.h"

#include <string>
#include <vector>

namespace norvale {

// The SHA-256 (64 lower-case hex digits) of the paragraphs' "kind|text" lines, sorted and joined with
// U+0000. It ignores positions, colours and order, and changes only when the multiset of (kind, text)
// pairs changes. Pure.
std::string contentDigest(const std::vector<OCRParagraph>& paragraphs);

// "paragraph|Hello|1000|2000|3000|4000": kind, text, then minX, minY, width and height of the box in
// ten-thousandths, rounded half away from zero.
std::string paragraphLayoutSignature(const OCRParagraph& paragraph);

// "Hello|1000|2000|3000|4000": the line's text and its box as above.
std::string lineLayoutSignature(const OCRText& line);

} // namespace norvale
