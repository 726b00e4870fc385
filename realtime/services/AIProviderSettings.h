// How the realtime window reaches an outside AI provider, and what it has counted about that use,
// with their JSON forms and the stored usage record.
#pragma once

#include "common/Date.h"
#include "common/EnumRawValues.h"
#include "common/JsonRecord.h"
#include "realtime/services/UserDefaults.h"

#include <cstdint>
#include <optional>
#include <string>

namespace norvale {

// local: no outside provider, the local model translates; byok: the user's own provider and key.
enum class AIProviderAccessMode { local, byok };

template <> struct EnumRawValues<AIProviderAccessMode> {
    static constexpr std::array<std::pair<AIProviderAccessMode, std::string_view>, 2> cases{
        {{AIProviderAccessMode::local, "local"}, {AIProviderAccessMode::byok, "byok"}}};
};

// The provider settings; the defaults are those the translation service starts with. In JSON all
// four keys are written and all four are required.
struct AIProviderConfiguration {
    AIProviderAccessMode accessMode = AIProviderAccessMode::local;
    std::string providerName = "OpenAI Compatible";
    std::string baseURLString = "https://api.openai.com/v1"; // as the user typed it
    std::string modelName = "gpt-4.1-mini";

    bool operator==(const AIProviderConfiguration&) const = default;

    // baseURLString trimmed of white space and line breaks; nullopt when that is empty or does not
    // parse as a URL (a character a URL cannot hold, a broken percent escape, a malformed scheme).
    std::optional<std::string> baseURL() const;

    static constexpr auto jsonFields() {
        return std::tuple{Field{"accessMode", &AIProviderConfiguration::accessMode},
                          Field{"providerName", &AIProviderConfiguration::providerName},
                          Field{"baseURLString", &AIProviderConfiguration::baseURLString},
                          Field{"modelName", &AIProviderConfiguration::modelName}};
    }
};

// What the translation service has counted about its provider requests. In JSON every key is
// written but "lastUpdatedAt" when it is absent; decoding requires every other key.
struct AIProviderUsageSnapshot {
    std::int64_t translationRequests = 0;
    std::int64_t postProcessingRequests = 0;
    std::int64_t scriptGenerationRequests = 0;
    std::int64_t connectionTestRequests = 0;
    std::int64_t failures = 0;
    std::int64_t embeddedFallbackAttempts = 0; // local engine tried after a provider failed
    std::int64_t approximateCharactersSent = 0;
    std::string lastRouteDescription = "尚未调用外部供应商。";
    std::optional<Date> lastUpdatedAt;

    bool operator==(const AIProviderUsageSnapshot&) const = default;

    // The user-defaults key under which the snapshot is stored.
    static constexpr const char* userDefaultsKey = "Norvale.aiProviderUsageSnapshot";

    // The stored snapshot, or the default one when nothing usable is stored. Writes nothing.
    static AIProviderUsageSnapshot load(const UserDefaults& defaults);

    // Stores the snapshot; false when the store could not be written.
    bool save(UserDefaults& defaults) const;

    static constexpr auto jsonFields() {
        using S = AIProviderUsageSnapshot;
        return std::tuple{Field{"translationRequests", &S::translationRequests},
                          Field{"postProcessingRequests", &S::postProcessingRequests},
                          Field{"scriptGenerationRequests", &S::scriptGenerationRequests},
                          Field{"connectionTestRequests", &S::connectionTestRequests},
                          Field{"failures", &S::failures},
                          Field{"embeddedFallbackAttempts", &S::embeddedFallbackAttempts},
                          Field{"approximateCharactersSent", &S::approximateCharactersSent},
                          Field{"lastRouteDescription", &S::lastRouteDescription},
                          Field{"lastUpdatedAt", &S::lastUpdatedAt}};
    }
};

} // namespace norvale
