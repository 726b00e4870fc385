// The extraction pipeline and the filter that drops lines not worth translating.
#include "imagecore/ParagraphExtractor.h"

#include "common/text/Regex.h"
#include "common/text/TextUtilities.h"
#include "imagecore/ReadingOrder.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace norvale::ParagraphExtractor {
namespace {

bool isLetterScalar(char32_t scalar) {
    return (U_GET_GC_MASK(scalar) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}
bool isDigitScalar(char32_t scalar) {
    return u_charType(scalar) == U_DECIMAL_DIGIT_NUMBER;
}

bool isLetterOrNumberCharacter(std::string_view character) {
    std::vector<char32_t> scalars = unicodeScalars(character);
    if (scalars.empty())
        return false;
    return u_hasBinaryProperty(scalars.front(), UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(scalars.front(), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

std::vector<std::string> alphanumericWords(std::string_view text) {
    std::vector<std::string> words;
    std::string current;
    std::vector<std::size_t> boundaries = graphemeBoundaries(text);
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        std::string_view character = text.substr(boundaries[i], boundaries[i + 1] - boundaries[i]);
        if (isLetterOrNumberCharacter(character)) {
            current += character;
        } else if (!current.empty()) {
            words.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty())
        words.push_back(std::move(current));
    return words;
}

bool looksLikeSecret(std::string_view text) {
    // Key prefixes (secret, publishable, restricted), a chat bot token, and code-hosting access tokens.
    static const Regex tokenWord("\\b(sk|pk|rk|xoxb|ghp|github_pat)[-_][a-z0-9._-]{6,}\\b", Regex::caseInsensitive);
    std::string trimmed = trimWhitespace(text);
    std::string lower = lowercased(trimmed);
    if (startsWith(lower, "sk-") || startsWith(lower, "pk-") || startsWith(lower, "rk-"))
        return true;
    if (lower.find("api_key") != std::string::npos || lower.find("apikey") != std::string::npos)
        return true;
    if (tokenWord.search(lower))
        return true;
    std::vector<std::string> words = alphanumericWords(trimmed);
    if (words.size() != 1 || graphemeCount(words[0]) > 12)
        return false;
    std::vector<char32_t> scalars = unicodeScalars(words[0]);
    return std::any_of(scalars.begin(), scalars.end(), isLetterScalar) &&
           std::any_of(scalars.begin(), scalars.end(), isDigitScalar);
}

bool shouldKeepLine(std::string_view text) {
    std::string trimmed = trimWhitespace(text);
    if (graphemeCount(trimmed) < 2)
        return false;
    std::string lower = lowercased(trimmed);
    if (startsWith(lower, "http://") || startsWith(lower, "https://"))
        return false;
    if (looksLikeSecret(trimmed))
        return false;
    std::size_t letters = 0, digits = 0, visible = 0;
    for (char32_t scalar : unicodeScalars(trimmed)) {
        letters += isLetterScalar(scalar);
        digits += isDigitScalar(scalar);
        visible += !isWhitespaceOrNewline(scalar);
    }
    return letters > 1 && 2 * letters >= digits &&
           static_cast<double>(letters) / static_cast<double>(std::max<std::size_t>(visible, 1)) >= 0.25;
}

double medianLineHeight(std::vector<double> heights) {
    if (heights.empty())
        return 0.025;
    std::sort(heights.begin(), heights.end());
    std::size_t middle = heights.size() / 2;
    if (heights.size() % 2 == 1)
        return heights[middle];
    return (heights[middle - 1] + heights[middle]) / 2;
}

std::vector<TextParagraph> paragraphs(const std::vector<OCRLine>& lines, const PixelImage& image,
                                      std::size_t maximumCount) {
    std::vector<OCRLine> kept;
    for (const OCRLine& line : lines)
        if (shouldKeepLine(line.text))
            kept.push_back(line);
    sortInReadingOrder(kept);
    if (kept.empty())
        return {};
    std::vector<double> heights;
    for (const OCRLine& line : kept)
        heights.push_back(line.boundingBox.standardized().height);
    double median = medianLineHeight(heights);

    std::vector<TextParagraph> result;
    for (const Group& group : groupLines(kept, median)) {
        TextParagraph paragraph =
            buildParagraph(group, isCompactGroup(group) ? ParagraphKind::compact : ParagraphKind::paragraph, image);
        std::vector<char32_t> scalars = unicodeScalars(paragraph.text);
        if (graphemeCount(paragraph.text) < 2 || !std::any_of(scalars.begin(), scalars.end(), isLetterScalar))
            continue;
        result.push_back(std::move(paragraph));
    }
    if (result.size() > maximumCount)
        result.resize(maximumCount);
    sortInReadingOrder(result);
    return result;
}

} // namespace norvale::ParagraphExtractor
