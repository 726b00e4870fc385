// The window's application logic on an offscreen canvas, with jobs that the test finishes itself.
#include "backend/image/window/ImageTranslationAppDelegate.h"

#include "backend/image/window/ImageTranslationCanvasView.h"
#include "backend/image/window/ImageTranslationWindowController.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace norvale {
namespace {

// What the delegate handed over when it started a job: the request to check, and the sink through
// which the test later plays the job's part.
struct StartedJob {
    BackendRequest request;
    ImageJobUpdateSink post;
};

// The delegate's job starter only records into `jobs_`, so no recognition or network runs and each
// job stays open until the test posts to it. `jobs_` is declared after `delegate_` and is
// therefore constructed later, so the starter must not be called while the delegate is being
// constructed.
class ImageTranslationAppDelegateTest : public ::testing::Test {
protected:
    ImageTranslationAppDelegateTest()
        : delegate_(decodeJsonOrThrow<BackendRequest>(
                        R"({"targetLanguage":"en","firstLanguage":"zh-Hans","engineIds":["deepl","youdao-nmt"]})"),
                    [this](PixelImage, BackendRequest request, ImageJobUpdateSink post) {
                        jobs_.push_back({std::move(request), std::move(post)});
                    }) {}

    static QImage picture() {
        QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        return image;
    }
    // Posts a status update of job `index` and lets the GUI thread apply it.
    void post(std::size_t index, const std::string& status) {
        // Only the status is set; the two empty optionals carry no other change. at() throws for a
        // job that was never started, which fails the test rather than reading past the end.
        jobs_.at(index).post({std::nullopt, std::nullopt, status});
        QCoreApplication::processEvents();
    }
    // The tests call this after applicationDidFinishLaunching(), when the controller and its
    // canvas are there to read.
    ImageCanvasState& canvas() { return delegate_.controller()->imageView().state; }

    ImageTranslationAppDelegate delegate_;
    std::vector<StartedJob> jobs_;
};

TEST_F(ImageTranslationAppDelegateTest, ChoicesComeFromTheRequestAndReachTheCanvas) {
    EXPECT_EQ(delegate_.selectedTargetLanguage(), "en");
    // The request lists two engines; the first becomes the selection.
    EXPECT_EQ(delegate_.selectedEngineID(), "deepl");
    delegate_.applicationDidFinishLaunching();
    EXPECT_EQ(canvas().selectedEngineID, "deepl");
    EXPECT_EQ(canvas().targetLanguageOptions.size(), 2u);
    EXPECT_EQ(canvas().statusText, "粘贴、拖拽或选择截图。");
    delegate_.controller()->window().hide();
}

TEST_F(ImageTranslationAppDelegateTest, OnlyTheNewestJobUpdatesTheCanvas) {
    delegate_.applicationDidFinishLaunching();
    delegate_.loadImage(picture());
    ASSERT_EQ(jobs_.size(), 1u);
    EXPECT_EQ(canvas().statusText, "正在识别文字...");
    EXPECT_TRUE(delegate_.controller()->imageView().isSpinning());
    // The job's request is narrowed to the selected engine, though the original request names two.
    EXPECT_EQ(jobs_[0].request.engineIds, std::vector<std::string>{"deepl"});
    EXPECT_EQ(jobs_[0].request.targetLanguage, "en");

    // Choosing the same engine starts nothing; another one starts a job that supersedes the first.
    delegate_.changeEngine("deepl");
    EXPECT_EQ(jobs_.size(), 1u);
    delegate_.changeEngine("youdao-nmt");
    ASSERT_EQ(jobs_.size(), 2u);
    EXPECT_EQ(canvas().selectedEngineID, "youdao-nmt");
    EXPECT_EQ(jobs_[1].request.engineIds, std::vector<std::string>{"youdao-nmt"});

    post(0, "正在翻译 1/1");
    // The second job has reported nothing yet, so the canvas still shows its starting text.
    EXPECT_EQ(canvas().statusText, "正在识别文字...") << "a superseded job's update is dropped";
    post(1, "识别 1 处，贴回 1 处译文");
    EXPECT_EQ(canvas().statusText, "识别 1 处，贴回 1 处译文");
    // The update carried nothing but a status text, so that text alone has to be enough to stop
    // the spinner.
    EXPECT_FALSE(delegate_.controller()->imageView().isSpinning());
    delegate_.controller()->window().hide();
}

TEST_F(ImageTranslationAppDelegateTest, ChoiceBeforeAnyPictureIsOnlyStoredAndUnreadablePicturesChangeNothing) {
    // Called before launch and before any picture, so there is nothing to translate: the choice is
    // kept but no job starts.
    delegate_.changeTargetLanguage("zh-Hans");
    EXPECT_TRUE(jobs_.empty());
    EXPECT_EQ(delegate_.selectedTargetLanguage(), "zh-Hans");
    delegate_.applicationDidFinishLaunching();
    // A null QImage stands for a picture that could not be decoded. It must give a message and no
    // job.
    delegate_.loadImage(QImage());
    EXPECT_TRUE(jobs_.empty());
    EXPECT_EQ(canvas().statusText, "无法读取这张图片。");
    delegate_.loadImage(picture());
    ASSERT_EQ(jobs_.size(), 1u);
    // The language chosen before launch reaches the first real job, in place of the request's
    // "en".
    EXPECT_EQ(jobs_[0].request.targetLanguage, "zh-Hans");
    delegate_.controller()->window().hide();
}

} // namespace
} // namespace norvale
