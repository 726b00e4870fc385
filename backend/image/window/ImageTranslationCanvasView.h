// The image window's only content: a toolbar with the language and engine pills, the status pill and
// four action buttons; the picture with its translations drawn over it; and the text drawer. It turns
// clicks, Ctrl-V, menu choices and dropped images into calls of the callbacks its owner sets, and
// never changes the selections, picture or translations itself. GUI thread only.
#pragma once

#include "backend/image/window/ImageCanvasState.h"
#include "backend/image/window/ImageTranslationWindowTheme.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <string>

class QTextEdit;
class QTimer;

namespace norvale {

class ImageTranslationCanvasView final : public QWidget {
public:
    explicit ImageTranslationCanvasView(QWidget* parent = nullptr);
    ~ImageTranslationCanvasView() override;

    std::function<void()> onPasteImage;
    std::function<void()> onChooseImage;
    std::function<void()> onScreenshot;
    std::function<void(const QImage&)> onDroppedImage;
    std::function<void(const std::string&)> onTargetLanguageChange;
    std::function<void(const std::string&)> onEngineChange;

    // What the canvas shows; the owner assigns it, then calls rebuildTextDrawer after changing the
    // rows, updateStatusAnimation after changing the status, and update() after any change.
    ImageCanvasState state;

    const QImage& image() const { return image_; }
    // Shows the picture (or none) and drops the translations and drawer rows of the one before.
    void setImage(const QImage& image);
    // Rebuilds the drawer's text from the rows and scrolls it back to the first row.
    void rebuildTextDrawer();
    // Runs the spinner while the status reads as working, and stops it otherwise.
    void updateStatusAnimation();
    bool isSpinning() const { return statusAnimationTimer_ != nullptr; }

    // The palette for the widget's current appearance: dark when its window colour is dark.
    ImageTranslationWindowTheme theme() const;

    // Opens the language or engine menu below its pill.
    void showTargetLanguageMenu();
    void showEngineMenu();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void configureTextDrawer();
    void layoutTextDrawer();
    void toggleTextDrawer();
    void showFirstDrawerRow();
    void showOptionMenu(const std::vector<ImageToolbarOption>& options, const std::string& selected, double pillLeft,
                        double pillBottom, const std::function<void(const std::string&)>& chosen);

    QImage image_;
    QTextEdit* drawerTextView_ = nullptr;
    QTimer* statusAnimationTimer_ = nullptr;
};

} // namespace norvale
