// Patch rendering: checks and caches, line styles, room to grow, layout, crop, erase, draw, store.
#include "imagecore/PatchRenderer.h"

#include "common/text/TextUtilities.h"
#include "imagecore/FontStyleEstimator.h"
#include "imagecore/TextEraser.h"
#include "imagecore/TranslationLayout.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <unordered_set>

namespace norvale {
namespace {

constexpr std::int64_t maximumImageSide = 16'384;
constexpr std::int64_t maximumImagePixels = 32'000'000;
constexpr std::int64_t maximumPatchPixels = 8'000'000;
constexpr std::size_t maximumTranslationUnits = 12'000;
constexpr std::size_t maximumRefusedKeys = 160;

// The canonical (NFC) form, so that canonically equivalent texts compare equal.
std::string canonical(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .normalized(QString::NormalizationForm_C)
        .toStdString();
}

// The smallest rectangle of whole pixels that holds the rectangle.
Rect integral(const Rect& rect) {
    Rect r = rect.standardized();
    double left = std::floor(r.minX()), top = std::floor(r.minY());
    return {left, top, std::ceil(r.maxX()) - left, std::ceil(r.maxY()) - top};
}

// The image as unpadded premultiplied RGBA; a grey image becomes opaque grey.
PixelImage rgbaPixels(PixelImage image) {
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    if (image.format == PixelImage::Format::rgba8Premultiplied && image.bytesPerRow == rowBytes)
        return image;
    PixelImage rgba = PixelImage::blank(image.width, image.height, PixelImage::Format::rgba8Premultiplied);
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* source = image.row(y);
        std::uint8_t* target = rgba.row(y);
        if (image.format == PixelImage::Format::rgba8Premultiplied) {
            std::memcpy(target, source, rowBytes);
            continue;
        }
        for (int x = 0; x < image.width; ++x) {
            target[4 * x] = target[4 * x + 1] = target[4 * x + 2] = source[x];
            target[4 * x + 3] = 255;
        }
    }
    return rgba;
}

double medianHeight(std::vector<double> heights) {
    std::sort(heights.begin(), heights.end(), [](double a, double b) { return a < b || (a == a && b != b); });
    return heights[heights.size() / 2];
}

QColor opaqueColor(const RGBAColor& color) {
    auto channel = [](double value) { return value >= 0 ? (value <= 1 ? value : 1.0) : 0.0; };
    return QColor::fromRgbF(static_cast<float>(channel(color.red)), static_cast<float>(channel(color.green)),
                            static_cast<float>(channel(color.blue)));
}

void drawLine(QPainter& painter, const TypesetLine& line) {
    painter.setPen(opaqueColor(line.color));
    for (const QGlyphRun& run : line.drawableGlyphRuns())
        painter.drawGlyphRun(QPointF(0, 0), run);
}

// Draws the layout into the crop whose top-left corner lies at `cropOrigin` of the image. False when a
// frame does not show all of its text.
bool drawLayout(QImage& crop, const PatchRenderer::Layout& layout, const Point& cropOrigin, int textLength) {
    QPainter painter(&crop);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    if (!layout.lines.empty()) {
        for (const PatchRenderer::PositionedLine& positioned : layout.lines) {
            painter.save();
            painter.translate(positioned.origin.x - cropOrigin.x, positioned.origin.y - cropOrigin.y);
            painter.rotate(positioned.angle * 180 / std::numbers::pi);
            drawLine(painter, positioned.line);
            painter.restore();
        }
        return true;
    }
    if (!layout.framesetter || layout.framesetter->visibleLength(layout.bounds.height) != textLength)
        return false;
    for (const TypesetFrame::Line& line : layout.framesetter->lines) {
        if (line.bottom > layout.bounds.height)
            continue;
        painter.save();
        painter.translate(layout.bounds.minX() - cropOrigin.x + line.origin.x,
                          layout.bounds.minY() - cropOrigin.y + line.origin.y);
        drawLine(painter, line.line);
        painter.restore();
    }
    return true;
}

} // namespace

ImagePatch::ImagePatch(PixelImage image, Rect rect, Size imageSize, double fontSize)
    : image_(std::make_shared<const PixelImage>(std::move(image))), rect_(rect), imageSize_(imageSize),
      fontSize_(fontSize) {}

std::shared_ptr<const ImagePatch> ImagePatch::positioned(const Rect& rect, const Size& imageSize) const {
    auto patch = std::make_shared<ImagePatch>(*this);
    patch->rect_ = rect;
    patch->imageSize_ = imageSize;
    return patch;
}

std::optional<std::string> ImagePatch::pngData() const {
    const PixelImage& pixels = *image_;
    if (!pixels.isValid() || pixels.format != PixelImage::Format::rgba8Premultiplied)
        return std::nullopt;
    QImage image(pixels.bytes.data(), pixels.width, pixels.height, static_cast<qsizetype>(pixels.bytesPerRow),
                 QImage::Format_RGBA8888_Premultiplied);
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image) || png.isEmpty())
        return std::nullopt;
    return png.toStdString();
}

std::unique_ptr<PatchRenderer> PatchRenderer::create(PixelImage image, std::vector<TextParagraph> paragraphs) {
    const std::int64_t width = image.width, height = image.height;
    if (width <= 0 || height <= 0 || width > maximumImageSide || height > maximumImageSide ||
        width * height > maximumImagePixels || !image.isValid())
        return nullptr;
    return std::unique_ptr<PatchRenderer>(new PatchRenderer(rgbaPixels(std::move(image)), std::move(paragraphs)));
}

PatchRenderer::PatchRenderer(PixelImage pixels, std::vector<TextParagraph> paragraphs)
    : paragraphs_(std::move(paragraphs)), width_(pixels.width), height_(pixels.height), pixels_(std::move(pixels)) {}

PatchRenderer::~PatchRenderer() = default;

std::optional<std::size_t> PatchRenderer::paragraphIndex(std::string_view text, const Rect& normalizedRect) const {
    const std::string wanted = canonical(text);
    std::optional<std::size_t> choice;
    double choiceDistance = 0;
    for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
        if (canonical(paragraphs_[i].text) != wanted)
            continue;
        const Rect& box = paragraphs_[i].boundingBox;
        double distance = std::fabs(box.midX() - normalizedRect.midX()) + std::fabs(box.midY() - normalizedRect.midY());
        if (!choice || distance < choiceDistance) {
            choice = i;
            choiceDistance = distance;
        }
    }
    return choice;
}

Rect PatchRenderer::availableTextRect(std::size_t index, const Rect& box, double fontSize) const {
    const double width = width_, height = height_;
    double right = std::min(box.maxX() + std::min(4 * fontSize, 0.38 * box.width), width);
    double bottom = std::min(box.maxY() + 1.3 * fontSize, height);
    for (std::size_t j = 0; j < paragraphs_.size(); ++j) {
        if (j == index)
            continue;
        Rect other = pixelRectFromUnit(paragraphs_[j].boundingBox, width, height);
        // A neighbour counts as on the right (below) when it starts past the box's middle, not only past its
        // edge: paragraph boxes are grown by a margin, so on a real screen the boxes of close paragraphs
        // overlap by a few pixels, and the translation must not grow over the neighbour's text.
        // A neighbour on the right that overlaps the rows the text may take.
        if (other.maxY() > box.minY() && other.minY() < bottom && other.minX() > box.midX())
            right = std::min(other.minX() - 2, right);
        // A neighbour below that overlaps the columns the text may take.
        if (other.maxX() > box.minX() && right > other.minX() && other.minY() > box.midY())
            bottom = std::min(other.minY() - 2, bottom);
    }
    return {box.minX(), box.minY(), std::max(box.width, right - box.minX()), std::max(box.height, bottom - box.minY())};
}

const std::vector<FontStyleEstimator::Style>& PatchRenderer::stylesOf(std::size_t index,
                                                                      const std::vector<Rect>& lineRects) {
    auto cached = styleCache_.find(index);
    if (cached != styleCache_.end())
        return cached->second;
    const TextParagraph& paragraph = paragraphs_[index];
    std::vector<FontStyleEstimator::ParagraphLine> lines;
    for (std::size_t k = 0; k < lineRects.size(); ++k) {
        const std::string& text =
            k < paragraph.originalLineTexts.size() ? paragraph.originalLineTexts[k] : paragraph.text;
        double lineHeight =
            k < paragraph.lineGeometry.size() ? paragraph.lineGeometry[k].height * height_ : lineRects[k].height;
        bool hasLineStyle = k < paragraph.lineStyles.size();
        const RGBAColor& foreground = hasLineStyle ? paragraph.lineStyles[k].foreground : paragraph.foregroundColor;
        const RGBAColor& background = hasLineStyle ? paragraph.lineStyles[k].background : paragraph.backgroundColor;
        lines.push_back({text, lineRects[k], lineHeight, foreground, background});
    }
    std::vector<FontStyleEstimator::Style> styles = FontStyleEstimator::estimateParagraphStyles(lines, pixels_);
    return styleCache_.emplace(index, std::move(styles)).first->second;
}

void PatchRenderer::refuse(const std::string& key) {
    // A full set keeps what it holds and takes no more.
    if (refusedKeys_.size() < maximumRefusedKeys)
        refusedKeys_.insert(key);
}

std::shared_ptr<const ImagePatch> PatchRenderer::store(const std::string& key,
                                                       std::shared_ptr<const ImagePatch> patch) {
    const std::size_t bytes = patch->byteCount();
    // Oldest first, by insertion rather than use.
    while (cacheBytes_ + bytes > cacheLimit_ && !cacheOrder_.empty()) {
        auto oldest = cache_.find(cacheOrder_.front());
        cacheOrder_.erase(cacheOrder_.begin());
        if (oldest != cache_.end()) {
            cacheBytes_ -= oldest->second->byteCount();
            cache_.erase(oldest);
        }
    }
    if (bytes > cacheLimit_)
        return patch;
    cache_[key] = patch;
    cacheOrder_.push_back(key);
    cacheBytes_ += bytes;
    return patch;
}

std::shared_ptr<const ImagePatch> PatchRenderer::render(std::size_t paragraphIndex, std::string_view translation) {
    if (paragraphIndex >= paragraphs_.size())
        return nullptr;
    const TextParagraph& paragraph = paragraphs_[paragraphIndex];
    const std::string text = trimWhitespace(translation);
    if (text.empty() || utf16Length(text) > maximumTranslationUnits)
        return nullptr;
    const std::string canonicalText = canonical(text);
    if (canonicalText == canonical(paragraph.text))
        return nullptr;
    const std::string key = std::to_string(paragraphIndex) + "|" + canonicalText;
    if (auto cached = cache_.find(key); cached != cache_.end())
        return cached->second;
    if (refusedKeys_.count(key) != 0)
        return nullptr;

    const double width = width_, height = height_;
    std::vector<Rect> lineRects;
    const auto& unitLines = !paragraph.originalLineRects.empty() ? paragraph.originalLineRects : paragraph.lineRects;
    for (const Rect& unit : unitLines)
        lineRects.push_back(pixelRectFromUnit(unit, width, height));
    if (lineRects.empty())
        lineRects.push_back(pixelRectFromUnit(paragraph.boundingBox, width, height));
    Rect lineUnion;
    for (const Rect& line : lineRects)
        lineUnion = lineUnion.united(line);
    if (!(lineUnion.width >= 2) || !(lineUnion.height >= 2))
        return nullptr;

    std::vector<double> heights;
    if (!paragraph.lineGeometry.empty())
        for (const LineGeometry& geometry : paragraph.lineGeometry)
            heights.push_back(geometry.height * height);
    else
        for (const Rect& line : lineRects)
            heights.push_back(line.height);
    const double lineHeight = medianHeight(std::move(heights));

    const auto& styles = stylesOf(paragraphIndex, lineRects);
    const double fontSize = styles.front().fontSize;
    const double outset = std::isnan(lineHeight) ? 4 : std::clamp(0.08 * lineHeight, 1.0, 4.0);
    const Rect imageRect{0, 0, width, height};
    const Rect box = lineUnion.insetBy(-outset, -outset).intersected(imageRect);
    const Rect available = availableTextRect(paragraphIndex, box, fontSize);

    std::optional<Layout> layout = layoutTranslation(text, paragraph, styles, box, available, fontSize, width, height);
    if (!layout) {
        refuse(key);
        return nullptr;
    }

    const Rect crop = integral(box.united(layout->bounds).insetBy(-2 * outset, -2 * outset)).intersected(imageRect);
    const int cropX = clampedInt(crop.minX(), 0, width_), cropY = clampedInt(crop.minY(), 0, height_);
    const int cropWidth = clampedInt(crop.width, 0, width_ - cropX);
    const int cropHeight = clampedInt(crop.height, 0, height_ - cropY);
    if (cropWidth < 1 || cropHeight < 1 || std::int64_t(cropWidth) * cropHeight > maximumPatchPixels)
        return nullptr;

    PixelImage cropped = PixelImage::blank(cropWidth, cropHeight, PixelImage::Format::rgba8Premultiplied);
    for (int row = 0; row < cropHeight; ++row)
        std::memcpy(cropped.row(row), pixels_.row(cropY + row) + std::size_t(cropX) * 4, cropped.bytesPerRow);

    // The eraser's rectangles, in crop pixels.
    std::vector<Rect> glyphRects;
    std::unordered_set<std::string> seen;
    const auto& unitGlyphs = !paragraph.glyphBoxes.empty() ? paragraph.glyphBoxes : paragraph.lineRects;
    for (const Rect& unit : unitGlyphs) {
        Rect pixel = pixelRectFromUnit(unit, width, height);
        Rect shifted = integral({pixel.x - cropX, pixel.y - cropY, pixel.width, pixel.height});
        auto asInt = [](double value) { return std::to_string(clampedInt(value, -(1 << 30), 1 << 30)); };
        std::string name = asInt(shifted.minX()) + "," + asInt(shifted.minY()) + "," + asInt(shifted.width) + "," +
                           asInt(shifted.height);
        if (seen.insert(name).second)
            glyphRects.push_back(shifted);
    }
    std::vector<Rect> cropLineRects;
    for (const Rect& line : lineRects)
        cropLineRects.push_back({line.x - cropX, line.y - cropY, line.width, line.height});

    std::int64_t masked =
        eraseParagraphText(cropped.bytes, cropWidth, cropHeight, glyphRects, cropLineRects, paragraph.lineStyles,
                           paragraph.foregroundColor, paragraph.backgroundColor, lineHeight);
    if (masked < 1) {
        refuse(key);
        return nullptr;
    }

    QImage canvas(cropped.bytes.data(), cropWidth, cropHeight, static_cast<qsizetype>(cropped.bytesPerRow),
                  QImage::Format_RGBA8888_Premultiplied);
    if (canvas.isNull() || !drawLayout(canvas, *layout, {double(cropX), double(cropY)}, int(utf16Length(text))))
        return nullptr;

    auto patch = std::make_shared<const ImagePatch>(
        std::move(cropped), Rect{double(cropX), double(cropY), double(cropWidth), double(cropHeight)},
        Size{width, height}, layout->fontSize);
    return store(key, std::move(patch));
}

} // namespace norvale
