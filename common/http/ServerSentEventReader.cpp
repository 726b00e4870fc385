// Line framing of streamed answers.
#include "common/http/ServerSentEventReader.h"

#include "common/text/TextUtilities.h"

namespace norvale {

// Turns an answer that arrives in arbitrary pieces into payload calls. The status decides where
// the bytes go: those of a success wait in a buffer until a line feed completes a line, others
// collect as the error body. The first failure is kept in error_ and blocks later lines.
// streamServerSentEvents ties these steps to the HTTP callbacks and calls finish last, since it
// may read the leftover bytes and then clears the buffer.
ServerSentEventReader::ServerSentEventReader(PayloadHandler onPayload, ServerSentEventPolicy policy)
    : onPayload_(std::move(onPayload)), policy_(policy) {}

void ServerSentEventReader::receiveResponse(long statusCode) {
    statusCode_ = statusCode;
}

bool ServerSentEventReader::hasSuccessStatus() const {
    return !statusCode_ || (*statusCode_ >= 200 && *statusCode_ <= 299);
}

bool ServerSentEventReader::consumeData(std::string_view bytes) {
    if (error_)
        return false;
    if (!hasSuccessStatus()) {
        // The body never grows past the limit, so the subtraction cannot wrap. With a limit of 10
        // and 7 bytes kept, a delivery of 5 adds 3 and returns false.
        body_.append(bytes.substr(0, policy_.errorBodyLimit - body_.size()));
        return body_.size() < policy_.errorBodyLimit;
    }
    buffer_.append(bytes);
    std::size_t start = 0;
    bool failed = false;
    for (std::size_t end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n', start)) {
        std::string_view line(buffer_.data() + start, end - start);
        // Moves past the line before handling it, so a line that throws is erased along with those
        // before it.
        start = end + 1;
        try {
            handleLine(line);
        } catch (...) {
            error_ = std::current_exception();
            failed = true;
            break;
        }
    }
    // Erasing once, after the loop, keeps the views into the buffer valid while lines are handled.
    buffer_.erase(0, start);
    return !failed;
}

void ServerSentEventReader::finish(const std::optional<HttpError>& transportError) {
    if (transportError && !error_)
        error_ = std::make_exception_ptr(*transportError);
    // Unlike consumeData, this needs a status that was really received. A transport failure
    // recorded above also rules it out, so a line cut off by that failure is not delivered as a
    // whole one.
    if (policy_.flushUnterminatedLastLine && !error_ && statusCode_ && hasSuccessStatus() && !buffer_.empty()) {
        try {
            handleLine(buffer_);
        } catch (...) {
            error_ = std::current_exception();
        }
    }
    buffer_.clear();
}

void ServerSentEventReader::handleLine(std::string_view line) {
    if (!isValidUTF8(line)) {
        if (policy_.skipInvalidUTF8Lines)
            return;
        throw HttpError(HttpError::Kind::cannotDecodeContentData, "cannot decode raw data");
    }
    std::string trimmed = trimWhitespace(line);
    static constexpr std::string_view prefix = "data:";
    if (!trimmed.starts_with(prefix))
        return;
    onPayload_(trimWhitespace(std::string_view(trimmed).substr(prefix.size())));
}

void streamServerSentEvents(const HttpRequest& request, ServerSentEventReader& reader) {
    HttpStreamCallbacks callbacks;
    callbacks.onResponse = [&reader](long statusCode) { reader.receiveResponse(statusCode); };
    callbacks.onData = [&reader](std::string_view bytes) { return reader.consumeData(bytes); };
    reader.finish(performStreamingHttpRequest(request, callbacks));
}

} // namespace norvale
