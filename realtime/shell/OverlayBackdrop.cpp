// The backdrop: the panel's part of a captured frame, compared row by row and painted as one image.
#include "realtime/shell/OverlayBackdrop.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace norvale {
namespace {

// Whole pixels of `buffer` under `panelFrame`, clipped to the buffer; none when they do not meet.
// Rows count from the buffer's top, the screen rectangle's maximum y.
struct PixelSpan {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

std::optional<PixelSpan> spanUnder(const PixelBuffer& buffer, const Rect& bufferRect, const Rect& panelFrame) {
    if (!buffer.hasPixels() || bufferRect.width <= 0 || bufferRect.height <= 0)
        return std::nullopt;
    const double scaleX = buffer.width / bufferRect.width;
    const double scaleY = buffer.height / bufferRect.height;
    auto clampedX = [&](double x) { return static_cast<int>(std::clamp(std::round(x), 0.0, double(buffer.width))); };
    auto clampedY = [&](double y) { return static_cast<int>(std::clamp(std::round(y), 0.0, double(buffer.height))); };
    PixelSpan span{clampedX((panelFrame.minX() - bufferRect.minX()) * scaleX),
                   clampedY((bufferRect.maxY() - panelFrame.maxY()) * scaleY),
                   clampedX((panelFrame.maxX() - bufferRect.minX()) * scaleX),
                   clampedY((bufferRect.maxY() - panelFrame.minY()) * scaleY)};
    if (span.right <= span.left || span.bottom <= span.top)
        return std::nullopt;
    return span;
}

bool samePixels(const PixelBuffer& a, const PixelBuffer& b, const PixelSpan& span) {
    const std::size_t rowBytes = static_cast<std::size_t>(span.right - span.left) * 4;
    const std::size_t offset = static_cast<std::size_t>(span.left) * 4;
    for (int y = span.top; y < span.bottom; ++y) {
        if (std::memcmp(a.row(y) + offset, b.row(y) + offset, rowBytes) != 0)
            return false;
    }
    return true;
}

} // namespace

bool OverlayBackdrop::setFrame(SharedPixelBuffer buffer, const Rect& bufferRect, const Rect& panelFrame) {
    buffer_ = std::move(buffer);
    bufferRect_ = bufferRect;
    std::optional<PixelSpan> span = buffer_ ? spanUnder(*buffer_, bufferRect_, panelFrame) : std::nullopt;
    bool unchanged = span && shownBuffer_ && panelFrame == shownPanelFrame_ && buffer_->width == shownBuffer_->width &&
                     buffer_->height == shownBuffer_->height && samePixels(*buffer_, *shownBuffer_, *span);
    if (unchanged)
        return false;
    shownBuffer_ = span ? buffer_ : nullptr;
    shownPanelFrame_ = panelFrame;
    return true;
}

void OverlayBackdrop::keep(SharedPixelBuffer buffer, const Rect& bufferRect) {
    buffer_ = std::move(buffer);
    bufferRect_ = bufferRect;
    shownBuffer_.reset();
}

bool OverlayBackdrop::covers(const Rect& panelFrame) const {
    return buffer_ && spanUnder(*buffer_, bufferRect_, panelFrame).has_value();
}

void OverlayBackdrop::draw(QPainter& painter, const Rect& panelFrame) const {
    if (!buffer_)
        return;
    std::optional<PixelSpan> span = spanUnder(*buffer_, bufferRect_, panelFrame);
    if (!span)
        return;
    // Blue, green, red, alpha bytes are Qt's 32-bit RGB on little-endian machines; no copy is made.
    const PixelBuffer& pixels = *buffer_;
    QImage image(pixels.bytes.data(), pixels.width, pixels.height, static_cast<qsizetype>(pixels.bytesPerRow),
                 QImage::Format_RGB32);
    const double scaleX = pixels.width / bufferRect_.width;
    const double scaleY = pixels.height / bufferRect_.height;
    QRectF source(span->left, span->top, span->right - span->left, span->bottom - span->top);
    QRectF target(span->left / scaleX + bufferRect_.minX() - panelFrame.minX(),
                  span->top / scaleY - (bufferRect_.maxY() - panelFrame.maxY()), source.width() / scaleX,
                  source.height() / scaleY);
    QPainter::CompositionMode mode = painter.compositionMode();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(target, image, source);
    painter.setCompositionMode(mode);
}

void OverlayBackdrop::clear() {
    buffer_.reset();
    shownBuffer_.reset();
}

} // namespace norvale
