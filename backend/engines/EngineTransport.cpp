// Endpoint checks and transport calls of the online engine clients.
#include "backend/engines/EngineTransport.h"

#include "backend/engines/EngineRuntimeError.h"

#include <climits>

namespace norvale {

namespace {

// Takes an exception_ptr so that a caught failure and one stored by a stream reader go through the
// same mapping. Exceptions other than HttpError pass straight through with their type kept.
[[noreturn]] void rethrowMappingRefusedAddress(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const HttpError& error) {
        if (error.kind() == HttpError::Kind::invalidURL)
            throw EngineRuntimeError::invalidURL();
        throw;
    }
}

} // namespace

std::string requireEndpointURL(const std::optional<std::string>& url) {
    if (!url || !isSupportedHttpURL(*url))
        throw EngineRuntimeError::invalidURL();
    return *url;
}

HttpResponse performBlockingRequest(const HttpRequest& request) {
    try {
        return performHttpRequest(request);
    } catch (const HttpError&) {
        rethrowMappingRefusedAddress(std::current_exception());
    }
}

void performEventStreamRequest(const HttpRequest& request, ServerSentEventReader& reader) {
    streamServerSentEvents(request, reader);
    // A stream failure can be held in the reader rather than thrown, so it must be checked after
    // the call.
    if (reader.error())
        rethrowMappingRefusedAddress(reader.error());
}

int statusCodeForError(long statusCode) {
    // Clamps before the cast because long can be wider than int: 3000000000 becomes INT_MAX.
    return statusCode < INT_MIN ? INT_MIN : statusCode > INT_MAX ? INT_MAX : static_cast<int>(statusCode);
}

} // namespace norvale
