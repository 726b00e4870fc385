// Cuts a streamed (server-sent-event) answer into its `data:` payloads, however the bytes arrive.
#pragma once

#include "common/http/HttpClient.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace norvale {

// The two ways the readers of this system differ.
struct ServerSentEventPolicy {
    // A line that is not valid UTF-8 fails the stream with `cannotDecodeContentData` (false), or
    // is passed over (true).
    bool skipInvalidUTF8Lines = false;
    // After a 2xx answer, bytes left without a final line feed are read as one last line.
    bool flushUnterminatedLastLine = true;
    // The body of any other status is kept up to this many bytes; reaching the limit ends the
    // transfer (the reader then reports the cancelled transfer as its failure).
    std::size_t errorBodyLimit = std::numeric_limits<std::size_t>::max();
};

// One reader serves one request. Bytes of a 2xx answer (or one without a status) are cut at LF
// on raw bytes, so a character split between two deliveries is decoded whole; each line is
// trimmed (a CR before the LF goes with it) and the rest of a line beginning "data:", trimmed
// again, goes to the payload handler. Other lines (blank lines, comments, "event:", "id:") do
// nothing. The bytes of any other status are kept in `body()` for the error text, up to the policy's limit.
//
// Not thread-safe: feed it from one thread, as streamServerSentEvents does.
class ServerSentEventReader {
public:
    // Receives one payload; an exception it throws ends the stream and becomes `error()`.
    using PayloadHandler = std::function<void(const std::string& payload)>;

    explicit ServerSentEventReader(PayloadHandler onPayload, ServerSentEventPolicy policy = {});

    void receiveResponse(long statusCode);
    // Returns false once a line has failed: the caller cancels the transfer.
    bool consumeData(std::string_view bytes);
    // Ends the stream: keeps the transport failure unless a line failure came first, then reads
    // the last unterminated line when the policy asks for it.
    void finish(const std::optional<HttpError>& transportError);

    std::optional<long> statusCode() const { return statusCode_; }
    // True when the status is absent or within 200...299.
    bool hasSuccessStatus() const;
    const std::string& body() const { return body_; }
    std::exception_ptr error() const { return error_; }

private:
    void handleLine(std::string_view line);

    PayloadHandler onPayload_;
    ServerSentEventPolicy policy_;
    std::string buffer_;
    std::string body_;
    std::optional<long> statusCode_;
    std::exception_ptr error_;
};

// Sends the request and feeds its answer to `reader` until the transfer ends, then finishes the
// reader. Blocks the calling thread; the reader's handler runs on it. Afterwards the reader holds
// the status, the error body and the failure, if any.
void streamServerSentEvents(const HttpRequest& request, ServerSentEventReader& reader);

} // namespace norvale
