// The official translation service client: endpoints, headers, both streams and the dictionary lookup.
#include "backend/engines/OfficialServiceClient.h"

#include "backend/engines/EngineTransport.h"
#include "backend/prompting/DictionaryMode.h"
#include "backend/prompting/OnlineModelCalls.h"
#include "backend/prompting/TranslationGlossary.h"
#include "backend/prompting/TranslationPromptContext.h"
#include "common/BuildSettings.h"
#include "common/text/TextUtilities.h"

#include <cstdlib>

namespace norvale {

namespace {

// The model name the official chat endpoint expects, and its dictionary answer budget.
constexpr const char* officialChatModel = "norvale-official";
constexpr std::int32_t officialDictionaryMaxTokens = 700;
constexpr const char* officialDictionaryId = "official-deepseek-v4";
constexpr const char* officialDictionaryName = "DeepSeek V4";

// Gives nullopt for text that is not a supported HTTP address, so that a bad setting reads as "no
// address".
std::optional<std::string> addressFrom(const std::string& text) {
    if (!isSupportedHttpURL(text))
        return std::nullopt;
    return text;
}

// The first variable that is set decides, even when it gives no address; else the built-in base.
std::optional<std::string> endpoint(std::initializer_list<const char*> variables, const std::string& path) {
    // getenv returns null just for an unset variable, so a set but unusable value ends the search
    // here. A variable must hold the complete address, as path is added to the built-in base
    // alone.
    for (const char* name : variables)
        if (const char* value = std::getenv(name))
            return addressFrom(trimWhitespace(value));
    // Joined without a separator, so path has to start with "/".
    return addressFrom(std::string(build::officialTranslationBaseURL) + path);
}

// Shared by the translation and the dictionary stream. It asks for an event stream because
// runOfficialStream reads the reply through a ServerSentEventReader.
HttpRequest officialRequest(const std::string& url, const BackendRequest& request, std::string body,
                            double timeoutSeconds) {
    HttpRequest http;
    http.method = "POST";
    http.url = url;
    http.idleTimeoutSeconds = timeoutSeconds;
    http.headers = {{"Content-Type", "application/json"}, {"Accept", "text/event-stream"}};
    // Holds pointers to the optionals inside request to avoid copying them; they are used up in
    // the loop below, while request is still alive.
    const std::pair<const char*, const std::optional<std::string>*> optionalHeaders[] = {
        {"x-norvale-client-id", &request.officialClientId},
        {"x-norvale-device-id", &request.officialDeviceId},
        {"x-norvale-client-version", &request.officialAppVersion},
    };
    // An absent or blank value leaves its header out entirely, so no empty header is sent.
    for (const auto& [name, value] : optionalHeaders)
        if (auto trimmed = trimmedNonEmpty(*value))
            http.headers.push_back({name, *trimmed});
    http.body = std::move(body);
    return http;
}

// Streams one official request into `handler` and judges the status; returns normally on 2xx.
void runOfficialStream(const HttpRequest& request, const ServerSentEventReader::PayloadHandler& handler) {
    ServerSentEventReader reader(handler);
    performEventStreamRequest(request, reader);
    if (reader.hasSuccessStatus())
        return;
    long status = *reader.statusCode();
    // Rate limiting gets an error kind of its own and must be tested before the general case,
    // which would otherwise report it as a server error with body text.
    if (status == 429)
        throw EngineRuntimeError::officialRateLimited();
    throw EngineRuntimeError::officialServer(statusCodeForError(status), EngineRuntimeError::bodyText(reader.body()));
}

// Adds the piece to the answer before calling back, so the answer already contains it when the
// callback runs. Empty pieces are dropped without a call, and an unset callback is allowed.
void appendPiece(const std::string& piece, std::string& answer, const TextPieceCallback& onDelta) {
    if (piece.empty())
        return;
    answer += piece;
    if (onDelta)
        onDelta(piece);
}

} // namespace

std::optional<std::string> officialTranslationURL() {
    return endpoint({"NORVALE_OFFICIAL_TRANSLATION_API_URL", "NORVALE_TRANSLATION_API_URL"}, "/api/translate");
}

std::optional<std::string> officialGoogleTranslationURL() {
    return endpoint({"NORVALE_OFFICIAL_GOOGLE_TRANSLATION_API_URL"}, "/api/translate/google");
}

// Follows the translation address, so an environment override of that address moves the chat
// endpoint too. Without a usable translation address there is no chat address either.
std::optional<std::string> officialChatCompletionsURL() {
    auto base = officialTranslationURL();
    if (!base)
        return std::nullopt;
    auto path = httpURLPath(*base);
    if (!path)
        return std::nullopt;
    // An override that already names a chat endpoint is used unchanged.
    if (path->ends_with("/chat/completions"))
        return base;
    // Strips the outer slashes so that the comparison below need not consider them: for
    // "/api/translate/" the first non-slash is at 1 and the last at 13, giving the 13 characters
    // "api/translate". A path of slashes alone gives an empty string.
    std::size_t first = path->find_first_not_of('/');
    std::string inner = first == std::string::npos ? "" : path->substr(first, path->find_last_not_of('/') - first + 1);
    // The empty case is separate because the general form would yield "//v1/chat/completions". A
    // path such as "/proxy" becomes "/proxy/v1/chat/completions".
    std::string newPath = inner.empty()              ? "/v1/chat/completions"
                          : inner == "api/translate" ? "/api/translate/v1/chat/completions"
                                                     : "/" + inner + "/v1/chat/completions";
    return replacingHttpURLPath(*base, newPath);
}

void handleOfficialStreamLine(const std::string& payload, std::string& answer, const TextPieceCallback& onDelta,
                              std::string& finalText) {
    // The end marker is not JSON, so it has to be caught before decoding, which would throw on it.
    if (payload == "[DONE]")
        return;
    auto event = decodeServiceAnswer<OfficialTranslationStreamEvent>(payload);
    if (event.type == "delta")
        appendPiece(event.delta.value_or(""), answer, onDelta);
    else if (event.type == "done")
        finalText = event.translatedText.value_or(answer);
    else if (event.type == "error")
        throw EngineRuntimeError::officialError(event.error.value_or("translation_failed"));
}

void handleOfficialChatStreamLine(const std::string& payload, std::string& answer, const TextPieceCallback& onDelta) {
    if (payload == "[DONE]")
        return;
    // Receives the decoder's failure message, which is of no interest: a payload that does not
    // decode as an error is normally just a chunk.
    std::string ignored;
    // The error form is tried before the chunk form, so a reported failure surfaces with the
    // service's own message. A blank message does not count as an error, and the payload goes on
    // to the chunk decoding.
    if (auto error = decodeJson<OpenAIStreamError>(payload, ignored))
        if (auto message = trimmedNonEmpty(error->error))
            throw EngineRuntimeError::officialError(*message);
    auto chunk = decodeServiceAnswer<ChatStreamChunk>(payload);
    // OpenAI-style streams may send chunks without choices, for instance one with usage figures;
    // they carry no text.
    if (!chunk.choices || chunk.choices->empty())
        return;
    const auto& delta = chunk.choices->front().delta;
    if (delta && delta->content)
        appendPiece(*delta->content, answer, onDelta);
}

// Streams one translation and returns the trimmed final text. The caller's endpoint is preferred
// to the default one, and a result without visible text is an exception.
std::string SiliconFlowTranslationRuntime::streamOfficialTranslation(
    const std::string& text, const TranslationPromptContext& context, const BackendRequest& request,
    const std::optional<std::string>& endpoint, const TextPieceCallback& onDelta, double timeoutSeconds) const {
    // Here endpoint is the parameter, which hides the helper function of that name above.
    std::string url = requireEndpointURL(endpoint ? endpoint : officialTranslationURL());
    OfficialTranslationRequest body;
    body.operation = context.operation;
    body.rewriteLevel = context.rewriteLevel;
    body.glossary = glossaryEntries(context.keywordReplacements);
    body.sourceText = text;
    body.sourceLanguage = context.sourceLanguage;
    body.targetLanguage = context.resolvedTargetLanguage;
    body.sceneName = context.sceneName;
    body.scenePrompt = makeOfficialInstructionText(context);
    // The client id is sent twice, in the body and as a header by officialRequest, trimmed in both
    // places.
    body.clientId = trimmedNonEmpty(request.officialClientId);

    // Both strings are filled by the handler through references, so they must outlive the stream
    // call; that call returns after the stream has ended.
    std::string answer;
    std::string finalText;
    runOfficialStream(
        officialRequest(url, request, encodeServiceBody(body), timeoutSeconds),
        [&](const std::string& payload) { handleOfficialStreamLine(payload, answer, onDelta, finalText); });
    // Text set by a "done" event wins over the joined pieces. If the stream ends without that
    // event, pieces such as "Hel" and "lo" still give "Hello".
    std::string result = trimWhitespace(finalText.empty() ? answer : finalText);
    if (result.empty())
        throw EngineRuntimeError::invalidResponse("empty official translation");
    return result;
}

// Asks the official chat for a dictionary entry and returns the raw answer text;
// lookUpDictionaryWithOfficialDeepSeek does the parsing.
std::string SiliconFlowTranslationRuntime::streamOfficialChat(const std::string& term, const BackendRequest& request,
                                                              const TextPieceCallback& onDelta,
                                                              double timeoutSeconds) const {
    std::string url = requireEndpointURL(officialChatCompletionsURL());
    ChatRequest body;
    body.model = officialChatModel;
    body.messages = {{"system", std::string(learnerDictionarySystemPrompt)},
                     {"user", dictionaryLookupUserMessage(term)}};
    // Zero temperature keeps the answer as repeatable as the model allows, which suits output that
    // is parsed afterwards.
    body.temperature = 0;
    body.stream = true;
    body.max_tokens = officialDictionaryMaxTokens;

    std::string answer;
    runOfficialStream(officialRequest(url, request, encodeServiceBody(body), timeoutSeconds),
                      [&](const std::string& payload) { handleOfficialChatStreamLine(payload, answer, onDelta); });
    std::string result = trimWhitespace(answer);
    if (result.empty())
        throw EngineRuntimeError::invalidResponse("empty official dictionary output");
    return result;
}

TranslationEngineResponse lookUpDictionaryWithOfficialDeepSeek(const std::string& term, const BackendRequest& request,
                                                               const SiliconFlowTranslationRuntime& runtime) {
    TranslationEngineResponse response;
    response.id = officialDictionaryId;
    response.name = officialDictionaryName;
    response.title = officialDictionaryName;
    // The request, the parsing and the formatting share one try block, so a failure in any of them
    // ends in the same unavailable result. The id, name and title are set before it and therefore
    // stay in place.
    try {
        std::string answer = runtime.streamOfficialChat(term, request);
        auto entries = DictionaryMode::parseEntries(answer, term);
        // No entries and entries that cannot be formatted both become nullopt, and so share the
        // exception below.
        auto formatted = entries.empty() ? std::nullopt : DictionaryMode::formatEntries(term, entries);
        if (!formatted)
            throw EngineRuntimeError::invalidResponse("empty official dictionary output");
        response.text = *formatted;
        response.translatedText = *formatted;
        response.statusText = "已完成";
        response.isAvailable = true;
        response.resultKind = "dictionary";
        // Moved last, since formatEntries had to read the entries first.
        response.dictionaryEntries = std::move(entries);
    } catch (const std::exception& error) {
        // The description goes into the status and both text fields, so whichever of them is read
        // shows the reason.
        response.text = error.what();
        response.translatedText = error.what();
        response.statusText = error.what();
        response.isAvailable = false;
    }
    return response;
}

} // namespace norvale
