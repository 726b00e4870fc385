// Cutting texts into the embedded engine's chunks and joining translations again.
#include "realtime/engines/EmbeddedLLMTranslationEngine.h"

#include "common/text/TextUtilities.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

using Engine = EmbeddedLLMTranslationEngine;
using Chunk = Engine::TranslationChunk;

// `count` letters "a" with `character` placed at the given 1-based positions.
std::string textWith(std::size_t count, const std::vector<std::pair<std::size_t, std::string>>& marks) {
    std::vector<std::string> characters(count, "a");
    for (const auto& [position, character] : marks)
        characters[position - 1] = character;
    std::string text;
    for (const std::string& character : characters)
        text += character;
    return text;
}

TEST(EmbeddedTextChunkingTest, ShortTextsMakeAtMostOneChunk) {
    EXPECT_TRUE(Engine::splitIntoChunks("", 520).empty());
    EXPECT_TRUE(Engine::splitIntoChunks(" \r\n\t ", 520).empty());
    EXPECT_EQ(Engine::splitIntoChunks("a\r\nb", 520), (std::vector<Chunk>{{"a\nb", ""}}));
    const std::string exact(520, 'x');
    EXPECT_EQ(Engine::splitIntoChunks(exact, 520), (std::vector<Chunk>{{exact, ""}}));
}

TEST(EmbeddedTextChunkingTest, CutsAtTheBestBreakInsideTheWindow) {
    // The line break lies before the smallest cut (173), so the last sentence end wins.
    const std::string sentences = textWith(600, {{100, "\n"}, {300, "."}, {450, "."}});
    EXPECT_EQ(Engine::chunkCutPosition(sentences, 520), 450u);

    // A blank line beats a later sentence end, and its chunk joins with a blank line.
    const std::string paragraphs = textWith(600, {{399, "\n"}, {400, "\n"}, {500, "."}});
    EXPECT_EQ(Engine::chunkCutPosition(paragraphs, 520), 400u);
    const std::vector<Chunk> chunks = Engine::splitIntoChunks(paragraphs, 520);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(graphemeCount(chunks[0].text), 398u);
    EXPECT_EQ(chunks[0].joinerAfter, "\n\n");
    EXPECT_EQ(chunks[1].joinerAfter, "");

    // A line break early in the window beats a sentence end near its end.
    EXPECT_EQ(Engine::chunkCutPosition(textWith(600, {{180, "\n"}, {500, "."}}), 520), 180u);
    // White space is the last resort before the limit itself.
    EXPECT_EQ(Engine::chunkCutPosition(textWith(600, {{200, " "}, {210, " "}}), 520), 210u);
    // Below 480 the smallest cut is 160.
    EXPECT_EQ(Engine::chunkCutPosition(textWith(300, {{150, "."}}), 260), 260u);
    EXPECT_EQ(Engine::chunkCutPosition(textWith(300, {{161, "."}}), 260), 161u);
}

TEST(EmbeddedTextChunkingTest, CountsUserPerceivedCharacters) {
    // Each "é" written as e + combining acute is one character of three bytes.
    std::string text;
    for (int index = 0; index < 600; ++index)
        text += "e\u0301";
    const std::vector<Chunk> chunks = Engine::splitIntoChunks(text, 520);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(graphemeCount(chunks[0].text), 520u);
    EXPECT_EQ(graphemeCount(chunks[1].text), 80u);
}

TEST(EmbeddedTextChunkingTest, TextWithoutBreaksIsCutAtTheLimit) {
    const std::vector<Chunk> chunks = Engine::splitIntoChunks(std::string(1200, 'x'), 520);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0], (Chunk{std::string(520, 'x'), ""}));
    EXPECT_EQ(chunks[1], (Chunk{std::string(520, 'x'), ""}));
    EXPECT_EQ(chunks[2], (Chunk{std::string(160, 'x'), ""}));
}

TEST(EmbeddedTextChunkingTest, JoinerFollowsTheCharactersAroundTheCut) {
    EXPECT_EQ(Engine::chunkJoiner("结束。", "下一句"), "");
    EXPECT_EQ(Engine::chunkJoiner("The end.", " Next"), " ");
    EXPECT_EQ(Engine::chunkJoiner("The end. ", "Next"), " ");
    EXPECT_EQ(Engine::chunkJoiner("line\n", "next"), "\n");
    EXPECT_EQ(Engine::chunkJoiner("para\n", "\nnext"), "\n\n");
    EXPECT_EQ(Engine::chunkJoiner("ab", "cd"), "");
    EXPECT_EQ(Engine::chunkJoiner("", ""), "");

    const std::vector<Chunk> chunks = Engine::splitIntoChunks(textWith(600, {{300, "。"}}), 520);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].joinerAfter, "");
    const std::vector<Chunk> spaced = Engine::splitIntoChunks(textWith(600, {{300, "."}, {301, " "}}), 520);
    ASSERT_EQ(spaced.size(), 2u);
    EXPECT_EQ(spaced[0].joinerAfter, " ");
}

TEST(EmbeddedTextChunkingTest, JoinsWithPendingJoinersAndNoSpaceBetweenCJK) {
    EXPECT_EQ(Engine::joinChunks({{"你好", " "}, {"世界", ""}}), "你好世界");
    EXPECT_EQ(Engine::joinChunks({{"Hello", " "}, {"world", ""}}), "Hello world");
    EXPECT_EQ(Engine::joinChunks({{"你好", " "}, {"world", ""}}), "你好 world");
    EXPECT_EQ(Engine::joinChunks({{"a", "\n\n"}, {"", "\n"}, {"b", ""}}), "a\n\nb");
    EXPECT_EQ(Engine::joinChunks({{"", " "}, {"  a  ", "\n"}, {"b", " "}}), "a\nb");
    EXPECT_EQ(Engine::joinChunks({}), "");
}

TEST(EmbeddedTextChunkingTest, SplitChunksJoinBackToTheSource) {
    std::string text;
    for (int index = 0; index < 40; ++index)
        text += "Sentence number " + std::to_string(index) + " is here. ";
    text += "\n\nA new paragraph follows.\nWith a second line.";
    const std::vector<Chunk> chunks = Engine::splitIntoChunks(text, 520);
    ASSERT_GE(chunks.size(), 3u);
    for (const Chunk& chunk : chunks)
        EXPECT_LE(graphemeCount(chunk.text), 520u);
    EXPECT_EQ(Engine::joinChunks(chunks), trimWhitespace(text));
}

} // namespace
} // namespace norvale
