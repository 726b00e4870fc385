// Renders the translation of a recognised paragraph into a transparent patch that hides the source
// text and shows the translation in its place, in a matching font, size, colour, position and tilt.
#pragma once

#include "common/Geometry.h"
#include "common/PixelImage.h"
#include "imagecore/FontStyle.h"
#include "imagecore/TextParagraph.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace norvale {

// A finished patch. Never changes after construction; readable from any thread.
class ImagePatch {
public:
    ImagePatch(PixelImage image, Rect rect, Size imageSize, double fontSize);

    // The patch: premultiplied RGBA of rect's size, transparent except the refilled source text and
    // the translation drawn over it.
    const PixelImage& image() const { return *image_; }
    // Where the patch lies in the source image: pixels, top-left origin, whole numbers.
    const Rect& rect() const { return rect_; }
    // The source image's size in pixels.
    const Size& imageSize() const { return imageSize_; }
    // The font size (pixels) the translation was drawn with.
    double fontSize() const { return fontSize_; }

    // The patch rectangle in the image's unit square (bottom-left origin).
    Rect normalizedRect() const { return unitRectFromPixels(rect_, imageSize_.width, imageSize_.height); }

    // The same image (shared) and font size placed at another rectangle of another image size.
    std::shared_ptr<const ImagePatch> positioned(const Rect& rect, const Size& imageSize) const;

    // The image as PNG, or nothing when it cannot be encoded. Needs the process's QGuiApplication.
    std::optional<std::string> pngData() const;

    // Bytes the image holds (bytes per row × rows): what the renderer's cache counts.
    std::size_t byteCount() const { return image_->bytesPerRow * static_cast<std::size_t>(image_->height); }

private:
    std::shared_ptr<const PixelImage> image_;
    Rect rect_;
    Size imageSize_;
    double fontSize_ = 0;
};

// One renderer per source image. It keeps a private copy of the image's pixels and its paragraphs,
// and caches finished patches (24 MiB, oldest first out), each paragraph's line styles and the
// requests that cannot succeed. Not thread-safe: one thread at a time. Rendering needs the process's
// QGuiApplication (ensureGuiApplication(GuiPlatform::offscreen) is enough).
class PatchRenderer {
public:
    // The revision of the patches this renderer makes.
    static constexpr int version = 3;
    static constexpr std::size_t defaultCacheLimit = 25'165'824;

    struct PositionedLine;
    struct Layout;

    // A renderer for the image, or nullptr when the image is empty, wider or higher than 16,384
    // pixels or larger than 32,000,000 pixels. Takes the image's pixels over when they already are
    // unpadded premultiplied RGBA; a grey image is converted.
    static std::unique_ptr<PatchRenderer> create(PixelImage image, std::vector<TextParagraph> paragraphs);

    PatchRenderer(const PatchRenderer&) = delete;
    PatchRenderer& operator=(const PatchRenderer&) = delete;
    ~PatchRenderer();

    // The index of the paragraph whose text equals `text` (canonically equivalent), the one whose box
    // centre is nearest to the centre of `normalizedRect` (horizontal plus vertical distance) when
    // several do, the first on a tie; nothing when none does.
    std::optional<std::size_t> paragraphIndex(std::string_view text, const Rect& normalizedRect) const;

    // The patch of paragraph `paragraph` showing `translation` (trimmed), or nothing: for an index out
    // of range, a blank translation, one equal to the source text or longer than 12,000 UTF-16 units,
    // a translation that fits nowhere, a paragraph with nothing to erase or a crop over 8,000,000
    // pixels. The same index and trimmed translation give the same patch object while it is cached.
    std::shared_ptr<const ImagePatch> render(std::size_t paragraph, std::string_view translation);

    const std::vector<TextParagraph>& paragraphs() const { return paragraphs_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // The cache's state, for tests and figures.
    std::size_t cacheBytes() const { return cacheBytes_; }
    std::size_t cachedPatchCount() const { return cache_.size(); }
    std::size_t refusedKeyCount() const { return refusedKeys_.size(); }
    // Lowers (or raises) the cache's byte budget; meant for tests.
    void setCacheLimit(std::size_t bytes) { cacheLimit_ = bytes; }

    // How far the translation of paragraph `index` may run beyond its box `box` (pixels) at font
    // size `fontSize`: right and down, stopping 2 pixels before the neighbouring paragraphs that start
    // right of (below) its middle.
    Rect availableTextRect(std::size_t index, const Rect& box, double fontSize) const;

private:
    PatchRenderer(PixelImage pixels, std::vector<TextParagraph> paragraphs);

    const std::vector<FontStyleEstimator::Style>& stylesOf(std::size_t index, const std::vector<Rect>& lineRects);
    void refuse(const std::string& key);
    std::shared_ptr<const ImagePatch> store(const std::string& key, std::shared_ptr<const ImagePatch> patch);

    std::vector<TextParagraph> paragraphs_;
    int width_ = 0;
    int height_ = 0;
    PixelImage pixels_; // unpadded premultiplied RGBA
    std::map<std::string, std::shared_ptr<const ImagePatch>> cache_;
    std::vector<std::string> cacheOrder_; // keys of cache_, oldest first
    std::set<std::string> refusedKeys_;
    std::size_t cacheBytes_ = 0;
    std::map<std::size_t, std::vector<FontStyleEstimator::Style>> styleCache_;
    std::size_t cacheLimit_ = defaultCacheLimit;
};

} // namespace norvale
