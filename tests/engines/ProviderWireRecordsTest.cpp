// The service records: what request bodies hold, and how strictly answers are read.
#include "backend/engines/ProviderWireRecords.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace norvale {
namespace {

// Checks the JSON records exchanged with translation services in both directions: request bodies
// are compared as text, and answers go through typed decoding. The helper turns a decoding attempt
// into a bool and catches JsonDecodingError alone, so an exception of another type fails the test
// instead of counting as a refusal. Its instantiations share one signature, which lets a single
// table pair a function pointer for each record type with a text and the expected outcome.
template <class Record> bool decodes(const std::string& text) {
    try {
        (void)decodeServiceAnswer<Record>(text);
        return true;
    } catch (const JsonDecodingError&) {
        return false;
    }
}

TEST(ProviderWireRecords, RequestBodiesLeaveOutAbsentFieldsAndEscapeSlashes) {
    ChatRequest chat;
    chat.model = "Qwen/Qwen3-8B";
    chat.messages = {{"user", "a/b"}};
    chat.temperature = 0.08;
    chat.max_tokens = 4096;
    // Comparing the whole body fixes the field order as well as the content. These are raw
    // literals, so the backslash before each slash is really part of the body. The stream field
    // was not set above and still appears, with its default.
    EXPECT_EQ(encodeServiceBody(chat),
              R"({"model":"Qwen\/Qwen3-8B","messages":[{"role":"user","content":"a\/b"}],"temperature":0.08,)"
              R"("stream":false,"max_tokens":4096})");
    // An optional that holds false is present, so it is written; just an empty one is left out.
    chat.enable_thinking = false;
    EXPECT_NE(encodeServiceBody(chat).find(R"("enable_thinking":false)"), std::string::npos);

    ClaudeMessageRequest claude;
    claude.model = "m";
    EXPECT_EQ(encodeServiceBody(claude).find("thinking"), std::string::npos);
    claude.thinking = ClaudeMessageRequest::Thinking{"adaptive", "summarized"};
    EXPECT_NE(encodeServiceBody(claude).find(R"("thinking":{"type":"adaptive","display":"summarized"})"),
              std::string::npos);

    OfficialTranslationRequest official;
    std::string body = encodeServiceBody(official);
    // An empty glossary is still sent as an object, whereas the unset clientId disappears.
    EXPECT_NE(body.find(R"("glossary":{})"), std::string::npos);
    EXPECT_EQ(body.find("clientId"), std::string::npos);
}

TEST(ProviderWireRecords, ChatAnswersAreTheRepliesBothProgramsRead) {
    // If the two names ever stand for different types, compilation stops here.
    static_assert(std::is_same_v<ChatResponse, ChatCompletionReply>, "one record for a chat reply");
    const ChatCompletionReply reply = ChatCompletionReply::decode(
        R"({"choices":[{"message":{"content":"答案","reasoning_content":"想法"},"finish_reason":"stop"}]})", "test");
    EXPECT_EQ(reply.answerText(), "答案");
    // This has to be an ASSERT, because the next expectation dereferences both values.
    ASSERT_TRUE(reply.choices && reply.choices->front().message);
    EXPECT_EQ(reply.choices->front().message->reasoning_content, "想法");
}

TEST(ProviderWireRecords, AnswersDecodeStrictly) {
    struct Case {
        bool (*decode)(const std::string&);
        const char* text;
        bool decodes;
    };
    // The rows separate three situations. A missing or null optional field decodes and unknown
    // keys such as "extra" are ignored, but an optional field of the wrong type fails the whole
    // answer, as {"content":7} does. Required fields must be there: DeepL accepts an empty
    // translations list but not {}. The text {"error":"only an error"} decodes both as a stream
    // chunk and as a stream error, so a decoded chunk does not prove that no error came. The last
    // row holds the byte 0xFF, which is never valid in UTF-8.
    const Case cases[] = {
        {decodes<ChatResponse>, R"({"choices":null})", true},
        {decodes<ChatResponse>, R"({"choices":[]})", true},
        {decodes<ChatResponse>, R"({})", true},
        {decodes<ChatResponse>, R"({"choices":[{"message":null,"text":"t"}],"extra":{"x":1}})", true},
        {decodes<ChatResponse>, R"({"choices":[{"message":{"content":["not","text"]}}]})", false},
        {decodes<ChatResponse>, R"({"choices":[{"message":{"reasoning_details":"text"}}]})", false},
        {decodes<ChatResponse>, R"({"choices":[{"message":{"reasoning_details":["text"]}}]})", false},
        {decodes<ChatResponse>, R"({"choices":"text"})", false},
        {decodes<ChatResponse>, R"({"content":7})", false},
        {decodes<ChatStreamChunk>, R"({"choices":[{"finish_reason":"stop"}]})", true},
        {decodes<ChatStreamChunk>, R"({"error":"only an error"})", true},
        {decodes<OpenAIStreamError>, R"({"error":"only an error"})", true},
        {decodes<OpenAIStreamError>, R"({"error":{"message":"an object"}})", false},
        {decodes<ClaudeMessageResponse>, R"({"id":"m"})", false},
        {decodes<ClaudeMessageResponse>, R"({"content":[{"text":"no type"}]})", false},
        {decodes<ClaudeMessageResponse>, R"({"content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]})",
         true},
        {decodes<DeepLResponse>, R"({})", false},
        {decodes<DeepLResponse>, R"({"translations":[]})", true},
        {decodes<DeepLResponse>, R"({"translations":[{"detected_source_language":"EN"}]})", false},
        {decodes<YoudaoResponse>, R"({"translation":["x"]})", false},
        {decodes<YoudaoResponse>, R"({"errorCode":0})", false},
        {decodes<YoudaoResponse>, R"({"errorCode":"0","translation":["a","b"],"l":"en2zh-CHS"})", true},
        {decodes<OfficialTranslationStreamEvent>, R"({"type":"error"})", true},
        {decodes<ClaudeStreamEvent>, R"({"type":"error","error":"text"})", false},
        {decodes<ChatResponse>, "not json", false},
        {decodes<ChatResponse>, "{\"content\":\"\xff\"}", false},
    };
    // A failing row does not stop the loop, and its text is printed to identify it.
    for (const auto& testCase : cases)
        EXPECT_EQ(testCase.decode(testCase.text), testCase.decodes) << testCase.text;
}

} // namespace
} // namespace norvale
