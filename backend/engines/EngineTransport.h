// How the online engine clients reach the HTTP layer: endpoint checks and the blocking call.
#pragma once

#include "common/http/HttpClient.h"
#include "common/http/ServerSentEventReader.h"

#include <optional>
#include <string>

namespace norvale {

// The endpoint to call: throws EngineRuntimeError::invalidURL when it is absent or not an http or
// https address, before anything is sent.
std::string requireEndpointURL(const std::optional<std::string>& url);

// Sends one request and waits for the whole answer (the request's time-out bounds the wait). Throws
// the transport failure (HttpError), or EngineRuntimeError::invalidURL for an address the layer
// refuses. HTTP statuses are not judged here: each client does that.
HttpResponse performBlockingRequest(const HttpRequest& request);

// Streams the request into `reader`, then throws the stream's failure if it has one: a payload
// handler's own error, the undecodable-line error, or the transport failure (an address the layer
// refuses as EngineRuntimeError::invalidURL). Returns normally otherwise, whatever the status.
void performEventStreamRequest(const HttpRequest& request, ServerSentEventReader& reader);

// True for a status within 200...299.
inline bool isSuccessStatus(long statusCode) {
    return statusCode >= 200 && statusCode <= 299;
}

// The status as the error cases carry it.
int statusCodeForError(long statusCode);

} // namespace norvale
