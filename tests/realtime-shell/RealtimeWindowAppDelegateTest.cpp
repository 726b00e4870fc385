// The application delegate over stand-in services: tier starts and switches, capture start and its
// failures, drags, frames, the host's commands and the shut-down order.
#include "realtime/shell/RealtimeWindowAppDelegate.h"

#include "realtime/services/InterfaceLocalization.h"
#include "realtime/shell/OriginalPeekTipView.h"
#include "realtime/shell/OverlayModelSelector.h"

#include "tests/realtime-shell/ShellTestSupport.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScopedEnvironment.h"
#include <QPushButton>

#include <gtest/gtest.h>

#include <QTimer>

#include <unistd.h>

namespace norvale {
namespace {

using testing::drainEvents;
using testing::processEventsUntil;
using testing::ScopedEnvironment;
using testing::TemporaryDirectory;

// Calls `f` on a later turn of the event loop, as the real services complete.
void later(std::function<void()> f) {
    // A zero timer fires only once the event loop runs, so a test must process events before a
    // completion arrives, and no completion runs inside the call that asked for it.
    QTimer::singleShot(0, std::move(f));
}

struct ServiceLog {
    std::vector<std::string> entries;
    bool contains(const std::string& entry) const {
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    }
    long count(const std::string& entry) const { return std::count(entries.begin(), entries.end(), entry); }
};

// Records the calls made to it and completes them on a later turn. The callbacks are public so
// that a test can act as the capture and push frames or fallback changes into the delegate.
class StandInCapture : public OverlayCapture {
public:
    StandInCapture(ServiceLog& log, Callbacks callbacks) : callbacks(std::move(callbacks)), log_(log) {}

    bool isFallbackCaptureActive() const override { return fallbackActive; }
    void start(std::function<void(std::optional<std::string>)> done) override {
        log_.entries.push_back("capture.start");
        // The error is copied when start is called. Changing startError afterwards affects the
        // next start, not the one already under way.
        later([done, error = startError] { done(error); });
    }
    void stop(std::function<void()> done) override {
        log_.entries.push_back("capture.stop");
        later(done);
    }
    void setInteractionSuspended(bool suspended) override {
        log_.entries.push_back(suspended ? "capture.suspend" : "capture.resume");
    }
    void refreshConfiguration(bool force, std::function<void()> done) override {
        log_.entries.push_back(force ? "capture.refresh(force)" : "capture.refresh");
        later(done);
    }

    bool fallbackActive = false;
    // Empty means that the start succeeds.
    std::optional<std::string> startError;
    Callbacks callbacks;

private:
    ServiceLog& log_;
};

// Logs under its own name, so entries tell a replaced pipeline from its successor, and keeps the
// rectangles of the last frame it was given.
class StandInPipeline : public OverlayPipeline {
public:
    StandInPipeline(ServiceLog& log, std::string name) : log_(log), name_(std::move(name)) {}
    // Logged separately from shutdown, because stopping a pipeline and destroying it are different
    // steps. The log must still exist at this point.
    ~StandInPipeline() override { log_.entries.push_back(name_ + ".released"); }

    void shutdown() override { log_.entries.push_back(name_ + ".shutdown"); }
    void shutdownAndWait(std::function<void()> done) override {
        log_.entries.push_back(name_ + ".shutdownAndWait");
        later(done);
    }
    void setInteractionPaused(bool paused) override { log_.entries.push_back(name_ + (paused ? ".pause" : ".resume")); }
    void requestImmediateRecognition() override { log_.entries.push_back(name_ + ".recognizeNow"); }
    // The pixel buffer is ignored, so tests can pass a null one.
    void deliverFrame(SharedPixelBuffer, const Rect& captureRect, const std::optional<Rect>& viewport) override {
        log_.entries.push_back(name_ + ".frame");
        lastCaptureRect = captureRect;
        lastViewport = viewport;
    }

    Rect lastCaptureRect;
    std::optional<Rect> lastViewport;

private:
    ServiceLog& log_;
    std::string name_;
};

class RealtimeWindowAppDelegateTest : public ::testing::Test {
protected:
    // Widgets and timers need an application object before the first delegate is made.
    void SetUp() override { testing::offscreenApplication(); }

    // A delegate over stand-ins; pipelines are named after their tier and the number of the start.
    std::unique_ptr<RealtimeWindowAppDelegate> makeDelegate() {
        // The service functions capture the fixture, so a delegate must be gone before the fixture
        // is.
        RealtimeShellServices services;
        services.makeCapture = [this](OverlayModel&, OverlayCapture::Callbacks callbacks) {
            auto capture = std::make_unique<StandInCapture>(log, std::move(callbacks));
            // Copied only when the capture is made. After launch, a test has to set startError on
            // capture_ itself.
            capture->startError = captureStartError;
            // Ownership goes to the caller. This pointer only observes the newest capture and
            // dangles once that capture is destroyed.
            capture_ = capture.get();
            return capture;
        };
        services.makePipeline = [this](OverlayModel&, TranslationModelTier tier, std::function<bool()> isCancelled,
                                       std::function<void(std::unique_ptr<OverlayPipeline>)> done) {
            // The number counts calls to makePipeline over the whole test, not per tier: the first
            // start is basic1, and an advanced start after it would be advanced2.
            std::string name = std::string(rawValue(tier)) + std::to_string(++pipelinesStarted);
            log.entries.push_back("makePipeline " + name);
            // The translation service is set to its tier on a later turn.
            later([this, name, isCancelled, done] {
                // Cancellation is asked on the later turn, not when the start was requested, so a
                // switch or shut-down in between makes this start deliver null.
                done(isCancelled() ? nullptr : std::make_unique<StandInPipeline>(log, name));
            });
        };
        // The flag is read at each call, so a test can grant permission after a refused launch.
        services.screenRecordingPreflight = [this] {
            log.entries.push_back("preflight");
            return permissionGranted;
        };
        auto delegate = std::make_unique<RealtimeWindowAppDelegate>(std::move(services), defaults);
        // Closing the overlay calls this hook. Logging it keeps the test process running and shows
        // where termination falls in the order.
        delegate->terminate = [this] { log.entries.push_back("terminate"); };
        delegate->processorBrand = [this] { return processorBrand; };
        delegate->showAdvancedNotice = [this] { log.entries.push_back("notice"); };
        return delegate;
    }

    // Gives null while no pipeline is running, so callers first wait for one.
    StandInPipeline* pipelineOf(RealtimeWindowAppDelegate& delegate) {
        return dynamic_cast<StandInPipeline*>(delegate.pipeline());
    }

    // Declared before defaults, whose path is built from it. Members are destroyed in reverse
    // order, so the folder also outlives the defaults.
    TemporaryDirectory folder;
    UserDefaults defaults{std::filesystem::path(folder.path()) / "defaults.json"};
    ServiceLog log;
    StandInCapture* capture_ = nullptr;
    int pipelinesStarted = 0;
    bool permissionGranted = true;
    std::string processorBrand = "Intel(R) Core(TM) i7-8550U CPU @ 1.80GHz";
    std::optional<std::string> captureStartError;
    // The status texts expected right after launch are Simplified Chinese, so the interface
    // language is fixed for each test.
    ScopedEnvironment chineseInterface{"NORVALE_UI_LOCALE", "zh-Hans"};
};

TEST_F(RealtimeWindowAppDelegateTest, LaunchStartsTheSavedTierOnlyWhenAdvancedIsAvailable) {
    // Only the value "1" makes the advanced tier available; "true" does not. An unknown saved tier
    // such as "fast" and a missing one both lead to basic.
    const std::tuple<std::optional<std::string>, std::optional<std::string>, TranslationModelTier> cases[] = {
        {"1", "advanced", TranslationModelTier::advanced},
        {"true", "advanced", TranslationModelTier::basic},
        {std::nullopt, "advanced", TranslationModelTier::basic},
        {"1", "basic", TranslationModelTier::basic},
        {"1", "fast", TranslationModelTier::basic},
        {"1", std::nullopt, TranslationModelTier::basic},
    };
    for (const auto& [available, saved, expected] : cases) {
        ScopedEnvironment environment("NORVALE_REALTIME_ADVANCED_AVAILABLE", available);
        defaults.setValue(RealtimeWindowAppDelegate::modelTierKey, saved ? std::optional<Json>(*saved) : std::nullopt);
        auto delegate = makeDelegate();
        delegate->applicationDidFinishLaunching();
        // The tier is settled during launch itself, before the event loop has delivered a
        // pipeline.
        EXPECT_EQ(delegate->modelTier(), expected) << available.value_or("-") << " " << saved.value_or("-");
        ASSERT_TRUE(processEventsUntil([&] { return delegate->pipeline() != nullptr; }));
        EXPECT_TRUE(delegate->overlayController()->modelSelector().isEnabled());
        EXPECT_EQ(delegate->overlayController()->modelSelector().currentIndex(),
                  expected == TranslationModelTier::advanced ? 1 : 0);
        // A saved value the program could not honour stays as it was.
        EXPECT_EQ(defaults.value(RealtimeWindowAppDelegate::modelTierKey),
                  saved ? std::optional<Json>(*saved) : std::nullopt);
        delegate->shutdown();
    }
}

TEST_F(RealtimeWindowAppDelegateTest, LaunchShowsThePanelAndStartsCaptureAfterThePipelineExists) {
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(delegate->model().productMode.get(), ProductMode::realtimeWindow);
    EXPECT_TRUE(delegate->overlayController()->panel().isVisible());
    // The selector stays disabled until the first pipeline is there, while the panel is already
    // visible.
    EXPECT_FALSE(delegate->overlayController()->modelSelector().isEnabled());
    EXPECT_EQ(delegate->model().statusText.get(), "准备实时翻译");

    ASSERT_TRUE(processEventsUntil([&] { return delegate->model().isCapturing.get(); }));
    EXPECT_EQ(delegate->model().statusText.get(), "继续观察中");
    // Permission is checked after the pipeline was requested and just before capture starts. The
    // exact list also rules out a second start.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"makePipeline basic1", "preflight", "capture.start"}));
}

TEST_F(RealtimeWindowAppDelegateTest, CaptureFailuresShowTheirStatusAndALaterStartTriesAgain) {
    permissionGranted = false;
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(processEventsUntil([&] { return log.contains("preflight"); }));
    // Runs the remaining turns, so that a wrongly started capture would have shown up before its
    // absence is checked.
    drainEvents();
    EXPECT_EQ(delegate->model().statusText.get(), "需屏幕录制权限");
    EXPECT_FALSE(log.contains("capture.start"));

    // The next tier start asks again; this time the capture itself fails.
    permissionGranted = true;
    capture_->startError = "no display";
    delegate->startModelTier(TranslationModelTier::basic);
    ASSERT_TRUE(processEventsUntil([&] { return delegate->model().statusText.get() == "屏幕连接失败"; }));
    EXPECT_FALSE(delegate->model().isCapturing.get());

    capture_->startError.reset();
    // Retries capture directly, without another tier start, so the pipeline is left out of this
    // attempt.
    delegate->startCapture();
    ASSERT_TRUE(processEventsUntil([&] { return delegate->model().isCapturing.get(); }));
    // The refused launch never reached start. The two entries are the failed attempt and this
    // successful one.
    EXPECT_EQ(log.count("capture.start"), 2);
}

TEST_F(RealtimeWindowAppDelegateTest, QuickSwitchesLeaveOnePipelineAndReconfigureRunningCapture) {
    ScopedEnvironment environment("NORVALE_REALTIME_ADVANCED_AVAILABLE", "1");
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(processEventsUntil([&] { return delegate->model().isCapturing.get(); }));
    // Drops the launch entries, so the counts below cover the switches alone.
    log.entries.clear();

    delegate->overlayController()->modelSelector().setCurrentIndex(1);
    // selectModel takes no argument and works from the row set just before.
    delegate->overlayController()->selectModel(); // advanced
    delegate->overlayController()->modelSelector().setCurrentIndex(0);
    delegate->overlayController()->selectModel(); // basic again before advanced was built
    // Checked before the event loop runs: the old pipeline is already detached and the new one
    // cannot have been delivered yet.
    EXPECT_EQ(delegate->pipeline(), nullptr);
    EXPECT_FALSE(delegate->overlayController()->modelSelector().isEnabled());
    ASSERT_TRUE(processEventsUntil([&] { return delegate->pipeline() != nullptr; }));
    drainEvents();

    // The new pipeline has not been given a frame, so no viewport is recorded.
    EXPECT_EQ(pipelineOf(*delegate)->lastViewport, std::nullopt);
    EXPECT_EQ(delegate->modelTier(), TranslationModelTier::basic);
    EXPECT_TRUE(delegate->overlayController()->modelSelector().isEnabled());
    EXPECT_EQ(defaults.value(RealtimeWindowAppDelegate::modelTierKey), Json("basic"));
    // The first switch stopped the running pipeline; the second had none to wait for, so only the
    // later start built one.
    EXPECT_EQ(log.count("basic1.shutdownAndWait"), 1);
    // Both numbers are checked because the abandoned advanced start could have come before the
    // basic one, as advanced2, or after it, as advanced3.
    EXPECT_EQ(log.count("makePipeline advanced2"), 0);
    EXPECT_EQ(log.count("makePipeline advanced3"), 0);
    EXPECT_TRUE(log.contains("makePipeline basic2"));
    // Capture was already running, so the new pipeline leads to one forced refresh and not to
    // another start.
    EXPECT_EQ(log.count("capture.refresh(force)"), 1);
    EXPECT_FALSE(log.contains("capture.start"));
    EXPECT_TRUE(log.contains("basic1.released"));

    // Choosing the running tier only saves it.
    log.entries.clear();
    // No shutdown, build or refresh may follow, so the log has to stay empty.
    delegate->selectModelTier(TranslationModelTier::basic);
    drainEvents();
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(RealtimeWindowAppDelegateTest, TheAdvancedNoticeShowsOnceAndNeverOnLargeAppleProcessors) {
    ScopedEnvironment environment("NORVALE_REALTIME_ADVANCED_AVAILABLE", "1");
    const std::string_view shownKey = "Norvale.realtimeAdvancedModelNoticeShown";
    for (std::string brand : {"Apple M2 Pro", "Intel(R) Core(TM) i7-8550U CPU @ 1.80GHz"}) {
        processorBrand = brand;
        // Clears the mark, so the second processor is not affected by what the first one stored.
        defaults.setValue(shownKey, std::nullopt);
        auto delegate = makeDelegate();
        delegate->applicationDidFinishLaunching();
        // Advanced is chosen twice. A count of one therefore shows that the second choice was held
        // back.
        for (int round = 0; round < 2; ++round) {
            delegate->selectModelTier(TranslationModelTier::advanced);
            delegate->selectModelTier(TranslationModelTier::basic);
        }
        const bool due = brand.starts_with("Intel");
        EXPECT_EQ(log.count("notice"), due ? 1 : 0) << brand;
        // The mark is stored only when the notice was really shown. On the Apple processor it
        // stays absent.
        EXPECT_EQ(defaults.value(shownKey), due ? std::optional<Json>(true) : std::nullopt) << brand;
        // The log outlives the delegate, so a notice left in it would be counted for the next
        // processor.
        log.entries.clear();
        delegate->shutdown();
    }
}

// Relies on the availability variable being absent from the environment, since nothing in this
// test sets it.
TEST_F(RealtimeWindowAppDelegateTest, AdvancedTierNeverStartsWhenUnavailable) {
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(processEventsUntil([&] { return delegate->pipeline() != nullptr; }));
    log.entries.clear();
    // Tries both ways in, the direct start and the selector. Each must be refused before the
    // running pipeline is touched, which the empty log shows.
    delegate->startModelTier(TranslationModelTier::advanced);
    delegate->overlayController()->modelSelector().setCurrentIndex(1);
    delegate->overlayController()->selectModel();
    drainEvents();
    EXPECT_EQ(delegate->modelTier(), TranslationModelTier::basic);
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(RealtimeWindowAppDelegateTest, FramesGoToTheCurrentPipelineWithThePanelViewport) {
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    // Before the pipeline exists the frame is dropped.
    delegate->deliverFrame(nullptr, {0, 0, 10, 10});
    ASSERT_TRUE(processEventsUntil([&] { return delegate->pipeline() != nullptr; }));
    // The early frame was dropped for good, not held back and delivered once the pipeline arrived.
    EXPECT_FALSE(log.contains("basic1.frame"));

    // This frame takes the route of a real one, through the callback handed to the capture. Its
    // rectangle must arrive unchanged.
    capture_->callbacks.frameConsumer(nullptr, {1, 2, 3, 4});
    Rect panel = delegate->overlayController()->panel().frame();
    EXPECT_EQ(pipelineOf(*delegate)->lastCaptureRect, (Rect{1, 2, 3, 4}));
    EXPECT_EQ(pipelineOf(*delegate)->lastViewport, panel.insetBy(10, 10));
    // The capture asks for its region through this callback and gets the same inset rectangle that
    // the pipeline receives as its viewport, so the two agree.
    EXPECT_EQ(capture_->callbacks.frameProvider(), panel.insetBy(10, 10));

    delegate->handleAccessibilityEvent();
    EXPECT_TRUE(log.contains("basic1.recognizeNow"));
}

TEST_F(RealtimeWindowAppDelegateTest, DragsSuspendCaptureOnlyWhileTheFallbackRuns) {
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(processEventsUntil([&] { return delegate->model().isCapturing.get(); }));
    for (bool fallback : {false, true}) {
        capture_->fallbackActive = fallback;
        log.entries.clear();
        bool ended = false;
        delegate->beginInteraction();
        delegate->endInteraction([&] { ended = true; });
        ASSERT_TRUE(processEventsUntil([&] { return ended; }));
        // With the fallback off, beginning a drag still calls both services, but with false, which
        // is logged as a resume.
        std::string paused = fallback ? "basic1.pause" : "basic1.resume";
        // The first two entries come from beginning the drag, the last three from ending it. The
        // end is the same in both rounds: capture resumes, is refreshed by force, and the pipeline
        // resumes.
        EXPECT_EQ(log.entries, (std::vector<std::string>{fallback ? "capture.suspend" : "capture.resume", paused,
                                                         "capture.resume", "capture.refresh(force)", "basic1.resume"}))
            << fallback;
    }
    capture_->callbacks.fallbackStateHandler(true);
    // The panel is withheld from capture while the fallback runs and shared again as soon as it
    // stops.
    EXPECT_FALSE(delegate->overlayController()->panel().isSharedWithCapture());
    capture_->callbacks.fallbackStateHandler(false);
    EXPECT_TRUE(delegate->overlayController()->panel().isSharedWithCapture());
}

TEST_F(RealtimeWindowAppDelegateTest, ClosingShutsDownInOrderAndStopsThePipelineOnce) {
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(processEventsUntil([&] { return delegate->model().isCapturing.get(); }));
    log.entries.clear();

    delegate->closeOverlay();
    EXPECT_FALSE(delegate->overlayController()->panel().isVisible());
    // The pipeline is shut down before terminate is called, both within closeOverlay. No
    // capture.stop appears up to this point.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"basic1.shutdown", "terminate"}));
    delegate->applicationWillTerminate();
    // Stopping capture completes on a later turn, so the paused status has to be waited for.
    ASSERT_TRUE(processEventsUntil([&] { return delegate->model().statusText.get() == "已暂停"; }));
    EXPECT_FALSE(delegate->model().isCapturing.get());
    EXPECT_GE(log.count("capture.stop"), 1);
    // The second run and the end of the delegate leave the stopped pipeline alone.
    delegate.reset();
    // One entry must remain after closing, termination and the destructor.
    EXPECT_EQ(log.count("basic1.shutdown"), 1);
}

TEST_F(RealtimeWindowAppDelegateTest, ShutdownCancelsATierStartInFlight) {
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    // Called in the same turn as launch, so the pipeline's completion is still queued. When it
    // runs, it finds the start cancelled and delivers null, and capture is never started.
    delegate->shutdown();
    drainEvents();
    EXPECT_EQ(delegate->pipeline(), nullptr);
    EXPECT_FALSE(log.contains("capture.start"));
}

TEST_F(RealtimeWindowAppDelegateTest, LanguageSwitchRelocalizesTheStatusAndTheSelector) {
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(processEventsUntil([&] { return delegate->model().isCapturing.get(); }));
    // The references are taken before the first switch, so the checks also show that the existing
    // widgets are given new texts and are not replaced.
    QComboBox& selector = delegate->overlayController()->modelSelector();
    OriginalPeekTipView* tip = delegate->overlayController()->peekTip();
    ASSERT_NE(tip, nullptr);

    // A region is accepted after a hyphen, as here, or after an underscore, as in "ja_JP" below.
    delegate->handleCommand("set_ui_locale", "en-US");
    EXPECT_EQ(delegate->model().statusText.get(), "Watching");
    EXPECT_EQ(selector.itemText(0).toStdString(), "Local basic model");
    EXPECT_EQ(selector.accessibleName().toStdString(), "Translation model");
    EXPECT_EQ(tip->dismissButton()->text().toStdString(), "Got it");

    // The completed status is rebuilt from the count in the new language.
    delegate->model().blocks = std::vector<TranslationBlock>(3);
    // Must be the completed text of the current language, English, to be recognized at the next
    // switch. The three blocks then supply the number in the Japanese text.
    delegate->model().statusText = "Done 3";
    delegate->handleCommand("set_ui_locale", "ja_JP");
    EXPECT_EQ(delegate->model().statusText.get(), "完了 3");

    // Texts the old table does not hold stay; a command without a locale changes nothing.
    delegate->model().statusText = "something else";
    delegate->handleCommand("set_ui_locale", "zh_HK");
    EXPECT_EQ(currentUIBundle()->languageCode(), "zh-Hant");
    EXPECT_EQ(delegate->model().statusText.get(), "something else");
    delegate->handleCommand("set_ui_locale", std::nullopt);
    // Command types are matched by exact letter case, so this one is ignored and the language
    // stays Traditional Chinese.
    delegate->handleCommand("SET_UI_LOCALE", "en");
    EXPECT_EQ(currentUIBundle()->languageCode(), "zh-Hant");
    EXPECT_EQ(selector.itemText(1).toStdString(), "本機進階模型");
    EXPECT_EQ(selector.itemData(1, Qt::ToolTipRole).toString().toStdString(), "請在翻譯服務設定中啟用本機進階模型。");

    // A language with no texts of its own falls back to English.
    delegate->handleCommand("set_ui_locale", "sv");
    EXPECT_EQ(currentUIBundle()->languageCode(), "en");
    // The current bundle is reached through a free function and is not tied to this delegate, so
    // the language is set back before the test ends.
    delegate->handleCommand("set_ui_locale", "zh-Hans");
}

TEST_F(RealtimeWindowAppDelegateTest, ShowAtCursorMovesThePanelAndRefreshesCapture) {
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(processEventsUntil([&] { return delegate->model().isCapturing.get(); }));
    OverlayPanel& panel = delegate->overlayController()->panel();
    // Gives the panel a known size, so the checks below can tell a move from a resize.
    panel.setFrame({0, 0, 300, 200}, true);
    log.entries.clear();

    delegate->handleCommand("show_at_cursor", std::nullopt);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(delegate->model().frame.get(), panel.frame());
    EXPECT_EQ(panel.frame().width, 300);
    EXPECT_EQ(panel.frame().height, 200);
    // The first resume is logged as soon as the move begins and the second only after the refresh,
    // so the wait is for two.
    ASSERT_TRUE(processEventsUntil([&] { return log.contains("basic1.resume") && log.count("basic1.resume") == 2; }));
    // The same sequence as a drag with the fallback off: the move begins and ends an interaction.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"capture.resume", "basic1.resume", "capture.resume",
                                                     "capture.refresh(force)", "basic1.resume"}));
}

TEST_F(RealtimeWindowAppDelegateTest, CommandsFromTheInputArriveInOrderAndTheirEndStopsOnlyTheReader) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    auto delegate = makeDelegate();
    // With a descriptor, launch also starts reading commands. Calls without an argument leave this
    // out.
    delegate->applicationDidFinishLaunching(pipeEnds[0]);
    std::string lines = "{\"type\":\"set_ui_locale\",\"locale\":\"en\"}\nnonsense\n"
                        "{\"type\":\"set_ui_locale\",\"locale\":\"ko\"}\n";
    ASSERT_EQ(::write(pipeEnds[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ::close(pipeEnds[1]);
    // "ko" is the last command, so reaching it shows that the invalid line in between did not stop
    // the reader.
    ASSERT_TRUE(processEventsUntil([&] { return currentUIBundle()->languageCode() == "ko"; }));
    // The write end is closed, yet the panel stays open: the end of input does not close the app.
    EXPECT_TRUE(delegate->overlayController()->panel().isVisible());
    delegate->handleCommand("set_ui_locale", "zh-Hans");
    // The delegate goes before the read end is closed, so the descriptor stays valid for as long
    // as the delegate may use it.
    delegate.reset();
    ::close(pipeEnds[0]);
}

} // namespace
} // namespace norvale
