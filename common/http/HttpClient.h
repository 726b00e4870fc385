// HTTP over libcurl: the one transport of every outside service and of the local model server.
//
// Every call uses its own easy handle and runs on the calling thread; calls on different threads
// share nothing. Only http and https are spoken, redirects included. Loopback addresses never go
// through a proxy.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace norvale {

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<HttpHeader> headers;
    std::string body;
    // The request's time-out: the call fails once no byte has moved for this long, connecting
    // included. A value that is not a positive number means the default of 60 seconds.
    double idleTimeoutSeconds = 60;
    // A limit on the whole transfer, for the callers that have one.
    std::optional<double> totalTimeoutSeconds;
    // Asked on the calling thread while the transfer runs, also while no byte moves (at least once a
    // second); answering true ends the call with `HttpError::Kind::cancelled`. For callers that must
    // stop a request another thread waits on.
    std::function<bool()> cancelRequested;
};

struct HttpResponse {
    long statusCode = 0;
    std::vector<HttpHeader> headers; // of the final response, after redirects
    std::string body;

    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

// A transport failure: the request could not be sent, or no complete answer came back.
// HTTP error statuses are not failures of this layer; callers judge the status.
class HttpError : public std::runtime_error {
public:
    enum class Kind {
        invalidURL,      // not an absolute http or https address
        headerLineBreak, // a header held CR or LF; nothing was sent
        timedOut,        // idle or total time-out
        cannotFindHost,
        cannotConnectToHost,
        networkConnectionLost,
        secureConnectionFailed,
        tooManyRedirects,
        cancelled,               // the receiver stopped the transfer
        cannotDecodeContentData, // a streamed line was not valid UTF-8
        other,
    };

    HttpError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// True when `url` is an absolute http or https address with a host. Every call refuses other
// addresses with `HttpError::Kind::invalidURL`; callers check first to report their own error.
bool isSupportedHttpURL(std::string_view url);

// The path of an http or https address ("" when it has none), or nullopt for other addresses.
std::optional<std::string> httpURLPath(std::string_view url);

// The host of an http or https address, or nullopt for other addresses.
std::optional<std::string> httpURLHost(std::string_view url);

// The address with its path replaced (scheme, host, port and query kept), or nullopt for addresses
// that are not http or https.
std::optional<std::string> replacingHttpURLPath(std::string_view url, std::string_view path);

// Sends the request and collects the whole answer. Blocks the calling thread until the answer is
// complete or a time-out ends the call. Throws HttpError for transport failures.
HttpResponse performHttpRequest(const HttpRequest& request);

// True when `error` ends a transfer that was stopped because `cancellation` had been asked to stop.
bool isCancelledTransfer(const HttpError& error, const std::stop_token& cancellation);

// performHttpRequest that stops once `cancellation` is asked to stop (the request's cancelRequested
// is set from it) and then throws CancellationError instead of the transfer's HttpError.
HttpResponse performHttpRequest(HttpRequest request, const std::stop_token& cancellation);

// Receives a streamed answer. `onResponse` runs once with the final status before the first body
// byte (or at the end for an empty body); `onData` gets the body bytes in arrival order and
// returns false to cancel the transfer. Both run on the calling thread; an exception thrown by
// either ends the transfer and leaves the call unchanged.
struct HttpStreamCallbacks {
    std::function<void(long statusCode)> onResponse;
    // Runs right after onResponse with the final response's headers, for callers that judge them.
    std::function<void(long statusCode, const std::vector<HttpHeader>& headers)> onResponseHeaders;
    std::function<bool(std::string_view bytes)> onData;
};

// Runs the request, delivering the answer through `callbacks`. Returns the transport failure (a
// cancellation through `onData` included) or nullopt when the answer arrived whole. Nothing is
// sent when the address or a header is refused. Blocks like performHttpRequest.
std::optional<HttpError> performStreamingHttpRequest(const HttpRequest& request, const HttpStreamCallbacks& callbacks);

} // namespace norvale
