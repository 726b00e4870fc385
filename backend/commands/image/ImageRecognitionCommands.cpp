// "ocr_image_data" and "ocr_clipboard_image".
#include "backend/BackendReplies.h"
#include "backend/JSONLineWriter.h"
#include "backend/commands/image/ImageCommands.h"
#include "backend/image/ImageTextRecognition.h"
#include "backend/image/ImageTranslationData.h"
#include "backend/image/PasteboardImage.h"
#include "imagecore/GuiApplication.h"
#include "imagecore/QtImageBridge.h"

namespace norvale {
namespace {

constexpr const char* noRequestImageText = "没有读取到可识别的图片。";
constexpr const char* noClipboardImageText = "剪贴板里没有可识别的图片。";
constexpr const char* noTextFoundText = "图片里没有识别到文字。";

void answerRecognition(const QImage& image, const char* foundText) {
    std::string text = recognizeImageText(pixelImageFromQImage(image));
    writeJSONLine(OCRResponse{text, text.empty() ? noTextFoundText : foundText});
}

} // namespace

void runOcrImageData(const BackendRequest& request) {
    ensureGuiApplication(GuiPlatform::offscreen);
    std::optional<QImage> image = decodeRequestImage(request.imageBase64);
    if (!image) {
        writeJSONLine(OCRResponse{"", noRequestImageText});
        return;
    }
    answerRecognition(*image, "已提取图片文字。");
}

void runOcrClipboardImage(const BackendRequest&) {
    std::optional<QImage> image = readPasteboardImage();
    if (!image) {
        writeJSONLine(OCRResponse{"", noClipboardImageText});
        return;
    }
    answerRecognition(*image, "已提取剪贴板图片文字。");
}

} // namespace norvale
