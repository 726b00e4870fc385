// The realtime translation service as the recognition pipeline's translator.
#pragma once

#include "realtime/engines/TranslationService.h"
#include "realtime/pipeline/RecognitionPipelineParts.h"

#include <memory>

namespace norvale {

// Hands the pipeline's calls to `service` (shared with whoever made it): cached blocks, the realtime
// translation with every provisional and final block delivered to the pipeline's apply, and the stop of
// the embedded engine's own server.
std::unique_ptr<RealtimeTranslator> serviceTranslator(std::shared_ptr<TranslationService> service);

} // namespace norvale
