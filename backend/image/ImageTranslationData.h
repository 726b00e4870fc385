// The image data commands' shared pieces: reading the request's image, PNG encoding, and the
// response record built from an image and its paragraphs.
#pragma once

#include "backend/image/ImageTranslationBlock.h"
#include "backend/image/ImageTranslationDataRecords.h"
#include "imagecore/TextParagraph.h"

#include <QImage>

#include <optional>
#include <string>
#include <vector>

namespace norvale {

// Standard Base64 (padded, no line breaks or other characters outside the alphabet) decoded, or
// nothing when the text is not such Base64.
std::optional<std::string> decodeStrictBase64(const std::string& text);

// The image encoded in the request's `imageBase64`, or nothing when it is absent, not Base64 or not an
// image Qt can read (PNG, JPEG, BMP, GIF, and WebP where the plugin is installed).
std::optional<QImage> decodeRequestImage(const std::optional<std::string>& imageBase64);

// The image's PNG encoding, or nothing when it cannot be encoded.
std::optional<std::string> imagePNGData(const QImage& image);

// The response for an image: its PNG in Base64 and pixel size, the status text, one region and one
// row (with an empty translation) per paragraph, and the blocks in order.
ImageTranslationDataResponse makeImageTranslationDataResponse(const std::string& pngData, const QImage& image,
                                                              const std::string& statusText,
                                                              const std::vector<TextParagraph>& paragraphs,
                                                              const std::vector<ImageTranslationBlock>& blocks = {});

// The suggested font size and line height of a block's translation, in pixels of the image.
struct BlockTypography {
    double fontSize = 0;
    double lineHeight = 0;
};

// From the block's pixel line height (its height in pixels over its line count): a compact block
// scales it by 0.84 (at least 8.5), a paragraph by 0.78 (at least 9.5), at most 72; the line height is
// the font size times 1.12 or 1.18, rounded up. A line height below one pixel gives the floor.
BlockTypography blockTypography(const ImageTranslationBlock& block, int imageHeight);

// A block as written in the records; `renderVersion` when it went through the shared renderer, the
// patch when it has both a patch and its PNG.
ImageTranslationDataBlock imageTranslationDataBlock(const ImageTranslationBlock& block, int imageHeight);

// A unit-square rectangle as written in the records.
ImageTranslationDataRect imageTranslationDataRect(const Rect& rect);

} // namespace norvale
