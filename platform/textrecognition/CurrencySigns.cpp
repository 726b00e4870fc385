// Yen and won signs put back where the recognisers read them as a backslash or a "W".
#include "platform/textrecognition/CurrencySigns.h"

#include "common/text/HanCharacters.h"
#include "common/text/TextUtilities.h"
#include "platform/textlines/LineScriptRoute.h"
#include "platform/textrecognition/LineReadingRewrite.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace norvale {
namespace {

bool isDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

bool isAsciiLetterOrDigit(char32_t c) {
    return c < 0x80 && std::isalnum(static_cast<int>(c)) != 0;
}

// Whether the character at `at` starts a word: nothing, a space or a character outside ASCII before it
// (a Han character or a syllable set close), or an opening bracket.
bool startsAWord(const std::vector<char32_t>& scalars, std::size_t at) {
    if (at == 0)
        return true;
    const char32_t before = scalars[at - 1];
    return before == U' ' || before == U'(' || before >= 0x80;
}

// Whether an amount in groups of three digits starts at `at`: "59,800", "1,234,567".
bool startsAnAmountInGroups(const std::vector<char32_t>& scalars, std::size_t at) {
    std::size_t i = at;
    while (i < scalars.size() && isDigit(scalars[i]))
        ++i;
    if (i == at || i - at > 3)
        return false;
    bool grouped = false;
    while (i + 3 < scalars.size() && scalars[i] == U',' && isDigit(scalars[i + 1]) && isDigit(scalars[i + 2]) &&
           isDigit(scalars[i + 3]) && (i + 4 == scalars.size() || !isDigit(scalars[i + 4]))) {
        grouped = true;
        i += 4;
    }
    return grouped;
}

} // namespace

void writeCurrencySignsReadAsLetters(LineReading& reading) {
    const std::vector<char32_t> scalars = unicodeScalars(reading.text);
    const bool hangul = std::any_of(scalars.begin(), scalars.end(), isHangulCharacter);
    const bool hanOrKana =
        std::any_of(scalars.begin(), scalars.end(), [](char32_t c) { return isHanCharacter(c) || isKanaCharacter(c); });
    std::vector<char32_t> written = scalars;
    for (std::size_t i = 0; i + 1 < scalars.size(); ++i) {
        if (!startsAWord(scalars, i))
            continue;
        if (scalars[i] == U'\\' && hanOrKana && !hangul && isDigit(scalars[i + 1])) {
            std::size_t end = i + 1;
            while (end < scalars.size() && (isAsciiLetterOrDigit(scalars[end]) || scalars[end] == U',' ||
                                            scalars[end] == U'.' || scalars[end] == U'\\'))
                ++end;
            if (std::find(scalars.begin() + std::ptrdiff_t(i) + 1, scalars.begin() + std::ptrdiff_t(end), U'\\') ==
                scalars.begin() + std::ptrdiff_t(end))
                written[i] = U'¥';
        } else if (scalars[i] == U'W' && hangul && startsAnAmountInGroups(scalars, i + 1)) {
            written[i] = U'₩';
        }
    }
    if (written == scalars)
        return;
    rewriteScalars(reading, [&](std::string& out, char32_t, std::size_t i) { appendUTF8(out, written[i]); });
}

} // namespace norvale
