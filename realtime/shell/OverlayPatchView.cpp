// Patch layers: reused from the front, images converted only when they change, drawn clipped to the
// current capture area.
#include "realtime/shell/OverlayPatchView.h"

#include "imagecore/PatchRenderer.h"
#include "realtime/shell/OverlayGeometry.h"
#include "realtime/shell/OverlayViewGeometry.h"

#include <QPainter>

#include <algorithm>

namespace norvale {

namespace {

// The patch's pixels as an image that paints fast; one copy, made when the patch arrives.
QImage layerContents(const ImagePatch& patch) {
    const PixelImage& pixels = patch.image();
    // The null image returned for other pixels is skipped in paintEvent, so the layer keeps its
    // index but draws nothing.
    if (!pixels.isValid() || pixels.format != PixelImage::Format::rgba8Premultiplied)
        return {};
    // This QImage only borrows the patch's bytes. The conversion below changes the format and so
    // allocates its own pixels, which lets the result outlive the patch.
    QImage view(pixels.bytes.data(), pixels.width, pixels.height, static_cast<qsizetype>(pixels.bytesPerRow),
                QImage::Format_RGBA8888_Premultiplied);
    return view.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QRectF qRect(const Rect& rect) {
    return {rect.x, rect.y, rect.width, rect.height};
}

} // namespace

OverlayPatchView::OverlayPatchView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void OverlayPatchView::setCurrentCapture(const Rect& current) {
    currentCapture_ = current;
    // A negative size becomes an empty clip, for which paintEvent draws nothing.
    QRectF clip(captureInset, captureInset, std::max(current.width, 0.0), std::max(current.height, 0.0));
    bool hidden = !capturedIn_;
    QRectF plane = contentPlaneFrame_;
    if (capturedIn_) {
        Point offset = capturedInOffset(*capturedIn_, current);
        // The plane keeps the size of the capture the patches were made in, so resizing the panel
        // shifts or crops them but never stretches them.
        plane = QRectF(offset.x, offset.y, capturedIn_->width, capturedIn_->height);
    }
    if (clip == clipFrame_ && plane == contentPlaneFrame_ && hidden == contentPlaneHidden_)
        return;
    clipFrame_ = clip;
    contentPlaneFrame_ = plane;
    contentPlaneHidden_ = hidden;
    update();
}

void OverlayPatchView::update(const std::vector<std::shared_ptr<const ImagePatch>>& patches,
                              const std::optional<Rect>& capturedIn, const Rect& current) {
    // Identity, not image comparison: the screen cache hands over the same patch objects while
    // nothing changed.
    if (capturedIn == capturedIn_ && patches == patches_) {
        // The patches are unchanged but the panel may have moved, so only the clip and the plane
        // are worked out again.
        setCurrentCapture(current);
        return;
    }
    std::size_t oldCount = patches_.size();
    patchLayers_.resize(patches.size());
    for (std::size_t i = 0; i < patches.size(); ++i) {
        const ImagePatch& patch = *patches[i];
        // Compared by position while patches_ still holds the old list, which keeps the old
        // patches alive for the address check. Going from A, B to A, B, C converts only C;
        // dropping A moves B to the front and converts it again.
        bool sameImage = i < oldCount && &patches_[i]->image() == &patch.image();
        if (!sameImage)
            patchLayers_[i].contents = layerContents(patch);
        // Frames are recomputed even for a kept image, because the capture size or the patch's
        // rectangle may differ.
        if (capturedIn)
            patchLayers_[i].frame =
                qRect(placedUnitRect(patch.normalizedRect(), Size{capturedIn->width, capturedIn->height}));
    }
    patches_ = patches;
    capturedIn_ = capturedIn;
    // Must follow the assignment of capturedIn_, which it reads to place the plane.
    setCurrentCapture(current);
    // Needed as well, since setCurrentCapture returns early when the geometry is the same even if
    // the images changed.
    update();
}

void OverlayPatchView::paintEvent(QPaintEvent*) {
    if (contentPlaneHidden_ || patchLayers_.empty() || clipFrame_.isEmpty())
        return;
    QPainter painter(this);
    painter.setClipRect(clipFrame_);
    // Layer frames are relative to the plane and the plane to the clip, so both origins add up.
    // With the clip at 10 and the plane at -30, a layer at x 50 is drawn at x 30.
    painter.translate(clipFrame_.topLeft() + contentPlaneFrame_.topLeft());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const PatchLayer& layer : patchLayers_) {
        if (!layer.contents.isNull() && !layer.frame.isEmpty())
            painter.drawImage(layer.frame, layer.contents);
    }
}

void OverlayPatchView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    setCurrentCapture(currentCapture_);
}

} // namespace norvale
