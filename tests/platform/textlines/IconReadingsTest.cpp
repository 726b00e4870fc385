// Readings that are an icon's or a window's buttons, not text.
#include "platform/textlines/IconReadings.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

// No single value decides. "9" at 0.17 is a mark when its ink is 0.79 heights long but not at 2.5,
// where more of a line must be there. Three boxes in a row at 0.66 are buttons, while one alone at
// 0.66 is a word.
TEST(IconReadings, OnlyDoubtfulReadingsOfLoneMarksAndButtonRowsAreMarksAlone) {
    struct Case {
        const char* what;
        const char* text;
        float confidence, inkLengthInHeights;
        bool marks;
        // Defaults to fully covered ink, so only the Korean cases at the end set it. Their "0" is
        // read surely, at 0.9 or more, and has to stay text although part of the ink went unread.
        float inkCoverage = 1.0f;
    };
    // Han characters depend on their width: one read at 0.2 over 0.9 heights stays text, while one
    // at 0.32 from a sliver of 0.17 heights is a mark.
    const Case cases[] = {
        {"a window's icon", "9", 0.17f, 0.79f, true},
        {"a title bar's buttons", "000", 0.49f, 3.8f, true},
        {"minimise, maximise and close buttons", "\u4e8c\u53e3x", 0.52f, 5.4f, true},
        {"buttons read apart", "0 0\u53e3", 0.31f, 3.5f, true},
        {"a row of framed buttons, each read as a box in a box", "\u56de\u56de\u56de", 0.66f, 3.2f, true},
        {"the Chinese word for back alone", "\u56de", 0.66f, 1.0f, false},
        {"the Chinese numeral two alone", "\u4e8c", 0.52f, 1.0f, false},
        {"a dash and a cross", "- x", 0.3f, 2.0f, false},
        {"a signed zero", "-0", 0.3f, 1.5f, false},
        {"a large warning icon", "\uff01", 0.38f, 1.75f, true},
        {"a Hangul syllable read as a letter", "l", 0.61f, 0.77f, false},
        {"a lone letter read surely", "B", 0.95f, 0.7f, false},
        {"a doubtful letter of a longer line", "9", 0.17f, 2.5f, false},
        {"a doubtful Han character", "\u4e2d", 0.2f, 0.9f, false},
        {"a Han character read from a sliver", "\u7535", 0.32f, 0.17f, true},
        {"two doubtful letters", "LI", 0.3f, 0.8f, false},
        {"a round button", "O", 0.45f, 1.05f, true},
        {"the first syllable of a Korean label read as a zero", "0", 0.93f, 1.69f, false, 0.89f},
        {"the first syllable of a Korean label, the rest unread", "0", 0.9f, 1.0f, false, 0.44f},
    };
    for (const Case& c : cases) {
        // A new reading for each case keeps values from carrying over to the next.
        RecognizedTextLine read;
        read.text = c.text;
        read.confidence = c.confidence;
        read.inkLengthInHeights = c.inkLengthInHeights;
        read.inkCoverage = c.inkCoverage;
        EXPECT_EQ(readsLikeMarksAlone(read), c.marks) << c.what;
    }
}

} // namespace
} // namespace norvale
