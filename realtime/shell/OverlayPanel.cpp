// The overlay window's flags, frame and shape.
#include "realtime/shell/OverlayPanel.h"

#include "platform/overlaywindow/OverlayWindowHints.h"
#include "realtime/shell/OverlayGeometry.h"
#include "realtime/shell/ScreenCoordinates.h"

#include <QGuiApplication>
#include <QRegion>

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
    translucent_ = onX11 && compositingManagerRunning();
    if (translucent_) {
        setAttribute(Qt::WA_TranslucentBackground);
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

Rect OverlayPanel::frame() const {
    return screenRectFromQt(geometry());
}

void OverlayPanel::setFrame(const Rect& newFrame, bool display) {
    setGeometry(qtRectFromScreen(atLeastMinimumPanelSize(newFrame)));
    // A hidden window gets its resize event only when shown; the content follows at once.
    if (contentView_ != nullptr)
        contentView_->setGeometry(rect());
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

void OverlayPanel::updateShape() {
    if (translucent_)
        return;
    // The frame outline (a band around the captured area), the close button and every shown control.
    QRect outline = rect().adjusted(int(captureInset), int(captureInset), -int(captureInset), -int(captureInset));
    QRegion shape = QRegion(outline.adjusted(-3, -3, 3, 3)) - QRegion(outline.adjusted(3, 3, -3, -3));
    Rect close = closeButtonRect({0, 0, double(width()), double(height())});
    shape += QRect(int(close.x), height() - int(close.maxY()), int(close.width), int(close.height));
    if (contentView_ != nullptr) {
        for (QWidget* child : contentView_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Views pinned to every edge draw only parts of themselves; their parts come from
            // extraShapeRegion.
            if (!child->isHidden() && child->geometry() != contentView_->rect())
                shape += child->geometry();
        }
    }
    if (extraShapeRegion)
        shape += extraShapeRegion();
    setMask(shape);
}

void OverlayPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (contentView_ != nullptr)
        contentView_->setGeometry(rect());
    updateShape();
}

} // namespace norvale
