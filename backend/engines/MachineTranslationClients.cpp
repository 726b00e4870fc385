// The machine-translation service clients: DeepL and Youdao.
#include "backend/engines/EngineTransport.h"
#include "backend/engines/FormBody.h"
#include "backend/engines/ServiceLanguageCodes.h"
#include "backend/engines/SiliconFlowTranslationRuntime.h"
#include "backend/engines/YoudaoSignature.h"
#include "backend/prompting/TranslationPromptContext.h"
#include "common/Uuid.h"
#include "common/text/TextUtilities.h"

#include <chrono>

namespace norvale {

namespace {

// Declares UTF-8 so the service reads the percent-encoded bytes of non-ASCII text in the right
// character set.
constexpr const char* formContentType = "application/x-www-form-urlencoded; charset=utf-8";

// Builds the POST that both clients below send. Callers pass raw field values, because
// encodeFormBody does the escaping here; escaping a value beforehand would encode it twice.
// Authentication is left to the caller: DeepL adds a header to the returned request, Youdao
// carries its signature among the fields.
HttpRequest formRequest(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                        double timeoutSeconds) {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.idleTimeoutSeconds = timeoutSeconds;
    request.headers = {{"Content-Type", formContentType}};
    request.body = encodeFormBody(fields);
    return request;
}

} // namespace

// Sends one text to DeepL and returns its trimmed, non-empty translation. A failed status, or an
// answer with nothing but white space, ends in an exception, so a returned string always has
// content.
std::string SiliconFlowTranslationRuntime::requestDeepLTranslation(const std::string& text,
                                                                   const TranslationPromptContext& context,
                                                                   const std::string& apiKey,
                                                                   double timeoutSeconds) const {
    // The key itself picks the host: one such as "abc:fx" goes to deeplFreeURL, one without that
    // ending to deeplProURL. The test is exact, so a key with a trailing blank would be taken for
    // a Pro key.
    std::string url = requireEndpointURL(apiKey.ends_with(":fx") ? deeplFreeURL : deeplProURL);
    // No source language is sent, which leaves its detection to DeepL.
    HttpRequest request = formRequest(
        url, {{"text", text}, {"target_lang", deepLLanguageCode(context.resolvedTargetLanguage, "ZH-HANS")}},
        timeoutSeconds);
    request.headers.push_back({"Authorization", "DeepL-Auth-Key " + apiKey});
    HttpResponse response = performBlockingRequest(request);
    // The status is judged before decoding, since an error body need not have the shape of a
    // DeepLResponse and its text belongs in the error.
    if (!isSuccessStatus(response.statusCode))
        throw EngineRuntimeError::providerServer("DeepL", statusCodeForError(response.statusCode),
                                                 EngineRuntimeError::bodyText(response.body));
    auto answer = decodeServiceAnswer<DeepLResponse>(response.body);
    // One text field was sent, so just the first translation is read. The empty() test must come
    // before the index; a missing and a blank translation both end as the empty string rejected
    // below.
    std::string translated = answer.translations.empty() ? std::string() : trimWhitespace(answer.translations[0].text);
    if (translated.empty())
        throw EngineRuntimeError::invalidResponse("empty DeepL response");
    return translated;
}

// Sends one text to Youdao as a signed form. Failure can show at three points, checked in this
// order: the HTTP status, the errorCode inside a successful reply, and a translation without any
// visible text.
std::string SiliconFlowTranslationRuntime::requestYoudaoTranslation(const std::string& text,
                                                                    const TranslationPromptContext& context,
                                                                    const std::string& appKey,
                                                                    const std::string& appSecret,
                                                                    double timeoutSeconds) const {
    std::string url = requireEndpointURL(youdaoURL);
    // The salt and the time are held in locals because each is used twice, once in the signature
    // and once as a plain field. The service recomputes the signature from the plain fields, so
    // generating either value anew for one of the two places would make the request fail.
    std::string salt = randomUUIDString();
    // Wall-clock time is needed here, as the service compares it with its own clock; a steady
    // clock has no fixed relation to the epoch. The cast drops the fraction, so 1700000000.9
    // seconds is sent as "1700000000".
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    std::string curtime = std::to_string(seconds.count());
    HttpRequest request = formRequest(url,
                                      {{"q", text},
                                       {"from", youdaoLanguageCode(context.sourceLanguage, "auto")},
                                       {"to", youdaoLanguageCode(context.resolvedTargetLanguage, "zh-CHS")},
                                       {"appKey", appKey},
                                       {"salt", salt},
                                       {"sign", youdaoSignature(appKey, text, salt, curtime, appSecret)},
                                       {"signType", "v3"},
                                       {"curtime", curtime},
                                       {"strict", "false"}},
                                      timeoutSeconds);
    HttpResponse response = performBlockingRequest(request);
    if (!isSuccessStatus(response.statusCode))
        throw EngineRuntimeError::youdaoHTTP(statusCodeForError(response.statusCode));
    auto answer = decodeServiceAnswer<YoudaoResponse>(response.body);
    // Youdao reports failures such as a bad signature in the body of a reply whose HTTP status is
    // a success, so the status check above is not enough. The code is a string, and anything but
    // "0" is an error.
    if (answer.errorCode != "0")
        throw EngineRuntimeError::youdaoError(answer.errorCode);
    std::string joined;
    // Pieces are trimmed and blank ones dropped before joining, so {" a ", " ", "b"} gives "a\nb"
    // with no empty line between. An absent list is treated like an empty one and leads to the
    // exception below.
    for (const auto& piece : answer.translation.value_or(std::vector<std::string>{})) {
        if (auto trimmed = trimmedNonEmpty(piece))
            joined += (joined.empty() ? "" : "\n") + *trimmed;
    }
    if (joined.empty())
        throw EngineRuntimeError::invalidResponse("empty Youdao response");
    return joined;
}

} // namespace norvale
