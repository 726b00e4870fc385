// The transparent, click-through view that shows the rendered translation patches over the captured
// screen area, each at the place of its source paragraph.
#pragma once

#include "common/Geometry.h"

#include <QImage>
#include <QRectF>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace norvale {

class ImagePatch;

// Created by the overlay content view and placed by the window controller below the content view,
// covering the whole panel. Patches are unit rectangles of the capture rectangle they were rendered
// for (`capturedIn`); when the panel has moved since, the whole patch set is shifted by the difference
// to the current capture rectangle, so each patch stays over its screen text, and everything outside
// the current capture area (the panel inset by 10 points) is clipped. Main thread only.
class OverlayPatchView : public QWidget {
public:
    // One shown patch: its image, converted once when it arrives, and its frame in the coordinates of
    // the captured-in area (top-left origin, points).
    struct PatchLayer {
        QRectF frame;
        QImage contents;
    };

    explicit OverlayPatchView(QWidget* parent = nullptr);

    using QWidget::update;

    // Shows a patch set rendered for `capturedIn` (screen points; none hides the patches), positioned
    // for the current capture rectangle `current`. Layers are reused from the front and only the
    // images that changed are converted again; when the list holds the very same patch objects as
    // before and `capturedIn` is unchanged, only the position follows `current`.
    void update(const std::vector<std::shared_ptr<const ImagePatch>>& patches, const std::optional<Rect>& capturedIn,
                const Rect& current);

    // Re-positions the shown patches for a new capture rectangle (screen points) after the panel
    // moved or was resized.
    void setCurrentCapture(const Rect& current);

    // The state shown, for the window controller and tests.
    const std::vector<PatchLayer>& patchLayers() const { return patchLayers_; }
    const std::optional<Rect>& capturedIn() const { return capturedIn_; }
    const Rect& currentCapture() const { return currentCapture_; }
    // The clipping area in view coordinates: (10, 10) and the current capture size.
    const QRectF& clipFrame() const { return clipFrame_; }
    // The captured-in area relative to the clip area's top-left corner, and whether it is shown.
    const QRectF& contentPlaneFrame() const { return contentPlaneFrame_; }
    bool isContentPlaneHidden() const { return contentPlaneHidden_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<PatchLayer> patchLayers_;
    std::vector<std::shared_ptr<const ImagePatch>> patches_;
    std::optional<Rect> capturedIn_;
    Rect currentCapture_;
    QRectF clipFrame_;
    QRectF contentPlaneFrame_;
    bool contentPlaneHidden_ = true;
};

} // namespace norvale
