// What counts as a translation of the realtime window: the test behind progress, finality and pending
// regions.
#pragma once

#include "realtime/services/RealtimeRecords.h"

namespace norvale {

// True when the block's translated text differs from its source (canonically equivalent texts are equal)
// and holds at least one Chinese character (U+3400–U+4DBF, U+4E00–U+9FFF or U+F900–U+FAFF).
bool hasUsableTranslation(const TranslationBlock& block);

} // namespace norvale
