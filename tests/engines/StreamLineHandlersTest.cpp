// Payload handlers of streamed answers, reasoning extraction and structured deltas.
#include "backend/engines/StreamLineHandlers.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

// Feeds payloads to the handlers of streamed answers and checks what they add to the running text
// and reasoning and what they pass to their callbacks. This struct is the state of one stream:
// both methods log into one events list, which makes the order between text and reasoning visible.
// Later payloads build on what earlier ones left, so a fresh stream needs a fresh object. The
// structured delta tests likewise keep the raw answer, the last emitted text and the pacing alive
// from call to call.
struct Cells {
    std::string text;
    std::string reasoning;
    std::vector<std::string> events; // "text:<piece>" / "reasoning:<piece>" in delivery order

    void chat(const std::string& payload) {
        handleChatStreamLine(
            payload, reasoning, [this](const std::string& piece) { events.push_back("reasoning:" + piece); }, text,
            [this](const std::string& piece) { events.push_back("text:" + piece); });
    }
    // This handler takes text before reasoning, the reverse of the chat handler. The strings share
    // one type, and so do the callback parameters, so a swapped pair would still compile.
    void claude(const std::string& payload) {
        handleClaudeStreamLine(
            payload, text, [this](const std::string& piece) { events.push_back("text:" + piece); }, reasoning,
            [this](const std::string& piece) { events.push_back("reasoning:" + piece); });
    }
};

// Decoding comes first, so a message of the wrong shape throws JsonDecodingError before any
// reasoning is looked for.
std::optional<std::string> reasoningOf(const std::string& messageJson) {
    return reasoningText(decodeServiceAnswer<ChatAnswerMessage>(messageJson));
}

TEST(ReasoningText, PrefersReasoningContentThenReasoningThenDetails) {
    EXPECT_EQ(reasoningText(std::nullopt), std::nullopt);
    EXPECT_EQ(reasoningOf(R"({"content":"x"})"), std::nullopt);
    EXPECT_EQ(reasoningOf(R"({"reasoning_content":"  first \n","reasoning":"second"})"), "first");
    EXPECT_EQ(reasoningOf(R"({"reasoning_content":"  ","reasoning":"second"})"), "second");
    EXPECT_EQ(reasoningOf(R"({"reasoning_details":[{"data":"opaque"}]})"), "opaque");
    // Each detail gives its first non-blank value out of text, summary and data, trimmed: " a "
    // wins over "s", {} adds nothing, and a blank text gives way to "c". The parts are joined with
    // newlines.
    EXPECT_EQ(reasoningOf(
                  R"({"reasoning_details":[{"text":" a ","summary":"s"},{},{"summary":"b"},{"text":" ","data":"c"}]})"),
              "a\nb\nc");
    EXPECT_EQ(reasoningOf(R"({"reasoning_details":[]})"), std::nullopt);
    EXPECT_THROW(reasoningOf(R"({"reasoning_details":"not a list"})"), JsonDecodingError);
}

TEST(ChatStreamLine, SendsTheReasoningPieceBeforeTheTextPieceOfOneChunk) {
    Cells cells;
    // Reasoning is trimmed but text is not, because the space in " world" below is what separates
    // the two words. Reasoning also comes first although content precedes it in the JSON.
    cells.chat(R"({"choices":[{"delta":{"content":"Hello","reasoning_content":"  think \n"}}]})");
    // Just the first choice is read; the second delta leaves no trace.
    cells.chat(R"({"choices":[{"delta":{"content":" world"}},{"delta":{"content":"ignored"}}]})");
    cells.chat(R"({"choices":[{"finish_reason":"stop"}]})");
    cells.chat(R"({"error":{"message":"no choices"}})");
    // The end marker is not JSON, yet it passes without an event, while other non-JSON text throws
    // in the next test.
    cells.chat("[DONE]");
    EXPECT_EQ(cells.events, (std::vector<std::string>{"reasoning:think", "text:Hello", "text: world"}));
    EXPECT_EQ(cells.text, "Hello world");
    EXPECT_EQ(cells.reasoning, "think");
}

TEST(ChatStreamLine, FailsOnAPayloadThatIsNotAChunk) {
    Cells cells;
    EXPECT_THROW(cells.chat(""), JsonDecodingError);
    EXPECT_THROW(cells.chat("not json"), JsonDecodingError);
    EXPECT_THROW(cells.chat(R"({"choices":"text"})"), JsonDecodingError);
    EXPECT_TRUE(cells.events.empty());
}

TEST(ClaudeStreamLine, HandlesTextAndThinkingDeltasAndIgnoresTheRest) {
    Cells cells;
    // An empty payload is ignored here, whereas the chat handler throws on one.
    cells.claude("");
    cells.claude(R"({"type":"message_start","message":{"id":"m"}})");
    // The blank thinking value gives way to the summary, which is delivered trimmed as "plan".
    cells.claude(
        R"({"type":"content_block_delta","delta":{"type":"thinking_delta","thinking":"  ","summary":" plan "}})");
    cells.claude(R"({"type":"content_block_delta","delta":{"type":"text_delta","text":" Hi "}})");
    cells.claude(R"({"type":"content_block_delta","delta":{"type":"text_delta","text":""}})");
    // The delta's type decides, not its fields: this one and the untyped one below carry text and
    // are still ignored.
    cells.claude(R"({"type":"content_block_delta","delta":{"type":"input_json_delta","text":"x"}})");
    cells.claude(R"({"type":"content_block_delta","delta":{"text":"no type"}})");
    EXPECT_EQ(cells.events, (std::vector<std::string>{"reasoning:plan", "text: Hi "}));
    EXPECT_EQ(cells.text, " Hi ");
}

TEST(ClaudeStreamLine, AnErrorEventFailsWithItsMessage) {
    auto messageOf = [](const std::string& payload) {
        Cells cells;
        try {
            cells.claude(payload);
        } catch (const EngineRuntimeError& error) {
            EXPECT_EQ(error.kind(), EngineRuntimeError::Kind::invalidResponse);
            return error.message();
        }
        // Needed because the last expectation below is an empty message: without this recorded
        // failure, a payload that raised no error would return the same empty string and pass.
        ADD_FAILURE() << "no error for " << payload;
        return std::string();
    };
    EXPECT_EQ(messageOf(R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"),
              "Overloaded");
    // The default message stands in for a missing error or a missing message. A message that is
    // present but empty is kept as it is.
    EXPECT_EQ(messageOf(R"({"type":"error"})"), "Claude stream error");
    EXPECT_EQ(messageOf(R"({"type":"error","error":{}})"), "Claude stream error");
    EXPECT_EQ(messageOf(R"({"type":"error","error":{"message":""}})"), "");
}

TEST(StructuredDelta, EmitsOnlyTextThatExtendsWhatWasSent) {
    // Each raw piece is a whole partial parse here, so the parser can simply return the last piece.
    ModelCall call;
    call.emitsStructuredDeltas = true;
    std::string latest;
    call.parsePartial = [&latest](const std::string&) -> std::optional<std::string> { return latest; };
    std::string raw;
    std::string lastEmitted;
    PartialParsePacing pacing;
    std::vector<std::string> emitted;
    auto emit = [&](const std::string& piece) { emitted.push_back(piece); };
    // "He" is sent whole, and "Hello" adds "llo". "Hallo" does not start with "Hello", so nothing
    // goes out and the last emitted text stays; "Hello!" then extends it by "!".
    for (std::string partial : {"", "He", "Hello", "Hallo", "Hello!"}) {
        latest = partial;
        // The angle brackets reach just the raw answer, which shows that emitted text comes from
        // the parser's result.
        accumulateStructuredDelta("<" + partial + ">", raw, call, emit, lastEmitted, pacing);
    }
    EXPECT_EQ(emitted, (std::vector<std::string>{"He", "llo", "!"}));
    EXPECT_EQ(raw, "<><He><Hello><Hallo><Hello!>");
    EXPECT_EQ(lastEmitted, "Hello!");
}

TEST(StructuredDelta, PassesRawPiecesOnWhenTheCallIsNotStructured) {
    ModelCall call;
    // The parser is set but emitsStructuredDeltas is not. If the parser were used anyway, its
    // empty result would leave nothing to emit.
    call.parsePartial = [](const std::string&) -> std::optional<std::string> { return std::string(); };
    std::string raw;
    std::string lastEmitted;
    PartialParsePacing pacing;
    std::vector<std::string> emitted;
    for (std::string piece : {"{\"a\"", ":1}"})
        accumulateStructuredDelta(
            piece, raw, call, [&](const std::string& p) { emitted.push_back(p); }, lastEmitted, pacing);
    EXPECT_EQ(emitted, (std::vector<std::string>{"{\"a\"", ":1}"}));
    EXPECT_EQ(raw, "{\"a\":1}");
}

TEST(StructuredDelta, ParsesALongAnswerFarLessOftenThanItsPieces) {
    // A runaway answer of 1 MiB in 4-byte pieces: parsing the whole answer after every piece would
    // read 2^17 times its length. Every parse is counted with the bytes it read.
    ModelCall call;
    call.emitsStructuredDeltas = true;
    std::size_t parses = 0, bytesParsed = 0;
    call.parsePartial = [&](const std::string& raw) -> std::optional<std::string> {
        ++parses;
        bytesParsed += raw.size();
        // The answer is one repeated letter, so a later result always extends an earlier one and
        // is never held back as a mismatch.
        return raw.substr(0, raw.size() / 4 * 4);
    };
    const std::size_t answerBytes = 1 << 20, pieceBytes = 4;
    std::string raw;
    std::string lastEmitted;
    PartialParsePacing pacing;
    std::string shown;
    for (std::size_t offset = 0; offset < answerBytes; offset += pieceBytes)
        accumulateStructuredDelta(
            std::string(pieceBytes, 'a'), raw, call, [&](const std::string& part) { shown += part; }, lastEmitted,
            pacing);
    EXPECT_LT(bytesParsed, 24 * answerBytes);
    // There are 2^18 pieces, so the limit is 5242 parses, about one for every fifty pieces.
    EXPECT_LT(parses, answerBytes / pieceBytes / 50);
    // Short answers still show every piece as it comes.
    EXPECT_GE(parses, PartialParsePacing::alwaysParsedBytes / pieceBytes);
    // The joined deltas must equal the last emitted text, which rules out gaps and repeats between
    // them.
    EXPECT_EQ(shown, lastEmitted);
    // Pacing may leave the tail unparsed when the pieces end. More than 983040 of the 1048576
    // bytes must have been shown, so fewer than 64 KiB may be waiting.
    EXPECT_GT(shown.size(), answerBytes * 15 / 16);
}

} // namespace
} // namespace norvale
