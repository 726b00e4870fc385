/*
 * Finds keys in a line's text by regular expression and swaps characters one for one, so the
 * offsets of later matches still hold.
 */
#include "platform/textrecognition/ShortcutKeys.h"

#include "common/text/Regex.h"

#include <algorithm>
#include <string>

namespace norvale {

void writeShortcutKeysInCapitals(LineReading& reading) {
    static const Regex shortcut("\\b(?:Ctrl|Shift|Alt|Super|Meta|Cmd)\\+([cosuvwxz])\\b");
    for (const Regex::Match& match : shortcut.allMatches(reading.text)) {
        char& key = reading.text[match.groups[1]->first];
        // The pattern admits only small ASCII letters here, so this shift suffices.
        key = static_cast<char>(key - 'a' + 'A');
    }
}

void writeFunctionKeysInDigits(LineReading& reading) {
    static const Regex key("(?<![A-Za-z0-9])F([1-9lI][0-9lI]?)(?![A-Za-z0-9])");
    constexpr int highestKey = 24;
    for (const Regex::Match& match : key.allMatches(reading.text)) {
        const auto [begin, end] = *match.groups[1];
        std::string number = reading.text.substr(begin, end - begin);
        std::replace_if(
            number.begin(), number.end(), [](char c) { return c == 'l' || c == 'I'; }, '1');
        // "F3l" gives 31, above the limit, and stays as read; "F1I" gives 11 and is rewritten.
        if (std::stoi(number) <= highestKey)
            reading.text.replace(begin, end - begin, number);
    }
}

} // namespace norvale
