#include "platform/textlines/WordSpacing.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace norvale {
namespace {

struct Line {
    std::vector<PlacedCharacter> characters;
    InkProfile profile;
};

// A line of Han characters 40 rows high and Latin ones 28 rows high (rows 10 to 37), each 10 columns
// wide and inked in its middle 6, with `gap` blank columns where '_' stands.
Line mixedLineOf(const std::vector<std::string>& pieces, int gap) {
    Line line;
    line.profile.inkHeight = 40;
    for (const std::string& piece : pieces) {
        const bool han = isCjkCharacter(piece);
        for (int x = 0; x < (piece == "_" ? gap : 10); ++x) {
            const bool inked = piece != "_" && x >= 2 && x < 8;
            line.profile.inked.push_back(inked);
            line.profile.top.push_back(inked ? (han ? 0 : 10) : -1);
            line.profile.bottom.push_back(inked ? (han ? 39 : 37) : -1);
        }
        if (piece != "_") {
            const auto right = static_cast<double>(line.profile.inked.size());
            line.characters.push_back({piece, right - 10, right, 0.9f});
        }
    }
    return line;
}

// A line drawn as a string: every character is 10 columns wide, inked in its middle 6; '_' stands
// for `gap` blank columns between two characters. Its ink is 20 rows high.
Line lineOf(const std::vector<std::string>& pieces, int gap) {
    Line line = mixedLineOf(pieces, gap);
    line.profile.inkHeight = 20;
    line.profile.top.clear();
    line.profile.bottom.clear();
    return line;
}

std::string textOf(const std::vector<PlacedCharacter>& characters) {
    std::string text;
    for (const PlacedCharacter& c : characters)
        text += c.text;
    return text;
}

TEST(WordSpacing, RestoresSpacesAtWideBlankGapsOnly) {
    struct Case {
        std::vector<std::string> pieces;
        int gap;
        const char* expected;
    };
    // Blank runs between characters are 4 columns plus the gap; 0.3 × ink height 20 = 6 columns.
    const std::vector<Case> cases = {
        {{"a", "b", "_", "c", "d"}, 6, "ab cd"},
        {{"a", "b", "_", "c", "d"}, 1, "abcd"},      // a run of 5 columns stays inside a word
        {{"中", "文", "_", "字"}, 20, "中文字"},     // none between CJK characters
        {{"O", "K", "_", "确", "定"}, 20, "OK确定"}, // nor between Latin and CJK
        {{"a", "_", " ", "_", "b"}, 20, "a b"},      // a space already there is not doubled
        {{"3", "_", ".", "_", "2"}, 6, "3.2"},       // no space inside a number
        {{"d", "_", "."}, 6, "d."},                  // nor before a full stop
        {{"g", ".", "_", "t"}, 3, "g. t"},           // but after it
        // A full stop in the middle of a monospaced cell, between letters, takes a cell more.
        {{"r", "_", ".", "_", "c"}, 3, "r.c"},
        {{"r", "_", ".", "_", "_", "c"}, 4, "r. c"},
        {{"(", "_", "a", "_", ")"}, 6, "(a)"}, // nor inside brackets
        {{"-", "_", "-", "a"}, 6, "--a"},      // between two dashes a run short of twice the factor
        {{"-", "_", "-", "a"}, 9, "- -a"},     // and one past it
        {{"B", "-", "_", "C"}, 6, "B-C"},      // a hyphen set close after a word joins it to the next
        {{"a", "_", "-", "_", "b"}, 6, "a - b"},
    };
    for (const Case& c : cases) {
        Line line = lineOf(c.pieces, c.gap);
        EXPECT_EQ(textOf(withRestoredWordSpaces(line.characters, line.profile)), c.expected) << c.expected;
    }
}

TEST(WordSpacing, MeasuresTheSpacesOfLatinWordsInCjkTextAgainstTheLatinInksHeight) {
    struct Case {
        std::vector<std::string> pieces;
        int gap;
        const char* expected;
    };
    // Blank runs are 4 columns plus the gap; the CJK font's narrower space beside capitals 28 rows high
    // is 0.7 × 0.3 × 28 = 5.9 columns, a Latin line's 0.3 × 28 = 8.4.
    const std::vector<Case> cases = {
        {{"剩", "1", "_", "G", "B", "空"}, 3, "剩1 GB空"},
        {{"剩", "1", "_", "G", "B", "空"}, 1, "剩1GB空"},
        {{"1", "_", "G", "B"}, 3, "1GB"},
    };
    for (const Case& c : cases) {
        Line line = mixedLineOf(c.pieces, c.gap);
        if (std::none_of(c.pieces.begin(), c.pieces.end(), [](const std::string& p) { return isCjkCharacter(p); }))
            line.profile.inkHeight = 28;
        EXPECT_EQ(textOf(withRestoredWordSpaces(line.characters, line.profile)), c.expected) << c.expected;
    }
}

TEST(WordSpacing, PlacesTheSpaceOverTheBlankRun) {
    Line line = lineOf({"a", "_", "b"}, 12);
    std::vector<PlacedCharacter> spaced = withRestoredWordSpaces(line.characters, line.profile);
    ASSERT_EQ(spaced.size(), 3u);
    EXPECT_EQ(spaced[1].text, " ");
    EXPECT_DOUBLE_EQ(spaced[1].left, 8);   // 'a' inks columns 2..7
    EXPECT_DOUBLE_EQ(spaced[1].right, 24); // 'b' starts at 22 and inks from 24
}

// The recogniser dropped what stood before "8" (Hangul, which it reads as nothing), and the extent of
// "8" reaches halfway back to "a": the gap between "8" and "2" is measured from where "8" was read.
TEST(WordSpacing, MeasuresFromWhereTheRecogniserSawACharacterWhoseExtentReachesOverDroppedOnes) {
    Line line = lineOf({"a", "_", "8", "2"}, 20);
    line.characters[1].left = 10;
    line.characters[1].centre = 35;
    EXPECT_EQ(textOf(withRestoredWordSpaces(line.characters, line.profile)), "a 82");
}

// Tesseract drew the box of "x" on over the middle of "の" after it: the gap is measured from where the
// box starts, not from its middle.
TEST(WordSpacing, MeasuresAScriptChangeFromTheStartOfABoxStretchedOverTheNextGlyph) {
    Line line = lineOf({"x", "_", "\u306E"}, 8);
    line.characters[0].right = 40;
    EXPECT_EQ(textOf(withSpacesAtScriptChanges(line.characters, line.profile)), "x \u306E");
}

TEST(WordSpacing, LeavesALineWithoutInkUnchanged) {
    Line line = lineOf({"a", "_", "b"}, 30);
    line.profile.inkHeight = 0;
    EXPECT_EQ(textOf(withRestoredWordSpaces(line.characters, line.profile)), "ab");
    EXPECT_TRUE(withRestoredWordSpaces({}, line.profile).empty());
}

// A line drawn as a string for the recogniser's own spaces: a letter is 10 columns inked in its middle
// 6, ' ' a space the recogniser read over 12 blank columns, '|' the same blank left unread, '-' a blank
// of 3 columns. Blank runs come to 4 inside a word, 16 at a word gap and 7 at a '-'.
Line readLine(const std::string& pattern, double inkHeight = 80) {
    Line line;
    line.profile.inkHeight = inkHeight; // 0.3 × 80 = 24 columns: the fixed factor finds no space here
    for (const char c : pattern) {
        const double left = static_cast<double>(line.profile.inked.size());
        const std::size_t blank = c == ' ' || c == '|' ? 12 : c == '-' ? 3 : 0;
        if (blank > 0) {
            line.profile.inked.insert(line.profile.inked.end(), blank, false);
            if (c == ' ')
                line.characters.push_back({" ", left, left + double(blank), 0.9f});
            continue;
        }
        for (int x = 0; x < 10; ++x)
            line.profile.inked.push_back(x >= 2 && x < 8);
        line.characters.push_back({std::string(1, c), left, left + 10, 0.9f});
    }
    return line;
}

TEST(WordSpacing, RestoresTheSpacesALineLeftUnreadAtItsOwnWordGaps) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ab cd|ef", "ab cd ef"}, // as wide as the gaps where spaces were read
        {"ab cd-ef", "ab cdef"},  // narrower than halfway to them
        {"ab|cd|ef", "abcdef"},   // no space read in the line: nothing to measure against
        {"ab cd|.e", "ab cd.e"},  // never before a full stop
    };
    for (const auto& [pattern, expected] : cases) {
        Line line = readLine(pattern);
        EXPECT_EQ(textOf(withRestoredWordSpaces(line.characters, line.profile)), expected) << pattern;
    }
}

// A terminal's cells leave blank runs beside a narrow sign ("-rw-r--r--", "std::string") as wide as a
// proportional font's word gap; a word space there is a whole empty cell, which the spaces the
// recogniser read show. Where those make the line's own measure wider than the fixed factor, it alone
// decides.
TEST(WordSpacing, InAMonospacedLineOnlyGapsAsWideAsTheReadSpacesAreSpaces) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ab cd-ef", "ab cdef"},  // 7 columns: past 0.3 × 20 = 6, short of the line's measure (10)
        {"ab cd|ef", "ab cd ef"}, // an empty cell left unread
        {"ab|cd-ef", "ab cd ef"}, // no space read: the fixed factor
    };
    for (const auto& [pattern, expected] : cases) {
        Line line = readLine(pattern, 20);
        EXPECT_EQ(textOf(withRestoredWordSpaces(line.characters, line.profile)), expected) << pattern;
    }
}

TEST(WordSpacing, TellsCjkCharactersFromOthers) {
    for (const char* cjk : {"中", "か", "カ", "한", "。", "（"})
        EXPECT_TRUE(isCjkCharacter(cjk)) << cjk;
    for (const char* other : {"a", "1", " ", "é", ""})
        EXPECT_FALSE(isCjkCharacter(other)) << other;
}

// The line's characters with the spaces a recogniser put in after those at `after`.
std::vector<PlacedCharacter> withSpacesAfter(const Line& line, const std::vector<std::size_t>& after) {
    std::vector<PlacedCharacter> recognised;
    for (std::size_t i = 0; i < line.characters.size(); ++i) {
        recognised.push_back(line.characters[i]);
        if (std::find(after.begin(), after.end(), i) != after.end())
            recognised.push_back({" ", line.characters[i].right, line.characters[i].right, 0.9f});
    }
    return recognised;
}

TEST(WordSpacing, DecidesSpacesBetweenHangulSyllablesFromTheirGapsAlone) {
    struct Case {
        std::vector<std::string> pieces;
        std::vector<std::size_t> recognisedSpacesAfter; // spaces the recogniser put in, after these characters
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"서", "울", "은", "_", "내", "일", "도"}, {}, "서울은 내일도"},
        // Spaces put in between the syllables of one word go; the one at the word's gap stays once.
        {{"서", "울", "은", "_", "내", "일", "도"}, {0, 1, 2, 4}, "서울은 내일도"},
        {{"편", "집"}, {0}, "편집"},
        // Short words: as many gaps between words as inside them.
        {{"새", "_", "버", "전", "_", "설", "치"}, {}, "새 버전 설치"},
        {{"총", "_", "결", "제", "_", "금", "액"}, {}, "총 결제 금액"},
        // One-syllable words: more gaps between words than inside them.
        {{"곡", "_", "중", "_", "번", "째", "_", "곡", "_", "재", "생", "_", "중"}, {}, "곡 중 번째 곡 재생 중"},
        // Latin neighbours keep the recogniser's spaces.
        {{"O", "K", "_", "확", "인"}, {1}, "OK 확인"},
        // A polite ending stays whole whatever blank its syllables leave; "니" elsewhere does not.
        {{"공", "간", "이", "_", "부", "족", "합", "_", "니", "_", "다", "."}, {}, "공간이 부족합니다."},
        {{"없", "습", "니", "_", "까"}, {2}, "없습니까"},
        {{"어", "머", "니", "_", "다", "녀", "요"}, {}, "어머니 다녀요"},
    };
    for (const Case& c : cases) {
        Line line = lineOf(c.pieces, 8);
        const std::vector<PlacedCharacter> recognised = withSpacesAfter(line, c.recognisedSpacesAfter);
        EXPECT_EQ(textOf(withHangulWordSpaces(recognised, line.profile)), c.expected) << c.expected;
    }
}

TEST(WordSpacing, DecidesSpacesWhereTheScriptChangesFromTheirGapsAlone) {
    struct Case {
        std::vector<std::string> pieces;
        std::vector<std::size_t> recognisedSpacesAfter;
        int gap;
        std::string expected;
    };
    // Blank runs are 4 columns plus the gap; 0.3 × ink height 20 = 6 columns.
    const std::vector<Case> cases = {
        {{"2", "0", "_", "年", "_", "5", "_", "月"}, {1, 2, 3}, 1, "20年5月"}, // each script read as a word
        {{"1", "2", "_", "월", "_", "3", "일"}, {1, 2}, 1, "12월3일"},
        {{"時", "間", "_", "5", "_", "分"}, {}, 4, "時間 5 分"}, // spaces the text has
        {{"v", "2", "_", "업", "데"}, {}, 8, "v2 업데"},
        {{"7", "%", "_", "남"}, {}, 8, "7% 남"},
        {{"다", "_", "."}, {0}, 4, "다."}, // none before a closing sign, a monospaced cell's wide run aside
        // Neighbours in one script keep what they had.
        {{"a", "_", "b", "_", "中", "_", "文"}, {0}, 1, "a b中文"},
        // None beside CJK punctuation, whose glyphs hold their own blank.
        {{"。", "_", "A"}, {0}, 1, "。A"},
        {{"）", "_", "1", "4"}, {0}, 8, "）14"},
        {{"：", "_", "1"}, {0}, 8, "：1"},
        {{"ト", "_", "・", "_", "数"}, {0, 1}, 8, "ト・数"},
        {{"ト", "_", "・", "_", "A"}, {}, 8, "ト・A"},
        {{"A", "_", "、", "_", "B"}, {0, 1}, 8, "A、B"},
    };
    for (const Case& c : cases) {
        Line line = lineOf(c.pieces, c.gap);
        const std::vector<PlacedCharacter> recognised = withSpacesAfter(line, c.recognisedSpacesAfter);
        EXPECT_EQ(textOf(withSpacesAtScriptChanges(recognised, line.profile)), c.expected) << c.expected;
    }
}

TEST(WordSpacing, PartsALatinWordFromHanCharactersWhereTheBlankBetweenThemIsAsWideAsASpace) {
    struct Case {
        std::vector<std::string> pieces;
        int gap;
        std::string expected;
    };
    // Ink 40 rows high: a space needs a blank run of 8 columns, 4 plus the gap.
    const std::vector<Case> cases = {
        {{"按", "_", "F", "1", "1"}, 6, "按 F11"},
        {{"下", "_", "C", "t", "r", "l", "+", "Z", "_", "可"}, 4, "下 Ctrl+Z 可"},
        {{"U", "_", "盘"}, 2, "U盘"}, // set close: no space
        {{"ン", "_", "W", "i"}, 5, "ン Wi"},
        // Digits and CJK punctuation keep what they had.
        {{"1", "_", "退"}, 6, "1退"},
        {{"第", "_", "6"}, 6, "第6"},
        {{"、", "_", "C"}, 6, "、C"},
    };
    for (const Case& c : cases) {
        Line line = mixedLineOf(c.pieces, c.gap);
        EXPECT_EQ(textOf(withSpacesBetweenHanAndLatinLetters(line.characters, line.profile)), c.expected) << c.expected;
    }
}

// Syllables set close together (a column apart) in a proportional font: a number parted from them by a
// gap narrower than the fixed factor, but as wide as a word space between syllables, is a word of its
// own ("상품 3개"); one set as close as the syllables is not ("12월").
TEST(WordSpacing, MeasuresASpaceBeforeANumberAgainstTheLinesGapsBetweenSyllables) {
    for (const auto& [gap, expected] : {std::pair{4, "상품 3개"}, std::pair{1, "상품3개"}}) {
        Line line;
        line.profile.inkHeight = 20;
        for (const char* piece : {"상", "품", "3", "개"}) {
            if (std::string(piece) == "3")
                line.profile.inked.insert(line.profile.inked.end(), static_cast<std::size_t>(gap - 1), false);
            const double left = static_cast<double>(line.profile.inked.size());
            for (int x = 0; x < 10; ++x)
                line.profile.inked.push_back(x < 9); // a blank column after each character
            line.characters.push_back({piece, left, left + 10, 0.9f, left + 5});
        }
        EXPECT_EQ(textOf(withSpacesAtScriptChanges(line.characters, line.profile)), expected) << gap;
    }
}

// Syllables set close together (two blank columns apart, ink 40 rows high): a gap past the usual one
// by the factor is still no word space short of a quarter of the ink's height.
TEST(WordSpacing, TakesNoGapBetweenSyllablesNarrowerThanAQuarterOfTheInksHeightForAWordSpace) {
    for (const auto& [gap, expected] : {std::pair{8, "도움말보기"}, std::pair{10, "도움말 보기"}}) {
        Line line;
        line.profile.inkHeight = 40;
        for (const char* piece : {"도", "움", "말", "보", "기"}) {
            if (std::string(piece) == "보")
                line.profile.inked.insert(line.profile.inked.end(), static_cast<std::size_t>(gap - 2), false);
            const double left = static_cast<double>(line.profile.inked.size());
            for (int x = 0; x < 10; ++x)
                line.profile.inked.push_back(x >= 1 && x < 9);
            line.characters.push_back({piece, left, left + 10, 0.9f});
        }
        EXPECT_EQ(textOf(withHangulWordSpaces(line.characters, line.profile)), expected) << gap;
    }
}

// Three syllables (blank runs of 4 columns plus the gap, ink 20 rows high): the narrower run is the font's
// own, and the wider a word space when it is a third of the ink's height or more (6.6 columns).
TEST(WordSpacing, TellsAWordSpaceAmongThreeSyllablesByItsWidthAlone) {
    for (const auto& [gap, expected] : {std::pair{3, "새 메일"}, std::pair{2, "새메일"}}) {
        Line line = lineOf({"새", "_", "메", "일"}, gap);
        EXPECT_EQ(textOf(withHangulWordSpaces(line.characters, line.profile)), expected) << gap;
    }
}

TEST(WordSpacing, ReadsHangulWordSpacesInWideTerminalCellsToo) {
    // Each syllable in a cell with wide blank columns around it: only the extra width is a space.
    Line line = lineOf({"새", "_", "버", "_", "전", "_", "_", "_", "을"}, 6);
    EXPECT_EQ(textOf(withHangulWordSpaces(line.characters, line.profile)), "새버전 을");
}

} // namespace
} // namespace norvale
