// Underlines right below letters painted out of a line image; lines without them left alone.
#include "platform/textrecognition/LetterUnderlines.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace norvale {
namespace {

// A white line image with "letters": dark blocks 12 rows high standing on row 27.
PixelImage letters() {
    PixelImage line = PixelImage::blank(100, 40, PixelImage::Format::grey8);
    std::fill(line.bytes.begin(), line.bytes.end(), std::uint8_t(255));
    for (int x0 : {10, 30, 50, 70})
        for (int y = 16; y < 28; ++y)
            for (int x = x0 + 3; x < x0 + 6; ++x)
                line.row(y)[x] = 20; // a stem
    return line;
}

TEST(LetterUnderlines, PaintsOutTheUnderlineBelowALetterAndKeepsTheLetters) {
    PixelImage line = letters();
    for (int x = 30; x < 39; ++x) // the access key's underline, touching the second letter, with a blurred row
        line.row(28)[x] = 60, line.row(29)[x] = 180;
    const std::optional<PixelImage> cleaned = withoutLetterUnderlines(line);
    ASSERT_TRUE(cleaned.has_value());
    for (int x = 30; x < 39; ++x) {
        EXPECT_EQ(cleaned->row(28)[x], 255) << x;
        EXPECT_EQ(cleaned->row(29)[x], 255) << x;
    }
    for (int y = 16; y < 28; ++y)
        EXPECT_EQ(cleaned->row(y)[34], 20) << "the letter's stem at row " << y;
}

TEST(LetterUnderlines, LeavesALineWithoutUnderlinesAlone) {
    PixelImage line = letters();
    for (int x = 60; x < 68; ++x) // a rule far below the baseline is no letter's underline
        line.row(38)[x] = 20;
    EXPECT_FALSE(withoutLetterUnderlines(letters()).has_value());
    EXPECT_FALSE(withoutLetterUnderlines(line).has_value());
}

} // namespace
} // namespace norvale
