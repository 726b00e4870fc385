#include "platform/textrecognition/ShortcutKeys.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

TEST(ShortcutKeys, WritesTheKeysThatLookAlikeInEitherCaseInCapitals) {
    const std::pair<const char*, const char*> cases[] = {
        {"Ctrl+o", "Ctrl+O"},
        {"Shift+Ctrl+s", "Shift+Ctrl+S"},
        {"Open... Ctrl+o", "Open... Ctrl+O"},
        {"Alt+x Super+v", "Alt+X Super+V"},
        // A letter whose small form has its own shape was read as it stands; words go on as they are.
        {"Ctrl+n", "Ctrl+n"},
        {"Ctrl+Q", "Ctrl+Q"},
        {"Ctrl+os", "Ctrl+os"},
        {"use +o to add", "use +o to add"},
    };
    for (const auto& [read, written] : cases) {
        LineReading reading;
        reading.text = read;
        reading.characters.push_back({0, 1, Rect{1, 2, 3, 4}});
        writeShortcutKeysInCapitals(reading);
        EXPECT_EQ(reading.text, written) << read;
        ASSERT_EQ(reading.characters.size(), 1u);
        EXPECT_EQ(reading.characters[0].box, (Rect{1, 2, 3, 4}));
    }
}

TEST(ShortcutKeys, WritesAFunctionKeysNumberInDigits) {
    const std::pair<const char*, const char*> cases[] = {
        {"Press Fll to leave full screen.", "Press F11 to leave full screen."},
        {"按 Fl 获取帮助", "按 F1 获取帮助"},
        {"FI2", "F12"},
        {"Refresh (F5)", "Refresh (F5)"},
        // Not a key: F with letters of a word, or a number past the keys.
        {"Flow", "Flow"},
        {"OFll", "OFll"},
        {"F3l", "F3l"},
        {"F1l", "F11"},
    };
    for (const auto& [read, written] : cases) {
        LineReading reading;
        reading.text = read;
        reading.characters.push_back({0, 1, Rect{1, 2, 3, 4}});
        writeFunctionKeysInDigits(reading);
        EXPECT_EQ(reading.text, written) << read;
        EXPECT_EQ(reading.characters[0].box, (Rect{1, 2, 3, 4}));
    }
}

} // namespace
} // namespace norvale
