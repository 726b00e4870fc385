// The transparent, click-through view that marks the paragraphs whose translation is still running:
// one tinted, rounded mark per region, all pulsing together.
#pragma once

#include "common/Geometry.h"
#include "realtime/services/RealtimeRecords.h"

#include <QRectF>
#include <QWidget>

#include <functional>
#include <vector>

class QVariantAnimation;

namespace norvale {

// Created by the overlay content view and placed by the window controller above the patch view,
// covering the whole panel. Regions are unit rectangles of the capture rectangle they were recognised
// in; like the patches they are shifted to the current capture rectangle and clipped to it. Main
// thread only.
class OverlayPendingRegionView : public QWidget {
public:
    // The pulse: opacity 0.38 → 0.8 → 0.38 over 1.35 s, each half eased in and out, repeated.
    static constexpr int pulseDurationMilliseconds = 1350;
    // The opacity of the marks while no pulse runs.
    static constexpr double restingOpacity = 0.6;

    explicit OverlayPendingRegionView(QWidget* parent = nullptr);
    ~OverlayPendingRegionView() override;

    // The regions to show; the content view writes them before each update.
    RealtimePendingRegions regions;

    using QWidget::update;

    // Rebuilds the marks from `regions` for the current capture rectangle `current` (screen points):
    // one mark per region that still shows inside the current capture area. The pulse starts with the
    // first visible mark and keeps running across updates; it stops when no mark is visible, the view
    // is hidden or motion is to be reduced. Repaints only when the marks, their place or the pulse's
    // running changed.
    void update(const Rect& current);

    // Whether the desktop asks to reduce motion; without it the pulse runs. X11 desktops publish no
    // such setting to Qt, so the default answers false.
    void setReduceMotionQuery(std::function<bool()> query) { reduceMotion_ = std::move(query); }

    // The state shown, for tests.
    const std::vector<QRectF>& regionFrames() const { return regionFrames_; }
    const Rect& currentCapture() const { return currentCapture_; }
    const QRectF& clipFrame() const { return clipFrame_; }
    const QRectF& contentPlaneFrame() const { return contentPlaneFrame_; }
    bool isPulsing() const { return pulse_ != nullptr; }
    // The marks' opacity now: the pulse's value while it runs, else the resting opacity.
    double contentPlaneOpacity() const;

    // The pulse's opacity at `progress` (0...1) through one cycle.
    static double pulseOpacity(double progress);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void startPulse();
    void stopPulse();

    std::vector<QRectF> regionFrames_; // in the captured-in area's coordinates
    Rect currentCapture_;
    QRectF clipFrame_;
    QRectF contentPlaneFrame_;
    QVariantAnimation* pulse_ = nullptr;
    std::function<bool()> reduceMotion_ = [] { return false; };
};

} // namespace norvale
