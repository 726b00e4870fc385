// Cutting texts into the embedded engine's chunks and joining the translated chunks again. Every
// length and position counts user-perceived characters.
#include "realtime/engines/EmbeddedLLMTranslationEngine.h"

#include "common/text/HanCharacters.h"
#include "common/text/TextUtilities.h"

#include <algorithm>

namespace norvale {
namespace {

// Boundaries include both ends of the text, so n characters give n + 1 of them and each
// neighbouring pair frames one. Empty text gives an empty list.
std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> result;
    const std::vector<std::size_t> boundaries = graphemeBoundaries(text);
    for (std::size_t index = 1; index < boundaries.size(); ++index)
        result.emplace_back(text.substr(boundaries[index - 1], boundaries[index] - boundaries[index - 1]));
    return result;
}

// Judged by the first scalar alone, since one user-perceived character may consist of several.
bool isWhiteSpaceCharacter(std::string_view character) {
    const std::vector<char32_t> scalars = unicodeScalars(character);
    return !scalars.empty() && isWhitespaceOrNewline(scalars.front());
}

bool isSentenceEnd(std::string_view character) {
    static constexpr std::string_view sentenceEnds[] = {".", "!", "?", "。", "！", "？", "；", ";"};
    return std::find(std::begin(sentenceEnds), std::end(sentenceEnds), character) != std::end(sentenceEnds);
}

std::string joined(const std::vector<std::string>& characters, std::size_t begin, std::size_t end) {
    std::string text;
    for (std::size_t index = begin; index < end; ++index)
        text += characters[index];
    return text;
}

} // namespace

// Cuts pieces off the front until the remainder fits the limit. Chunks are stored trimmed, with
// the whitespace lost at each cut remembered as joinerAfter for joinChunks. Blank text gives no
// chunks.
std::vector<EmbeddedLLMTranslationEngine::TranslationChunk>
EmbeddedLLMTranslationEngine::splitIntoChunks(std::string_view text, int limit) {
    // "\r\n" counts as a single user-perceived character, so without this step it would never
    // equal the "\n" that the cutting and joining code looks for.
    std::string remainder = trimWhitespace(replacingOccurrences(text, "\r\n", "\n"));
    std::vector<TranslationChunk> chunks;
    // A negative limit fits nothing, not even empty text; the check also keeps it from turning
    // into a huge unsigned number.
    const auto fits = [limit](std::string_view candidate) {
        return limit >= 0 && graphemeCount(candidate) <= static_cast<std::size_t>(limit);
    };
    if (fits(remainder)) {
        if (!remainder.empty())
            chunks.push_back({remainder, ""});
        return chunks;
    }
    while (true) {
        const std::vector<std::string> all = characters(remainder);
        const std::size_t cut = std::min(chunkCutPosition(remainder, limit), all.size());
        const std::string piece = joined(all, 0, cut);
        const std::string rest = joined(all, cut, all.size());
        // The joiner is taken from the untrimmed piece and rest, because trimming removes the very
        // line breaks it looks for.
        if (std::string trimmed = trimWhitespace(piece); !trimmed.empty())
            chunks.push_back({std::move(trimmed), chunkJoiner(piece, rest)});
        std::string next = trimWhitespace(rest);
        // Happens when the limit is below 1: the cut is 0, the piece is empty and the rest equals
        // the remainder. Without this exit the loop would never end.
        if (next == remainder)
            break; // no progress: the rest goes whole into the last chunk
        remainder = std::move(next);
        if (fits(remainder))
            break;
    }
    if (!remainder.empty())
        chunks.push_back({remainder, ""});
    else if (!chunks.empty())
        chunks.back().joinerAfter.clear();
    return chunks;
}

// Returns how many characters to keep, so the separator itself stays in the piece. Callers must
// still cap the result to the text's length.
std::size_t EmbeddedLLMTranslationEngine::chunkCutPosition(std::string_view text, int limit) {
    if (limit < 1)
        return 0;
    const std::vector<std::string> all = characters(text);
    const std::size_t window = std::min(static_cast<std::size_t>(limit), all.size());
    // Keeps chunks from becoming tiny: breaks before this position are ignored. A limit of 600
    // gives 200, 300 gives 160, and 100 gives 100, where only the last position is examined.
    const std::size_t smallest = static_cast<std::size_t>(std::max(1, std::min(limit < 480 ? 160 : limit / 3, limit)));
    // Each holds the last position of its kind in the window, with 0 for none.
    std::size_t blankLine = 0, lineBreak = 0, sentenceEnd = 0, whiteSpace = 0;
    for (std::size_t position = smallest; position <= window; ++position) {
        const std::string& character = all[position - 1];
        if (character == "\n") {
            if (position >= 2 && all[position - 2] == "\n")
                blankLine = position;
            lineBreak = position;
        } else if (isSentenceEnd(character)) {
            sentenceEnd = position;
        } else if (isWhiteSpaceCharacter(character)) {
            whiteSpace = position;
        }
    }
    // The kind of break outranks its position: with a blank line at 200 and a sentence end at 550,
    // the cut is at 200. If nothing was found, the text is cut hard at the limit.
    for (std::size_t position : {blankLine, lineBreak, sentenceEnd, whiteSpace})
        if (position != 0)
            return position;
    return static_cast<std::size_t>(limit);
}

std::string EmbeddedLLMTranslationEngine::chunkJoiner(std::string_view piece, std::string_view rest) {
    const std::vector<std::string> before = characters(piece);
    const std::vector<std::string> after = characters(rest);
    // Looks at both sides together, so a blank line split by the cut is still found: a piece
    // ending in "\n" and a rest starting with "\n" give "\n\n".
    const std::string window = joined(before, before.size() - std::min<std::size_t>(3, before.size()), before.size()) +
                               joined(after, 0, std::min<std::size_t>(3, after.size()));
    if (window.find("\n\n") != std::string::npos)
        return "\n\n";
    if (window.find('\n') != std::string::npos)
        return "\n";
    if (!before.empty() && isWhiteSpaceCharacter(before.back()))
        return " ";
    if (!after.empty() && isWhiteSpaceCharacter(after.front()))
        return " ";
    return "";
}

std::string EmbeddedLLMTranslationEngine::joinChunks(const std::vector<TranslationChunk>& chunks) {
    std::string result;
    std::string pending;
    for (const TranslationChunk& chunk : chunks) {
        const std::string text = trimWhitespace(chunk.text);
        // A chunk without text is dropped together with its joiner; the one pending from the last
        // chunk with text is used instead. "A" with " ", a blank chunk with "\n\n", then "B" gives
        // "A B".
        if (text.empty())
            continue;
        if (result.empty()) {
            result = text;
        } else {
            std::string joiner = pending;
            // Chinese is written without spaces between words, so "你好" and "世界" joined by " "
            // become "你好世界". Line breaks are kept, and so is a space with a non-Han character on
            // either side.
            if (joiner == " " && containsHanCharacter(characters(result).back()) &&
                containsHanCharacter(characters(text).front()))
                joiner.clear();
            result += joiner + text;
        }
        pending = chunk.joinerAfter;
    }
    return trimWhitespace(result);
}

} // namespace norvale
