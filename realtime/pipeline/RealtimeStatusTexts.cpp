// Counted status texts.
#include "realtime/pipeline/RealtimeStatusTexts.h"

#include "realtime/services/InterfaceLocalization.h"

namespace norvale {

std::string realtimeCompletedStatus(std::int64_t count) {
    return formatLocalizedCount(localizedString("完成 %d", "Number of visible realtime translation blocks"), count);
}

std::string realtimeReconnectStatus(std::int64_t count) {
    return formatLocalizedCount(localizedString("重连中 · %d 次", "Realtime window capture retry status"), count);
}

} // namespace norvale
