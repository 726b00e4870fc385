// Text chunking for the local models, over grapheme clusters.
#include "backend/prompting/TextChunking.h"

#include "common/text/HanCharacters.h"
#include "common/text/TextUtilities.h"

#include <algorithm>

namespace norvale {

namespace {

// Cuts text into pieces at grapheme boundaries and puts translated pieces back together. Splitting
// first unifies line breaks, then cuts each line on its own and stores in every piece what
// separated it from the next one. Joining relies on those stored separators, so the pieces must
// keep their order and their joinerAfter while their texts are replaced by translations. Inside
// the helpers, positions are character indices into a Characters view, not byte offsets.
constexpr std::string_view sentenceEnds[] = {".", "!", "?", "。", "！", "？", "；", ";"};
constexpr int shortLimit = 540; // limits below this allow a cut from character 180 on
constexpr std::size_t shortLimitEarliestCut = 180;

// A line seen as its user-perceived characters: boundaries[i] is where character i starts.
struct Characters {
    // Borrowed: the source string must outlive this object and the views that at() and range()
    // hand out.
    std::string_view text;
    std::vector<std::size_t> boundaries;

    explicit Characters(std::string_view source) : text(source), boundaries(graphemeBoundaries(source)) {}
    // The last boundary is the end of the text, so even an empty text needs one entry; with none
    // the subtraction would wrap around.
    std::size_t count() const { return boundaries.size() - 1; }
    std::string_view at(std::size_t index) const {
        return text.substr(boundaries[index], boundaries[index + 1] - boundaries[index]);
    }
    std::string_view range(std::size_t begin, std::size_t end) const {
        return text.substr(boundaries[begin], boundaries[end] - boundaries[begin]);
    }
};

bool isWhitespaceCharacter(std::string_view character) {
    std::vector<char32_t> scalars = unicodeScalars(character);
    return !scalars.empty() && isWhitespaceOrNewline(scalars.front());
}

// Compares the whole cluster, so a full stop carrying a combining mark is not a sentence end.
bool isSentenceEnd(std::string_view character) {
    return std::find(std::begin(sentenceEnds), std::end(sentenceEnds), character) != std::end(sentenceEnds);
}

// A limit of 600 gives 200 and a limit of 300 gives 180. A limit of 100 is capped at 100, so only
// the character at the limit itself can then be a preferred cut.
std::size_t earliestCut(std::size_t limit) {
    std::size_t earliest = limit < static_cast<std::size_t>(shortLimit) ? shortLimitEarliestCut : limit / 3;
    return std::min(earliest, limit);
}

// The cut within characters [begin, end) of `line`, counted from `begin`.
std::size_t cutIndex(const Characters& line, std::size_t begin, std::size_t end, std::size_t limit) {
    std::size_t earliest = earliestCut(limit);
    std::size_t lastSentenceEnd = 0;
    std::size_t lastWhitespace = 0;
    // Numbers start at 1, so a stored number is the length of the piece including the character
    // found, and 0 can mean "none".
    for (std::size_t number = 1; number <= limit && begin + number <= end; ++number) {
        if (number < earliest)
            continue;
        std::string_view character = line.at(begin + number - 1);
        if (isSentenceEnd(character))
            lastSentenceEnd = number;
        else if (isWhitespaceCharacter(character))
            lastWhitespace = number;
    }
    // A sentence end wins even over a later space: with limit 600, a full stop at 250 and a space
    // at 590 give 250.
    if (lastSentenceEnd > 0)
        return lastSentenceEnd;
    if (lastWhitespace > 0)
        return lastWhitespace;
    // Can exceed the characters present, so the result is a usable cut only while more than
    // `limit` characters remain, as the loop in splitLongParagraph ensures.
    return limit;
}

std::size_t clampLimit(int limit) {
    return limit < 1 ? 0 : static_cast<std::size_t>(limit);
}

void trimRange(const Characters& line, std::size_t& begin, std::size_t& end) {
    while (begin < end && isWhitespaceCharacter(line.at(begin)))
        ++begin;
    while (end > begin && isWhitespaceCharacter(line.at(end - 1)))
        --end;
}

std::string normalizedLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::vector<char32_t> scalars = unicodeScalars(text);
    for (std::size_t index = 0; index < scalars.size(); ++index) {
        char32_t scalar = scalars[index];
        if (scalar == U'\r') {
            out += '\n';
            // Consumes the line feed of a CR LF pair, which would otherwise add a blank line.
            if (index + 1 < scalars.size() && scalars[index + 1] == U'\n')
                ++index;
        } else if (scalar == 0x2028) {
            out += '\n';
        } else if (scalar == 0x2029) {
            out += "\n\n";
        } else {
            appendUTF8(out, scalar);
        }
    }
    return out;
}

} // namespace

std::size_t findChunkCutIndex(std::string_view text, int limit) {
    Characters characters(text);
    return cutIndex(characters, 0, characters.count(), clampLimit(limit));
}

std::string chunkJoiner(std::string_view head, std::string_view tail) {
    Characters headCharacters(head);
    Characters tailCharacters(tail);
    bool spaceBefore =
        headCharacters.count() > 0 && isWhitespaceCharacter(headCharacters.at(headCharacters.count() - 1));
    bool spaceAfter = tailCharacters.count() > 0 && isWhitespaceCharacter(tailCharacters.at(0));
    return spaceBefore || spaceAfter ? " " : "";
}

std::vector<TranslationChunk> splitLongParagraph(std::string_view lineText, int limitValue) {
    std::size_t limit = clampLimit(limitValue);
    Characters line(lineText);
    std::size_t begin = 0;
    std::size_t end = line.count();
    trimRange(line, begin, end);

    std::vector<TranslationChunk> chunks;
    // trimRange keeps begin <= end, so the subtraction cannot wrap. A line of 1000 letters without
    // spaces or sentence ends and limit 400 gives pieces of 400, 400 and 200.
    while (end - begin > limit) {
        std::size_t cut = cutIndex(line, begin, end, limit);
        // Head and tail stay untrimmed because chunkJoiner looks for the white space at the cut,
        // which trimming removes.
        std::string_view head = line.range(begin, begin + cut);
        std::string_view tail = line.range(begin + cut, end);
        std::string piece = trimWhitespace(head);
        if (!piece.empty())
            chunks.push_back({std::move(piece), chunkJoiner(head, tail)});
        std::size_t nextBegin = begin + cut;
        trimRange(line, nextBegin, end);
        if (nextBegin == begin) // only a limit below 1 makes no progress
            break;
        begin = nextBegin;
    }
    std::string rest = trimWhitespace(line.range(begin, end));
    if (!rest.empty())
        chunks.push_back({std::move(rest), ""});
    else if (!chunks.empty())
        chunks.back().joinerAfter.clear();
    return chunks;
}

std::vector<TranslationChunk> splitIntoTranslationChunks(std::string_view text, int limit) {
    std::string normalized = trimWhitespace(normalizedLineBreaks(text));
    std::vector<TranslationChunk> chunks;
    std::size_t start = 0;
    while (true) {
        std::size_t lineEnd = normalized.find('\n', start);
        // On the last line lineEnd is npos, and substr shortens the oversized count to the end of
        // the text.
        std::string_view line = std::string_view(normalized).substr(start, lineEnd - start);
        for (TranslationChunk& chunk : splitLongParagraph(line, limit))
            chunks.push_back(std::move(chunk));
        if (lineEnd == std::string::npos)
            break;
        // A blank line yields no piece, so its line feed lands on the piece before it: "A\n\nB"
        // gives "A" with joiner "\n\n", then "B".
        if (!chunks.empty())
            chunks.back().joinerAfter += '\n';
        start = lineEnd + 1;
    }
    return chunks;
}

std::string joinTranslatedChunks(const std::vector<TranslationChunk>& chunks) {
    std::string result;
    std::string pendingJoiner;
    std::string lastCharacter;
    for (const TranslationChunk& chunk : chunks) {
        std::string text = trimWhitespace(chunk.text);
        if (text.empty())
            continue;
        Characters characters(text);
        if (!result.empty()) {
            // Only a joiner of exactly one space is dropped, so line breaks between Han text
            // survive. The test looks at the translated text: "你好" and "世界" join as "你好世界".
            bool betweenHan =
                pendingJoiner == " " && containsHanCharacter(lastCharacter) && containsHanCharacter(characters.at(0));
            if (!betweenHan)
                result += pendingJoiner;
        }
        result += text;
        // Copied because the view points into `text`, which ends with this iteration.
        lastCharacter = std::string(characters.at(characters.count() - 1));
        pendingJoiner = chunk.joinerAfter;
    }
    return trimWhitespace(result);
}

} // namespace norvale
