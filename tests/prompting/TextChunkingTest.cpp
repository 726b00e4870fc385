// Splitting long texts into pieces for the local models and joining the translated pieces.
#include "backend/prompting/TextChunking.h"

#include "common/text/TextUtilities.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

using Chunks = std::vector<TranslationChunk>;

std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t index = 0; index < times; ++index)
        text += piece;
    return text;
}

TEST(TextChunking, KeepsShortTextsWholeAndDropsBlankOnes) {
    EXPECT_EQ(splitIntoTranslationChunks("  Save your changes.  ", 700), (Chunks{{"Save your changes.", ""}}));
    // The limit is inclusive: exactly 700 characters remain one chunk.
    EXPECT_EQ(splitIntoTranslationChunks(repeated("a", 700), 700), (Chunks{{repeated("a", 700), ""}}));
    EXPECT_EQ(splitIntoTranslationChunks("", 700), Chunks{});
    // U+3000, the ideographic space, counts as white space, so this text yields no chunk at all.
    EXPECT_EQ(splitIntoTranslationChunks(" \n\t\u3000\n ", 700), Chunks{});
}

TEST(TextChunking, KeepsLineBreaksAsJoiners) {
    struct Case {
        const char* text;
        Chunks expected;
    };
    // The line breaks after a line move into its joiner, normalised to \n, with the paragraph
    // separator becoming two. Spaces on a blank line are lost but its break is counted, so "One.\n
    // \n\nTwo.\n" gives three. Breaks at the end of the text are dropped, and the last joiner is
    // empty.
    const Case cases[] = {
        {"One.\n\nTwo.", {{"One.", "\n\n"}, {"Two.", ""}}},
        {"One.\nTwo.", {{"One.", "\n"}, {"Two.", ""}}},
        {"One.\r\nTwo.", {{"One.", "\n"}, {"Two.", ""}}},
        {"One.\rTwo.", {{"One.", "\n"}, {"Two.", ""}}},
        {"One.\u2028Two.", {{"One.", "\n"}, {"Two.", ""}}},
        {"One.\u2029Two.", {{"One.", "\n\n"}, {"Two.", ""}}},
        {"One.\n  \n\nTwo.\n", {{"One.", "\n\n\n"}, {"Two.", ""}}},
        {"  One.  \n  Two.  ", {{"One.", "\n"}, {"Two.", ""}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitIntoTranslationChunks(c.text, 700), c.expected) << c.text;
}

TEST(TextChunking, CutsUnbrokenTextAtTheLimit) {
    // The limit counts characters, not bytes; each of these takes three bytes in UTF-8. There is
    // no white space at the cut, so the joiner is empty and the halves are rejoined without a gap.
    std::string line = repeated("字", 1000);
    EXPECT_EQ(splitIntoTranslationChunks(line, 700), (Chunks{{repeated("字", 700), ""}, {repeated("字", 300), ""}}));
}

TEST(TextChunking, CutsAfterTheLastSentenceEndPastTheEarliestCut) {
    // limit 700: cuts are allowed from character 233 on.
    std::string head = repeated("a", 99) + "." + repeated("b", 549) + ".";
    // Sentence ends lie after characters 100 and 650, and the later one is used. The space that
    // follows the cut becomes the joiner instead of opening the next chunk.
    std::string line = head + " " + repeated("c", 400);
    ASSERT_EQ(graphemeCount(head), 650u);
    EXPECT_EQ(findChunkCutIndex(line, 700), 650u);
    EXPECT_EQ(splitLongParagraph(line, 700), (Chunks{{head, " "}, {repeated("c", 400), ""}}));

    // A sentence end before the earliest cut does not count; the limit does.
    std::string early = repeated("a", 99) + "." + repeated("b", 900);
    EXPECT_EQ(findChunkCutIndex(early, 700), 700u);
    // The two sides of the boundary: a full stop as character 232 is one too early, so the cut
    // falls at 700, while as character 233 it is accepted.
    EXPECT_EQ(findChunkCutIndex(repeated("a", 231) + "。" + repeated("b", 900), 700), 700u);
    EXPECT_EQ(findChunkCutIndex(repeated("a", 232) + "。" + repeated("b", 900), 700), 233u);
}

TEST(TextChunking, AllowsEarlierCutsForSmallLimits) {
    // Below 540 the earliest cut is character 180.
    EXPECT_EQ(findChunkCutIndex(repeated("a", 178) + "!" + repeated("b", 400), 300), 300u);
    // One more letter than in the line above moves the sentence end from character 179 to 180, the
    // first position that is allowed.
    EXPECT_EQ(findChunkCutIndex(repeated("a", 179) + "!" + repeated("b", 400), 300), 180u);
    // A full-width semicolon also counts as a sentence end.
    EXPECT_EQ(findChunkCutIndex(repeated("a", 189) + "；" + repeated("b", 400), 300), 190u);
    // A limit below the earliest cut cuts at the limit.
    EXPECT_EQ(findChunkCutIndex(repeated("a", 50) + "." + repeated("b", 50), 60), 60u);
}

TEST(TextChunking, FallsBackToTheLastWhiteSpace) {
    std::string words = repeated("word ", 200); // 1,000 characters, no sentence end
    std::size_t cut = findChunkCutIndex(words, 700);
    // Each "word " has five characters, so 140 of them end exactly at 700 and the cut falls right
    // after a space.
    EXPECT_EQ(cut, 700u); // character 700 is a space
    // Trimming first leaves 999 characters. The space at the cut is taken off the first chunk and
    // kept as its joiner, so no word is split.
    Chunks chunks = splitLongParagraph(trimWhitespace(words), 700);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].text, trimWhitespace(repeated("word ", 140)));
    EXPECT_EQ(chunks[0].joinerAfter, " ");
    EXPECT_EQ(chunks[1].text, trimWhitespace(repeated("word ", 60)));
    EXPECT_EQ(chunks[1].joinerAfter, "");
}

TEST(TextChunking, CountsUserPerceivedCharacters) {
    // The letter and its combining accent are two code points but one character. Ten of them at a
    // limit of 4 give chunks of 4, 4 and 2, and no accent is parted from its letter.
    std::string accented = repeated("e\u0301", 10);
    Chunks chunks = splitLongParagraph(accented, 4);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].text, repeated("e\u0301", 4));
    EXPECT_EQ(chunks[2].text, repeated("e\u0301", 2));
}

TEST(TextChunking, LeavesLinesWholeForLimitsBelowOne) {
    // Line breaks still separate chunks when the limit is 0 or negative; only the cutting within a
    // line is switched off.
    EXPECT_EQ(splitIntoTranslationChunks("abc def\nghi", 0), (Chunks{{"abc def", "\n"}, {"ghi", ""}}));
    EXPECT_EQ(splitIntoTranslationChunks("abc def", -5), (Chunks{{"abc def", ""}}));
    // A cut at 0 takes nothing off the text, so a loop that cut there would never end. Splitting
    // has to deal with such limits before it asks for a cut.
    EXPECT_EQ(findChunkCutIndex("abc", 0), 0u);
}

TEST(TextChunking, JoinsAtCutsNextToWhiteSpace) {
    // White space on either side of the cut gives a single space, and two empty sides give none.
    EXPECT_EQ(chunkJoiner("Hello. ", "World"), " ");
    EXPECT_EQ(chunkJoiner("Hello.", " World"), " ");
    EXPECT_EQ(chunkJoiner("Hello.", "World"), "");
    EXPECT_EQ(chunkJoiner("", ""), "");
}

TEST(TextChunking, JoinsTranslationsWithTheirJoiners) {
    struct Case {
        Chunks chunks;
        std::string expected;
    };
    // Each translation is trimmed before joining, and a blank one is skipped together with its own
    // joiner: after "One." the paragraph break remains and the space after the blank piece is
    // dropped. Joiners before the first and after the last non-blank piece are not written. In "版本
    // 2" the digit next to the cut isn't Han, so the space stays.
    const Case cases[] = {
        {{{"First sentence.", " "}, {"Second sentence.", ""}}, "First sentence. Second sentence."},
        // only Han characters on both sides drop the space; punctuation is not Han
        {{{"第一句。", " "}, {"第二句。", ""}}, "第一句。 第二句。"},
        {{{"第一句", " "}, {"第二句", ""}}, "第一句第二句"},
        {{{"版本 2", " "}, {"第二句", ""}}, "版本 2 第二句"},
        {{{"第一段", "\n\n"}, {"第二段", ""}}, "第一段\n\n第二段"},
        {{{"One.", "\n\n"}, {"  ", " "}, {"Two.", ""}}, "One.\n\nTwo."},
        {{{" One. ", ""}, {"Two.", "\n"}}, "One.Two."},
        {{{"", "\n"}, {"Only.", " "}}, "Only."},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(joinTranslatedChunks(c.chunks), c.expected) << c.expected;
}

TEST(TextChunking, RejoinsSplitEnglishTextUnchanged) {
    // A sentence with its space has 45 characters, so six fit into 300. Each paragraph of 40
    // sentences splits into seven chunks, and the last line adds one more.
    std::string paragraph = repeated("The quick brown fox jumps over the lazy dog. ", 40);
    std::string text = trimWhitespace(paragraph) + "\n\n" + trimWhitespace(paragraph) + "\nLast line.";
    Chunks chunks = splitIntoTranslationChunks(text, 300);
    EXPECT_GT(chunks.size(), 6u);
    for (const auto& chunk : chunks)
        EXPECT_LE(graphemeCount(chunk.text), 300u);
    // This holds because the joiners keep each space removed at a cut and each line break, so an
    // unchanged translation gives back the text exactly.
    EXPECT_EQ(joinTranslatedChunks(chunks), text);
}

} // namespace
} // namespace norvale
