// Restoring word spaces from character positions.
#include "platform/textlines/WordSpacing.h"

#include "common/text/HanCharacters.h"
#include "common/text/TextUtilities.h"
#include "platform/textlines/LineScriptRoute.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace norvale {

namespace {

bool isCjkScalar(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || // Hangul jamo
           (c >= 0x2E80 && c <= 0x2FDF) || // CJK radicals
           (c >= 0x3000 && c <= 0x303F) || // CJK symbols and punctuation
           (c >= 0x3040 && c <= 0x30FF) || // kana
           (c >= 0x3130 && c <= 0x318F) || // Hangul compatibility jamo
           (c >= 0x31F0 && c <= 0x31FF) || // kana extensions
           (c >= 0x3400 && c <= 0x4DBF) || // Han extension A
           (c >= 0x4E00 && c <= 0x9FFF) || // Han
           (c >= 0xAC00 && c <= 0xD7AF) || // Hangul syllables
           (c >= 0xF900 && c <= 0xFAFF) || // Han compatibility
           (c >= 0xFE30 && c <= 0xFE4F) || // CJK compatibility forms
           (c >= 0xFF00 && c <= 0xFFEF) || // full-width forms
           (c >= 0x20000 && c <= 0x3FFFF); // Han supplementary planes
}

bool isDigit(const PlacedCharacter* c) {
    return c != nullptr && c->text.size() == 1 && c->text[0] >= '0' && c->text[0] <= '9';
}

bool isAsciiLetterOrDigit(const PlacedCharacter& c) {
    return c.text.size() == 1 && std::isalnum(static_cast<unsigned char>(c.text[0])) != 0;
}

// Narrow punctuation leaves wide blank columns beside it without a word space: none goes before a
// closing mark or after an opening one, nor inside a number such as 3.2 or 1,024.
bool mayTakeSpaceBetween(const PlacedCharacter* before, const PlacedCharacter& a, const PlacedCharacter& b) {
    static const std::string closing = ".,:;!?)]}%'";
    static const std::string opening = "([{";
    if (b.text.size() == 1 && closing.find(b.text[0]) != std::string::npos)
        return false;
    if (a.text.size() == 1 && opening.find(a.text[0]) != std::string::npos)
        return false;
    if ((a.text == "." || a.text == ",") && isDigit(before) && isDigit(&b))
        return false;
    return true;
}

// Where a character stands between its neighbours: the middle of its extent, unless the recogniser saw
// it more than lopsidedExtent ink heights from there (its extent reaches halfway to a neighbour over
// characters it dropped: the "8" of "목표의 82%", whose Hangul the model reads as nothing); then where
// the recogniser saw it. A Latin letter, digit or sign placed without a centre (Tesseract's box) stands
// where its box does (whereABoxStands: "x" of "Linux の" drawn to the middle of "の").
constexpr double lopsidedExtent = 0.3;

double centre(const PlacedCharacter& c, double inkHeight) {
    const double middle = (c.left + c.right) / 2;
    if (c.centre <= 0)
        return isCjkCharacter(c.text) ? middle : whereABoxStands(c.left, c.right, inkHeight);
    return std::abs(c.centre - middle) > lopsidedExtent * inkHeight ? c.centre : middle;
}

bool isSpace(const PlacedCharacter& c) {
    return c.text == " ";
}

bool isAsciiGraphic(const PlacedCharacter& c) {
    return c.text.size() == 1 && std::isgraph(static_cast<unsigned char>(c.text[0])) != 0;
}

// Han, kana or Hangul: CJK letters, not their punctuation (the katakana middle dot among it) or
// full-width forms.
bool isCjkLetter(const PlacedCharacter& c) {
    const std::vector<char32_t> scalars = unicodeScalars(c.text);
    if (scalars.size() != 1)
        return false;
    const char32_t s = scalars.front();
    return isCjkScalar(s) && !(s >= 0x3000 && s <= 0x303F) && s != 0x30FB && !(s >= 0xFF00 && s <= 0xFFEF) &&
           !(s >= 0xFE30 && s <= 0xFE4F);
}

// CJK punctuation and full-width signs ("。", "（", "：", "・"), whose glyphs hold their own blank
// around them; not the ideographic space, nor full-width letters and digits.
bool isCjkPunctuation(const PlacedCharacter& c) {
    const std::vector<char32_t> scalars = unicodeScalars(c.text);
    if (scalars.size() != 1)
        return false;
    const char32_t s = scalars.front();
    return (s > 0x3000 && s <= 0x303F) || s == 0x30FB || (s >= 0xFF01 && s <= 0xFF0F) || (s >= 0xFF1A && s <= 0xFF20) ||
           (s >= 0xFF3B && s <= 0xFF40) || (s >= 0xFF5B && s <= 0xFF65);
}

// The longest inkless run of columns between where a and b stand, and the column after it.
std::pair<std::size_t, std::size_t> longestBlankRun(const PlacedCharacter& a, const PlacedCharacter& b,
                                                    const InkProfile& profile) {
    const double columns = static_cast<double>(profile.inked.size());
    const auto first = static_cast<std::size_t>(std::clamp(centre(a, profile.inkHeight), 0.0, columns));
    const auto last = static_cast<std::size_t>(std::clamp(centre(b, profile.inkHeight), 0.0, columns));
    std::size_t run = 0, best = 0, bestEnd = first;
    for (std::size_t x = first; x < last; ++x) {
        run = profile.inked[x] ? 0 : run + 1;
        if (run > best) {
            best = run;
            bestEnd = x + 1;
        }
    }
    return {best, bestEnd};
}

// Whether narrow punctuation `a` stands between two letters or digits in the middle of a cell of a
// monospaced font ("parser.cpp", "host:port"): its blank run from the character before is about as
// wide as the one to the character after, where a proportional font sets it close to the letter it
// follows ("e.g. the").
bool inMonospacedWord(const PlacedCharacter* before, const PlacedCharacter& a, const PlacedCharacter& b,
                      const InkProfile& profile) {
    static const std::string narrow = ".,:;";
    if (a.text.size() != 1 || narrow.find(a.text[0]) == std::string::npos || before == nullptr ||
        !isAsciiLetterOrDigit(*before) || !isAsciiLetterOrDigit(b))
        return false;
    const double runBefore = static_cast<double>(longestBlankRun(*before, a, profile).first);
    const double runAfter = static_cast<double>(longestBlankRun(a, b, profile).first);
    return runBefore >= 0.6 * runAfter;
}

} // namespace

bool isHangulSyllable(const std::string& character) {
    const std::vector<char32_t> scalars = unicodeScalars(character);
    return scalars.size() == 1 && isHangulSyllable(scalars.front());
}

bool isHangulSyllable(char32_t scalar) {
    return scalar >= 0xAC00 && scalar <= 0xD7A3;
}

bool isCjkCharacter(const std::string& character) {
    std::vector<char32_t> scalars = unicodeScalars(character);
    return !scalars.empty() && isCjkScalar(scalars.front());
}

namespace {

double median(std::vector<std::size_t> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return static_cast<double>(values[values.size() / 2]);
}

// Where a line's runs between syllables fall into two groups whose widest step apart is at least this
// many ink heights, the wider group may be its word spaces (see usualSyllableGap).
constexpr double syllableGapGroupsApart = 0.1;

// The font's own gap between syllables, from the blank runs between neighbouring syllables (one or
// more). Most neighbours stand within a word, at least half of them in a short line whose other gaps
// are word spaces ("총 결제 금액"): the lower of the middle runs. A line of one-syllable words ("14곡 중
// 6번째 곡 재생 중") has more word spaces than gaps within words: where the sorted runs step apart by
// syllableGapGroupsApart of the ink's height or more at their widest step, the runs above it are most of
// them and each as wide as the narrowest word space, and two or more lie below it, the lower of the
// middle runs below it. Of two runs, which is the word's own cannot be told: the wider.
std::size_t usualSyllableGap(std::vector<std::size_t> runs, double inkHeight) {
    if (runs.size() <= 2)
        return *std::max_element(runs.begin(), runs.end());
    std::sort(runs.begin(), runs.end());
    // The widest step between neighbouring runs (the lowest of equal ones): runs[step - 1] to runs[step].
    std::size_t step = 1;
    for (std::size_t i = 2; i < runs.size(); ++i)
        if (runs[i] - runs[i - 1] > runs[step] - runs[step - 1])
            step = i;
    const bool spacesAreMost = step >= 2 && 2 * (runs.size() - step) > runs.size() &&
                               static_cast<double>(runs[step] - runs[step - 1]) >= syllableGapGroupsApart * inkHeight &&
                               static_cast<double>(runs[step]) >= narrowestHangulWordSpace * inkHeight;
    const std::size_t within = spacesAreMost ? step : runs.size(); // the runs within words come first
    return runs[(within - 1) / 2];
}

// Halfway between the line's median blank run inside words and its median run at the spaces the
// recogniser read; nullopt for a line without both kinds of run.
std::optional<double> measuredWordGap(const std::vector<PlacedCharacter>& characters, const InkProfile& profile) {
    std::vector<std::size_t> letterRuns, wordRuns;
    const PlacedCharacter* previous = nullptr;
    bool spaceBetween = false;
    for (const PlacedCharacter& c : characters) {
        if (isSpace(c)) {
            spaceBetween = true;
            continue;
        }
        if (previous && !isCjkCharacter(previous->text) && !isCjkCharacter(c.text))
            (spaceBetween ? wordRuns : letterRuns).push_back(longestBlankRun(*previous, c, profile).first);
        previous = &c;
        spaceBetween = false;
    }
    if (letterRuns.empty() || wordRuns.empty())
        return std::nullopt;
    return (median(letterRuns) + median(wordRuns)) / 2;
}

// A CJK font's space beside its Latin capitals, against a Latin font's beside its whole ink.
constexpr double narrowSpaceShare = 0.7;

// The height of the ink of a line's Latin letters and digits where the line holds CJK characters too,
// whose glyphs stand taller than capitals; nothing for a line without both, or a profile without rows.
std::optional<double> latinInkHeightBesideCjk(const std::vector<PlacedCharacter>& characters,
                                              const InkProfile& profile) {
    const std::size_t columns = profile.inked.size();
    if (profile.top.size() != columns || profile.bottom.size() != columns ||
        std::none_of(characters.begin(), characters.end(),
                     [](const PlacedCharacter& c) { return isCjkCharacter(c.text); }))
        return std::nullopt;
    int top = std::numeric_limits<int>::max(), bottom = -1;
    for (const PlacedCharacter& c : characters) {
        if (c.text.size() != 1 || std::isalnum(static_cast<unsigned char>(c.text[0])) == 0)
            continue;
        const auto from = static_cast<std::size_t>(std::clamp(std::floor(c.left), 0.0, double(columns)));
        const auto to = static_cast<std::size_t>(std::clamp(std::ceil(c.right), 0.0, double(columns)));
        for (std::size_t x = from; x < to; ++x)
            if (profile.inked[x] && profile.top[x] >= 0)
                top = std::min(top, profile.top[x]), bottom = std::max(bottom, profile.bottom[x]);
    }
    if (bottom < top)
        return std::nullopt;
    return std::min(profile.inkHeight, double(bottom - top + 1));
}

} // namespace

std::vector<PlacedCharacter> withRestoredWordSpaces(const std::vector<PlacedCharacter>& characters,
                                                    const InkProfile& profile, double gapFactor) {
    const std::optional<double> measured = measuredWordGap(characters, profile);
    // Latin words inside CJK text are set in the CJK font, whose space is narrower beside its taller
    // glyphs: their spaces are measured against the Latin ink's height.
    const std::optional<double> latinHeight = latinInkHeightBesideCjk(characters, profile);
    const double height = latinHeight ? narrowSpaceShare * *latinHeight : profile.inkHeight;
    // A monospaced line: its cells leave blank runs beside narrow signs ("-rw-r--r--") as wide as the
    // fixed factor, and its own measure, wider, alone tells its word spaces.
    const bool monospaced = measured && profile.inkHeight > 0 && *measured > gapFactor * profile.inkHeight;
    std::vector<PlacedCharacter> out;
    out.reserve(characters.size() + characters.size() / 4);
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (i > 0 && profile.inkHeight > 0) {
            const PlacedCharacter &a = characters[i - 1], &b = characters[i];
            const PlacedCharacter* before = i > 1 ? &characters[i - 2] : nullptr;
            // A hyphen set close after a word joins it to the next ("USB-C", "Wi-Fi").
            const bool joiningHyphen = a.text == "-" && out.size() >= 2 && isAsciiLetterOrDigit(out[out.size() - 2]);
            if (!isSpace(a) && !isSpace(b) && !isCjkCharacter(a.text) && !isCjkCharacter(b.text) && !joiningHyphen &&
                mayTakeSpaceBetween(before, a, b)) {
                const auto [best, bestEnd] = longestBlankRun(a, b, profile);
                const double run = static_cast<double>(best);
                const double fixed = gapFactor * height;
                bool space = false;
                if ((a.text == "-" && b.text == "-") || // a terminal's "--" leaves a run as wide as `fixed`
                    inMonospacedWord(before, a, b, profile))
                    space = run >= 2 * fixed && (!monospaced || run > *measured);
                else if (monospaced)
                    space = run > *measured;
                else
                    space = run >= fixed || (measured && run > *measured);
                if (best > 0 && space)
                    out.push_back({" ", double(bestEnd - best), double(bestEnd), std::min(a.confidence, b.confidence)});
            }
        }
        out.push_back(characters[i]);
    }
    return out;
}

InkProfile inkProfileOfDarkOnLight(const PixelImage& line, std::uint8_t inkBelow) {
    InkProfile profile;
    const auto columns = static_cast<std::size_t>(std::max(0, line.width));
    profile.inked.assign(columns, false);
    if (line.format != PixelImage::Format::grey8 || !line.isValid())
        return profile;
    profile.top.assign(columns, -1);
    profile.bottom.assign(columns, -1);
    int top = line.height, bottom = -1;
    for (int y = 0; y < line.height; ++y) {
        const std::uint8_t* row = line.row(y);
        for (int x = 0; x < line.width; ++x)
            if (row[x] < inkBelow) {
                const auto column = static_cast<std::size_t>(x);
                profile.inked[column] = true;
                if (profile.top[column] < 0)
                    profile.top[column] = y;
                profile.bottom[column] = y;
                top = std::min(top, y);
                bottom = y;
            }
    }
    profile.inkHeight = bottom >= top ? bottom - top + 1 : 0;
    return profile;
}

namespace {

// The font's gap between the line's Hangul syllables (see usualSyllableGap; spaces between them aside);
// none for a line without two syllables side by side.
std::optional<double> usualSyllableGapOf(const std::vector<PlacedCharacter>& characters, const InkProfile& profile) {
    std::vector<std::size_t> runs;
    const PlacedCharacter* previous = nullptr;
    for (const PlacedCharacter& c : characters) {
        if (isSpace(c))
            continue;
        if (previous && isHangulSyllable(previous->text) && isHangulSyllable(c.text))
            runs.push_back(longestBlankRun(*previous, c, profile).first);
        previous = &c;
    }
    if (runs.empty())
        return std::nullopt;
    return static_cast<double>(usualSyllableGap(std::move(runs), profile.inkHeight));
}

// A syllable that ends in ㅂ ("합", "습", "됩").
bool endsInBieup(const std::string& syllable) {
    const std::vector<char32_t> scalars = unicodeScalars(syllable);
    constexpr char32_t finalBieup = 17; // of the 28 finals, counted from none
    return scalars.size() == 1 && isHangulSyllable(scalars.front()) && (scalars.front() - 0xAC00) % 28 == finalBieup;
}

// The polite endings -ㅂ니다 and -ㅂ니까 ("없습니다", "합니까") are never parted, whatever blank the shapes of
// their syllables leave: "니" stands far from what follows it. `a`, `b`, `c` are three syllables in a row.
bool formalEnding(const std::string& a, const std::string& b, const std::string& c) {
    return b == "니" && (c == "다" || c == "까") && endsInBieup(a);
}

} // namespace

std::vector<PlacedCharacter> withHangulWordSpaces(const std::vector<PlacedCharacter>& characters,
                                                  const InkProfile& profile, double gapFactor) {
    // The blank run between each pair of neighbouring syllables (spaces between them aside).
    struct Pair {
        std::size_t first, second; // indices in `characters` of the two syllables
        std::size_t run, runEnd;
    };
    std::vector<Pair> pairs;
    const PlacedCharacter* previous = nullptr;
    std::size_t previousIndex = 0;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (isSpace(characters[i]))
            continue;
        if (previous && isHangulSyllable(previous->text) && isHangulSyllable(characters[i].text)) {
            const auto [run, runEnd] = longestBlankRun(*previous, characters[i], profile);
            pairs.push_back({previousIndex, i, run, runEnd});
        }
        previous = &characters[i];
        previousIndex = i;
    }
    if (pairs.empty() || profile.inkHeight <= 0)
        return characters;
    // A word space adds to the font's own gap between syllables (wide in a terminal's cells, narrow in
    // a proportional font). Between syllables set close together, the gaps inside words vary with the
    // syllables' shapes by more than that: a word space is never narrower than narrowestHangulWordSpace.
    std::vector<std::size_t> runs;
    for (const Pair& pair : pairs)
        runs.push_back(pair.run);
    // Of three syllables, a word of two and one of one stand apart by more than the narrower gap ("새 메일"),
    // where one word's gaps differ by less ("점검중"): the narrower is the font's own, and the wider a
    // space when it is wide enough for one on its own.
    const bool threeSyllables = runs.size() == 2;
    const double usual = threeSyllables ? static_cast<double>(std::min(runs[0], runs[1]))
                                        : static_cast<double>(usualSyllableGap(std::move(runs), profile.inkHeight));
    const double threshold =
        std::max(usual + gapFactor * profile.inkHeight,
                 (threeSyllables ? clearHangulWordSpace : narrowestHangulWordSpace) * profile.inkHeight);

    std::vector<PlacedCharacter> out;
    out.reserve(characters.size() + pairs.size());
    std::size_t next = 0; // the first pair whose second syllable is not yet out
    for (std::size_t i = 0; i < characters.size(); ++i) {
        while (next < pairs.size() && pairs[next].second < i)
            ++next;
        const bool withinPair = next < pairs.size() && pairs[next].first < i && i < pairs[next].second;
        if (withinPair && isSpace(characters[i]))
            continue; // decided below
        if (next < pairs.size() && pairs[next].second == i) {
            const Pair& pair = pairs[next];
            auto text = [&](std::size_t index) -> const std::string& { return characters[index].text; };
            auto inFormalEnding = [&] {
                return (next + 1 < pairs.size() && pairs[next + 1].first == i &&
                        formalEnding(text(pair.first), text(i), text(pairs[next + 1].second))) ||
                       (next > 0 && pairs[next - 1].second == pair.first &&
                        formalEnding(text(pairs[next - 1].first), text(pair.first), text(i)));
            };
            if (pair.run > 0 && static_cast<double>(pair.run) >= threshold && !inFormalEnding())
                out.push_back({" ", double(pair.runEnd - pair.run), double(pair.runEnd),
                               std::min(characters[pair.first].confidence, characters[i].confidence)});
        }
        out.push_back(characters[i]);
    }
    return out;
}

std::vector<PlacedCharacter> withSpacesBetweenHanAndLatinLetters(const std::vector<PlacedCharacter>& characters,
                                                                 const InkProfile& profile) {
    auto isHanOrKana = [](const PlacedCharacter& c) {
        const std::vector<char32_t> scalars = unicodeScalars(c.text);
        return scalars.size() == 1 && (isHanCharacter(scalars.front()) || isKanaCharacter(scalars.front()));
    };
    auto isLatinLetter = [](const PlacedCharacter& c) {
        return c.text.size() == 1 && std::isalpha(static_cast<unsigned char>(c.text[0])) != 0;
    };
    std::vector<PlacedCharacter> out;
    out.reserve(characters.size());
    for (const PlacedCharacter& c : characters) {
        // The cheap test first: most neighbours hold no Latin letter.
        if (!out.empty() &&
            ((isLatinLetter(c) && isHanOrKana(out.back())) || (isLatinLetter(out.back()) && isHanOrKana(c)))) {
            const auto [run, runEnd] = longestBlankRun(out.back(), c, profile);
            if (run > 0 && static_cast<double>(run) >= latinBesideHanSpace * profile.inkHeight)
                out.push_back(
                    {" ", double(runEnd - run), double(runEnd), std::min(out.back().confidence, c.confidence)});
        }
        out.push_back(c);
    }
    return out;
}

std::vector<PlacedCharacter> withSpacesAtScriptChanges(const std::vector<PlacedCharacter>& characters,
                                                       const InkProfile& profile, double gapFactor) {
    if (profile.inkHeight <= 0)
        return characters;
    // In Korean a word space parts a syllable from a number as it parts two syllables: past the line's
    // usual gap between syllables by what withHangulWordSpaces asks.
    double threshold = gapFactor * profile.inkHeight;
    if (const std::optional<double> syllableGap = usualSyllableGapOf(characters, profile))
        threshold = std::min(threshold, *syllableGap + hangulWordSpaceFactor * profile.inkHeight);
    std::vector<PlacedCharacter> out;
    out.reserve(characters.size());
    const PlacedCharacter* previous = nullptr; // the last character that is not a space
    for (const PlacedCharacter& c : characters) {
        // No space beside CJK punctuation: its glyph's own blank reads as one.
        if (isSpace(c)) {
            if (!(previous && isCjkPunctuation(*previous)))
                out.push_back(c);
            continue;
        }
        if (isCjkPunctuation(c))
            while (!out.empty() && isSpace(out.back()))
                out.pop_back();
        if (previous &&
            ((isCjkLetter(*previous) && isAsciiGraphic(c)) || (isAsciiGraphic(*previous) && isCjkLetter(c)))) {
            const float confidence = out.back().confidence;
            while (!out.empty() && isSpace(out.back()))
                out.pop_back();
            const auto [run, runEnd] = longestBlankRun(*previous, c, profile);
            if (mayTakeSpaceBetween(nullptr, *previous, c) && run > 0 && static_cast<double>(run) >= threshold)
                out.push_back({" ", double(runEnd - run), double(runEnd), confidence});
        }
        out.push_back(c);
        previous = &c;
    }
    return out;
}

} // namespace norvale
