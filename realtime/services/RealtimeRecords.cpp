// Equality, conversions from the image core and block identities of the realtime records.
#include "realtime/services/RealtimeRecords.h"

#include "common/text/Regex.h"
#include "common/text/TextUtilities.h"

#include <unordered_map>

namespace norvale {

// Gives the realtime records their equality, builds them from image core results and names their
// blocks. ocrParagraph copies a recognised paragraph, translationBlockIDs gives each paragraph of
// a list an id from its key, and placedOnParagraph lays an existing translation on a paragraph's
// box and colours. Texts compare through canonicallyEquivalent, while the id counter compares
// whole keys byte for byte.
bool OCRText::operator==(const OCRText& other) const {
    return canonicallyEquivalent(text, other.text) && boundingBox == other.boundingBox &&
           confidence == other.confidence;
}

OCRText ocrText(const OCRLine& line) {
    // Filled by position, so the order must follow the fields of OCRText.
    return {line.text, line.boundingBox, line.confidence};
}

bool OCRParagraph::operator==(const OCRParagraph& other) const {
    return canonicallyEquivalent(text, other.text) && boundingBox == other.boundingBox &&
           lineCount == other.lineCount && kind == other.kind && confidence == other.confidence &&
           backgroundColor == other.backgroundColor && foregroundColor == other.foregroundColor &&
           isLightBackgroundPage == other.isLightBackgroundPage && lineRects == other.lineRects;
}

OCRParagraph ocrParagraph(const TextParagraph& paragraph) {
    // Also filled by position: swapping the two colours here would still compile.
    return {paragraph.text,
            paragraph.boundingBox,
            paragraph.lineCount,
            paragraph.kind == ParagraphKind::compact ? TranslationBlockKind::compact : TranslationBlockKind::paragraph,
            paragraph.confidence,
            paragraph.backgroundColor,
            paragraph.foregroundColor,
            paragraph.isLightBackgroundPage,
            paragraph.lineRects};
}

bool TranslationBlock::operator==(const TranslationBlock& other) const {
    return canonicallyEquivalent(id, other.id) && canonicallyEquivalent(sourceText, other.sourceText) &&
           canonicallyEquivalent(translatedText, other.translatedText) && normalizedRect == other.normalizedRect &&
           lineCount == other.lineCount && kind == other.kind && backgroundColor == other.backgroundColor &&
           foregroundColor == other.foregroundColor && isLightBackgroundPage == other.isLightBackgroundPage;
}

// Works on its own copy of the block, whose id and texts pass through untouched.
TranslationBlock placedOnParagraph(TranslationBlock block, const OCRParagraph& paragraph) {
    block.normalizedRect = paragraph.boundingBox;
    block.lineCount = paragraph.lineCount;
    block.kind = paragraph.kind;
    block.backgroundColor = paragraph.backgroundColor;
    block.foregroundColor = paragraph.foregroundColor;
    block.isLightBackgroundPage = paragraph.isLightBackgroundPage;
    return block;
}

std::string translationBlockKey(const OCRParagraph& paragraph) {
    static const Regex whitespaceRun(R"(\s+)");
    // Case and spacing drop out, so a compact paragraph " Hello\n World " gives "compact|hello
    // world".
    std::string normalized = whitespaceRun.replaceAll(trimWhitespace(lowercased(paragraph.text)), " ");
    return std::string(rawValue(paragraph.kind)) + "|" + normalized;
}

std::vector<std::string> translationBlockIDs(const std::vector<OCRParagraph>& paragraphs) {
    std::vector<std::string> ids;
    ids.reserve(paragraphs.size());
    std::unordered_map<std::string, std::size_t> occurrences;
    for (const auto& paragraph : paragraphs) {
        std::string key = translationBlockKey(paragraph);
        // A new key starts at 0 and the old count is taken before the increment: compact texts
        // "OK", "Cancel", "ok" give "compact|ok#0", "compact|cancel#0", "compact|ok#1".
        std::size_t earlier = occurrences[key]++;
        ids.push_back(key + "#" + std::to_string(earlier));
    }
    return ids;
}

} // namespace norvale
