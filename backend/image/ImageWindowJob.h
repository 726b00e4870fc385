// One translation job of the image window: recognise the picture's paragraphs, translate the eligible
// ones one after another with the window's single engine, report progress as updates for the window,
// and announce a job that translated anything with one completion line.
#pragma once

#include "backend/BackendRequest.h"
#include "backend/engines/SiliconFlowTranslationRuntime.h"
#include "backend/image/ImageTranslationBlock.h"
#include "backend/image/ImageTranslationDataRecords.h"
#include "common/PixelImage.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norvale {

// What one job shows in the window: blocks and rows when given (else the window keeps its own), and
// always a status text.
struct ImageJobUpdate {
    std::optional<std::vector<ImageTranslationBlock>> blocks;
    std::optional<std::vector<ImageExtractedTextRow>> rows;
    std::string statusText;
};

// Takes the job's updates in order, on the job's thread; the window hands them to its own thread.
using ImageJobUpdateSink = std::function<void(ImageJobUpdate)>;
// Writes a job's completion line; failures are the writer's to swallow.
using ImageJobCompletionWriter = std::function<void(const ImageTranslationEvent&)>;

// The base request as the job translates with it: mode "imageScreenshot", source "auto", the chosen
// target and exactly the chosen engine, no scene, scene prompt, post-processing prompt or keyword
// replacements, reasoning off; every other field as in `base`.
BackendRequest makeImageJobRequest(const BackendRequest& base, const std::string& targetLanguage,
                                   const std::string& engineID);

// Writes the event as one line on standard output under the window's output lock; errors ignored.
void writeImageJobCompletion(const ImageTranslationEvent& event);

// Runs one job on the calling thread, which it blocks for the whole job (recognition and every
// translation). Updates, in order: "正在识别文字..." is the window's own; then either a failure, the
// no-text or nothing-to-translate update, or the start update, one progress update per eligible
// paragraph and the final update. A recognition or translation error posts the failure update and
// ends the job without a completion line. Never throws; `postUpdate` and `writeCompletion` must not.
void runImageTranslationJob(const PixelImage& image, const BackendRequest& jobRequest,
                            const ImageJobUpdateSink& postUpdate,
                            const ImageJobCompletionWriter& writeCompletion = writeImageJobCompletion,
                            const SiliconFlowTranslationRuntime& runtime = SiliconFlowTranslationRuntime());

} // namespace norvale
