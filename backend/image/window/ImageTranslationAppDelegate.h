// The image window's application logic: the request it started with, the toolbar choices, the
// picture shown and the newest translation job. It opens the window, loads pictures from the
// clipboard, a file, a drop or a screen region, starts one job per picture or changed choice, and
// applies only the newest job's updates. GUI thread only, except the jobs it starts.
#pragma once

#include "backend/BackendRequest.h"
#include "backend/image/ImageWindowJob.h"
#include "backend/image/ImageWindowOptions.h"
#include "common/PixelImage.h"

#include <QImage>
#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norvale {

class ImageTranslationWindowController;

// Runs one job on a worker thread of the delegate's choosing; tests may run jobs differently.
using ImageJobRunner = std::function<void(PixelImage image, BackendRequest jobRequest, ImageJobUpdateSink postUpdate)>;

class ImageTranslationAppDelegate final : public QObject {
public:
    // Takes the options and first choices from the request. `runJob` defaults to a detached thread
    // running runImageTranslationJob.
    explicit ImageTranslationAppDelegate(BackendRequest request, ImageJobRunner runJob = {});
    ~ImageTranslationAppDelegate() override;

    // Makes and shows the window with its callbacks and choices, shows the waiting status and, when
    // the request's `imageInput` is "clipboard", loads the clipboard's picture.
    void applicationDidFinishLaunching();
    // Runs when the window closes: the application quits.
    std::function<void()> onWindowClosed;

    void loadImage(const QImage& image);
    void pasteClipboardImage();
    void chooseImageFile();
    void captureScreenshot();
    void changeTargetLanguage(const std::string& id);
    void changeEngine(const std::string& id);
    void retranslateCurrentImage();
    // Shows blocks and rows when given and always the status, on the canvas, when there is a window.
    void applyJobUpdate(const ImageJobUpdate& update);

    const std::vector<ImageToolbarOption>& targetLanguageOptions() const { return targetLanguageOptions_; }
    const std::vector<ImageToolbarOption>& engineOptions() const { return engineOptions_; }
    const std::string& selectedTargetLanguage() const { return selectedTargetLanguage_; }
    const std::string& selectedEngineID() const { return selectedEngineID_; }
    ImageTranslationWindowController* controller() { return controller_.get(); }

private:
    void setStatus(const std::string& status);
    void startTranslationJob(const PixelImage& image, const QUuid& jobID);
    enum class ToolbarChoice { targetLanguage, engine };
    void changeToolbarSelection(ToolbarChoice choice, const std::string& id);
    void finishScreenshot(int result);

    BackendRequest baseRequest_;
    std::unique_ptr<ImageTranslationWindowController> controller_;
    QUuid activeJobID_;
    std::optional<PixelImage> currentImage_;
    std::vector<ImageToolbarOption> targetLanguageOptions_;
    std::vector<ImageToolbarOption> engineOptions_;
    std::string selectedTargetLanguage_;
    std::string selectedEngineID_;
    ImageJobRunner runJob_;
};

// The commands "image_translate_window" and "image_translate_clipboard": makes the widget
// application on the X display, opens the window and runs until the user closes it, then ends the
// process at once (jobs still running are abandoned, and write nothing more). Throws
// std::runtime_error when no display can be opened. Call on the main thread.
void runImageTranslationWindow(const BackendRequest& request);

} // namespace norvale
