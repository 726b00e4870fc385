// Content digests and layout signatures of recognised text.
#include "realtime/pipeline/ContentDigest.h"

#include "common/digest/Sha256.h"
#include "common/text/TextUtilities.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace norvale {

namespace {

std::string kindWord(TranslationBlockKind kind) {
    return kind == TranslationBlockKind::compact ? "compact" : "paragraph";
}

// The value in ten-thousandths as a decimal integer. Rounding stays in floating point, so no value is
// ever cast out of an integer's range; a zero is written without a sign.
std::string layoutNumber(double value) {
    double rounded = std::round(value * 10000);
    if (rounded == 0)
        return "0";
    char buffer[400];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, 0);
    return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

std::string boxNumbers(const Rect& box) {
    return layoutNumber(box.minX()) + "|" + layoutNumber(box.minY()) + "|" + layoutNumber(std::fabs(box.width)) + "|" +
           layoutNumber(std::fabs(box.height));
}

} // namespace

std::string contentDigest(const std::vector<OCRParagraph>& paragraphs) {
    // Lines order by their composed scalars; canonically equal lines then by their own bytes, so the
    // order (and the digest) never depends on the input order.
    std::vector<std::pair<std::string, std::string>> lines;
    lines.reserve(paragraphs.size());
    for (const OCRParagraph& paragraph : paragraphs) {
        std::string line = kindWord(paragraph.kind) + "|" + paragraph.text;
        std::string composed = canonicallyComposed(line);
        lines.emplace_back(std::move(composed), std::move(line));
    }
    std::sort(lines.begin(), lines.end());
    std::string joined;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (index > 0)
            joined.push_back('\0');
        joined += lines[index].second;
    }
    return sha256Hex(joined);
}

std::string paragraphLayoutSignature(const OCRParagraph& paragraph) {
    return kindWord(paragraph.kind) + "|" + paragraph.text + "|" + boxNumbers(paragraph.boundingBox);
}

std::string lineLayoutSignature(const OCRText& line) {
    return line.text + "|" + boxNumbers(line.boundingBox);
}

} // namespace norvale
