// libcurl behind HttpClient.h: one easy handle per call, settings fixed in one place.
#include "common/http/HttpClient.h"

#include "common/CancellationError.h"

#include <curl/curl.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>

namespace norvale {

namespace {

constexpr double defaultIdleTimeoutSeconds = 60;
// Longer limits than a day are treated as a day; it keeps every conversion to curl's integer
// options in range.
constexpr double longestTimeoutSeconds = 86400;
// A chain longer than this ends the call with HttpError::Kind::tooManyRedirects.
constexpr long maximumRedirects = 16;

// libcurl's global set-up must come before its other calls. The once_flag lets any thread arrive
// first, and the others wait until the set-up is done.
void initializeCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// NaN, infinity, zero and negative values give the fallback; others are capped at a day. With a
// fallback of 60, -5 gives 60 and 200000 gives 86400.
double boundedSeconds(double seconds, double fallback) {
    if (!std::isfinite(seconds) || seconds <= 0)
        return fallback;
    return std::min(seconds, longestTimeoutSeconds);
}

// Rounds up so that a tiny positive limit never becomes 0, which curl reads as "use the default"
// or "no limit": 0.0002 s gives 1 ms.
long milliseconds(double seconds) {
    return static_cast<long>(std::ceil(seconds * 1000));
}

bool asciiEqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t index = 0; index < a.size(); ++index) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[index]) != lower(b[index]))
            return false;
    }
    return true;
}

bool holdsLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// Folds curl's many codes into the few kinds callers tell apart. Codes without a case of their own
// become Kind::other with curl's own text.
HttpError errorForCurlCode(CURLcode code) {
    using Kind = HttpError::Kind;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError(Kind::timedOut, "The request timed out.");
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpError(Kind::cannotFindHost, "A server with the specified hostname could not be found.");
    case CURLE_COULDNT_CONNECT:
        return HttpError(Kind::cannotConnectToHost, "Could not connect to the server.");
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return HttpError(Kind::networkConnectionLost, "The network connection was lost.");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return HttpError(Kind::secureConnectionFailed,
                         "An SSL error has occurred and a secure connection to the server cannot be made.");
    case CURLE_TOO_MANY_REDIRECTS:
        return HttpError(Kind::tooManyRedirects, "too many HTTP redirects");
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return HttpError(Kind::invalidURL, "unsupported URL");
    // These are the codes curl reports when a callback ends the transfer. runTransfer looks at the
    // Transfer flags first, because an idle time-out and an exception in a callback end it the
    // same way.
    case CURLE_WRITE_ERROR:
    case CURLE_ABORTED_BY_CALLBACK:
        return HttpError(Kind::cancelled, "cancelled");
    default:
        return HttpError(Kind::other, curl_easy_strerror(code));
    }
}

struct CurlHandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One transfer's state, reached from curl's callbacks.
struct Transfer {
    CURL* handle = nullptr;
    const HttpStreamCallbacks* callbacks = nullptr;
    // Points at the request's function, which may be empty; watchIdleTime tests for that before
    // calling it.
    const std::function<bool()>* cancelRequested = nullptr;
    // The caller's vector, filled by receiveHeader and handed to onResponseHeaders.
    std::vector<HttpHeader>* headers = nullptr;
    bool responseDelivered = false;
    bool cancelled = false;
    bool idleTimedOut = false;
    std::chrono::steady_clock::duration idleLimit{};
    // Starts when the Transfer is made, so time spent resolving and connecting counts as idle
    // time.
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
    curl_off_t lastDownloaded = 0;
    curl_off_t lastUploaded = 0;
    // Holds what a callback threw until curl has returned and runTransfer can throw it again.
    std::exception_ptr callbackFailure;

    // Reports the status and headers once. receiveBody calls it before the first body bytes, and
    // runTransfer calls it after a successful transfer for answers without a body. curl does not
    // pass on the bodies of redirects it follows, so the status read here is the final one.
    void deliverResponse() {
        if (responseDelivered)
            return;
        responseDelivered = true;
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        if (callbacks->onResponse)
            callbacks->onResponse(status);
        if (callbacks->onResponseHeaders)
            callbacks->onResponseHeaders(status, *headers);
    }
};

// Hands a piece of the body to onData. Without an onData the bytes are counted as taken and
// dropped.
std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    std::size_t length = size * count;
    try {
        transfer->deliverResponse();
        if (transfer->callbacks->onData && !transfer->callbacks->onData(std::string_view(data, length))) {
            transfer->cancelled = true;
            return 0; // a short count makes curl end the transfer
        }
    } catch (...) {
        // An exception must not cross libcurl's C frames: keep it and end the transfer.
        transfer->callbackFailure = std::current_exception();
        return 0;
    }
    return length;
}

// curl's low-speed check averages over several seconds, so a stream that stops after some bytes
// would run on for seconds past its time-out; this tracks the last moment any byte moved. It also
// asks the caller whether the transfer is still wanted.
int watchIdleTime(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* transfer = static_cast<Transfer*>(context);
    // Asked before the idle check, so a transfer that is both unwanted and idle ends as cancelled.
    if (*transfer->cancelRequested && (*transfer->cancelRequested)()) {
        transfer->cancelled = true;
        return 1;
    }
    auto now = std::chrono::steady_clock::now();
    // Any change in either counter restarts the idle clock. With a limit of 60 s and the last
    // movement seen at 10 s, the first call after 70 s ends the transfer.
    if (downloaded != transfer->lastDownloaded || uploaded != transfer->lastUploaded) {
        transfer->lastDownloaded = downloaded;
        transfer->lastUploaded = uploaded;
        transfer->lastActivity = now;
    } else if (now - transfer->lastActivity > transfer->idleLimit) {
        transfer->idleTimedOut = true;
        return 1;
    }
    return 0;
}

// curl calls this once for each header line, status lines and the closing blank line included. A
// line without a colon is passed over.
std::size_t receiveHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    std::size_t length = size * count;
    std::string_view line(data, length);
    // The line arrives with its CR LF, which must not end up in the stored value.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    // Clearing at each status line leaves just the last response's headers: after a 302 followed
    // by a 200, the Location of the 302 is gone.
    if (line.starts_with("HTTP/")) {
        transfer->headers->clear(); // a new response (after a redirect or an interim answer)
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        transfer->headers->push_back({std::string(line.substr(0, colon)), std::string(value)});
    }
    return length;
}

// The common path of the collecting and the streaming calls. It checks the request, sets up a
// fresh handle, blocks in curl and turns the result into an HttpError or nullopt. What a callback
// threw is thrown again and not returned.
std::optional<HttpError> runTransfer(const HttpRequest& request, const HttpStreamCallbacks& callbacks,
                                     std::vector<HttpHeader>& responseHeaders) {
    if (!isSupportedHttpURL(request.url))
        return HttpError(HttpError::Kind::invalidURL, "unsupported URL");
    // A CR or LF would end the header line early and turn the rest into further lines of the
    // request, so the whole request is refused before a handle exists.
    for (const auto& header : request.headers) {
        if (holdsLineBreak(header.name) || holdsLineBreak(header.value))
            return HttpError(HttpError::Kind::headerLineBreak, "header value contains a line break");
    }

    initializeCurlOnce();
    std::unique_ptr<CURL, CurlHandleDeleter> handle(curl_easy_init());
    if (!handle)
        return HttpError(HttpError::Kind::other, "could not create an HTTP handle");
    CURL* curl = handle.get();

    std::unique_ptr<curl_slist, HeaderListDeleter> headerList;
    // The append returns the head of the list, which for a list that is not empty is the pointer
    // already owned. Ownership is therefore released before reset; otherwise reset would free the
    // list it is about to keep.
    auto appendHeader = [&headerList](const std::string& line) {
        curl_slist* extended = curl_slist_append(headerList.get(), line.c_str());
        if (extended) {
            (void)headerList.release();
            headerList.reset(extended);
        }
    };
    for (const auto& header : request.headers)
        appendHeader(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
    appendHeader("Expect:"); // no 100-continue round trip before large bodies

    double idle = boundedSeconds(request.idleTimeoutSeconds, defaultIdleTimeoutSeconds);
    Transfer transfer;
    transfer.handle = curl;
    transfer.callbacks = &callbacks;
    transfer.cancelRequested = &request.cancelRequested;
    transfer.headers = &responseHeaders;
    transfer.idleLimit =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(idle));

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // Keeps curl from using signals for its time-outs, which do not work with transfers on several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirect targets need their own list; the one above covers the address of the request.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, maximumRedirects);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(idle));
    // Fewer than one byte a second for the idle time also ends the transfer, beside watchIdleTime.
    // This option takes whole seconds, so a limit of 0.5 s is rounded up to 1 here while
    // watchIdleTime keeps the exact value.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::ceil(idle)));
    // Left unset, the transfer has no overall limit. A value that is present but not a positive
    // number gives the one-day maximum.
    if (request.totalTimeoutSeconds)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                         milliseconds(boundedSeconds(*request.totalTimeoutSeconds, longestTimeoutSeconds)));
    // curl keeps the pointer and does not copy the list, so headerList has to live until the
    // transfer has ended.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receiveBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, receiveHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, watchIdleTime);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    // curl calls the progress function only with this switched off; without it neither
    // cancelRequested nor the idle limit would be looked at.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    // Method names are compared exactly, in upper case. A body set on a GET or HEAD request is not
    // sent.
    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        // Without this curl would wait for a body that a HEAD answer announces but never carries.
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        // Setting the post fields already makes the request a POST; for PUT, PATCH and the like
        // the custom name replaces just the verb, and the body travels the same way.
        if (request.method != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        // The explicit size lets the body hold NUL bytes. curl reads the body in place, which
        // works because the request outlives this blocking call.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    }

    CURLcode code = curl_easy_perform(curl);
    // Comes before the result code, since the short count that stopped curl would otherwise be
    // reported as a cancellation.
    if (transfer.callbackFailure)
        std::rethrow_exception(transfer.callbackFailure);
    if (code != CURLE_OK) {
        if (transfer.cancelled)
            return HttpError(HttpError::Kind::cancelled, "cancelled");
        // curl reports an abort by callback here, which errorForCurlCode would call cancelled, so
        // the time-out code is put in its place.
        if (transfer.idleTimedOut)
            return errorForCurlCode(CURLE_OPERATION_TIMEDOUT);
        return errorForCurlCode(code);
    }
    // An empty body never reaches receiveBody, so the response is reported here; after a body this
    // does nothing.
    transfer.deliverResponse();
    return std::nullopt;
}

} // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& entry : headers)
        if (asciiEqualIgnoringCase(entry.name, name))
            return entry.value;
    return std::nullopt;
}

bool isSupportedHttpURL(std::string_view url) {
    initializeCurlOnce();
    CURLU* parsed = curl_url();
    if (!parsed)
        return false;
    std::string text(url);
    bool supported = false;
    // c_str() ends at the first NUL, so without this test only the part before it would be
    // checked.
    if (text.find('\0') == std::string::npos && curl_url_set(parsed, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            std::string_view schemeText(scheme);
            supported = (schemeText == "http" || schemeText == "https") && host[0] != '\0';
        }
        // Either pointer may still be null when its part could not be read; curl_free accepts
        // that.
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(parsed);
    return supported;
}

namespace {

struct ParsedURLDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Gives a parsed address the caller owns, or null when isSupportedHttpURL refuses it or parsing
// fails. The path and host functions below all start from it.
std::unique_ptr<CURLU, ParsedURLDeleter> parsedHttpURL(std::string_view url) {
    if (!isSupportedHttpURL(url))
        return nullptr;
    std::unique_ptr<CURLU, ParsedURLDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
        return nullptr;
    return parsed;
}

// Copies the part into a string and frees curl's own copy; nullopt means the address has no such
// part or it could not be read.
std::optional<std::string> urlPart(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK)
        return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
}

} // namespace

std::optional<std::string> httpURLPath(std::string_view url) {
    auto parsed = parsedHttpURL(url);
    if (!parsed)
        return std::nullopt;
    return urlPart(parsed.get(), CURLUPART_PATH).value_or("");
}

std::optional<std::string> httpURLHost(std::string_view url) {
    auto parsed = parsedHttpURL(url);
    if (!parsed)
        return std::nullopt;
    return urlPart(parsed.get(), CURLUPART_HOST);
}

std::optional<std::string> replacingHttpURLPath(std::string_view url, std::string_view path) {
    auto parsed = parsedHttpURL(url);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_PATH, std::string(path).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    return urlPart(parsed.get(), CURLUPART_URL);
}

// Collects the answer through the same callbacks a streaming caller would use. On a failure the
// part received so far is discarded with the response and the error is thrown.
HttpResponse performHttpRequest(const HttpRequest& request) {
    HttpResponse response;
    HttpStreamCallbacks callbacks;
    callbacks.onResponse = [&response](long status) { response.statusCode = status; };
    callbacks.onData = [&response](std::string_view bytes) {
        response.body.append(bytes);
        return true;
    };
    if (auto error = runTransfer(request, callbacks, response.headers))
        throw *error;
    return response;
}

// Both tests are needed: a receiver can cancel a transfer without the token, and a time-out that
// happens after a stop request stays a time-out.
bool isCancelledTransfer(const HttpError& error, const std::stop_token& cancellation) {
    return error.kind() == HttpError::Kind::cancelled && cancellation.stop_requested();
}

// Takes the request by value because it replaces cancelRequested, including one the caller had
// set. The lambda refers to the token by reference, which holds as the call blocks until the
// transfer ends.
HttpResponse performHttpRequest(HttpRequest request, const std::stop_token& cancellation) {
    request.cancelRequested = [&cancellation] { return cancellation.stop_requested(); };
    try {
        return performHttpRequest(request);
    } catch (const HttpError& error) {
        if (isCancelledTransfer(error, cancellation))
            throw CancellationError();
        throw;
    }
}

// The header vector lives only for this call, so callers see the headers through onResponseHeaders
// alone and must copy what they want to keep.
std::optional<HttpError> performStreamingHttpRequest(const HttpRequest& request, const HttpStreamCallbacks& callbacks) {
    std::vector<HttpHeader> headers;
    return runTransfer(request, callbacks, headers);
}

} // namespace norvale
