// Runs of inked columns as dots, grouped into ellipses, put in for what was read over them.
#include "platform/textlines/EllipsisDots.h"

#include "common/text/Regex.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace norvale {
namespace {

// A dot is at most this share of the ink's height either way (two pixels at least), and its middle
// lies in the middle third of the rows of the glyph beside it.
constexpr double largestDot = 0.25;
constexpr double middleBand = 1.0 / 3.0;
// Dots of one ellipsis lie at most this many times a dot's size apart (two pixels at least), their
// tops and bottoms a pixel apart at most.
constexpr double widestDotGap = 3.0;
constexpr std::size_t dotsPerEllipsis = 3;

struct InkRun {
    int left = 0, right = 0, top = 0, bottom = 0;
    bool dot = false;
};

// The runs of inked columns, each a dot where it is small: at most largestDot of the line's ink height
// either way, two pixels at least.
std::vector<InkRun> inkRuns(const InkProfile& ink) {
    std::vector<InkRun> runs;
    int inkTop = -1, inkBottom = -1;
    for (std::size_t x = 0; x < ink.top.size(); ++x)
        if (ink.top[x] >= 0) {
            inkTop = inkTop < 0 ? ink.top[x] : std::min(inkTop, ink.top[x]);
            inkBottom = std::max(inkBottom, ink.bottom[x]);
        }
    if (inkTop < 0 || ink.bottom.size() != ink.top.size())
        return runs;
    const double largest = std::max(2.0, largestDot * (inkBottom - inkTop + 1));
    const int columns = static_cast<int>(ink.top.size());
    for (int x = 0; x < columns;) {
        if (ink.top[x] < 0) {
            ++x;
            continue;
        }
        InkRun run{x, x, ink.top[x], ink.bottom[x]};
        for (; x < columns && ink.top[x] >= 0; ++x) {
            run.right = x;
            run.top = std::min(run.top, ink.top[x]);
            run.bottom = std::max(run.bottom, ink.bottom[x]);
        }
        run.dot = run.right - run.left + 1 <= largest && run.bottom - run.top + 1 <= largest;
        runs.push_back(run);
    }
    return runs;
}

// Whether the dot stands at the middle of the glyph beside it: in the middle third of its rows. A
// CJK ellipsis is set at the middle of the characters; full stops sit on the Latin letters' baseline.
bool atTheMiddleOf(const InkRun& dot, const InkRun& glyph) {
    const double height = glyph.bottom - glyph.top + 1;
    const double middle = (dot.top + dot.bottom) / 2.0;
    return middle >= glyph.top + middleBand * height && middle <= glyph.bottom - middleBand * height;
}

// Whether a character read over the dots is a misreading of them: anything but a letter of a CJK
// script (a box Tesseract drew off its glyph, over the dots after the line's last character), or the
// dashes "一" and "ー" that those models read a row of dots as.
bool misreadsDots(const std::string& text) {
    static const Regex cjkLetter("[\\p{Han}\\p{Hiragana}\\p{Katakana}\\p{Hangul}]");
    return text == "\u4E00" || text == "\u30FC" || !cjkLetter.search(text);
}

// Whether a character read just beside the dots is one of them: a dot or an ellipsis.
bool readsAsDots(const std::string& text) {
    return text == "." || text == "\u00B7" || text == "\u30FB" || text == "\u2027" || text == "\u2026" ||
           text == "\u22EF";
}

// Where the recogniser read a character: at its centre, or for one placed without a centre, at its
// box's left.
double readAt(const PlacedCharacter& character) {
    return character.centre > 0 ? character.centre : character.left;
}

// Whether the character read over the dots, or beside them as one of them (its extent over them, or
// read up to a dot's pitch away), is theirs: the line model places a character a few columns off its
// glyph's middle.
bool readForTheDots(const PlacedCharacter& character, const EllipsisDots& ellipsis) {
    if (character.text == " ")
        return false;
    const double at = readAt(character);
    if (at >= ellipsis.left - 1 && at <= ellipsis.right + 1)
        return misreadsDots(character.text);
    const double pitch = (ellipsis.right + 1 - ellipsis.left) / double(ellipsis.marks * dotsPerEllipsis);
    const bool overlaps = character.left <= ellipsis.right && character.right >= ellipsis.left;
    return (overlaps || (at >= ellipsis.left - pitch && at <= ellipsis.right + pitch)) && readsAsDots(character.text);
}

} // namespace

std::vector<EllipsisDots> ellipsesInInk(const InkProfile& ink) {
    const std::vector<InkRun> runs = inkRuns(ink);
    std::vector<EllipsisDots> ellipses;
    for (std::size_t first = 0; first < runs.size();) {
        if (!runs[first].dot) {
            ++first;
            continue;
        }
        const InkRun& dot = runs[first];
        const int size = std::max({2, dot.right - dot.left + 1, dot.bottom - dot.top + 1});
        std::size_t end = first + 1;
        while (end < runs.size() && runs[end].dot && runs[end].left - runs[end - 1].right - 1 <= widestDotGap * size &&
               std::abs(runs[end].top - dot.top) <= 1 && std::abs(runs[end].bottom - dot.bottom) <= 1)
            ++end;
        const std::size_t count = end - first;
        // The glyph before the dots (past another ellipsis), or after them at the start of a line.
        const InkRun* glyph = end < runs.size() && !runs[end].dot ? &runs[end] : nullptr;
        for (std::size_t k = first; k-- > 0;)
            if (!runs[k].dot) {
                glyph = &runs[k];
                break;
            }
        if (count % dotsPerEllipsis == 0 && glyph && atTheMiddleOf(dot, *glyph))
            ellipses.push_back(
                {double(dot.left), double(runs[end - 1].right), dot.top, dot.bottom, count / dotsPerEllipsis});
        first = end;
    }
    return ellipses;
}

std::vector<PlacedCharacter> withEllipsesForDots(std::vector<PlacedCharacter> placed, const InkProfile& ink,
                                                 std::vector<std::size_t>* origins) {
    std::vector<std::size_t> from(placed.size());
    for (std::size_t i = 0; i < from.size(); ++i)
        from[i] = i;
    const std::vector<EllipsisDots> ellipses = ellipsesInInk(ink);
    if (ellipses.empty()) {
        if (origins)
            *origins = std::move(from);
        return placed;
    }
    std::vector<PlacedCharacter> result = std::move(placed);
    for (const EllipsisDots& ellipsis : ellipses) {
        std::vector<PlacedCharacter> kept;
        std::vector<std::size_t> keptFrom;
        std::optional<std::size_t> before; // where in `kept` the first character past the ellipsis went
        for (std::size_t i = 0; i < result.size(); ++i) {
            PlacedCharacter character = result[i];
            if (readForTheDots(character, ellipsis))
                continue;
            if (!before && character.text != " " && readAt(character) > ellipsis.right + 1)
                before = !kept.empty() && kept.back().text == " " ? kept.size() - 1 : kept.size();
            if (character.text != " " && character.left < ellipsis.left && character.right >= ellipsis.left)
                character.right = ellipsis.left - 1;
            kept.push_back(character);
            keptFrom.push_back(from[i]);
        }
        const std::size_t at = before.value_or(kept.size());
        const double width = (ellipsis.right + 1 - ellipsis.left) / double(ellipsis.marks);
        for (std::size_t k = 0; k < ellipsis.marks; ++k) {
            const double left = ellipsis.left + width * double(k);
            const auto position = static_cast<std::ptrdiff_t>(at + k);
            kept.insert(kept.begin() + position, {"\u2026", left, left + width, 1, left + width / 2});
            keptFrom.insert(keptFrom.begin() + position, putInEllipsis);
        }
        result = std::move(kept);
        from = std::move(keptFrom);
    }
    if (origins)
        *origins = std::move(from);
    return result;
}

} // namespace norvale
