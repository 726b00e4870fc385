// "ocr_image_data", "ocr_clipboard_image" and "image_preview_image_data".
#include "backend/BackendReplies.h"
#include "backend/JSONLineWriter.h"
#include "backend/commands/image/ImageCommands.h"
#include "backend/image/ImageTextRecognition.h"
#include "backend/image/ImageTranslationData.h"
#include "imagecore/GuiApplication.h"
#include "imagecore/QtImageBridge.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace norvale {
namespace {

constexpr const char* noRequestImageText = "没有读取到可识别的图片。";
constexpr const char* noClipboardImageText = "剪贴板里没有可识别的图片。";
constexpr const char* noTextFoundText = "图片里没有识别到文字。";

// The first image on the clipboard, or nothing (also when there is no display to ask).
std::optional<QImage> clipboardImage() {
    if (!ensureGuiApplication(GuiPlatform::desktop))
        return std::nullopt;
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard != nullptr ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    if (data == nullptr || !data->hasImage())
        return std::nullopt;
    QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull())
        return std::nullopt;
    return image;
}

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
    std::optional<QImage> image = clipboardImage();
    if (!image) {
        writeJSONLine(OCRResponse{"", noClipboardImageText});
        return;
    }
    answerRecognition(*image, "已提取剪贴板图片文字。");
}

void runImagePreviewImageData(const BackendRequest& request) {
    ensureGuiApplication(GuiPlatform::offscreen);
    std::optional<QImage> image = decodeRequestImage(request.imageBase64);
    std::optional<std::string> png = image ? imagePNGData(*image) : std::nullopt;
    if (!png) {
        writeJSONLine(ImageTranslationDataResponse::noImage(noRequestImageText));
        return;
    }
    writeJSONLine(makeImageTranslationDataResponse(*png, *image, "正在识别文字...", {}));
}

} // namespace norvale
