// Reading a streamed chat-completions answer of the local model server, and removing the model's
// reasoning from its answers.
#pragma once

#include "common/http/HttpClient.h"

#include <functional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

namespace norvale::LocalTranslationStream {

class StreamError : public std::runtime_error {
public:
    enum class Kind {
        http,         // a status outside 200...299; statusCode() and body() say which
        incomplete,   // the stream ended before "[DONE]" or a finish reason "stop"
        truncated,    // the finish reason "length": the answer was cut at the token limit
        invalidEvent, // an error event, or an event that is not a usable chat-completions chunk
    };

    static StreamError http(long statusCode, std::string body);
    explicit StreamError(Kind kind);

    Kind kind() const { return kind_; }
    long statusCode() const { return statusCode_; }
    // At most the first 16 KiB of an error answer's body.
    const std::string& body() const { return body_; }

private:
    StreamError(Kind kind, long statusCode, std::string body);
    Kind kind_;
    long statusCode_ = 0;
    std::string body_;
};

// What one call has read so far.
struct StreamState {
    std::string text;      // the content pieces in arrival order
    bool finished = false; // "[DONE]" or the finish reason "stop" was read
};

// Applies one line of the event stream to `state`; true when it added text. Lines that do not start
// with "data:" and empty payloads (trimmed of spaces and tabs) do nothing; "[DONE]" finishes. A
// payload must be a JSON object: a syntax error or a bare scalar throws JsonDecodingError, a top-level
// array, an "error" member, a "choices" that is not an array of objects or a first choice's finish
// reason other than "stop" or "length" throws invalidEvent, "length" throws truncated (its content
// is dropped). Only the first choice's non-empty "delta" "content" is added.
bool handleEventLine(std::string_view line, StreamState& state);

// Called with the whole answer so far each time it grew; the reading waits for it to return.
using TextHandler = std::function<void(const std::string& accumulated)>;

// Sends `request` (whose body asks for "stream": true) and reads its server-sent events: each
// "data:" payload's first choice adds its delta content; "[DONE]" or the finish reason "stop" ends
// the answer. Returns the whole answer (possibly empty). Blocks the calling thread for the transfer;
// `onText` runs on it. Throws StreamError (http with at most the first 16 KiB of the body: reading
// stops there), JsonDecodingError for an event that is not JSON, HttpError for transport failures,
// CancellationError once `cancellation` is asked to stop (the transfer is cut), and whatever `onText`
// throws.
std::string streamCompletion(HttpRequest request, const TextHandler& onText, std::stop_token cancellation = {});

// The text without complete "<think>...</think>" blocks (any case, across lines), without an open
// "<think>" and all after it, and without a last "<" that no ">" follows (a tag still being written)
// and all after it. Nothing is trimmed. Pure; never fails.
std::string stripThinking(std::string_view text);

} // namespace norvale::LocalTranslationStream
