#include "platform/textrecognition/ShortcutKeys.h"

#include "common/text/Regex.h"

namespace norvale {

void writeShortcutKeysInCapitals(LineReading& reading) {
    static const Regex shortcut("\\b(?:Ctrl|Shift|Alt|Super|Meta|Cmd)\\+([cosuvwxz])\\b");
    for (const Regex::Match& match : shortcut.allMatches(reading.text)) {
        char& key = reading.text[match.groups[1]->first];
        key = static_cast<char>(key - 'a' + 'A');
    }
}

} // namespace norvale
