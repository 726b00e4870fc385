// The image command group: recognition, image translation, the image window and application icons.
#include "backend/commands/GroupDispatch.h"
#include "backend/commands/image/ImageCommands.h"
#include "backend/image/window/ImageTranslationAppDelegate.h"

namespace norvale {

void runInstalledApplications(const BackendRequest& request);

namespace {

constexpr GroupCommand imageCommands[] = {
    {"image_translate_window", runImageTranslationWindow},
    {"image_translate_clipboard", runImageTranslationWindow},
    {"image_translate_clipboard_data", runImageTranslateClipboardData},
    {"image_translate_image_data", runImageTranslateImageData},
    {"image_preview_clipboard_data", runImagePreviewClipboardData},
    {"image_preview_image_data", runImagePreviewImageData},
    {"image_translate_clipboard_stream_data", runImageTranslateClipboardStreamData},
    {"image_translate_image_stream_data", runImageTranslateImageStreamData},
    {"ocr_image_data", runOcrImageData},
    {"ocr_clipboard_image", runOcrClipboardImage},
    {"installed_applications", runInstalledApplications},
    {"verify_image_language_eligibility", runVerifyImageLanguageEligibility},
};

} // namespace
} // namespace norvale

NORVALE_COMMAND_GROUP_EXPORT void norvaleRunGroupCommand(const std::string& command,
                                                         const norvale::BackendRequest& request) {
    norvale::dispatchGroupCommand(norvale::imageCommands, command, request);
}
