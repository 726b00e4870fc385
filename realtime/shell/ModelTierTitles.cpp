// Tier titles, looked up at every call so a language switch shows at once.
#include "realtime/shell/ModelTierTitles.h"

#include "realtime/shell/ViewText.h"

namespace norvale {

QString modelTierTitle(TranslationModelTier tier) {
    return tier == TranslationModelTier::advanced ? viewText("高级模型") : viewText("基础模型");
}

} // namespace norvale
