// The image window.
#include "backend/image/window/ImageTranslationWindowController.h"

#include "backend/image/window/ImageCanvasPainter.h"
#include "backend/image/window/ImageTranslationCanvasView.h"
#include "backend/image/window/ImageWindowGeometry.h"
#include "imagecore/WindowPlacement.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <optional>

namespace norvale {
namespace {

Rect rectOf(const QRect& rect) {
    return {static_cast<double>(rect.x()), static_cast<double>(rect.y()), static_cast<double>(rect.width()),
            static_cast<double>(rect.height())};
}

} // namespace

// The top-level window: it reports its closing and is only hidden, never deleted, by it.
class ImageTranslationWindowController::Window final : public QWidget {
public:
    explicit Window(ImageTranslationWindowController& owner)
        : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint), owner_(owner) {}

    // Places the window at `point` again once it is next exposed: only a mapped window knows the
    // window manager's frame, which must fit the screen too.
    void placeWhenExposed(const QPoint& point) {
        QWindow* handle = windowHandle();
        if (handle == nullptr)
            return;
        if (!pendingPlacement_)
            handle->installEventFilter(this);
        pendingPlacement_ = point;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        QWindow* handle = windowHandle();
        if (pendingPlacement_ && watched == handle && event->type() == QEvent::Expose && handle->isExposed()) {
            const QPoint point = *pendingPlacement_;
            pendingPlacement_.reset();
            handle->removeEventFilter(this);
            WindowPlacement::place(*handle, point);
        }
        return QWidget::eventFilter(watched, event);
    }

    void closeEvent(QCloseEvent* event) override {
        event->accept();
        if (owner_.onClose)
            owner_.onClose();
    }

private:
    ImageTranslationWindowController& owner_;
    std::optional<QPoint> pendingPlacement_;
};

ImageTranslationWindowController::ImageTranslationWindowController() : window_(std::make_unique<Window>(*this)) {
    window_->setWindowTitle(QStringLiteral("原图翻译"));
    imageView_ = new ImageTranslationCanvasView(window_.get());
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(imageView_);

    QScreen* screen = WindowPlacement::screen(QCursor::pos());
    std::optional<Rect> visible;
    if (screen != nullptr)
        visible = rectOf(screen->availableGeometry());
    Rect frame = ImageWindowGeometry::initialWindowFrame(visible);
    window_->setGeometry(qRect(frame).toRect());
}

ImageTranslationWindowController::~ImageTranslationWindowController() = default;

QWidget& ImageTranslationWindowController::window() {
    return *window_;
}

void ImageTranslationWindowController::showWindow() {
    const QPoint mouse = QCursor::pos();
    window_->winId(); // makes the native window, so it can be placed before it is shown
    QWindow* handle = window_->windowHandle();
    const bool wasExposed = handle != nullptr && handle->isExposed();
    if (handle != nullptr)
        WindowPlacement::place(*handle, mouse);
    window_->show();
    window_->raise();
    window_->activateWindow();
    imageView_->setFocus();
    // The window manager frames and may move a window as it maps it: place it again then. A window
    // already on screen was placed with its frame above.
    if (!wasExposed)
        window_->placeWhenExposed(mouse);
}

void ImageTranslationWindowController::hideWindow() {
    window_->hide();
}

void ImageTranslationWindowController::fitWindowToImage(const QImage& image) {
    QScreen* screen = window_->screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    QSizeF size = image.deviceIndependentSize();
    Rect frame = ImageWindowGeometry::fittedWindowFrame(
        rectOf(screen->availableGeometry()), {size.width(), size.height()}, imageView_->state.isTextDrawerOpen);
    window_->setGeometry(qRect(frame).toRect());
}

} // namespace norvale
