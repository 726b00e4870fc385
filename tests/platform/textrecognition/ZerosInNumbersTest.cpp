// Zeros read as letters, put back in numbers.
#include "platform/textrecognition/ZerosInNumbers.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

// Each case is a whole line, because the neighbours decide: "O bytes" becomes "0 bytes" but "O
// Canada" stays, and "CO2" keeps its letter although a digit follows it.
TEST(ZerosInNumbers, WritesZerosWhereTheWordsShowANumber) {
    struct Case {
        const char* read;
        const char* written;
    };
    const Case cases[] = {
        {"2O24", "2024"},
        {"Progress: 1O% done", "Progress: 10% done"},
        {"O.5 s", "0.5 s"},
        {"12:3O", "12:30"},
        {"O bytes Text 14 Mar 2024", "0 bytes Text 14 Mar 2024"},
        {"Size: O items", "Size: 0 items"},
        {"4.\u03B8K", "4.0K"},
        {"\u03B8 errors", "0 errors"},
        // No number here.
        {"Press O to open", "Press O to open"},
        {"O Canada", "O Canada"},
        {"gcc -O2 -o main", "gcc -O2 -o main"},
        {"Oslo 2024", "Oslo 2024"},
        {"CO2", "CO2"},
        {"\u03B1 + \u03B8 = \u03C0", "\u03B1 + \u03B8 = \u03C0"},
    };
    for (const Case& c : cases) {
        // The list of character boxes is empty here, so the text has to be rewritten without
        // relying on one.
        LineReading reading{c.read, 0.9f, {}};
        readZerosAsDigits(reading);
        EXPECT_EQ(reading.text, c.written) << c.read;
    }
}

TEST(ZerosInNumbers, CharacterBoxesKeepTheirPlaces) {
    // "4.θK": four characters, the theta two bytes long.
    LineReading reading{"4.\u03B8K",
                        0.9f,
                        {{0, 1, {0, 0, 8, 10}}, {1, 2, {8, 0, 4, 10}}, {2, 4, {12, 0, 8, 10}}, {4, 5, {20, 0, 8, 10}}}};
    readZerosAsDigits(reading);
    ASSERT_EQ(reading.text, "4.0K");
    // Stops the test on a wrong count, as the indexes below would run past the end.
    ASSERT_EQ(reading.characters.size(), 4u);
    EXPECT_EQ(reading.characters[2].begin, 2u);
    // The two-byte theta at 2 to 4 became a one-byte digit, so its end drops to 3.
    EXPECT_EQ(reading.characters[2].end, 3u);
    // K moves back by that one byte, from 4 to 3.
    EXPECT_EQ(reading.characters[3].begin, 3u);
    EXPECT_EQ(reading.characters[3].end, 4u);
    // Only byte offsets shift; the place in the image stays.
    EXPECT_EQ(reading.characters[3].box.x, 20);
}

} // namespace
} // namespace norvale
