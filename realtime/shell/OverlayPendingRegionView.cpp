// Pending-region marks: placed like the patches, tinted with the accent colour, pulsing together.
#include "realtime/shell/OverlayPendingRegionView.h"

#include "realtime/shell/OverlayGeometry.h"
#include "realtime/shell/OverlayPalette.h"
#include "realtime/shell/OverlayViewGeometry.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>

namespace norvale {

namespace {

// Places the pending regions for the current capture rectangle and paints them all under one
// opacity. `update(current)` computes the frames, the clip and the shift, then starts or stops the
// pulse; paintEvent only reads that state, and resizeEvent repeats the step with the last
// rectangle. The animation carries nothing but a progress from 0 to 1, which pulseOpacity turns
// into an opacity at paint time. `pulse_` doubles as the running flag, so it must be null whenever
// no animation exists.
constexpr double pulseLow = 0.38;
constexpr double pulseHigh = 0.8;

// The standard ease-in-ease-out timing curve.
const QEasingCurve& easeInEaseOut() {
    static const QEasingCurve curve = [] {
        QEasingCurve bezier(QEasingCurve::BezierSpline);
        bezier.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return bezier;
    }();
    return curve;
}

} // namespace

OverlayPendingRegionView::OverlayPendingRegionView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

OverlayPendingRegionView::~OverlayPendingRegionView() {
    // QObject would delete the child animation too, but only after this class's members are gone.
    stopPulse();
}

// Folds one cycle into a rise and a fall, each with its own full easing run. Progress 0.25 eases
// 0.5 to 0.5 and gives 0.38 + 0.42 × 0.5 = 0.59; 0.5 takes the falling branch with eased 0 and
// gives 0.8. Both 0 and 1 give 0.38, so the loop repeats without a jump.
double OverlayPendingRegionView::pulseOpacity(double progress) {
    double t = std::clamp(progress, 0.0, 1.0);
    bool rising = t < 0.5;
    double eased = easeInEaseOut().valueForProgress(rising ? t * 2 : (t - 0.5) * 2);
    double fraction = rising ? eased : 1 - eased;
    return pulseLow + (pulseHigh - pulseLow) * fraction;
}

double OverlayPendingRegionView::contentPlaneOpacity() const {
    if (!pulse_)
        return restingOpacity;
    return pulseOpacity(pulse_->currentValue().toDouble());
}

void OverlayPendingRegionView::update(const Rect& current) {
    const std::vector<QRectF> shownFrames = regionFrames_;
    const QRectF shownClip = clipFrame_, shownPlane = contentPlaneFrame_;
    const bool wasPulsing = pulse_ != nullptr;
    currentCapture_ = current;
    clipFrame_ = QRectF(captureInset, captureInset, std::max(current.width, 0.0), std::max(current.height, 0.0));
    regionFrames_.clear();
    if (regions.capturedIn) {
        const Rect& capturedIn = *regions.capturedIn;
        Point offset = capturedInOffset(capturedIn, current);
        contentPlaneFrame_ = QRectF(offset.x, offset.y, capturedIn.width, capturedIn.height);
        for (const Rect& frame : visibleUnitRectFrames(regions.rects, capturedIn, current))
            regionFrames_.emplace_back(frame.x, frame.y, frame.width, frame.height);
    }
    // The hidden state is read only here, so whoever shows or hides the view has to call this
    // again. A pulse already running is kept, so its phase does not restart.
    if (regionFrames_.empty() || isHidden() || reduceMotion_())
        stopPulse();
    else if (!pulse_)
        startPulse();
    // Marks drawn where they were need no new paint; the pulse repaints on its own while it runs.
    const bool unchanged = regionFrames_ == shownFrames && (pulse_ != nullptr) == wasPulsing &&
                           (regionFrames_.empty() || (clipFrame_ == shownClip && contentPlaneFrame_ == shownPlane));
    if (!unchanged)
        update();
}

void OverlayPendingRegionView::startPulse() {
    pulse_ = new QVariantAnimation(this);
    pulse_->setStartValue(0.0);
    pulse_->setEndValue(1.0);
    pulse_->setDuration(pulseDurationMilliseconds);
    pulse_->setLoopCount(-1);
    QObject::connect(pulse_, &QVariantAnimation::valueChanged, this, [this] { QWidget::update(); });
    pulse_->start();
}

void OverlayPendingRegionView::stopPulse() {
    if (!pulse_)
        return;
    pulse_->stop();
    delete pulse_;
    pulse_ = nullptr;
}

void OverlayPendingRegionView::paintEvent(QPaintEvent*) {
    if (regionFrames_.empty() || clipFrame_.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before the translation because the clip is in view coordinates. With the inset of 10 and
    // a capture moved 30 to the right, the origin then lands at x = 10 - 30 = -20.
    painter.setClipRect(clipFrame_);
    painter.translate(clipFrame_.topLeft() + contentPlaneFrame_.topLeft());
    painter.setOpacity(contentPlaneOpacity());
    QColor accent = overlayAccentColor();
    painter.setPen(QPen(withAlpha(accent, 0.24), 1));
    painter.setBrush(withAlpha(accent, 0.07));
    for (const QRectF& frame : regionFrames_) {
        // The border lies inside the mark, as a layer border does.
        painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
    }
}

void OverlayPendingRegionView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update(currentCapture_);
}

} // namespace norvale
