// The streamed chat-completions reader of the local model server.
#include "realtime/engines/LocalTranslationStream.h"

#include "common/CancellationError.h"
#include "common/JsonRecord.h"
#include "common/http/ServerSentEventReader.h"
#include "common/text/Regex.h"
#include "common/text/TextUtilities.h"

#include <nlohmann/json.hpp>

namespace norvale::LocalTranslationStream {
namespace {

// It serves both as the reader's limit in streamCompletion and as the cap in the StreamError
// constructor, so body() keeps to 16,384 bytes even when StreamError::http is given a longer one.
constexpr std::size_t errorBodyLimit = 16 * 1024;

// Thrown by the payload handler once the answer is complete, to stop reading the rest.
struct AnswerFinished {};

// One "data:" payload. Returns true when it added text.
bool handlePayload(std::string_view payload, StreamState& state) {
    if (payload.empty())
        return false;
    // This has to come before the parsing: "[DONE]" is not valid JSON and would end a complete
    // answer with a JsonDecodingError.
    if (payload == "[DONE]") {
        state.finished = true;
        return false;
    }
    nlohmann::json event;
    try {
        event = nlohmann::json::parse(payload);
    } catch (const nlohmann::json::exception& error) {
        throw JsonDecodingError(std::string("The local model's stream event is not JSON: ") + error.what());
    }
    if (!event.is_object() && !event.is_array())
        throw JsonDecodingError("The local model's stream event is not a JSON object or array.");
    // The mere presence of the member counts, so an event with "error": null is refused too.
    if (event.is_array() || event.contains("error"))
        throw StreamError(StreamError::Kind::invalidEvent);
    const auto choices = event.find("choices");
    if (choices == event.end() || !choices->is_array())
        throw StreamError(StreamError::Kind::invalidEvent);
    // An empty list is no error; a chunk that carries only token usage can look like this.
    if (choices->empty())
        return false;
    const nlohmann::json& choice = choices->front();
    if (!choice.is_object())
        throw StreamError(StreamError::Kind::invalidEvent);
    // Chunks in the middle of an answer usually have a null finish reason, which counts as none.
    // "length" throws before the delta is read, while "stop" goes on, so that content in the same
    // chunk is still added.
    if (auto reason = choice.find("finish_reason"); reason != choice.end() && reason->is_string()) {
        const std::string& value = reason->get_ref<const std::string&>();
        if (value == "length")
            throw StreamError(StreamError::Kind::truncated);
        if (value != "stop")
            throw StreamError(StreamError::Kind::invalidEvent);
        state.finished = true;
    }
    // A chunk without text, such as one that only names the role, is skipped without an error.
    const auto delta = choice.find("delta");
    if (delta == choice.end() || !delta->is_object())
        return false;
    const auto content = delta->find("content");
    if (content == delta->end() || !content->is_string() || content->get_ref<const std::string&>().empty())
        return false;
    state.text += content->get_ref<const std::string&>();
    return true;
}

std::string describe(StreamError::Kind kind, long statusCode) {
    switch (kind) {
    case StreamError::Kind::http:
        return "local model server answered HTTP " + std::to_string(statusCode);
    case StreamError::Kind::incomplete:
        return "local model stream ended early";
    case StreamError::Kind::truncated:
        return "local model answer truncated";
    case StreamError::Kind::invalidEvent:
        return "invalid local model stream event";
    }
    return "local model stream failed";
}

} // namespace

StreamError::StreamError(Kind kind) : StreamError(kind, 0, {}) {}

StreamError::StreamError(Kind kind, long statusCode, std::string body)
    : std::runtime_error(describe(kind, statusCode)), kind_(kind), statusCode_(statusCode), body_(std::move(body)) {
    // The cut counts bytes, so a multi-byte character at the limit may be split.
    if (body_.size() > errorBodyLimit)
        body_.resize(errorBodyLimit);
}

StreamError StreamError::http(long statusCode, std::string body) {
    return StreamError(Kind::http, statusCode, std::move(body));
}

bool handleEventLine(std::string_view line, StreamState& state) {
    static constexpr std::string_view prefix = "data:";
    if (!line.starts_with(prefix))
        return false;
    // The trimming makes "data:{...}" and "data: {...}" equal. After "[DONE]" this returns false
    // like any line without text, so a caller learns of the end from state.finished.
    return handlePayload(trimSpacesAndTabs(line.substr(prefix.size())), state);
}

std::string streamCompletion(HttpRequest request, const TextHandler& onText, std::stop_token cancellation) {
    StreamState state;
    ServerSentEventReader reader(
        [&](const std::string& payload) {
            if (cancellation.stop_requested())
                throw CancellationError();
            // The text is reported before the end is checked, so that a last chunk holding both
            // content and "stop" still reaches onText.
            if (handlePayload(payload, state) && onText)
                onText(state.text);
            if (state.finished)
                throw AnswerFinished{};
        },
        ServerSentEventPolicy{.errorBodyLimit = errorBodyLimit});
    request.cancelRequested = [cancellation] { return cancellation.stop_requested(); };
    streamServerSentEvents(request, reader);

    // Cancellation is checked first, so that a transfer cut on request is reported as
    // CancellationError and not as an incomplete stream.
    throwIfCancelled(cancellation);
    if (!reader.hasSuccessStatus())
        throw StreamError::http(reader.statusCode().value_or(0), reader.body());
    if (std::exception_ptr error = reader.error()) {
        // AnswerFinished is the normal end of an answer. Everything else the handler threw,
        // including exceptions from onText, passes through to the caller.
        try {
            std::rethrow_exception(error);
        } catch (const AnswerFinished&) {
            return state.text;
        }
    }
    if (!reader.statusCode())
        throw StreamError(StreamError::Kind::invalidEvent); // not an HTTP answer
    // The partial text is not returned in this case; a caller that wants it must have kept what
    // onText received.
    if (!state.finished)
        throw StreamError(StreamError::Kind::incomplete);
    return state.text;
}

std::string stripThinking(std::string_view text) {
    // The shortest match ends each block at its own closing tag:
    // "a<think>x</think>b<think>y</think>c" becomes "abc", where a greedy pattern would also
    // swallow the "b".
    static const Regex completeBlock(R"((?is)<think>.*?</think>)");
    static const Regex openBlock(R"((?i)<think>)");
    std::string result = completeBlock.replaceAll(text, "");
    // Complete blocks must be gone by now; otherwise this would cut at the first of them and lose
    // the answer behind it.
    if (auto open = openBlock.firstMatch(result))
        result.erase(open->begin);
    // "Hello <thi" becomes "Hello ", which keeps a half-received tag out of the text. A plain "2 <
    // 3" likewise becomes "2 ".
    if (std::size_t last = result.rfind('<'); last != std::string::npos && result.find('>', last) == std::string::npos)
        result.erase(last);
    return result;
}

} // namespace norvale::LocalTranslationStream
