// The embedded engine's translation operations: chunks, the untranslated repair, the leak retry
// and the overflow re-split, against the stand-in server.
#include "realtime/engines/EmbeddedLLMTranslationEngine.h"

#include "common/text/TextUtilities.h"
#include "tests/realtime-engines/TestPromptEchoGuards.h"
#include "tests/support/SandboxedServerTest.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace norvale {
namespace {

using Engine = EmbeddedLLMTranslationEngine;
using Error = Engine::EmbeddedLLMError;
using nlohmann::json;
using testing::LocalServerSandbox;
using testing::ScopedEnvironment;

constexpr const char* echo = "Translate all of the source text in <NV_TEXT> into natural Simplified Chinese.";
// Looked for at the end of the system message, where it tells a leak retry from an ordinary
// request.
constexpr const char* reminder = "Translate only the user's text between the tags.";

struct SentRequest {
    std::string system;
    std::string user;
    bool stream = false;
};

class EmbeddedTranslationTest : public testing::SandboxedServerTest {
protected:
    std::vector<SentRequest> sentRequests() const {
        std::vector<SentRequest> sent;
        for (const json& record : sandbox.logRecords("request")) {
            // Keeps the counts in the tests to translation requests, whatever else the server was
            // asked.
            if (record["path"] != "/v1/chat/completions")
                continue;
            const json body = json::parse(record["body"].get<std::string>());
            // Filled by position, so the order must match the fields of SentRequest: system
            // message, user message, stream flag.
            sent.push_back({body["messages"][0]["content"], body["messages"][1]["content"], body["stream"]});
        }
        return sent;
    }

    Engine engine{
        Engine::Options{.startupLimit = std::chrono::milliseconds(25000), .guards = testing::testPromptEchoGuards()}};
    std::vector<std::string> partials;
    Engine::PartialHandler recordPartials = [this](const std::string& text) { partials.push_back(text); };
};

TEST_F(EmbeddedTranslationTest, TranslatesEachTrimmedTextOnce) {
    EXPECT_TRUE(engine.translateTexts({}, TranslationModelTier::basic, nullptr).empty());
    EXPECT_TRUE(engine.translateTexts({"", "  \n"}, TranslationModelTier::basic, nullptr).empty());
    EXPECT_FALSE(engine.port()); // nothing to translate prepares nothing
    EXPECT_TRUE(sandbox.logRecords("start").empty());

    // " a " and "a" trim to the same text, so they share one request and one entry under the
    // trimmed key; blank texts get no entry. No prepareServer is needed before this call.
    const std::map<std::string, std::string> translations =
        engine.translateTexts({" a ", "a", "", "  "}, TranslationModelTier::basic, nullptr);
    EXPECT_EQ(translations, (std::map<std::string, std::string>{{"a", "译a"}}));
    EXPECT_EQ(sentRequests().size(), 1u);
}

TEST_F(EmbeddedTranslationTest, WithoutPreparedServerAChunkIsUnavailable) {
    try {
        // Unlike translateTexts, this call does not prepare a server itself, so it fails while no
        // port is known.
        engine.translateChunk("Hello", nullptr, 520, nullptr);
        ADD_FAILURE() << "a chunk was translated without a server";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "Embedded translator unavailable: server port missing");
    }
}

TEST_F(EmbeddedTranslationTest, UntranslatedAnswerIsRepairedOnlyWhileShowingProgress) {
    ScopedEnvironment untranslated("STAND_IN_LLAMA_ECHO", "1");
    engine.prepareServer(TranslationModelTier::basic);

    // Without progress to show, the echoed source is accepted as the answer after a single
    // request.
    EXPECT_EQ(engine.translateTexts({"Hello"}, TranslationModelTier::basic, nullptr).at("Hello"), "Hello");
    ASSERT_EQ(sentRequests().size(), 1u);

    // Adds two requests to the one above, the first attempt and the repair. When the repair also
    // comes back untranslated, that text is returned instead of an error.
    EXPECT_EQ(engine.translateStreaming("Hello", nullptr, recordPartials), "Hello");
    const std::vector<SentRequest> sent = sentRequests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_TRUE(sent[2].system.starts_with("Translate the user's text into Simplified Chinese."));
    EXPECT_EQ(sent[2].user, "Hello");
    // The untranslated provisional text is cleared before the repair.
    EXPECT_EQ(partials, (std::vector<std::string>{"H", ""}));
}

TEST_F(EmbeddedTranslationTest, PromptLeakIsRetriedOnceWithTheReminder) {
    ScopedEnvironment leak("STAND_IN_LLAMA_LEAK_FIRST", "1");
    engine.prepareServer(TranslationModelTier::basic);
    EXPECT_EQ(engine.translateStreaming("Hello", nullptr, recordPartials), "译Hello");
    const std::vector<SentRequest> sent = sentRequests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[0].system.ends_with(reminder));
    EXPECT_TRUE(sent[1].system.ends_with(std::string("\n") + reminder));
    // The clearing comes first, so no part of the leaked answer was shown before it.
    EXPECT_EQ(partials.front(), "");
    EXPECT_EQ(partials.back(), "译Hello");
}

TEST_F(EmbeddedTranslationTest, SecondPromptLeakOfAChunkFails) {
    ScopedEnvironment leak("STAND_IN_LLAMA_LEAK_FIRST", "2");
    engine.prepareServer(TranslationModelTier::basic);
    try {
        engine.translateChunk("Hello", nullptr, 520, nullptr);
        ADD_FAILURE() << "a second leak was accepted";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), Error::Kind::promptLeak);
    }
    // The first attempt and one retry; the second leak ends the chunk without a further request.
    EXPECT_EQ(sentRequests().size(), 2u);
}

TEST_F(EmbeddedTranslationTest, LeakInTheRepairStillGetsTheLeakRetry) {
    // The answers are used in order, one for each request. "Hello" repeats the source and counts
    // as untranslated, while the echoed instruction counts as a leak. The leak retry starts
    // afresh, so its own untranslated answer may be repaired again.
    ScopedEnvironment answers("STAND_IN_LLAMA_REALTIME_ANSWERS", json::array({"Hello", echo, "Hello", "你好"}).dump());
    engine.prepareServer(TranslationModelTier::basic);
    EXPECT_EQ(engine.translateStreaming("Hello", nullptr, recordPartials), "你好");
    const std::vector<SentRequest> sent = sentRequests();
    ASSERT_EQ(sent.size(), 4u); // first, repair (leaks), leak retry (untranslated), repair
    // A repair sends the bare text as the user message, without the tags, which is how it is
    // recognised here.
    EXPECT_EQ(sent[1].user, "Hello");
    EXPECT_TRUE(sent[2].system.ends_with(reminder));
    EXPECT_EQ(sent[3].user, "Hello");
    EXPECT_EQ(partials.back(), "你好");
}

TEST_F(EmbeddedTranslationTest, OverflowingChunkIsTranslatedInSmallerPieces) {
    ScopedEnvironment context("STAND_IN_LLAMA_CONTEXT_ABOVE", "260");
    engine.prepareServer(TranslationModelTier::basic);
    std::string text;
    // Each word takes ten characters with its space, as the remainder keeps the number to one
    // digit. 52 of them make 520, and trimming the last space leaves 519.
    for (int index = 0; index < 52; ++index)
        text += "word" + std::to_string(index % 10) + "xxxx ";
    text = trimWhitespace(text); // 519 characters
    const std::string translation = engine.translateStreaming(text, nullptr, recordPartials);

    const std::vector<SentRequest> sent = sentRequests();
    ASSERT_GE(sent.size(), 3u);
    std::string joinedSources;
    // Starts at 1, because request 0 is the attempt with the whole text that overflowed.
    for (std::size_t index = 1; index < sent.size(); ++index) {
        // The opening tag and its line break take 10 characters, the line break and closing tag
        // 11, together 21.
        const std::string piece = sent[index].user.substr(10, sent[index].user.size() - 21); // inside the tags
        EXPECT_LE(graphemeCount(piece), 260u);
        joinedSources += (joinedSources.empty() ? "" : " ") + piece;
    }
    // Joining the pieces with single spaces gives the source back, so the cuts fell between words
    // and nothing was lost or sent twice.
    EXPECT_EQ(joinedSources, text);
    // This character takes three bytes in UTF-8, so the first three bytes are the whole of it.
    EXPECT_EQ(translation.substr(0, 3), "译");
    EXPECT_EQ(partials.front(), ""); // the failed attempt's provisional text is cleared first
}

TEST_F(EmbeddedTranslationTest, OverflowAtTheSmallestLimitFails) {
    ScopedEnvironment context("STAND_IN_LLAMA_CONTEXT_ABOVE", "100");
    engine.prepareServer(TranslationModelTier::basic);
    try {
        // The 150 letters fit the limit of 160 and go out as one piece. That limit is not reduced
        // further, so the overflow is reported after one request.
        engine.translateChunk(std::string(150, 'a'), nullptr, 160, nullptr);
        ADD_FAILURE() << "an overflowing piece was accepted";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), Error::Kind::contextExceeded);
    }
    EXPECT_EQ(sentRequests().size(), 1u);
}

TEST_F(EmbeddedTranslationTest, RetryOfALaterChunkKeepsTheFinishedChunksShown) {
    const std::string paragraph(400, 'a');
    const std::string text = paragraph + "\n\n" + std::string(400, 'b') + "\n\n" + std::string(400, 'c');
    // The second answer is for the second paragraph and counts as untranslated, so that chunk uses
    // up "二" as well: three chunks and one repair make four requests.
    ScopedEnvironment answers("STAND_IN_LLAMA_REALTIME_ANSWERS",
                              json::array({"一", "untranslated", "二", "三"}).dump());
    engine.prepareServer(TranslationModelTier::basic);
    EXPECT_EQ(engine.translateStreaming(text, nullptr, recordPartials), "一\n\n二\n\n三");
    EXPECT_EQ(sentRequests().size(), 4u);
    // Clearing the rejected text of a later chunk must fall back to the finished translation
    // before it, not to an empty display.
    for (const std::string& partial : partials)
        EXPECT_FALSE(partial.empty()) << "the first chunk's translation was cleared";
    EXPECT_NE(std::find(partials.begin(), partials.end(), "一"), partials.end());
    EXPECT_EQ(partials.back(), "一\n\n二\n\n三");
}

} // namespace
} // namespace norvale
