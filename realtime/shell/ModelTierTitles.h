// The short titles of the local model tiers, as the model selector shows them.
#pragma once

#include "realtime/services/RealtimeRecords.h"

#include <QString>

namespace norvale {

// "基础模型" for basic and "高级模型" for advanced, in the interface language.
QString modelTierTitle(TranslationModelTier tier);

} // namespace norvale
