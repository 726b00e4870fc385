// The provider address check and the stored usage snapshot.
#include "realtime/services/AIProviderSettings.h"

#include "common/text/TextUtilities.h"

#include <cctype>
#include <string_view>

namespace norvale {

namespace {

bool isURLCharacter(unsigned char c) {
    if (std::isalnum(c))
        return true;
    static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=%";
    return allowed.find(static_cast<char>(c)) != std::string_view::npos;
}

// RFC 3986 URI-reference syntax at the level of characters, escapes and the scheme.
bool parsesAsURL(std::string_view text) {
    for (std::size_t index = 0; index < text.size(); ++index) {
        unsigned char c = static_cast<unsigned char>(text[index]);
        if (!isURLCharacter(c))
            return false;
        if (c == '%' && (index + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[index + 1])) ||
                         !std::isxdigit(static_cast<unsigned char>(text[index + 2]))))
            return false;
    }
    // A colon before the first "/", "?" or "#" ends a scheme: a letter, then letters, digits, "+", "-", ".".
    std::size_t colon = text.find(':');
    if (colon != std::string_view::npos && colon < text.find_first_of("/?#")) {
        std::string_view scheme = text.substr(0, colon);
        if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0])))
            return false;
        for (char c : scheme)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
                return false;
    }
    return true;
}

} // namespace

std::optional<std::string> AIProviderConfiguration::baseURL() const {
    std::string trimmed = trimWhitespace(baseURLString);
    if (trimmed.empty() || !parsesAsURL(trimmed))
        return std::nullopt;
    return trimmed;
}

AIProviderUsageSnapshot AIProviderUsageSnapshot::load(const UserDefaults& defaults) {
    std::optional<Json> stored = defaults.value(userDefaultsKey);
    AIProviderUsageSnapshot snapshot;
    std::string error;
    if (stored && decodeJsonValue(*stored, snapshot, error))
        return snapshot;
    return {};
}

bool AIProviderUsageSnapshot::save(UserDefaults& defaults) const {
    try {
        return defaults.setValue(userDefaultsKey, encodeJsonValue(*this));
    } catch (const JsonEncodingError&) {
        return false; // a date that is not finite: keep what is stored
    }
}

} // namespace norvale
