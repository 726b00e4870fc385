// The overlay window's flags, frame, shape and, without a compositing manager, its backdrop.
#include "realtime/shell/OverlayPanel.h"

#include "platform/overlaywindow/CompositorWatch.h"
#include "platform/overlaywindow/OverlayWindowHints.h"
#include "realtime/shell/OverlayGeometry.h"
#include "realtime/shell/ScreenCoordinates.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QSocketNotifier>

namespace norvale {

OverlayPanel::OverlayPanel(const Rect& contentRect)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    // The X11 hints only mean something on the X11 platform (tests run offscreen).
    const bool onX11 = QGuiApplication::platformName() == QLatin1String("xcb");
    if (onX11) {
        // A 32-bit window in every case, so a compositing manager that starts later blends it without
        // the window being made again; without one the alpha is ignored and the backdrop fills it.
        setAttribute(Qt::WA_TranslucentBackground);
        compositorWatch_ = std::make_unique<CompositorWatch>();
        translucent_ = compositorWatch_->isRunning();
        if (int descriptor = compositorWatch_->fileDescriptor(); descriptor >= 0) {
            compositorNotifier_ = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
            QObject::connect(compositorNotifier_, &QSocketNotifier::activated, this, [this] {
                if (compositorWatch_->processEvents())
                    setTranslucent(compositorWatch_->isRunning());
            });
        }
    } else {
        setAttribute(Qt::WA_NoSystemBackground);
    }
    setAutoFillBackground(false);
    setGeometry(qtRectFromScreen(atLeastMinimumPanelSize(contentRect)));
    // The native window exists from here on, so its desktop and taskbar states are set before the
    // first show.
    if (onX11)
        markAsAccessoryOverlay(static_cast<std::uint32_t>(winId()));
    setWindowTitle(title);
}

OverlayPanel::~OverlayPanel() = default;

Rect OverlayPanel::frame() const {
    return screenRectFromQt(geometry());
}

void OverlayPanel::setFrame(const Rect& newFrame, bool display) {
    setGeometry(qtRectFromScreen(atLeastMinimumPanelSize(newFrame)));
    // A hidden window gets its resize event only when shown; the content follows at once.
    if (contentView_ != nullptr)
        contentView_->setGeometry(rect());
    // Likewise its move event; the captured frame may not lie under the new frame.
    updateShape();
    if (display && isVisible())
        repaint();
    if (onFrameDidChange)
        onFrameDidChange();
}

void OverlayPanel::setContentView(QWidget* view) {
    contentView_ = view;
    view->setParent(this);
    view->setGeometry(rect());
    view->show();
}

void OverlayPanel::orderFrontRegardless() {
    updateShape();
    show();
    raise();
}

void OverlayPanel::orderOut() {
    hide();
}

void OverlayPanel::setTranslucent(bool translucent) {
    if (translucent == translucent_)
        return;
    translucent_ = translucent;
    updateShape();
    update();
}

void OverlayPanel::showBackdrop(SharedPixelBuffer buffer, const Rect& bufferRect) {
    if (translucent_) {
        backdrop_.keep(std::move(buffer), bufferRect);
        return;
    }
    const bool painted = isPaintingBackdrop();
    const bool changed = backdrop_.setFrame(std::move(buffer), bufferRect, frame());
    if (painted != isPaintingBackdrop())
        updateShape();
    // What lies beneath changed, or the panel was painted without it so far: painted now, not on a
    // later turn of the event loop (see paintUncovered).
    if (changed && isVisible())
        repaint();
}

void OverlayPanel::clearBackdrop() {
    const bool painted = isPaintingBackdrop();
    backdrop_.clear();
    if (painted) {
        updateShape();
        update();
    }
}

bool OverlayPanel::isPaintingBackdrop() const {
    return !translucent_ && backdrop_.covers(frame());
}

void OverlayPanel::updateShape() {
    const QRegion before = mask(); // empty: not shaped
    if (translucent_) {
        if (!before.isEmpty()) {
            clearMask();
            paintUncovered(QRegion(rect()) - before);
        }
        return;
    }
    // Painted over the captured screen: the whole frame, so every press inside it reaches the panel,
    // and nothing of the margin around it, which would show the capture's fill instead of the desktop.
    // Otherwise the frame outline (a band around the captured area). Then the close button and every
    // shown control.
    QRect outline = rect().adjusted(int(captureInset), int(captureInset), -int(captureInset), -int(captureInset));
    QRegion shape = QRegion(outline.adjusted(-3, -3, 3, 3));
    if (!isPaintingBackdrop())
        shape -= QRegion(outline.adjusted(3, 3, -3, -3));
    Rect close = closeButtonRect({0, 0, double(width()), double(height())});
    shape += QRect(int(close.x), height() - int(close.maxY()), int(close.width), int(close.height));
    if (contentView_ != nullptr) {
        for (QWidget* child : contentView_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Views pinned to every edge draw only parts of themselves.
            if (!child->isHidden() && child->geometry() != contentView_->rect())
                shape += child->geometry();
        }
    }
    if (extraShapeRegion)
        shape += extraShapeRegion();
    setMask(shape);
    if (!before.isEmpty())
        paintUncovered(shape - before);
}

void OverlayPanel::paintUncovered(const QRegion& uncovered) {
    // Qt paints a shaped window only inside its shape, and what a grown shape uncovers on a later turn
    // of the event loop. Until then the X server shows there what the window held before: pixels
    // painted for another time, or for the place it stood before a move (a moved window keeps its
    // pixels). On a loaded machine that turn comes late, so the uncovered part is painted at once.
    if (isVisible() && !uncovered.isEmpty())
        repaint(uncovered);
}

void OverlayPanel::paintEvent(QPaintEvent*) {
    if (!isPaintingBackdrop())
        return;
    QPainter painter(this);
    backdrop_.draw(painter, frame());
}

void OverlayPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (contentView_ != nullptr)
        contentView_->setGeometry(rect());
    updateShape();
}

void OverlayPanel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The screen under the panel is another part of the same frame. A moved window keeps the pixels
    // painted for its former place, so they are replaced at once rather than on a later turn.
    updateShape();
    if (isPaintingBackdrop() && isVisible())
        repaint();
}

} // namespace norvale
