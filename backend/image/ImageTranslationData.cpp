// Request images, PNG encoding and the image data response.
#include "backend/image/ImageTranslationData.h"

#include "backend/image/ImageTranslationBlock.h"
#include "imagecore/PatchRenderer.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

namespace norvale {
namespace {

// Converts request images to pixels and turns images, paragraphs and blocks into reply records. An
// incoming image goes through the strict Base64 check and then Qt's format detection; an outgoing
// one is encoded as PNG and wrapped in Base64 when the response is built. The response builder
// lists paragraphs as regions and rows and passes each block on for conversion, which takes its
// font metrics from the typography function. The functions work from their arguments alone, and
// input that cannot be decoded or encoded comes back as an empty optional.
ImageTranslationDataColor dataColor(const RGBAColor& color) {
    return {color.red, color.green, color.blue, color.alpha};
}

// The padding sign is left out, so an '=' before the counted tail is rejected like a foreign
// character.
bool isBase64AlphabetByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

// Empty text is valid here and decodes to an empty string, so callers that need content must test
// for that too.
std::optional<std::string> decodeStrictBase64(const std::string& text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    // At most two trailing signs count as padding: "abc=" gives 1 and "ab==" gives 2, while "a==="
    // also gives 2 and then fails on its remaining '='.
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    for (std::size_t i = 0; i < text.size() - padding; ++i)
        if (!isBase64AlphabetByte(text[i]))
            return std::nullopt;
    // Without the abort option Qt would skip characters it does not know instead of reporting
    // them.
    QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        QByteArray::fromStdString(text), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded.toStdString();
}

std::optional<QImage> decodeRequestImage(const std::optional<std::string>& imageBase64) {
    // An absent field becomes empty text, which decodes successfully to no bytes; the emptiness
    // test is what turns it away.
    std::optional<std::string> bytes = decodeStrictBase64(imageBase64.value_or(""));
    if (!bytes || bytes->empty())
        return std::nullopt;
    QImage image = QImage::fromData(QByteArray::fromStdString(*bytes));
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return std::nullopt;
    return image;
}

std::optional<std::string> imagePNGData(const QImage& image) {
    if (image.isNull())
        return std::nullopt;
    // The buffer writes into this array and does not own it, so the array is declared first and
    // outlives it.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image) || png.isEmpty())
        return std::nullopt;
    return png.toStdString();
}

ImageTranslationDataRect imageTranslationDataRect(const Rect& rect) {
    return ImageTranslationDataRect::standardized(rect.x, rect.y, rect.width, rect.height);
}

// The bytes and the size come from separate arguments and are not compared, so the caller must
// pass the PNG of this same image. Regions and rows follow the paragraphs' order, so one index
// serves all three.
ImageTranslationDataResponse makeImageTranslationDataResponse(const std::string& pngData, const QImage& image,
                                                              const std::string& statusText,
                                                              const std::vector<TextParagraph>& paragraphs,
                                                              const std::vector<ImageTranslationBlock>& blocks) {
    ImageTranslationDataResponse response;
    response.imageBase64 = QByteArray::fromStdString(pngData).toBase64().toStdString();
    response.mimeType = "image/png";
    response.imageWidth = image.width();
    response.imageHeight = image.height();
    response.statusText = statusText;
    response.recognizedCount = static_cast<std::int64_t>(paragraphs.size());
    response.translatedCount = static_cast<std::int64_t>(blocks.size());
    for (const TextParagraph& paragraph : paragraphs) {
        ImageTranslationDataRegion region;
        region.normalizedRect = imageTranslationDataRect(paragraph.boundingBox);
        for (const Rect& lineRect : paragraph.lineRects)
            region.lineRects.push_back(imageTranslationDataRect(lineRect));
        region.kind = std::string(paragraphKindName(paragraph.kind));
        response.regions.push_back(std::move(region));
        response.rows.push_back({paragraph.text, ""});
    }
    for (const ImageTranslationBlock& block : blocks)
        response.blocks.push_back(imageTranslationDataBlock(block, image.height()));
    return response;
}

// A paragraph 0.1 high with 2 lines on a 1000 pixel image has 50 pixels per line: font size 39,
// and 39 * 1.18 = 46.02 is rounded up to 47.
BlockTypography blockTypography(const ImageTranslationBlock& block, int imageHeight) {
    const bool compact = block.kind == ParagraphKind::compact;
    const double scale = compact ? 0.84 : 0.78;
    const double floor = compact ? 8.5 : 9.5;
    const double lineFactor = compact ? 1.12 : 1.18;
    // A line count of 0, the block's default, is treated as 1 to avoid dividing by zero.
    const double lineHeight = std::fabs(block.normalizedRect.height) * imageHeight /
                              static_cast<double>(std::max<std::int64_t>(block.lineCount, 1));
    BlockTypography typography;
    // The cap is applied before the floor: a compact line of 5 pixels gives 4.2, which is raised
    // to 8.5.
    typography.fontSize = lineHeight >= 1 ? std::max(std::min(lineHeight * scale, 72.0), floor) : floor;
    typography.lineHeight = std::ceil(typography.fontSize * lineFactor);
    return typography;
}

ImageTranslationDataBlock imageTranslationDataBlock(const ImageTranslationBlock& block, int imageHeight) {
    BlockTypography typography = blockTypography(block, imageHeight);
    ImageTranslationDataBlock data;
    data.sourceText = block.sourceText;
    data.translatedText = block.translatedText;
    data.normalizedRect = imageTranslationDataRect(block.normalizedRect);
    data.lineCount = block.lineCount;
    data.kind = std::string(paragraphKindName(block.kind));
    data.fontSize = typography.fontSize;
    data.lineHeight = typography.lineHeight;
    data.backgroundColor = dataColor(block.backgroundColor);
    data.foregroundColor = dataColor(block.foregroundColor);
    // Depends on the flag alone, so a block whose patch could not be made still carries the
    // version.
    if (block.usesSharedRenderer)
        data.renderVersion = PatchRenderer::version;
    if (block.renderedPatch != nullptr && block.renderedPatchData.has_value())
        data.renderedPatch = ImageTranslationRenderedPatch{
            QByteArray::fromStdString(*block.renderedPatchData).toBase64().toStdString(),
            imageTranslationDataRect(block.renderedPatch->normalizedRect())};
    return data;
}

} // namespace norvale
