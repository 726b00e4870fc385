// The image window and its placement: a floating window titled "原图翻译" whose only content is the
// canvas, sized for the screen under the mouse, shown centred on the mouse and refitted to each picture.
// GUI thread only.
#pragma once

#include <QImage>

#include <functional>
#include <memory>

class QWidget;

namespace norvale {

class ImageTranslationCanvasView;

class ImageTranslationWindowController {
public:
    // Makes the window (not shown yet) with its canvas, sized from the visible part of the screen
    // under the mouse (1200 × 760 without a screen).
    ImageTranslationWindowController();
    ~ImageTranslationWindowController();
    ImageTranslationWindowController(const ImageTranslationWindowController&) = delete;
    ImageTranslationWindowController& operator=(const ImageTranslationWindowController&) = delete;

    QWidget& window();
    ImageTranslationCanvasView& imageView() { return *imageView_; }

    // Runs when the user closes the window.
    std::function<void()> onClose;

    // Shows the window centred on the mouse (kept inside the screen's visible part), in front, with
    // the keyboard focus on the canvas.
    void showWindow();
    // Hides the window without closing it.
    void hideWindow();
    // Resizes the window for the picture (scaled down to the screen, plus toolbar and open drawer, at
    // least 720 × 360) and centres it on its screen.
    void fitWindowToImage(const QImage& image);

private:
    class Window;
    std::unique_ptr<Window> window_;
    ImageTranslationCanvasView* imageView_ = nullptr; // owned by the window
};

} // namespace norvale
