// A full-screen still of the screen on which the user drags out the region to capture.
#include "platform/regioncapture/InteractiveRegionCapture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace norvale {
namespace {

// Shows a dimmed still of the screen and lets the user drag a rectangle over it, then copies the
// matching pixels of the still to the clipboard. Mouse events move two corner points in widget
// coordinates; selection() turns them into a clipped rectangle and pixelRect() maps that onto the
// still, for painting and for the final copy alike. Release, right click, Escape and closing all
// end in finish(), which reports one result and disposes of the widget.
class RegionSelector final : public QWidget {
public:
    RegionSelector(QPixmap still, const QRect& screenGeometry, std::function<void(RegionCaptureResult)> finished)
        : QWidget(nullptr,
                  Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint),
          still_(std::move(still)), finished_(std::move(finished)) {
        setAttribute(Qt::WA_DeleteOnClose);
        setCursor(Qt::CrossCursor);
        setMouseTracking(true);
        setGeometry(screenGeometry);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawPixmap(rect(), still_);
        painter.fillRect(rect(), QColor(0, 0, 0, 90));
        QRect chosen = selection();
        if (chosen.isEmpty())
            return;
        // Draws the undimmed still again inside the selection, over the dark layer.
        painter.drawPixmap(chosen, still_, pixelRect(chosen));
        painter.setPen(QPen(QColor(255, 255, 255, 220), 1, Qt::DashLine));
        // A one-pixel pen draws the right and bottom edges one pixel outside the rectangle, so it
        // is shrunk to keep the outline within the selection.
        painter.drawRect(chosen.adjusted(0, 0, -1, -1));
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::RightButton) {
            finish(RegionCaptureResult::cancelled);
            return;
        }
        if (event->button() != Qt::LeftButton)
            return;
        anchor_ = current_ = event->position().toPoint();
        dragging_ = true;
        update();
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        if (!dragging_)
            return;
        current_ = event->position().toPoint();
        update();
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!dragging_ || event->button() != Qt::LeftButton)
            return;
        dragging_ = false;
        current_ = event->position().toPoint();
        QRect chosen = selection();
        // A plain click gives a 1 by 1 rectangle, since both corner pixels count; a drag from
        // (5,5) to (6,6) gives 2 by 2 and is accepted.
        if (chosen.width() < 2 || chosen.height() < 2) {
            finish(RegionCaptureResult::cancelled);
            return;
        }
        // Copies from the still, so neither the dimming nor the outline gets into the picture.
        QGuiApplication::clipboard()->setImage(still_.copy(pixelRect(chosen)).toImage(), QClipboard::Clipboard);
        finish(RegionCaptureResult::captured);
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape)
            finish(RegionCaptureResult::cancelled);
    }

    // Closing the selector by any other way (the window manager) cancels.
    void closeEvent(QCloseEvent*) override { finish(RegionCaptureResult::cancelled); }

private:
    // Normalizing allows a drag in any direction; clipping keeps positions outside the widget from
    // reaching past the still.
    QRect selection() const { return QRect(anchor_, current_).normalized().intersected(rect()); }

    // The still's pixels under a rectangle of this widget.
    QRect pixelRect(const QRect& widgetRect) const {
        // The still can have more pixels than the widget has points. With 3840 pixels over 1920
        // points the scale is 2, so x 10 and width 100 become x 20 and width 200. Fractional edges
        // are rounded outwards: at scale 1.5, x 1 and width 3 span 1.5 to 6, giving pixels 1 up to
        // 6. The max() avoids dividing by zero.
        double scaleX = static_cast<double>(still_.width()) / std::max(width(), 1);
        double scaleY = static_cast<double>(still_.height()) / std::max(height(), 1);
        return QRectF(widgetRect.x() * scaleX, widgetRect.y() * scaleY, widgetRect.width() * scaleX,
                      widgetRect.height() * scaleY)
            .toAlignedRect();
    }

    // The first result wins; later calls find no callback and return. Deletion is deferred because
    // this runs inside the widget's own event handlers, and the callback comes last, from a local,
    // when the selector is already hidden.
    void finish(RegionCaptureResult result) {
        if (!finished_)
            return;
        auto finished = std::move(finished_);
        // A moved-from std::function is not guaranteed to be empty, and the test above relies on
        // it being so.
        finished_ = nullptr;
        hide();
        deleteLater();
        finished(result);
    }

    QPixmap still_;
    std::function<void(RegionCaptureResult)> finished_;
    QPoint anchor_;
    QPoint current_;
    bool dragging_ = false;
};

} // namespace

void captureScreenRegionToClipboard(std::function<void(RegionCaptureResult)> finished) {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Grabbed before the selector exists, so the selector cannot appear in its own picture.
    QPixmap still = screen != nullptr ? screen->grabWindow(0) : QPixmap();
    if (still.isNull()) {
        // Deferred to the event loop so that the callback does not run inside this call, just as
        // with the other results.
        QTimer::singleShot(0, [finished = std::move(finished)] { finished(RegionCaptureResult::failed); });
        return;
    }
    // Has no parent and no other owner: the widget frees itself once finished.
    auto* selector = new RegionSelector(std::move(still), screen->geometry(), std::move(finished));
    selector->show();
    selector->raise();
    selector->activateWindow();
    // Escape arrives as a key event, so the selector asks for keyboard focus itself.
    selector->setFocus();
}

} // namespace norvale
