// The program's real services behind the application delegate's seams: screen capture, the recognition
// pipeline and translation service of each model tier, and the accessibility monitor.
#pragma once

#include "realtime/pipeline/RecognitionPipeline.h"
#include "realtime/shell/RealtimeShellServices.h"

#include <functional>
#include <memory>

namespace norvale {

// Runs a job on the GUI thread on a later turn of its event loop; callable from any thread.
void postToGuiThread(std::function<void()> job);

// Makes the translator a tier's pipeline owns, set to that tier. May block (it runs off the GUI thread).
using RealtimeTranslatorFactory = std::function<std::unique_ptr<RealtimeTranslator>(TranslationModelTier tier)>;

// A recognition pipeline behind the delegate's seam: frames go to the viewport update, the screen cache
// and the frame inbox in that order; the orderly stop waits off the GUI thread.
std::unique_ptr<OverlayPipeline> overlayPipeline(std::shared_ptr<RecognitionPipeline> pipeline);

// The program's translator: a translation service set to `tier`.
std::unique_ptr<RealtimeTranslator> realtimeServiceTranslator(TranslationModelTier tier);

// The program's services: screen capture, the accessibility monitor and, with a translator factory,
// one recognition pipeline per tier.
RealtimeShellServices realtimeProgramServices(RealtimeTranslatorFactory makeTranslator);

} // namespace norvale
