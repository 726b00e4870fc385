#include "platform/textrecognition/UnreadHangul.h"

#include "common/text/TextUtilities.h"
#include "platform/textlines/LineScriptRoute.h"
#include "platform/textlines/WordSpacing.h"

#include <algorithm>
#include <string>
#include <vector>

namespace norvale {

namespace {

// The Korean reading must share at least this share of the model's characters, in order.
constexpr double sharedCharacters = 0.6;

bool isHangulSyllable(const std::string& text) {
    const std::vector<char32_t> scalars = unicodeScalars(text);
    return scalars.size() == 1 && isHangulCharacter(scalars.front());
}

} // namespace

std::optional<LineReading> withUnreadHangulFilledIn(const RecognizedTextLine& model, const Rect& ink,
                                                    const LineReading& korean, const PixelImage& line) {
    std::vector<const PlacedCharacter*> read; // the model's characters, spaces aside
    for (const PlacedCharacter& c : model.characters)
        if (c.text != " ")
            read.push_back(&c);
    struct Syllable {
        std::string text;
        Rect box;
    };
    std::vector<Syllable> other; // the Korean reading's characters, spaces aside
    for (const RecognizedCharacterBox& c : korean.characters) {
        std::string text = korean.text.substr(c.begin, c.end - c.begin);
        if (text != " ")
            other.push_back({std::move(text), c.box});
    }
    if (read.empty() || other.empty())
        return std::nullopt;

    // The longest common subsequence of the two, then each of the Korean reading's syllables that
    // stands outside it, placed before the model's character that follows it there.
    const std::size_t n = read.size(), m = other.size();
    std::vector<std::vector<std::size_t>> common(n + 1, std::vector<std::size_t>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            common[i][j] = read[i]->text == other[j].text ? common[i + 1][j + 1] + 1
                                                          : std::max(common[i + 1][j], common[i][j + 1]);
    if (double(common[0][0]) < sharedCharacters * double(n))
        return std::nullopt;
    std::vector<std::vector<const Syllable*>> before(n + 1); // the syllables put before read[i]
    std::size_t added = 0;
    // Between two characters both read, the model's characters and the Korean reading's that stand
    // apart are ordered by their places: each syllable goes before the first character of the gap
    // seen right of its middle.
    std::size_t gapStart = 0;
    std::vector<const Syllable*> pending;
    auto placePending = [&](std::size_t gapEnd) {
        for (const Syllable* syllable : pending) {
            std::size_t i = gapStart;
            while (i < gapEnd && read[i]->centre < syllable->box.midX())
                ++i;
            // Between the first and the last character the model read: ink it left unread at the
            // ends of the line is no character of it.
            if (i > 0 && i < n) {
                before[i].push_back(syllable);
                ++added;
            }
        }
        pending.clear();
    };
    for (std::size_t i = 0, j = 0; i < n || j < m;) {
        if (i < n && j < m && read[i]->text == other[j].text && common[i][j] == common[i + 1][j + 1] + 1) {
            placePending(i);
            gapStart = ++i;
            ++j;
        } else if (j == m || (i < n && common[i + 1][j] >= common[i][j + 1])) {
            ++i;
        } else {
            if (isHangulSyllable(other[j].text))
                pending.push_back(&other[j]);
            ++j;
        }
    }
    placePending(n);
    if (added == 0)
        return std::nullopt;

    // The characters in order, the model's spaces kept where nothing was put in beside them; each
    // of the model's characters stands at its centre, so that the blank run to a syllable beside it
    // is measured from where it was seen.
    std::vector<PlacedCharacter> merged;
    std::vector<Rect> boxes; // one per character that is not a space
    std::size_t index = 0;
    for (const PlacedCharacter& c : model.characters) {
        if (c.text == " ") {
            if (!merged.empty())
                merged.push_back(c);
            continue;
        }
        if (!before[index].empty()) {
            while (!merged.empty() && merged.back().text == " ")
                merged.pop_back();
            for (const Syllable* syllable : before[index]) {
                const Rect& box = syllable->box;
                merged.push_back({syllable->text, box.minX(), box.maxX(), korean.confidence, box.midX()});
                boxes.push_back(box);
            }
        }
        merged.push_back({c.text, c.centre, c.centre, c.confidence, c.centre});
        boxes.push_back(Rect{c.left, ink.y, c.right - c.left, ink.height});
        ++index;
    }

    const InkProfile profile = inkProfileOfDarkOnLight(line);
    LineReading reading;
    reading.confidence = std::min(model.confidence, korean.confidence);
    std::size_t box = 0;
    for (const PlacedCharacter& c : withSpacesAtScriptChanges(withHangulWordSpaces(merged, profile), profile)) {
        const std::size_t begin = reading.text.size();
        reading.text += c.text;
        if (c.text != " ")
            reading.characters.push_back({begin, reading.text.size(), boxes[box++]});
    }
    return reading;
}

} // namespace norvale
