#include "platform/textlines/IconReadings.h"

#include "common/text/HanCharacters.h"
#include "common/text/Regex.h"
#include "common/text/TextUtilities.h"
#include "platform/textlines/LineScriptRoute.h"

#include <algorithm>
#include <vector>

namespace norvale {

namespace {

// A lone icon reads at under this confidence, from ink no longer than this many of its heights.
constexpr float iconReadingConfidence = 0.4f;
constexpr double iconLengthInHeights = 2.0;
// The shortest ink, in its heights, that a CJK character is read from.
constexpr double narrowestWideCharacter = 0.5;

// A round button is about as long as it is high.
constexpr double longestRoundButtonInHeights = 1.25;

// Whether a reading of buttons covers the line's ink as buttons would: all of it, and a round one alone
// about as long as it is high. The model reads the first glyph of a line in a script it does not know
// as a round letter alone ("0" of "이체", from ink 1.7 heights long), or leaves the rest unread.
bool readOverTheButtonsInk(const RecognizedTextLine& read) {
    if (read.inkCoverage < lowInkCoverage)
        return false;
    std::size_t marks = 0;
    bool round = true;
    for (char32_t c : unicodeScalars(read.text)) {
        if (c == U' ')
            continue;
        ++marks;
        round = round && (c == U'O' || c == U'o' || c == U'0' || c == U'\u25CB' || c == U'\u25EF');
    }
    return marks != 1 || !round || read.inkLengthInHeights <= longestRoundButtonInHeights;
}

} // namespace

bool readsLikeAnIcon(const std::string& character) {
    const std::vector<char32_t> scalars = unicodeScalars(character);
    if (scalars.size() != 1)
        return false;
    const char32_t c = scalars.front();
    return isHanCharacter(c) || c == U'\u00A9' || c == U'\u00AE' || c == U'@' || (c >= 0x2190 && c <= 0x2BFF);
}

bool readsLikeACloseButton(const std::string& text) {
    return text == "x" || text == "X" || text == "\u00D7" || text == "\u2715";
}

bool readsLikeWindowButtons(const std::string& text) {
    // Round or square buttons alone; or a row of three or more with a minimise button (a dash, "_"
    // or "二") and a close button ("x", "×", "✕") beside them, where a square may hold another (a
    // maximise button read as "回"). A sign before a zero ("-0") is a number.
    static const Regex roundOrSquare("[Oo0\\x{25CB}\\x{25EF}\\x{25A1}\\x{53E3}\\x{30ED}\\s]+");
    static const Regex buttonRow("[-_xX\\x{00D7}\\x{2715}\\x{4E8C}\\s]*"
                                 "(?:[Oo0\\x{25CB}\\x{25EF}\\x{25A1}\\x{53E3}\\x{30ED}\\x{56DE}]"
                                 "[-_xX\\x{00D7}\\x{2715}\\x{4E8C}\\s]*)+");
    if (roundOrSquare.fullMatch(text))
        return true;
    const std::vector<char32_t> scalars = unicodeScalars(text);
    const auto marks = std::count_if(scalars.begin(), scalars.end(), [](char32_t c) { return c != U' '; });
    return marks >= 3 && buttonRow.fullMatch(text);
}

bool readsLikeMarksAlone(const RecognizedTextLine& read) {
    if ((readsLikeWindowButtons(read.text) && readOverTheButtonsInk(read)) ||
        (read.text.empty() && read.buttonsFrom >= 0))
        return true;
    const std::vector<char32_t> scalars = unicodeScalars(read.text);
    if (scalars.size() != 1)
        return false;
    const char32_t c = scalars.front();
    const bool wide = isHanCharacter(c) || isHangulCharacter(c) || isKanaCharacter(c);
    // A wide character from ink less than half as long as it is high is a sliver of something else.
    if (wide)
        return read.inkLengthInHeights < narrowestWideCharacter;
    return read.confidence < iconReadingConfidence && read.inkLengthInHeights <= iconLengthInHeights;
}

} // namespace norvale
