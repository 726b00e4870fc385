// The image window's application logic.
#include "backend/image/window/ImageTranslationAppDelegate.h"

#include "backend/image/ImageWindowOutput.h"
#include "backend/image/PasteboardImage.h"
#include "backend/image/window/ImageTranslationCanvasView.h"
#include "backend/image/window/ImageTranslationWindowController.h"
#include "backend/image/window/WidgetApplication.h"
#include "imagecore/QtImageBridge.h"
#include "platform/regioncapture/InteractiveRegionCapture.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace norvale {
namespace {

// Connects the window's buttons, drops and menus to translation jobs. A pasted, dropped, chosen or
// captured picture goes through loadImage, which keeps it, takes a new job id and starts a job; a
// changed language or engine does the same again for the kept picture. Jobs run on a worker thread
// unless another runner is given, and their updates return to the GUI thread, where the id decides
// whether they still count. Status, badges and rows reach the canvas through applyJobUpdate.
constexpr const char* waitingStatus = "粘贴、拖拽或选择截图。";
constexpr const char* noClipboardImageStatus = "剪贴板里没有可识别的图片。";
constexpr const char* unreadableImageStatus = "无法读取这张图片。";
constexpr const char* recognizingStatus = "正在识别文字...";
// Long enough for the window to leave the screen before the still is taken.
constexpr int hideBeforeCaptureMs = 250;

// The thread owns its image, request and sink, so nothing here refers back to the delegate. It is
// detached and never joined, which is why the process has to end the way runImageTranslationWindow
// does it.
void runJobOnWorkerThread(PixelImage image, BackendRequest jobRequest, ImageJobUpdateSink postUpdate) {
    std::thread([image = std::move(image), jobRequest = std::move(jobRequest), postUpdate = std::move(postUpdate)] {
        runImageTranslationJob(image, jobRequest, postUpdate);
    }).detach();
}

} // namespace

ImageTranslationAppDelegate::ImageTranslationAppDelegate(BackendRequest request, ImageJobRunner runJob)
    : baseRequest_(std::move(request)), activeJobID_(QUuid::createUuid()),
      runJob_(runJob ? std::move(runJob) : ImageJobRunner(runJobOnWorkerThread)) {
    // Both lists must be built before the defaults below, which are chosen from them.
    targetLanguageOptions_ = makeTargetLanguageOptions(baseRequest_);
    engineOptions_ = makeEngineOptions(baseRequest_);
    selectedTargetLanguage_ = defaultTargetLanguage(baseRequest_, targetLanguageOptions_);
    selectedEngineID_ = defaultEngineID(baseRequest_, engineOptions_);
}

ImageTranslationAppDelegate::~ImageTranslationAppDelegate() = default;

void ImageTranslationAppDelegate::applicationDidFinishLaunching() {
    controller_ = std::make_unique<ImageTranslationWindowController>();
    // Becomes null once the delegate is destroyed, so a callback that fires later does nothing.
    QPointer<ImageTranslationAppDelegate> self(this);
    controller_->onClose = [self] {
        if (self && self->onWindowClosed)
            self->onWindowClosed();
    };
    ImageTranslationCanvasView& canvas = controller_->imageView();
    canvas.onPasteImage = [self] {
        if (self)
            self->pasteClipboardImage();
    };
    canvas.onChooseImage = [self] {
        if (self)
            self->chooseImageFile();
    };
    canvas.onScreenshot = [self] {
        if (self)
            self->captureScreenshot();
    };
    canvas.onDroppedImage = [self](const QImage& image) {
        if (self)
            self->loadImage(image);
    };
    canvas.onTargetLanguageChange = [self](const std::string& id) {
        if (self)
            self->changeTargetLanguage(id);
    };
    canvas.onEngineChange = [self](const std::string& id) {
        if (self)
            self->changeEngine(id);
    };
    // The canvas gets its own copies of the options and selections; changeToolbarSelection later
    // updates both sides.
    canvas.state.targetLanguageOptions = targetLanguageOptions_;
    canvas.state.selectedTargetLanguage = selectedTargetLanguage_;
    canvas.state.engineOptions = engineOptions_;
    canvas.state.selectedEngineID = selectedEngineID_;
    canvas.update();
    controller_->showWindow();
    setStatus(waitingStatus);
    // Comes after the waiting status, so that the outcome of the paste is the status that remains.
    if (baseRequest_.imageInput == "clipboard")
        pasteClipboardImage();
}

// Leaves the two optional parts unset, so badges and drawer rows stay as they are.
void ImageTranslationAppDelegate::setStatus(const std::string& status) {
    applyJobUpdate({std::nullopt, std::nullopt, status});
}

void ImageTranslationAppDelegate::applyJobUpdate(const ImageJobUpdate& update) {
    if (!controller_)
        return;
    ImageTranslationCanvasView& canvas = controller_->imageView();
    // An unset part keeps what is shown, while an empty list clears it. The status text has no
    // such choice and is replaced by each update.
    if (update.blocks)
        canvas.state.blocks = *update.blocks;
    if (update.rows) {
        canvas.state.extractedRows = *update.rows;
        canvas.rebuildTextDrawer();
    }
    canvas.state.statusText = update.statusText;
    canvas.updateStatusAnimation();
    canvas.update();
}

void ImageTranslationAppDelegate::loadImage(const QImage& image) {
    // Checked before anything changes, so an unreadable picture leaves the previous one and its
    // running job in place.
    if (image.isNull() || image.width() < 1 || image.height() < 1) {
        setStatus(unreadableImageStatus);
        return;
    }
    currentImage_ = pixelImageFromQImage(image);
    // From here on, queued updates of the previous job no longer match and are dropped, so they
    // cannot bring old badges back over the new picture.
    activeJobID_ = QUuid::createUuid();
    if (controller_) {
        controller_->imageView().setImage(image);
        controller_->fitWindowToImage(image);
        // Empty lists rather than unset ones, to clear the previous picture's badges and rows at
        // once.
        applyJobUpdate({std::vector<ImageTranslationBlock>{}, std::vector<ImageExtractedTextRow>{}, recognizingStatus});
    }
    startTranslationJob(*currentImage_, activeJobID_);
}

void ImageTranslationAppDelegate::startTranslationJob(const PixelImage& image, const QUuid& jobID) {
    QPointer<ImageTranslationAppDelegate> self(this);
    // Updates cross to the GUI thread through the application object, which outlives every window
    // and delegate; there each is dropped unless its job is still the newest.
    ImageJobUpdateSink postUpdate = [self, jobID](ImageJobUpdate update) {
        // The sink may run on a worker thread, so it only carries the pointer and the id; both are
        // tested in the queued call on the GUI thread. Being queued, it never runs inside the
        // runner's own call, even when that is on the GUI thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, jobID, update = std::move(update)] {
                if (self && self->activeJobID_ == jobID && self->controller_)
                    self->applyJobUpdate(update);
            },
            Qt::QueuedConnection);
    };
    // The request is put together from the selections at this moment; changing them later does not
    // affect a job already started.
    runJob_(image, makeImageJobRequest(baseRequest_, selectedTargetLanguage_, selectedEngineID_),
            std::move(postUpdate));
}

void ImageTranslationAppDelegate::pasteClipboardImage() {
    std::optional<QImage> image = readPasteboardImage();
    if (image)
        loadImage(*image);
    else
        setStatus(noClipboardImageStatus);
}

void ImageTranslationAppDelegate::chooseImageFile() {
    QWidget* parent = controller_ ? &controller_->window() : nullptr;
    QString path =
        QFileDialog::getOpenFileName(parent, QStringLiteral("选择图片"), QString(),
                                     QStringLiteral("图片 (*.png *.jpg *.jpeg *.tif *.tiff *.gif *.bmp *.webp)"));
    // An empty path means the dialog was cancelled, which leaves picture and status alone.
    if (path.isEmpty())
        return;
    QImage image(path);
    if (image.isNull())
        setStatus(unreadableImageStatus);
    else
        loadImage(image);
}

void ImageTranslationAppDelegate::captureScreenshot() {
    if (controller_) {
        setStatus("选择截图区域...");
        controller_->hideWindow();
    }
    QPointer<ImageTranslationAppDelegate> self(this);
    // With the delegate as its context the timer does not fire after the delegate is destroyed.
    // The capture's own callback has no such tie and checks the pointer instead.
    QTimer::singleShot(hideBeforeCaptureMs, this, [self] {
        captureScreenRegionToClipboard([self](RegionCaptureResult result) {
            if (self)
                self->finishScreenshot(static_cast<int>(result));
        });
    });
}

void ImageTranslationAppDelegate::finishScreenshot(int result) {
    // The window comes back first whatever the result, since captureScreenshot has hidden it.
    if (controller_)
        controller_->showWindow();
    switch (static_cast<RegionCaptureResult>(result)) {
    case RegionCaptureResult::failed:
        setStatus("无法启动系统截图工具。");
        return;
    case RegionCaptureResult::cancelled:
        setStatus("截图已取消。");
        return;
    case RegionCaptureResult::captured:
        // The captured picture is read from the clipboard, so from here it takes the same path as
        // a paste.
        pasteClipboardImage();
        return;
    }
}

void ImageTranslationAppDelegate::changeTargetLanguage(const std::string& id) {
    changeToolbarSelection(ToolbarChoice::targetLanguage, id);
}

void ImageTranslationAppDelegate::changeEngine(const std::string& id) {
    changeToolbarSelection(ToolbarChoice::engine, id);
}

void ImageTranslationAppDelegate::changeToolbarSelection(ToolbarChoice choice, const std::string& id) {
    // Refers to the delegate's own member, so the assignment below is what the next job request
    // reads. It must therefore happen before retranslating.
    std::string& selection = choice == ToolbarChoice::targetLanguage ? selectedTargetLanguage_ : selectedEngineID_;
    // Choosing the current entry again starts no new job.
    if (selection == id)
        return;
    selection = id;
    if (controller_) {
        ImageCanvasState& state = controller_->imageView().state;
        (choice == ToolbarChoice::targetLanguage ? state.selectedTargetLanguage : state.selectedEngineID) = id;
        controller_->imageView().update();
    }
    retranslateCurrentImage();
}

void ImageTranslationAppDelegate::retranslateCurrentImage() {
    // Without a picture the new selection is simply kept and applies to the next one loaded.
    if (!currentImage_)
        return;
    // The earlier job is not stopped; it runs to its end, but its updates no longer match.
    activeJobID_ = QUuid::createUuid();
    if (controller_)
        applyJobUpdate({std::vector<ImageTranslationBlock>{}, std::vector<ImageExtractedTextRow>{}, recognizingStatus});
    startTranslationJob(*currentImage_, activeJobID_);
}

void runImageTranslationWindow(const BackendRequest& request) {
    if (!ensureWidgetApplication(GuiPlatform::desktop))
        throw std::runtime_error("无法打开原图翻译窗口：没有可用的图形显示。");
    // Quitting is left to onWindowClosed below.
    QApplication::setQuitOnLastWindowClosed(false);
    // Lives as long as the process; the process ends below without tearing it down.
    static ImageTranslationAppDelegate* delegate = new ImageTranslationAppDelegate(request);
    delegate->onWindowClosed = [] { QCoreApplication::quit(); };
    // The zero timer fires once exec is running, so the window is built, and a clipboard picture
    // loaded, inside the event loop.
    QTimer::singleShot(0, delegate, [] { delegate->applicationDidFinishLaunching(); });
    QApplication::exec();
    // Jobs may still be running on their threads: end here, holding the output lock so no completion
    // line is cut in half, rather than run static destructors under their feet.
    imageWindowOutputLock().lock();
    // Skips static destructors and exit handlers; the output lock is never released and ends with
    // the process.
    std::_Exit(0);
}

} // namespace norvale
