// The overlay's frame, badge, tip and close button, and the coalesced presentation of model changes.
#include "realtime/shell/OverlayContentView.h"

#include "realtime/services/DebugLogger.h"
#include "realtime/shell/OverlayGeometry.h"
#include "realtime/shell/OverlayPalette.h"
#include "realtime/shell/OverlayPatchView.h"
#include "realtime/shell/OverlayPendingRegionView.h"
#include "realtime/shell/OverlayTranslationProgressView.h"
#include "realtime/shell/OverlayViewGeometry.h"
#include "realtime/shell/ViewText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHoverEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace norvale {

namespace {

constexpr double progressGap = 8;
constexpr double secondRowDrop = 28;

QRectF qRect(const Rect& rect) {
    return {rect.x, rect.y, rect.width, rect.height};
}

QColor white(double alpha) {
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha));
}
QColor black(double alpha) {
    return QColor::fromRgbF(0, 0, 0, static_cast<float>(alpha));
}
QColor rgb(double red, double green, double blue, double alpha) {
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                            static_cast<float>(alpha));
}

QFont systemFont(int pixelSize, QFont::Weight weight) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QString tipText() {
    return viewText("这些功能还在打磨中，体验可能不稳定，欢迎前往用户群参与反馈和共建。");
}

// A soft shadow under a shape: the shape drawn a few times, growing and fading, `blur` points wide.
void drawShadow(QPainter& painter, const QPainterPath& shape, double blur, QPointF offset, const QColor& color,
                bool stroked, double lineWidth) {
    int steps = std::max(1, static_cast<int>(std::ceil(blur / 2)));
    painter.save();
    painter.translate(offset);
    for (int step = steps; step >= 1; --step) {
        QColor layer = color;
        layer.setAlphaF(static_cast<float>(color.alphaF() / steps));
        double spread = blur * step / steps;
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(layer, (stroked ? lineWidth : 0) + spread, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(shape);
        if (!stroked)
            painter.fillPath(shape, layer);
    }
    painter.restore();
}

const char* layerOpacityWord() {
    return "false";
}

} // namespace

OverlayContentView::OverlayContentView(OverlayModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    patchView_ = new OverlayPatchView();
    pendingView_ = new OverlayPendingRegionView();
    progressView_ = new OverlayTranslationProgressView(this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    layoutProgressView();
    DebugLogger& log = DebugLogger::shared();
    if (log.enabled())
        log.log(std::string("[paint] overlay_init viewOpaque=false layerOpaque=") + layerOpacityWord() +
                " redrawPolicy=onSetNeedsDisplay");
    QPointer<OverlayContentView> self(this);
    subscription_ = model_.objectWillChange.subscribe([self] {
        if (self)
            self->scheduleRedraw();
    });
    watchParentHover();
}

OverlayContentView::~OverlayContentView() {
    model_.objectWillChange.unsubscribe(subscription_);
    if (hoverSource_)
        hoverSource_->removeEventFilter(this);
    for (QWidget* child : {static_cast<QWidget*>(patchView_.data()), static_cast<QWidget*>(pendingView_.data())})
        if (child && !child->parent())
            delete child;
}

void OverlayContentView::scheduleRedraw() {
    if (presentationScheduled_)
        return;
    presentationScheduled_ = true;
    QMetaObject::invokeMethod(
        this, [this] { present(); }, Qt::QueuedConnection);
}

void OverlayContentView::present() {
    presentationScheduled_ = false;
    ++presentationCount_;
    Rect capture = overlayCaptureRect(model_.frame);
    if (patchView_)
        patchView_->update(model_.renderedPatches, model_.renderedCaptureRect, capture);
    if (pendingView_) {
        pendingView_->regions = model_.pendingTranslationRegions;
        pendingView_->update(capture);
    }
    layoutProgressView();
}

void OverlayContentView::relayout() {
    Rect capture = overlayCaptureRect(model_.frame);
    if (patchView_)
        patchView_->setCurrentCapture(capture);
    if (pendingView_)
        pendingView_->update(capture);
}

void OverlayContentView::layoutProgressView() {
    progressView_->update(model_.translationProgress, QString::fromStdString(model_.statusText));
    QSize size = progressView_->preferredSize();
    Rect close = closeButtonRectInView(width());
    double x = close.minX() - progressGap - size.width();
    bool secondRow =
        !progressView_->isHidden() && modelControlTrailingEdge_ > 0 && modelControlTrailingEdge_ + progressGap > x;
    double y = close.midY() - size.height() * 0.5 + (secondRow ? secondRowDrop : 0);
    progressView_->setGeometry(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), size.width(),
                               size.height());
    if (secondRow != progressUsesSecondRow_) {
        progressUsesSecondRow_ = secondRow;
        if (onProgressRowChanged)
            onProgressRowChanged(secondRow);
    }
}

QRectF OverlayContentView::previewTipRect() const {
    QRectF anchor = qRect(previewBadgeRect);
    QRectF bounds = rect();
    double textWidth = std::min(std::max(bounds.width() - anchor.right() - 38, 190.0), 320.0);
    QFontMetricsF metrics(systemFont(11, QFont::Medium));
    QRectF measured = metrics.boundingRect(QRectF(0, 0, textWidth, 1e6), Qt::TextWordWrap, tipText());
    QSizeF size(std::ceil(measured.width()) + 22, std::ceil(measured.height()) + 16);
    QPointF origin(anchor.right() + 8, anchor.top() - 5);
    if (origin.x() + size.width() > bounds.right() - 12)
        origin = QPointF(std::max(bounds.width() - size.width() - 12, 22.0), anchor.bottom() + 8);
    return {origin, size};
}

void OverlayContentView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (!painter.isActive())
        return;
    ++drawSerial_;
    // No clearing: Qt hands a transparent child the pixels of the views below it (the patches), and
    // clearing would wipe them.
    painter.setRenderHint(QPainter::Antialiasing);

    DebugLogger& log = DebugLogger::shared();
    if (log.enabled()) {
        QRectF dirty = event->rect();
        log.log("[paint] draw serial=" + std::to_string(drawSerial_) +
                " dirty=" + debugRectDescription({dirty.x(), dirty.y(), dirty.width(), dirty.height()}) +
                " bounds=" + debugRectDescription({0, 0, static_cast<double>(width()), static_cast<double>(height())}) +
                " blocks=" + std::to_string(model_.blocks.get().size()) +
                " viewOpaque=false layerOpaque=" + layerOpacityWord());
    }

    // The frame around the captured area, with a soft shadow and an inner dark line.
    QRectF frame = QRectF(rect()).adjusted(captureInset, captureInset, -captureInset, -captureInset);
    QPainterPath border;
    border.addRoundedRect(frame, 14, 14);
    drawShadow(painter, border, 4, {0, 0}, black(0.18), true, 1.2);
    painter.strokePath(border, QPen(white(0.64), 1.2));
    QPainterPath inner;
    inner.addRoundedRect(frame.adjusted(0.75, 0.75, -0.75, -0.75), 13.25, 13.25);
    painter.strokePath(inner, QPen(black(0.16), 1));

    // The sheen along the top edge.
    QRectF sheen(frame.left() + 10, frame.top() + 1, frame.width() - 20, 12);
    if (sheen.width() > 0) {
        QLinearGradient gradient(sheen.center().x(), sheen.top(), sheen.center().x(), sheen.bottom());
        gradient.setColorAt(0, white(0.34));
        gradient.setColorAt(0.42, white(0.11));
        gradient.setColorAt(1, white(0));
        painter.fillRect(sheen, gradient);
    }

    // The move grip that the container answers presses on.
    QPainterPath grip;
    grip.addRoundedRect(QRectF(width() / 2.0 - 17, 17, 34, 2), 1, 1);
    painter.fillPath(grip, white(0.26));

    // The preview badge.
    QRectF badge = qRect(previewBadgeRect);
    QPainterPath badgeShape;
    badgeShape.addRoundedRect(badge, badge.height() / 2, badge.height() / 2);
    painter.fillPath(badgeShape, rgb(1.0, 0.93, 0.82, 0.88));
    painter.strokePath(badgeShape, QPen(rgb(0.92, 0.52, 0.12, 0.28), 1));
    QFont badgeFont = systemFont(10, QFont::DemiBold);
    QString badgeText = viewText("预览版", "Preview feature badge");
    QSizeF badgeTextSize = QFontMetricsF(badgeFont).size(Qt::TextSingleLine, badgeText);
    painter.setFont(badgeFont);
    painter.setPen(rgb(0.48, 0.27, 0.03, 0.95));
    painter.drawText(
        QRectF(badge.center() - QPointF(badgeTextSize.width() / 2, badgeTextSize.height() / 2), badgeTextSize),
        Qt::AlignCenter, badgeText);

    // The close button: a pale disc with a cross.
    QRectF close = qRect(closeButtonRectInView(width()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(closeButtonFillColor());
    painter.drawEllipse(close.adjusted(1.5, 1.5, -1.5, -1.5));
    QRectF cross = close.adjusted(7.5, 7.5, -7.5, -7.5);
    // The secondary label colour of a light interface.
    QPen crossPen(black(0.5), 1.7);
    crossPen.setCapStyle(Qt::RoundCap);
    painter.setPen(crossPen);
    painter.drawLine(cross.topLeft(), cross.bottomRight());
    painter.drawLine(cross.topRight(), cross.bottomLeft());

    if (previewTipVisible_) {
        QRectF tip = previewTipRect();
        QPainterPath tipShape;
        tipShape.addRoundedRect(tip, 10, 10);
        drawShadow(painter, tipShape, 12, {0, 4}, black(0.14), false, 0);
        painter.fillPath(tipShape, white(0.96));
        painter.strokePath(tipShape, QPen(white(0.56), 1));
        painter.setFont(systemFont(11, QFont::Medium));
        painter.setPen(rgb(0.12, 0.12, 0.12, 0.96));
        painter.drawText(tip.adjusted(11, 8, -11, -8), Qt::TextWordWrap, tipText());
    }
}

void OverlayContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutProgressView();
}

bool OverlayContentView::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange)
        watchParentHover();
    return QWidget::event(event);
}

void OverlayContentView::watchParentHover() {
    QWidget* parent = parentWidget();
    if (parent == hoverSource_)
        return;
    if (hoverSource_)
        hoverSource_->removeEventFilter(this);
    hoverSource_ = parent;
    setPreviewTipVisible(false);
    if (parent) {
        parent->setAttribute(Qt::WA_Hover);
        parent->installEventFilter(this);
    }
}

bool OverlayContentView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == hoverSource_) {
        switch (event->type()) {
        case QEvent::HoverEnter:
        case QEvent::HoverMove: {
            QPointF position = mapFrom(hoverSource_, static_cast<QHoverEvent*>(event)->position());
            setPreviewTipVisible(qRect(previewBadgeRect).contains(position));
            break;
        }
        case QEvent::HoverLeave:
        case QEvent::Leave:
            setPreviewTipVisible(false);
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void OverlayContentView::setPreviewTipVisible(bool visible) {
    if (visible == previewTipVisible_)
        return;
    previewTipVisible_ = visible;
    update();
}

} // namespace norvale
