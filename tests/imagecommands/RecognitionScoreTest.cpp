// The scoring of recognised lines that the real-screen benchmark and tests rely on.
#include "tests/support/RecognitionScore.h"
#include "tests/support/EditDistance.h"

#include <gtest/gtest.h>

namespace norvale::testing {
namespace {

// Checks how recognised text is scored against the lines that were expected. The first tests cover
// the two string measures, edit distance and closest substring. A table then runs the line scorer
// on expected and read lines, comparing its total of edits and its count of missed lines, and the
// last test looks at what was paired with each expected line.
TEST(EditDistance, CountsScalarsNotBytes) {
    EXPECT_EQ(editDistance(U"", U""), 0u);
    EXPECT_EQ(editDistance(U"kitten", U"sitting"), 3u);
    EXPECT_EQ(editDistance(U"發佈說明", U"发布说明"), 3u);
    EXPECT_EQ(editDistance(U"abc", U""), 3u);
}

TEST(EditDistance, FindsTheClosestSubstring) {
    // The stretch "rep0rt" is one substitution away from "report". It starts at index 13, and the
    // end index is exclusive: 19 - 13 gives its six letters.
    SubstringMatch match = bestSubstringMatch(U"report", U"She sent the rep0rt to everyone");
    EXPECT_EQ(match.distance, 1u);
    EXPECT_EQ(match.begin, 13u);
    EXPECT_EQ(match.end, 19u);
}

struct ScoreCase {
    const char* what;
    std::vector<std::string> expected, read;
    std::size_t errors, missed;
};

TEST(RecognitionScore, CountsEditsWithWordSpacesWhateverTheSplitOrOrder) {
    // Errors and missed lines are separate counts. Losing "File saved" costs 10 edits, its space
    // included, and one missed line, while losing "OK" costs 2 edits and no missed line. In the
    // garbled case 點 read as 点 costs 1 and the unrelated six-letter line costs 6, hence 7.
    const ScoreCase cases[] = {
        {"exact", {"The meeting starts.", "File"}, {"The meeting starts.", "File"}, 0, 0},
        {"white space runs count once", {"The meeting starts."}, {"  The   meeting\tstarts. "}, 0, 0},
        {"a lost word space counts", {"The meeting starts."}, {"Themeeting starts."}, 1, 0},
        {"other order", {"Cancel", "OK", "Release notes"}, {"Release notes", "OK", "Cancel"}, 0, 0},
        {"a row split in two", {"Recent items Settings"}, {"Settings", "Recent items"}, 0, 0},
        {"a CJK row split in two", {"今天下午三点开会"}, {"今天下午", "三点开会"}, 0, 0},
        {"two lines read as one row", {"Cancel", "OK"}, {"Cancel OK"}, 0, 0},
        {"a missed line", {"The meeting starts.", "File saved"}, {"The meeting starts."}, 10, 1},
        {"a missed short line is not counted as missed", {"The meeting starts.", "OK"}, {"The meeting starts."}, 2, 0},
        {"noise is inserted characters", {"File"}, {"File", "@#"}, 2, 0},
        {"a garbled line is paired in order", {"今天下午三點", "他把報告寄出"}, {"今天下午三点", "xyzxyz"}, 7, 1},
        {"nothing read", {"abc", "defg"}, {}, 7, 2},
        {"a text standing twice", {"Recent items", "Recent items"}, {"Recent items", "ecent items"}, 1, 0},
        {"a text standing twice, once in a joined row",
         {"Downloads", "Downloads", "The password is short."},
         {"Downloads", "Downloads The password is short."},
         0,
         0},
    };
    for (const ScoreCase& c : cases) {
        RecognitionScore score = scoreRecognizedLines(c.expected, c.read);
        EXPECT_EQ(score.errors, c.errors) << c.what;
        EXPECT_EQ(score.missedLines, c.missed) << c.what;
    }
}

TEST(RecognitionScore, ShowsWhatWasReadForEachExpectedLine) {
    RecognitionScore score = scoreRecognizedLines({"File", "Edit"}, {"Fi1e", "stray text"});
    ASSERT_EQ(score.lines.size(), 2u);
    EXPECT_EQ(score.lines[0].read, "Fi1e");
    EXPECT_EQ(score.lines[0].errors, 1u);
    EXPECT_EQ(score.characters, 8u);
    // The stray line stands where "Edit" should: a garbled reading of it, nothing of it right.
    EXPECT_EQ(score.lines[1].read, "stray text");
    // The total is the sum over both pairs. The characters above count the expected text only, 4 +
    // 4, so the longer stray line does not raise them.
    EXPECT_EQ(score.errors, 1u + editDistance(U"Edit", U"stray text"));
    EXPECT_EQ(score.missedLines, 1u);
}

} // namespace
} // namespace norvale::testing
