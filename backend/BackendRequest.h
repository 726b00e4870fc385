// The one JSON request of a backend run, and the provider configurations inside it.
#pragma once

#include "common/JsonRecord.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace norvale {

// One provider the user configured in the host app.
struct BackendProviderConfig {
    // Only this member and providerId are not optional, so a configuration cannot express that
    // they are missing, just that they are empty.
    std::string id;
    std::string providerId;
    std::optional<std::string> name;
    std::optional<std::string> displayName;
    std::optional<std::string> baseUrl;
    std::optional<std::vector<std::string>> modelIds;
    std::optional<std::string> customModel;
    // Kept as the text that came in: a value such as "0.3" still has to be converted and
    // range-checked by whoever uses it, and text that is no number is not noticed here.
    std::optional<std::string> temperature;    // a decimal number inside a JSON string
    std::optional<std::string> timeoutSeconds; // likewise
    // Three states: on, off and not stated. Reading it as a plain bool would fold the last two
    // into one.
    std::optional<bool> enableReasoning;
    std::optional<std::string> systemInstruction;

    static constexpr auto jsonFields() {
        using C = BackendProviderConfig;
        return std::tuple{Field{"id", &C::id},
                          Field{"providerId", &C::providerId},
                          Field{"name", &C::name},
                          Field{"displayName", &C::displayName},
                          Field{"baseUrl", &C::baseUrl},
                          Field{"modelIds", &C::modelIds},
                          Field{"customModel", &C::customModel},
                          Field{"temperature", &C::temperature},
                          Field{"timeoutSeconds", &C::timeoutSeconds},
                          Field{"enableReasoning", &C::enableReasoning},
                          Field{"systemInstruction", &C::systemInstruction}};
    }
};

// An analytics property value: a JSON Boolean, integer, floating-point number or string, read in
// that order of preference (so "3" stays a string and 3 an integer).
struct AnalyticsPropertyValue {
    // A default-constructed value holds an empty string, the first alternative. The order of the
    // alternatives does not steer decoding; the order of the attempts in decodeJsonValue does.
    std::variant<std::string, bool, std::int64_t, double> value;
};

// Tries Boolean, integer, floating-point number and text in turn and stops at the first that fits:
// true gives a bool, 3 a std::int64_t, 3.5 a double and "3" a std::string. If none fits, it
// returns false, leaves `out` untouched and reports the text attempt's error. After a true result
// `error` may still hold the message of a failed attempt, so look at it only on false.
bool decodeJsonValue(const Json& json, AnalyticsPropertyValue& out, std::string& error);
// Writes the bare payload of whichever alternative is held, with no type tag, so a decoder has to
// find the type from the JSON again. Together with decodeJsonValue it stands in for jsonFields,
// which this type lacks.
Json encodeJsonValue(const AnalyticsPropertyValue& value);

// The request. Every field is optional; nothing is trimmed or defaulted here, and absent stays
// distinct from empty.
struct BackendRequest {
    std::optional<std::string> sourceText;
    std::optional<std::string> mode;
    std::optional<std::string> operation;
    std::optional<std::string> rewriteLevel;
    std::optional<std::string> imageBase64;
    std::optional<std::string> imageInput;
    std::optional<std::string> replacementText;
    std::optional<std::int32_t> originProcessId;
    std::optional<std::string> providerId;
    // This member and those down to appSecret carry credentials, so a request should not be
    // written whole to a log.
    std::optional<std::string> apiKey;
    std::optional<std::string> siliconflowApiKey;
    std::optional<std::string> deeplApiKey;
    std::optional<std::string> openapiApiKey;
    std::optional<std::string> claudeApiKey;
    std::optional<std::string> openrouterApiKey;
    std::optional<std::string> appId;
    std::optional<std::string> appSecret;
    std::optional<std::string> baseUrl;
    std::optional<std::string> modelId;
    std::optional<std::string> sourceLanguage;
    std::optional<std::string> targetLanguage;
    std::optional<std::string> firstLanguage;
    std::optional<std::string> secondLanguage;
    std::optional<std::vector<std::string>> commonLanguages;
    std::optional<std::string> sceneName;
    std::optional<std::string> scenePrompt;
    std::optional<std::string> postPrompt;
    std::optional<std::string> keywordReplacements;
    std::optional<std::vector<std::string>> engineIds;
    // A provider configuration has a member of the same name; nothing in this record says which of
    // them wins.
    std::optional<bool> enableReasoning;
    std::optional<std::vector<BackendProviderConfig>> providerConfigs;
    std::optional<std::string> officialClientId;
    std::optional<std::string> officialDeviceId;
    std::optional<std::string> officialAppVersion;
    // Trimmed and checked against the allowed events by trackAnalyticsEvent; when it is absent,
    // the command answers that nothing was tracked.
    std::optional<std::string> analyticsEventName;
    // Absent and empty give the same event, as trackAnalyticsEvent replaces an absent map with an
    // empty one. Keys the event does not allow are dropped there, not rejected.
    std::optional<std::map<std::string, AnalyticsPropertyValue>> analyticsProperties;

    // The key strings are the contract with the host app, while the member names can change
    // freely. A member missing from this tuple would compile and simply stay absent, whatever the
    // request contains.
    static constexpr auto jsonFields() {
        using R = BackendRequest;
        return std::tuple{Field{"sourceText", &R::sourceText},
                          Field{"mode", &R::mode},
                          Field{"operation", &R::operation},
                          Field{"rewriteLevel", &R::rewriteLevel},
                          Field{"imageBase64", &R::imageBase64},
                          Field{"imageInput", &R::imageInput},
                          Field{"replacementText", &R::replacementText},
                          Field{"originProcessId", &R::originProcessId},
                          Field{"providerId", &R::providerId},
                          Field{"apiKey", &R::apiKey},
                          Field{"siliconflowApiKey", &R::siliconflowApiKey},
                          Field{"deeplApiKey", &R::deeplApiKey},
                          Field{"openapiApiKey", &R::openapiApiKey},
                          Field{"claudeApiKey", &R::claudeApiKey},
                          Field{"openrouterApiKey", &R::openrouterApiKey},
                          Field{"appId", &R::appId},
                          Field{"appSecret", &R::appSecret},
                          Field{"baseUrl", &R::baseUrl},
                          Field{"modelId", &R::modelId},
                          Field{"sourceLanguage", &R::sourceLanguage},
                          Field{"targetLanguage", &R::targetLanguage},
                          Field{"firstLanguage", &R::firstLanguage},
                          Field{"secondLanguage", &R::secondLanguage},
                          Field{"commonLanguages", &R::commonLanguages},
                          Field{"sceneName", &R::sceneName},
                          Field{"scenePrompt", &R::scenePrompt},
                          Field{"postPrompt", &R::postPrompt},
                          Field{"keywordReplacements", &R::keywordReplacements},
                          Field{"engineIds", &R::engineIds},
                          Field{"enableReasoning", &R::enableReasoning},
                          Field{"providerConfigs", &R::providerConfigs},
                          Field{"officialClientId", &R::officialClientId},
                          Field{"officialDeviceId", &R::officialDeviceId},
                          Field{"officialAppVersion", &R::officialAppVersion},
                          Field{"analyticsEventName", &R::analyticsEventName},
                          Field{"analyticsProperties", &R::analyticsProperties}};
    }
};

} // namespace norvale
