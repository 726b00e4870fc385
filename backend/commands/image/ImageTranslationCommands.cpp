// The image preview, translate and streamed translate commands, for the clipboard and the request image.
#include "backend/JSONLineWriter.h"
#include "backend/commands/image/ImageCommands.h"
#include "backend/image/ImageTranslationPipeline.h"

namespace norvale {
namespace {

void writeEvent(const ImageTranslationDataEvent& event) {
    writeJSONLine(event);
}

} // namespace

void runImagePreviewClipboardData(const BackendRequest& request) {
    writeJSONLine(previewImage(request, ImageSource::clipboard));
}

void runImagePreviewImageData(const BackendRequest& request) {
    writeJSONLine(previewImage(request, ImageSource::requestImage));
}

void runImageTranslateClipboardData(const BackendRequest& request) {
    writeJSONLine(runImageTranslationDataCommand(request, ImageSource::clipboard));
}

void runImageTranslateImageData(const BackendRequest& request) {
    writeJSONLine(runImageTranslationDataCommand(request, ImageSource::requestImage));
}

void runImageTranslateClipboardStreamData(const BackendRequest& request) {
    streamImageTranslation(request, ImageSource::clipboard, writeEvent);
}

void runImageTranslateImageStreamData(const BackendRequest& request) {
    streamImageTranslation(request, ImageSource::requestImage, writeEvent);
}

} // namespace norvale
