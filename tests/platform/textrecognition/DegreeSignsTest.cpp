// Temperatures' degree signs read as other marks.
#include "platform/textrecognition/DegreeSigns.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace norvale {
namespace {

TEST(DegreeSigns, WritesTheDegreeSignsOfTemperatures) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"客厅温度21.5°℃，暖气已开启。", "客厅温度21.5°C，暖气已开启。"},
        {"The living room is 21.5 °℃ and", "The living room is 21.5 °C and"},
        {"客厅温度2 1.5 ° ℃，暖气", "客厅温度2 1.5 °C，暖气"},
        {"リビングの室温は21.5\"C、暖房はオンです。", "リビングの室温は21.5°C、暖房はオンです。"},
        {"リビングの室温は 21.5*C、暖房", "リビングの室温は 21.5°C、暖房"},
        {"客廳溫度21.5”\"C，暖氣", "客廳溫度21.5°C，暖氣"},
        {"거실 온도는 21.5\"C이며", "거실 온도는 21.5°C이며"},
        {"烤箱预热至350 \"F。", "烤箱预热至350 °F。"},
        // Left as read.
        {"거실 온도는 21.5℃이며", "거실 온도는 21.5℃이며"}, // the one-glyph sign may be what is drawn
        {"Set x = 2*C + 1", "Set x = 2*C + 1"},             // no CJK text: a product
        {"屏幕尺寸27\"Cinema", "屏幕尺寸27\"Cinema"},       // a word, not a scale
        {"他说\"C盘满了\"", "他说\"C盘满了\""},             // no digit before the quote
    };
    for (const auto& [text, expected] : cases) {
        LineReading reading{text, 0.9f, {}};
        writeDegreesReadAsOtherMarks(reading);
        EXPECT_EQ(reading.text, expected) << text;
    }
}

TEST(DegreeSigns, BoxesGoWithTheCharactersTheyBecome) {
    // "5\"C": three one-byte characters; the quote becomes the two-byte degree sign.
    LineReading reading{"度5\"C",
                        0.9f,
                        {{0, 3, Rect{0, 0, 10, 10}},
                         {3, 4, Rect{10, 0, 5, 10}},
                         {4, 5, Rect{15, 0, 4, 10}},
                         {5, 6, Rect{19, 0, 6, 10}}}};
    writeDegreesReadAsOtherMarks(reading);
    ASSERT_EQ(reading.text, "度5°C");
    ASSERT_EQ(reading.characters.size(), 4u);
    EXPECT_EQ(reading.text.substr(reading.characters[2].begin, reading.characters[2].end - reading.characters[2].begin),
              "°");
    EXPECT_EQ(reading.characters[2].box.x, 15);
    EXPECT_EQ(reading.text.substr(reading.characters[3].begin), "C");
}

} // namespace
} // namespace norvale
