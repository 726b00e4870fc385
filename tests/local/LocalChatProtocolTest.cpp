// The local chat request as llama-server receives it, and how an answer becomes text.
#include "backend/BackendRequest.h"
#include "backend/local/LocalBasicTranslationRuntime.h"
#include "backend/prompting/TranslationPromptContext.h"
#include "tests/support/LocalServerSandbox.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

using nlohmann::json;
using testing::LocalServerSandbox;

TranslationPromptContext contextFor(const std::string& text, const std::string& operation) {
    BackendRequest request;
    request.operation = operation;
    request.sourceLanguage = "en";
    request.targetLanguage = "zh-Hans";
    return makeTranslationPromptContext(text, "input", request);
}

// Parsed in key order, to see the order the body was written in.
nlohmann::ordered_json lastChatBody(const LocalServerSandbox& sandbox) {
    // Stays a null JSON value when no chat request was logged, so a caller's key list comes out
    // empty and its comparison fails.
    nlohmann::ordered_json last;
    // The log holds each body as a string, so it needs a second parse. Every match overwrites the
    // one before it, which leaves the newest request even though the log grows through the whole
    // test. Other paths are skipped.
    for (const json& request : sandbox.logRecords("request"))
        if (request["path"] == "/v1/chat/completions")
            last = nlohmann::ordered_json::parse(request["body"].get<std::string>());
    return last;
}

// Compared as a whole array, so order and count matter as well as content. "Input JSON" is also
// how the user message begins, so an answer that starts repeating that message is stopped there.
const json expectedStopList = {
    "<|im_end|>",     "<think>",    "</think>",  "<tool_call>", "</tool_call>", "translate.googleapis.com",
    "googleapis.com", "Input JSON", "输入 JSON", "apikey=",     "apiKey="};

// minItems and maxItems are both 1, so the schema admits exactly one translation for each request.
const json expectedResponseFormat = json::parse(R"({"type":"json_schema","json_schema":{"name":"translation_response",
"strict":true,"schema":{"type":"object","additionalProperties":false,"required":["translations"],"properties":{
"translations":{"type":"array","minItems":1,"maxItems":1,"items":{"type":"object","additionalProperties":false,
"required":["id","text","sourceLanguage"],"properties":{"id":{"type":"integer"},"text":{"type":"string"},
"sourceLanguage":{"type":"string"}}}}}}}})");

// Sends one text through both tiers and both operations and compares the full body each time. Only
// temperature, top_p, presence_penalty and cache_prompt differ between the rows; the other
// settings must stay the same. All four rows share one sandbox, which is what lets the final check
// count server starts.
TEST(LocalChatProtocolTest, TranslationRequestsCarryTheTierAndOperationSettings) {
    LocalServerSandbox sandbox;
    sandbox.applyToThisProcess();
    struct Case {
        LocalBasicTranslationRuntime tier;
        std::string operation;
        double temperature, topP, presencePenalty;
        bool cachePrompt;
    };
    const Case cases[] = {
        {LocalBasicTranslationRuntime::basic(), "translate", 0.1, 0.9, 0, false},
        {LocalBasicTranslationRuntime::basic(), "polish", 0.2, 0.9, 0, false},
        {LocalBasicTranslationRuntime::advanced(), "translate", 0.1, 0.9, 0, true},
        {LocalBasicTranslationRuntime::advanced(), "polish", 0.7, 0.8, 1.5, true},
    };
    // The length matters: ten characters give the max_tokens of 150 expected below, so changing
    // this text means changing that number.
    const std::string text = "Save files"; // ten characters
    for (const Case& example : cases) {
        SCOPED_TRACE(example.tier.engineID + " " + example.operation);
        const TranslationPromptContext context = contextFor(text, example.operation);
        // A polish answer stays in the source language; the stand-in answers "译文" either way.
        TranslationEngineResponse result = example.tier.translate(text, context);
        EXPECT_TRUE(result.isAvailable) << result.statusText;
        EXPECT_EQ(result.translatedText, "译文");

        const nlohmann::ordered_json body = lastChatBody(sandbox);
        std::vector<std::string> keys;
        for (const auto& item : body.items())
            keys.push_back(item.key());
        // This compares the order of the keys, not just their presence. It works only because the
        // body was parsed as ordered_json; plain json sorts its keys and would hide a change of
        // order.
        EXPECT_EQ(keys, (std::vector<std::string>{"model", "messages", "temperature", "top_p", "top_k", "min_p",
                                                  "presence_penalty", "stream", "max_tokens", "cache_prompt", "stop",
                                                  "response_format"}));
        EXPECT_EQ(body["model"], "norvale");
        EXPECT_EQ(body["temperature"], example.temperature);
        EXPECT_EQ(body["top_p"], example.topP);
        EXPECT_EQ(body["top_k"], 20);
        EXPECT_EQ(body["min_p"], 0);
        EXPECT_EQ(body["presence_penalty"], example.presencePenalty);
        EXPECT_EQ(body["stream"], false);
        EXPECT_EQ(body["max_tokens"], 150);
        EXPECT_EQ(body["cache_prompt"], example.cachePrompt);
        // Converting to plain json gives both sides the same type. For the schema below it also
        // drops key order from the comparison, while the order inside arrays still counts.
        EXPECT_EQ(json(body["stop"]), expectedStopList);
        EXPECT_EQ(json(body["response_format"]), expectedResponseFormat);
        // Stops the test here if messages are missing, since front and back need elements. Only
        // the first and last message are pinned, so others may stand between them.
        ASSERT_GE(body["messages"].size(), 2u);
        EXPECT_EQ(body["messages"].front()["role"], "system");
        EXPECT_EQ(body["messages"].back()["role"], "user");
        EXPECT_TRUE(body["messages"].back()["content"].get<std::string>().starts_with("Input JSON:\n"));
    }
    // Both tiers started their own server, once each.
    EXPECT_EQ(sandbox.logRecords("start").size(), 2u);
}

TEST(LocalChatProtocolTest, BodiesAreSentAsJSONWithSlashesEscaped) {
    LocalServerSandbox sandbox;
    sandbox.applyToThisProcess();
    const std::string text = "Open a/b";
    LocalBasicTranslationRuntime::basic().translate(text, contextFor(text, "translate"));
    // The newest record is taken without looking at its path, so this relies on the chat request
    // being the last one the server logged.
    auto requests = sandbox.logRecords("request");
    ASSERT_FALSE(requests.empty());
    const json& chat = requests.back();
    EXPECT_EQ(chat["contentType"], "application/json");
    // Searches the raw body for a\/b. Parsing it first would turn the escaped slash back into a
    // plain one and the check could not tell the two forms apart.
    EXPECT_NE(chat["body"].get<std::string>().find("a\\/b"), std::string::npos);
}

// The points fit 128 plus 2.2 tokens per character: 10 gives 128 + 22 = 150 and 100 gives 128 +
// 220 = 348. At 409 the sum would be about 1027, so the cap of 1024 applies. The last input is the
// largest size_t, which must reach the cap rather than wrap round to a small budget.
TEST(LocalChatProtocolTest, TokenBudgetGrowsWithTheChunkAndStopsAt1024) {
    EXPECT_EQ(localTranslationTokenBudget(0), 128);
    EXPECT_EQ(localTranslationTokenBudget(10), 150);
    EXPECT_EQ(localTranslationTokenBudget(100), 348);
    EXPECT_EQ(localTranslationTokenBudget(409), 1024);
    EXPECT_EQ(localTranslationTokenBudget(500), 1024);
    EXPECT_EQ(localTranslationTokenBudget(static_cast<std::size_t>(-1)), 1024);
}

// A dictionary request takes its token limit from the caller, here 520 and 140, instead of
// deriving it from the text. The basic tier uses the temperature it has for translate, 0.1, while
// the advanced tier uses the top_p and presence_penalty it has for polish.
TEST(LocalChatProtocolTest, DictionaryRequestsHaveNoResponseFormat) {
    const LocalChatRequest basic =
        makeLocalDictionaryRequest(LocalBasicTranslationRuntime::basic(), {{"system", "s"}, {"user", "bank"}}, 520);
    const json encoded = json::parse(encodeJson(basic));
    EXPECT_FALSE(encoded.contains("response_format"));
    EXPECT_EQ(encoded["temperature"], 0.1);
    EXPECT_EQ(encoded["top_p"], 0.9);
    EXPECT_EQ(encoded["presence_penalty"], 0);
    EXPECT_EQ(encoded["max_tokens"], 520);
    const LocalChatRequest advanced =
        makeLocalDictionaryRequest(LocalBasicTranslationRuntime::advanced(), {{"system", "s"}, {"user", "bank"}}, 140);
    EXPECT_EQ(advanced.top_p, 0.8);
    EXPECT_EQ(advanced.presence_penalty, 1.5);
    EXPECT_TRUE(advanced.cache_prompt);
}

TEST(LocalChatProtocolTest, AnswerTextPrefersMessageThenChoiceTextThenTopLevelContent) {
    struct Case {
        const char* body;
        std::string expected;
    };
    // Each source is used only when the one before it is absent or null: a null message and a
    // message with null content both fall through to the choice's text. An empty choices array
    // still reaches the top-level content, and with no source left the answer is empty, not an
    // error. " A " keeps its spaces, so trimming is not done at this step.
    const Case cases[] = {
        {R"({"choices":[{"message":{"content":"A"},"text":"B"}],"content":"C"})", "A"},
        {R"({"choices":[{"text":"B"}],"content":"C"})", "B"},
        {R"({"choices":[{}],"content":"C"})", "C"},
        {R"({"choices":[{}]})", ""},
        {R"({"choices":[],"content":"C"})", "C"},
        {R"({})", ""},
        {R"({"choices":[{"message":null,"text":"B"}]})", "B"},
        {R"({"choices":[{"message":{"content":null},"text":"B"}]})", "B"},
        {R"({"choices":[{"message":{"content":" A "},"finish_reason":"stop"}]})", " A "},
    };
    for (const Case& example : cases) {
        std::string error;
        auto response = decodeJson<LocalChatResponse>(example.body, error);
        // An assertion rather than an expectation, because the next line dereferences the
        // response.
        ASSERT_TRUE(response) << example.body << ": " << error;
        EXPECT_EQ(localAnswerText(*response), example.expected) << example.body;
    }
}

TEST(LocalChatProtocolTest, LengthFinishIsTruncationAndWrongTypesDoNotDecode) {
    std::string error;
    auto truncated =
        decodeJson<LocalChatResponse>(R"({"choices":[{"message":{"content":"A"},"finish_reason":"length"}]})", error);
    ASSERT_TRUE(truncated);
    // The truncated reply decodes normally; the error comes only when its text is asked for, so
    // the partial "A" is never returned. FAIL catches the case where nothing is thrown.
    try {
        localAnswerText(*truncated);
        FAIL();
    } catch (const LocalRuntimeError& failure) {
        EXPECT_EQ(failure.kind(), LocalRuntimeError::Kind::outputTruncated);
    }
    // A string where the array belongs fails the decoding itself and gives an empty result, not an
    // exception.
    EXPECT_FALSE(decodeJson<LocalChatResponse>(R"({"choices":"A"})", error));
}

TEST(LocalChatProtocolTest, RewriteIsRefusedWithoutStartingAServer) {
    LocalServerSandbox sandbox;
    sandbox.applyToThisProcess();
    // contextFor sets only languages and operation, so the rewrite level is put on the context
    // afterwards.
    TranslationPromptContext context = contextFor("Hello", "polish");
    context.operation = "polish";
    context.rewriteLevel = "rewrite";
    for (const LocalBasicTranslationRuntime& tier :
         {LocalBasicTranslationRuntime::basic(), LocalBasicTranslationRuntime::advanced()}) {
        // The refusal comes back as an ordinary unavailable result that still carries the tier's
        // id and name. The message stands in both text and statusText, while translatedText stays
        // empty so that it cannot pass for a translation.
        TranslationEngineResponse result = tier.translate("Hello", context);
        EXPECT_FALSE(result.isAvailable);
        EXPECT_EQ(result.id, tier.engineID);
        EXPECT_EQ(result.title, tier.engineName);
        EXPECT_EQ(result.text, "重写需要更强模型，请切换 DeepSeek V4 或其他在线大模型服务。");
        EXPECT_EQ(result.statusText, result.text);
        EXPECT_EQ(result.translatedText, "");
    }
    // No record of any sort and no run directory, where the lock and pid files go, means the
    // refusal happens before any step of starting a server.
    EXPECT_TRUE(sandbox.logRecords().empty());
    EXPECT_FALSE(std::filesystem::exists(sandbox.runDirectory()));
}

} // namespace
} // namespace norvale
