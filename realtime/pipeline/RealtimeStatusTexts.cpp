// Counted status texts.
#include "realtime/pipeline/RealtimeStatusTexts.h"

#include "realtime/services/InterfaceLocalization.h"

#include <array>

namespace norvale {

namespace {

// Builds a status text in two steps: the Chinese key goes through the caller's lookup, or through
// localizedString when the lookup is empty, and the format that comes back has the count written
// into it.
std::string lookedUp(std::string_view key, std::string_view comment, const TextLookup& lookup) {
    return lookup ? lookup(key, comment) : localizedString(key, comment);
}

} // namespace

std::string formatCountStatus(std::string_view format, std::int64_t count) {
    static constexpr std::array<std::string_view, 5> placeholders{"%1$d", "%lld", "%ld", "%d", "%i"};
    std::string result;
    bool replaced = false;
    std::size_t index = 0;
    while (index < format.size()) {
        if (format[index] != '%') {
            result.push_back(format[index++]);
            continue;
        }
        std::string_view rest = format.substr(index);
        // Tested before the placeholders so that an escaped percent sign never starts one: "%%d"
        // gives the text "%d", and "100%% of %d" with 3 gives "100% of 3".
        if (rest.starts_with("%%")) {
            result.push_back('%');
            index += 2;
            continue;
        }
        bool matched = false;
        // Once one placeholder is filled, later ones are copied as plain text: "%d/%d" with 3
        // gives "3/%d".
        if (!replaced) {
            for (std::string_view placeholder : placeholders) {
                if (rest.starts_with(placeholder)) {
                    result += std::to_string(count);
                    index += placeholder.size();
                    replaced = matched = true;
                    break;
                }
            }
        }
        // An unknown sequence or a lone "%" at the end loses nothing, because only one character
        // is copied.
        if (!matched)
            result.push_back(format[index++]);
    }
    return result;
}

std::string realtimeCompletedStatus(std::int64_t count, const TextLookup& lookup) {
    return formatCountStatus(lookedUp("完成 %d", "Number of visible realtime translation blocks", lookup), count);
}

std::string realtimeReconnectStatus(std::int64_t count, const TextLookup& lookup) {
    return formatCountStatus(lookedUp("重连中 · %d 次", "Realtime window capture retry status", lookup), count);
}

} // namespace norvale
