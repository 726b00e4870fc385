// Counted status texts.
#include "realtime/pipeline/RealtimeStatusTexts.h"

#include "realtime/services/InterfaceLocalization.h"

namespace norvale {

namespace {

std::string lookedUp(std::string_view key, std::string_view comment, const TextLookup& lookup) {
    return lookup ? lookup(key, comment) : localizedString(key, comment);
}

} // namespace

std::string realtimeCompletedStatus(std::int64_t count, const TextLookup& lookup) {
    return formatLocalizedCount(lookedUp("完成 %d", "Number of visible realtime translation blocks", lookup), count);
}

std::string realtimeReconnectStatus(std::int64_t count, const TextLookup& lookup) {
    return formatLocalizedCount(lookedUp("重连中 · %d 次", "Realtime window capture retry status", lookup), count);
}

} // namespace norvale
