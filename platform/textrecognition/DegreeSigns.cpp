// Temperatures' degree signs put back where the recognisers read them as quotes, asterisks or "℃".
#include "platform/textrecognition/DegreeSigns.h"

#include "common/text/HanCharacters.h"
#include "common/text/TextUtilities.h"
#include "platform/textlines/LineScriptRoute.h"
#include "platform/textrecognition/LineReadingRewrite.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

namespace norvale {
namespace {

bool looksLikeADegree(char32_t c) {
    return c == U'"' || c == U'*' || c == U'\u201C' || c == U'\u201D' || c == U'\u2033';
}

bool isScaleLetter(char32_t c) {
    return c == U'C' || c == U'F';
}

} // namespace

void writeDegreesReadAsOtherMarks(LineReading& reading) {
    const std::vector<char32_t> scalars = unicodeScalars(reading.text);
    // One entry per character read, at the same index; an emptied entry drops its character from
    // the line.
    std::vector<std::optional<char32_t>> written(scalars.begin(), scalars.end());
    // "°℃": the degree stays, the sign after it (spaces aside) is the scale's letter.
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        if (scalars[i] != U'℃' && scalars[i] != U'℉')
            continue;
        // Steps back over the spaces, so that "21.5° ℃" finds its degree too and loses the space
        // between: "21.5°C".
        std::size_t before = i;
        while (before > 0 && scalars[before - 1] == U' ')
            --before;
        if (before == 0 || scalars[before - 1] != U'°')
            continue;
        for (std::size_t space = before; space < i; ++space)
            written[space].reset();
        written[i] = scalars[i] == U'℃' ? U'C' : U'F';
    }
    const bool cjk = std::any_of(scalars.begin(), scalars.end(), [](char32_t c) {
        return isHanCharacter(c) || isKanaCharacter(c) || isHangulCharacter(c);
    });
    // Looks at the characters as read, not at what the first pass wrote. It starts at 1 because a
    // mark needs a digit before it.
    for (std::size_t i = 1; cjk && i < scalars.size(); ++i) {
        if (!looksLikeADegree(scalars[i]))
            continue;
        // At most one space may stand between digit and mark, and it is kept.
        std::size_t digit = i - 1;
        if (scalars[digit] == U' ' && digit > 0)
            --digit;
        const std::size_t marks = i + 1 < scalars.size() && looksLikeADegree(scalars[i + 1]) ? 2 : 1;
        const std::size_t scale = i + marks;
        // In 21.5"C the mark is at 4, the digit at 3 and the scale letter at 5. An ASCII letter
        // after the scale letter makes it part of a longer word, and the mark stays; the test
        // below 0x80 keeps the argument within what isalpha accepts.
        if (!(scalars[digit] >= U'0' && scalars[digit] <= U'9') || scale >= scalars.size() ||
            !isScaleLetter(scalars[scale]) ||
            (scale + 1 < scalars.size() && scalars[scale + 1] < 0x80 && std::isalpha(int(scalars[scale + 1])) != 0))
            continue;
        written[i] = U'°';
        // Two marks stand for one degree sign, so the second is dropped.
        if (marks == 2)
            written[i + 1].reset();
        i = scale;
    }
    // An emptied entry equals no character, so a dropped one counts as a change too; with no
    // change the reading is left untouched.
    if (std::equal(written.begin(), written.end(), scalars.begin()))
        return;
    rewriteScalars(reading, [&](std::string& out, char32_t, std::size_t i) {
        if (i < written.size() && written[i])
            appendUTF8(out, *written[i]);
    });
}

} // namespace norvale
