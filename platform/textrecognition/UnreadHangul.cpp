#include "platform/textrecognition/UnreadHangul.h"

#include "common/text/TextUtilities.h"
#include "platform/textlines/LatinPunctuation.h"
#include "platform/textlines/WordSpacing.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace norvale {

namespace {

// Inside the model's reading, the Korean reading must share at least this share of the model's
// characters, in order, to be aligned with it.
constexpr double sharedCharacters = 0.6;
// A character the model read at least this surely stands against a syllable the Korean model read
// over it.
constexpr float sureCharacter = 0.9f;
// A Korean reading below this confidence is of another script (katakana read as "277ㅜ /1ㅜ"), and so
// are the letters it reads alone: only whole syllables are taken from it.
constexpr float doubtfulKoreanReading = 0.5f;
// A Korean reading at least this sure outweighs the one letter or digit the model read of a line.
constexpr float sureKoreanReading = 0.9f;
// The model's Latin words beside syllables are measured again in the line's own columns, with ink
// counted as the model counts it (48 levels off a white background): a blank run this many of the
// line's ink heights wide parts them, about what parts Latin words in a line of their own (0.3 of
// their own height), syllables standing half as tall again as Latin letters.
constexpr std::uint8_t faintInk = 208;
constexpr double spaceBesideSyllables = 0.43;

struct Character {
    std::string text;
    Rect box;
    // Where the Korean model read it (whereABoxStands).
    double middle = 0;
};

// For each of the model's characters, the Korean reading's syllables to put before it (and an empty
// last entry, for those after the last character), from the characters of the Korean reading
// (`other`, all of them): aligned by their longest common subsequence, each syllable that stands
// outside it goes before the first of the model's characters of its gap seen right of its middle.
// Nothing when the two share too little.
std::optional<std::vector<std::vector<const Character*>>>
syllablesBetween(const std::vector<const PlacedCharacter*>& read, const std::vector<const Character*>& inner) {
    const std::size_t n = read.size(), m = inner.size();
    std::vector<std::vector<const Character*>> before(n + 1);
    std::vector<std::vector<std::size_t>> common(n + 1, std::vector<std::size_t>(m + 1, 0));
    // The model reads a mark after a glyph it does not know full-width ("요？"); Korean writes it
    // half-width.
    std::vector<std::string> readHalfWidth;
    readHalfWidth.reserve(n);
    for (const PlacedCharacter* character : read)
        readHalfWidth.push_back(halfWidthPunctuation(character->text));
    auto same = [&](std::size_t i, std::size_t j) { return readHalfWidth[i] == inner[j]->text; };
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            common[i][j] = same(i, j) ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    if (double(common[0][0]) < sharedCharacters * double(n))
        return std::nullopt;
    std::size_t gapStart = 0;
    std::vector<const Character*> pending;
    auto placePending = [&](std::size_t gapEnd) {
        for (const Character* syllable : pending) {
            std::size_t i = gapStart;
            while (i < gapEnd && read[i]->centre < syllable->middle)
                ++i;
            before[i].push_back(syllable);
        }
        pending.clear();
    };
    for (std::size_t i = 0, j = 0; i < n || j < m;) {
        if (i < n && j < m && same(i, j) && common[i][j] == common[i + 1][j + 1] + 1) {
            placePending(i);
            gapStart = ++i;
            ++j;
        } else if (j == m || (i < n && common[i + 1][j] >= common[i][j + 1])) {
            ++i;
        } else {
            if (isHangulSyllable(inner[j]->text))
                pending.push_back(inner[j]);
            ++j;
        }
    }
    placePending(n);
    return before;
}

// Whether the model read the character as a letter (of any script) or a digit; a full-width mark
// ("？") is the model's reading of a mark after a glyph it does not know.
bool isLetterOrDigit(const PlacedCharacter& character) {
    const std::vector<char32_t> scalars = unicodeScalars(character.text);
    return scalars.size() == 1 && halfWidthPunctuation(character.text) == character.text &&
           (scalars[0] >= 0x80 || std::isalnum(static_cast<int>(scalars[0])) != 0);
}

// Whether the model read a mark far smaller than a syllable: a full stop, comma, colon or quote.
bool isSmallMark(const PlacedCharacter& character) {
    static const std::string small = ".,:;'\"`";
    return character.text.size() == 1 && small.find(character.text[0]) != std::string::npos;
}

} // namespace

std::optional<LineReading> withUnreadHangulFilledIn(const RecognizedTextLine& model, const Rect& ink,
                                                    const LineReading& korean, const PixelImage& line) {
    std::vector<const PlacedCharacter*> read; // the model's characters, spaces aside
    for (const PlacedCharacter& c : model.characters)
        if (c.text != " ")
            read.push_back(&c);
    std::vector<Character> other; // the Korean reading's characters, spaces aside
    for (const RecognizedCharacterBox& c : korean.characters) {
        std::string text = korean.text.substr(c.begin, c.end - c.begin);
        if (text != " ")
            other.push_back({std::move(text), c.box, whereABoxStands(c.box.minX(), c.box.maxX(), ink.height)});
    }
    // A mark alone (the full stop at the end of a Korean line) places nothing.
    const bool readsText = std::any_of(read.begin(), read.end(), [](const PlacedCharacter* c) {
        return c->text.size() == 1 && std::isalnum(static_cast<unsigned char>(c->text[0])) != 0;
    });
    if (!readsText || other.empty() || korean.confidence < doubtfulKoreanReading)
        return std::nullopt;

    // The Korean reading's characters before the model's first character, after its last, and those
    // between. Those at the ends stand where the model read nothing: each end is taken from its
    // syllable nearest the model's characters outwards.
    std::vector<const Character*> all, leading, inner, trailing;
    for (const Character& c : other) {
        const double middle = c.middle;
        (middle < read.front()->left ? leading : middle > read.back()->right ? trailing : inner).push_back(&c);
        all.push_back(&c);
    }
    // From the first syllable after the model's last character on, and up to the last one before its
    // first: the Korean reading's digits and letters next to the model's are the model's own again.
    const auto firstSyllable =
        std::find_if(trailing.begin(), trailing.end(), [](const Character* c) { return isHangulSyllable(c->text); });
    trailing.erase(trailing.begin(), firstSyllable);
    const auto lastSyllable =
        std::find_if(leading.rbegin(), leading.rend(), [](const Character* c) { return isHangulSyllable(c->text); });
    leading.erase(lastSyllable.base(), leading.end());
    // A syllable in ink that the model left unread goes where it stands, before the first of the
    // model's characters right of its middle; the others where the two readings align.
    std::vector<std::vector<const Character*>> before(read.size() + 1);
    std::vector<const Character*> unplaced;
    for (const Character* c : inner) {
        if (!isHangulSyllable(c->text))
            continue;
        const double middle = c->middle;
        const bool unread = std::any_of(model.unreadInk.begin(), model.unreadInk.end(), [&](const auto& stretch) {
            return middle >= stretch.first && middle < stretch.second;
        });
        const auto right =
            std::find_if(read.begin(), read.end(), [&](const PlacedCharacter* r) { return r->centre > middle; });
        const auto at = static_cast<std::size_t>(right - read.begin());
        if (unread && at > 0 && at < read.size())
            before[at].push_back(c);
        else
            unplaced.push_back(c);
    }
    if (!unplaced.empty()) {
        if (const auto aligned = syllablesBetween(read, all)) {
            for (std::size_t i = 0; i < aligned->size(); ++i)
                for (const Character* c : (*aligned)[i])
                    if (std::find(unplaced.begin(), unplaced.end(), c) != unplaced.end())
                        before[i].push_back(c);
        } else {
            // Where the readings do not align, a syllable over a character the model read surely is the
            // Korean model's reading of that character ("Wi-Fi" as "1\1가"); over one it doubted, the
            // line is the Korean model's to read. A syllable over a small mark and no letter, digit or
            // wider sign is no reading of the mark ("회의록.txt", the full stop placed over the end of
            // "록"): it goes where it stands. So does a syllable of a sure Korean reading over nothing
            // the model read, or over the one character the model read of the line, a letter or digit,
            // which is then the model's reading of that syllable ("2" for "리" of the label "배터리") and
            // goes.
            for (const Character* c : unplaced) {
                const double middle = c->middle;
                // The model's characters under the syllable: letters, digits and signs as wide as they
                // ("+" of "Alt+Tab", which the Korean model read as "씨나"), and small marks.
                std::size_t letters = 0, marks = 0;
                for (const PlacedCharacter* r : read)
                    if (r->centre >= c->box.minX() && r->centre <= c->box.maxX())
                        ++(isSmallMark(*r) ? marks : letters);
                const bool sure = korean.confidence >= sureKoreanReading;
                if ((letters == 0 && (marks > 0 || sure)) || (letters == 1 && read.size() == 1 && sure)) {
                    const auto right = std::find_if(read.begin(), read.end(),
                                                    [&](const PlacedCharacter* r) { return r->centre > middle; });
                    before[static_cast<std::size_t>(right - read.begin())].push_back(c);
                    continue;
                }
                const auto nearest = std::min_element(read.begin(), read.end(), [&](const auto* a, const auto* b) {
                    return std::abs(a->centre - middle) < std::abs(b->centre - middle);
                });
                if ((*nearest)->confidence < sureCharacter)
                    return std::nullopt;
            }
        }
    }
    for (std::vector<const Character*>& syllables : before)
        std::sort(syllables.begin(), syllables.end(),
                  [](const Character* a, const Character* b) { return a->middle < b->middle; });
    const bool innerSyllables = std::any_of(before.begin(), before.end(), [](const auto& b) { return !b.empty(); });
    if (leading.empty() && trailing.empty() && !innerSyllables)
        return std::nullopt;
    before.front().insert(before.front().begin(), leading.begin(), leading.end());
    before.back().insert(before.back().end(), trailing.begin(), trailing.end());

    // The characters in order, the model's spaces kept where nothing was put in beside them; each of
    // the model's characters stands at its centre, so that the blank run to a syllable beside it is
    // measured from where it was seen.
    std::vector<PlacedCharacter> merged;
    std::vector<Rect> boxes; // one per character that is not a space
    // The model's characters by their place in `merged`, with the columns the model gave each.
    std::vector<std::pair<std::size_t, std::pair<double, double>>> glyphExtents;
    auto putIn = [&](const std::vector<const Character*>& characters) {
        if (characters.empty())
            return;
        while (!merged.empty() && merged.back().text == " ")
            merged.pop_back();
        for (const Character* c : characters) {
            merged.push_back({c->text, c->box.minX(), c->box.maxX(), korean.confidence, c->middle});
            boxes.push_back(c->box);
        }
    };
    // A letter or digit of the model's alone where a syllable put in beside it stands is its reading of
    // that syllable ("7" for "개", "0" for "이"), and so is a bar (the upright of "이"): the model reads
    // one character for each glyph it does not know, and places it at the step where it read it, which
    // may lead the glyph by a few columns (but a character the Korean model read there too is the
    // glyph before: the last "0" of "900원").
    auto readByTheKoreanModel = [&](const PlacedCharacter* r) {
        return std::any_of(other.begin(), other.end(), [&](const Character& o) {
            return o.text == r->text && r->centre >= o.box.minX() && r->centre <= o.box.maxX();
        });
    };
    // A stretched box is taken as a glyph one ink height wide from where it starts (see whereABoxStands).
    auto over = [&](const Character* syllable, const PlacedCharacter* r) {
        const Rect& box = syllable->box;
        const double right = box.width > stretchedBoxInInkHeights * ink.height ? box.minX() + ink.height : box.maxX();
        return r->centre <= right &&
               (r->centre >= box.minX() ||
                (r->centre >= box.minX() - modelLeadInInkHeights * ink.height && !readByTheKoreanModel(r)));
    };
    // The syllable put in whose box holds a character of the model's, the nearest by its middle where
    // boxes overlap (the Korean model's box of "이" may reach over "에" after it).
    auto syllableUnder = [&](const PlacedCharacter* r) {
        const Character* nearest = nullptr;
        for (const auto& syllables : before)
            for (const Character* syllable : syllables)
                if (over(syllable, r) &&
                    (!nearest || std::abs(r->centre - syllable->middle) < std::abs(r->centre - nearest->middle)))
                    nearest = syllable;
        return nearest;
    };
    auto readsAPutInSyllable = [&](std::size_t index, const PlacedCharacter& c) {
        if (!isLetterOrDigit(c) && c.text != "|")
            return false;
        const Character* syllable = syllableUnder(&c);
        if (syllable == nullptr ||
            std::none_of(before.begin() + index, before.begin() + index + 2, [&](const auto& syllables) {
                return std::find(syllables.begin(), syllables.end(), syllable) != syllables.end();
            }))
            return false;
        // Two glyphs of its own may read one syllable ("0|" for "이", "LH" for "내").
        std::size_t under = 0;
        bool ownReadings = true;
        for (const PlacedCharacter* r : read)
            if (syllableUnder(r) == syllable) {
                ++under;
                ownReadings = ownReadings && (isLetterOrDigit(*r) || r->text == "|") && !readByTheKoreanModel(r);
            }
        return under == 1 || (under == 2 && ownReadings);
    };
    std::size_t index = 0;
    for (const PlacedCharacter& c : model.characters) {
        if (c.text == " ") {
            if (!merged.empty())
                merged.push_back(c);
            continue;
        }
        putIn(before[index++]);
        if (readsAPutInSyllable(index - 1, c))
            continue;
        // The model, trained on Chinese, reads a mark after a character it does not know full-width
        // ("삭제할까요？", "공간："); Korean writes its marks half-width.
        merged.push_back({halfWidthPunctuation(c.text), c.centre, c.centre, c.confidence, c.centre});
        glyphExtents.emplace_back(merged.size() - 1, std::pair{c.left, c.right});
        boxes.push_back(Rect{c.left, ink.y, c.right - c.left, ink.height});
    }
    putIn(before.back());

    const InkProfile profile = inkProfileOfDarkOnLight(line);
    LineReading reading;
    reading.confidence = std::min(model.confidence, korean.confidence);
    std::size_t box = 0;
    // The model reads the line's Latin words as a line without CJK text, whose spaces are wider: they are
    // measured again beside the syllables ("중, 61%"), each of its characters over its own columns, and
    // faint ink counted as the model counts it.
    std::vector<PlacedCharacter> overTheirColumns = merged;
    for (const auto& [index, extent] : glyphExtents) {
        overTheirColumns[index].left = extent.first;
        overTheirColumns[index].right = extent.second;
    }
    std::vector<PlacedCharacter> spaced;
    std::size_t next = 0; // the next of `merged`'s characters that is not a space
    for (PlacedCharacter& c :
         withRestoredWordSpaces(overTheirColumns, inkProfileOfDarkOnLight(line, faintInk), spaceBesideSyllables)) {
        if (c.text != " ") {
            while (merged[next].text == " ")
                ++next;
            c = merged[next++];
        }
        spaced.push_back(std::move(c));
    }
    for (const PlacedCharacter& c : withSpacesAtScriptChanges(withHangulWordSpaces(spaced, profile), profile)) {
        const std::size_t begin = reading.text.size();
        reading.text += c.text;
        if (c.text != " ")
            reading.characters.push_back({begin, reading.text.size(), boxes[box++]});
    }
    return reading;
}

} // namespace norvale
