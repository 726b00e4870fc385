// The image data commands' work: load the command's image, recognise its paragraphs, translate the ones
// worth translating a few at a time, paint each translation over its paragraph and report as events.
#pragma once

#include "backend/BackendRequest.h"
#include "backend/engines/SiliconFlowTranslationRuntime.h"
#include "backend/image/ImageTranslationDataRecords.h"

#include <functional>
#include <optional>

namespace norvale {

enum class ImageSource {
    clipboard,    // the first image of the X clipboard
    requestImage, // the request's `imageBase64`
};

// Takes one event line; whatever it throws ends the pipeline with that error.
using ImageTranslationEventSink = std::function<void(const ImageTranslationDataEvent&)>;

// The answer when the source gives no usable image: empty image, zero counts, the source's status.
ImageTranslationDataResponse emptyImageTranslationDataResponse(ImageSource source);

// The preview commands: the image as PNG with its size and "正在识别文字...", or the empty response.
ImageTranslationDataResponse previewImage(const BackendRequest& request, ImageSource source);

// The translate pipeline. Events go to `sink` on the calling thread, in the order "preview", then (when
// something was recognised) a second "preview", one "block" per painted translation in the order the
// translations finish, and "done" with the whole response; without an image only "done". Translations
// run on worker threads, at most 3 at once (1 for local engines, "official-advanced" and "youdao-nmt").
// Throws the recognition error or the sink's error; the sink sees no event after it threw. Call from
// the main thread (the clipboard and Qt's application live there). `runtime` serves the translations.
void streamImageTranslation(const BackendRequest& request, ImageSource source, const ImageTranslationEventSink& sink,
                            const SiliconFlowTranslationRuntime& runtime = SiliconFlowTranslationRuntime());

// The pipeline's "done" response, or nothing when it sent none. Throws like the pipeline.
std::optional<ImageTranslationDataResponse> translateImageData(const BackendRequest& request, ImageSource source);

// The non-streaming translate commands: the "done" response, else the empty response of the source.
ImageTranslationDataResponse runImageTranslationDataCommand(const BackendRequest& request, ImageSource source);

} // namespace norvale
