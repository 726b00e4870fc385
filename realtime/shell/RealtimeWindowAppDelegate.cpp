// The realtime window's start-up, tier switches, capture start, drags, frames, commands and shut-down.
#include "realtime/shell/RealtimeWindowAppDelegate.h"

#include "realtime/pipeline/RealtimeStatusTexts.h"
#include "realtime/services/AnalyticsService.h"
#include "realtime/services/DebugLogger.h"
#include "realtime/services/InterfaceLocalization.h"
#include "realtime/shell/AdvancedModelNotice.h"
#include "realtime/shell/OriginalPeekTipView.h"
#include "realtime/shell/OverlayContentView.h"
#include "realtime/shell/OverlayGeometry.h"
#include "realtime/shell/OverlayModelSelector.h"
#include "realtime/shell/OverlayPatchView.h"
#include "realtime/shell/OverlayPendingRegionView.h"

#include <QCoreApplication>

#include <cstdlib>
#include <thread>

namespace norvale {
namespace {

// The comparison is exact: an unset variable, "true" or "01" all leave the advanced tier
// unavailable.
bool advancedTierAvailableFromEnvironment() {
    const char* value = std::getenv("NORVALE_REALTIME_ADVANCED_AVAILABLE");
    return value != nullptr && std::string_view(value) == "1";
}

// The pipeline's completed status for `blockCount` blocks, in the given bundle's language.
std::string completedStatus(const UIBundle& bundle, std::size_t blockCount) {
    return realtimeCompletedStatus(
        static_cast<std::int64_t>(blockCount),
        [&bundle](std::string_view key, std::string_view) { return bundle.localizedString(key, key); });
}

void debugLog(const std::string& message) {
    DebugLogger& logger = DebugLogger::shared();
    if (logger.enabled())
        logger.log(message);
}

} // namespace

// The hooks get their defaults here and can be replaced before start-up. The inbox is filled
// without its lock because no reader thread exists until startCommandReader().
RealtimeWindowAppDelegate::RealtimeWindowAppDelegate(RealtimeShellServices services, UserDefaults& defaults)
    : model_(localizedString(OverlayModel::initialStatusKey, OverlayModel::initialStatusComment)),
      services_(std::move(services)), defaults_(defaults), advancedAvailable_(advancedTierAvailableFromEnvironment()),
      commandInbox_(std::make_shared<CommandInbox>()) {
    terminate = [] { QCoreApplication::quit(); };
    processorBrand = cpuBrandString;
    showAdvancedNotice = showAdvancedModelNotice;
    commandInbox_->delegate = this;
}

RealtimeWindowAppDelegate::~RealtimeWindowAppDelegate() {
    {
        // The reader posts while holding this lock, so it either finishes posting before the
        // delegate goes or finds null and drops the line.
        std::lock_guard lock(commandInbox_->mutex);
        commandInbox_->delegate = nullptr;
    }
    // A translator may still be in the making on another thread; the flag makes its follow-up
    // return before it touches `model_`, which dies with this object.
    if (modelSwitchTask_)
        modelSwitchTask_->cancelled = true;
    if (pipeline_ && !pipelineShutDown_)
        pipeline_->shutdown();
}

// The order matters: the overlay controller comes first because the selector, the frame callbacks
// and the tier start use it. The capture service is only made here; capturing begins in
// finishTierStart(). Commands are read last, when everything they act on exists.
void RealtimeWindowAppDelegate::applicationDidFinishLaunching(int commandInput) {
    AnalyticsService::shared().start();
    model_.productMode = ProductMode::realtimeWindow;
    model_.statusText = localizedString("准备实时翻译", "Realtime window overlay initial status");

    QPointer<RealtimeWindowAppDelegate> self(this);
    // The panel's callbacks are queued, so closing or ending a drag does not run inside the
    // controller's own call. Qt discards a queued job when its receiver is destroyed, which is why
    // the inner lambdas use `self` without a check.
    overlayController_ = std::make_unique<OverlayWindowController>(
        model_,
        [self] {
            QMetaObject::invokeMethod(
                self.data(), [self] { self->closeOverlay(); }, Qt::QueuedConnection);
        },
        [self] {
            QMetaObject::invokeMethod(
                self.data(), [self] { self->beginInteraction(); }, Qt::QueuedConnection);
        },
        [self] {
            QMetaObject::invokeMethod(
                self.data(), [self] { self->endInteraction(); }, Qt::QueuedConnection);
        },
        defaults_);

    // Anything but the saved string "advanced" together with availability gives basic. With
    // "advanced" saved and the environment variable unset, this run uses basic, but the saved
    // choice is left as it is for a later run.
    std::optional<Json> saved = defaults_.value(modelTierKey);
    modelTier_ = saved && saved->is_string() && saved->get<std::string>() == "advanced" && advancedAvailable_
                     ? TranslationModelTier::advanced
                     : TranslationModelTier::basic;

    overlayController_->configureModelSelector(modelTier_, advancedAvailable_, [self](TranslationModelTier tier) {
        if (self)
            self->selectModelTier(tier);
    });

    if (services_.accessibilityEvents) {
        // Set before start(), since the program's adapter copies the handler when it starts.
        services_.accessibilityEvents->onEvent = [self] {
            if (self)
                self->handleAccessibilityEvent();
        };
        services_.accessibilityEvents->start();
    }

    if (services_.makeCapture) {
        OverlayCapture::Callbacks callbacks;
        // With the delegate gone the provider answers nullopt, the same answer as for a missing
        // overlay controller.
        callbacks.frameProvider = [self]() -> std::optional<Rect> {
            return self ? self->overlayCaptureRect() : std::nullopt;
        };
        callbacks.frameConsumer = [self](SharedPixelBuffer buffer, Rect captureRect) {
            if (self)
                self->deliverFrame(std::move(buffer), captureRect);
        };
        callbacks.fallbackStateHandler = [self](bool active) {
            if (self)
                self->applyFallbackCaptureState(active);
        };
        captureService_ = services_.makeCapture(model_, std::move(callbacks));
    }

    overlayController_->panel().orderFrontRegardless();
    overlayController_->peekController().start();
    startModelTier(modelTier_);
    startCommandReader(commandInput);
}

// The notice is considered only on a move from another tier to advanced, so the test must come
// before startModelTier() changes `modelTier_`. Choosing the current tier again saves it but does
// not rebuild the pipeline.
void RealtimeWindowAppDelegate::selectModelTier(TranslationModelTier tier) {
    if (tier == TranslationModelTier::advanced && modelTier_ != TranslationModelTier::advanced) {
        std::string brand = processorBrand ? processorBrand() : std::string();
        if (shouldShowAdvancedModelNotice(brand, defaults_)) {
            if (overlayController_ && showAdvancedNotice)
                showAdvancedNotice();
            defaults_.setValue(advancedModelNoticeShownKey, Json(true));
        }
    }
    defaults_.setValue(modelTierKey, Json(std::string(rawValue(tier))));
    if (tier != modelTier_)
        startModelTier(tier);
}

// Switches in stages: the selector is disabled, the running pipeline is taken out and stopped, the
// model is cleared, and a new pipeline is built and handed to finishTierStart(), which enables the
// selector again. Each start has its own TaskState, so a newer start cancels an older one without
// touching its own flag.
void RealtimeWindowAppDelegate::startModelTier(TranslationModelTier tier) {
    if (tier == TranslationModelTier::advanced && !advancedAvailable_)
        return;
    modelTier_ = tier;
    if (overlayController_)
        overlayController_->modelSelector().setEnabled(false);
    // From here until finishTierStart() `pipeline_` is null, so frames arriving in between only
    // update the backdrop, and accessibility events are ignored.
    std::unique_ptr<OverlayPipeline> oldPipeline = std::move(pipeline_);
    if (modelSwitchTask_)
        modelSwitchTask_->cancelled = true;
    auto task = std::make_shared<TaskState>();
    modelSwitchTask_ = task;

    QPointer<RealtimeWindowAppDelegate> self(this);
    // Runs on a later turn than the request, so it checks again that the delegate lives and that
    // no newer start or shutdown has cancelled it.
    auto buildPipeline = [self, task, tier] {
        if (!self || task->cancelled)
            return;
        // Blocks, patches and progress came from the previous tier; clearing them keeps old
        // results from staying on screen while the new pipeline has produced nothing.
        self->model_.blocks = {};
        self->model_.renderedPatches = {};
        self->model_.renderedCaptureRect = std::nullopt;
        self->model_.translationProgress = RealtimeTranslationProgress{};
        self->model_.pendingTranslationRegions = RealtimePendingRegions{};
        // Without a factory the start still finishes, with no pipeline, so that the selector is
        // enabled and capture begins.
        if (!self->services_.makePipeline) {
            self->finishTierStart(tier, nullptr);
            return;
        }
        self->services_.makePipeline(
            self->model_, tier, [task] { return task->cancelled; },
            [self, task, tier](std::unique_ptr<OverlayPipeline> built) {
                // Checked once more because building takes several turns. For example, if basic is
                // chosen while advanced is being built, the advanced task's flag is set and its
                // late pipeline is destroyed here instead of replacing the newer one.
                if (!self || task->cancelled || !built)
                    return;
                self->finishTierStart(tier, std::move(built));
            });
    };

    if (!oldPipeline) {
        // The task runs on a later turn, as every task of the delegate does.
        QMetaObject::invokeMethod(this, buildPipeline, Qt::QueuedConnection);
        return;
    }
    // The raw pointer is taken before ownership moves into the list. It starts the stop and later
    // serves to find the list entry to erase; the list keeps the pipeline alive while it drains.
    OverlayPipeline* stopping = oldPipeline.get();
    stoppingPipelines_.push_back(std::move(oldPipeline));
    stopping->shutdownAndWait([self, stopping, buildPipeline] {
        if (!self)
            return;
        // Released on a later turn: this callback may still be running inside the pipeline.
        QMetaObject::invokeMethod(
            self.data(),
            [self, stopping] {
                std::erase_if(self->stoppingPipelines_, [stopping](const auto& p) { return p.get() == stopping; });
            },
            Qt::QueuedConnection);
        // The new pipeline is begun only after the old one has drained, so the two do not work on
        // the model together.
        buildPipeline();
    });
}

void RealtimeWindowAppDelegate::finishTierStart(TranslationModelTier, std::unique_ptr<OverlayPipeline> built) {
    if (pipeline_) {
        // A pipeline that a cancelled start could not have built; never keep two.
        pipeline_->shutdown();
        stoppingPipelines_.push_back(std::move(pipeline_));
    }
    pipeline_ = std::move(built);
    // The flag describes the current pipeline. Left true from an earlier stop, it would make
    // shutdown() and the destructor skip the new one.
    pipelineShutDown_ = false;
    if (overlayController_)
        overlayController_->modelSelector().setEnabled(true);
    // On a tier switch capture is already running and the panel has not moved, so the refresh is
    // forced; an unforced one could see nothing to do. On the first start capture begins here,
    // after the pipeline is in place to receive frames.
    if (model_.isCapturing.get()) {
        if (captureService_)
            captureService_->refreshConfiguration(true, [] {});
    } else {
        startCapture();
    }
}

// `isCapturing` turns true only in the completion, so `isStartingCapture_` covers the time between
// and keeps a second call from starting the service twice.
void RealtimeWindowAppDelegate::startCapture() {
    if (!captureService_ || model_.isCapturing.get() || isStartingCapture_)
        return;
    model_.statusText = localizedString("连接屏幕中", "Realtime window capture is starting");
    // An empty preflight function counts as permission denied. This path returns before
    // `isStartingCapture_` is set, so a later call can try again.
    if (!services_.screenRecordingPreflight || !services_.screenRecordingPreflight()) {
        model_.isCapturing = false;
        model_.statusText = localizedString("需屏幕录制权限", "Prompt to open system settings");
        debugLog("[capture] screen_permission missing; main app should request Screen Recording before launching "
                 "realtime sidecar");
        return;
    }
    isStartingCapture_ = true;
    QPointer<RealtimeWindowAppDelegate> self(this);
    captureService_->start([self](std::optional<std::string> error) {
        if (!self)
            return;
        if (!error) {
            self->model_.isCapturing = true;
            self->model_.statusText = localizedString("继续观察中", "Realtime window is watching screen content");
        } else {
            self->model_.isCapturing = false;
            self->model_.statusText = localizedString("屏幕连接失败", "Realtime window capture failed");
            debugLog("[capture] start failed error=\"" + *error + "\"");
        }
        // Cleared after success and failure alike; after a failure, the next tier start can
        // therefore attempt capture again.
        self->isStartingCapture_ = false;
    });
}

// Pauses capture and recognition only while the fallback delivers still images, which show the
// panel itself. With the stream running both get false and keep working through the drag. Without
// a capture service the answer is true, so recognition pauses.
void RealtimeWindowAppDelegate::setInteractionSuspendedForDrag() {
    bool suspended = captureService_ ? captureService_->isFallbackCaptureActive() : true;
    if (captureService_)
        captureService_->setInteractionSuspended(suspended);
    if (pipeline_)
        pipeline_->setInteractionPaused(suspended);
}

void RealtimeWindowAppDelegate::beginInteraction() {
    setInteractionSuspendedForDrag();
}

// Recognition resumes in the refresh's completion, after capture has been told to follow the
// panel's new place; resuming earlier could recognize frames from the old one. `done` is called
// even if the delegate has gone meanwhile.
void RealtimeWindowAppDelegate::endInteraction(std::function<void()> done) {
    QPointer<RealtimeWindowAppDelegate> self(this);
    auto resumeRecognition = [self, done = std::move(done)] {
        if (self && self->pipeline_)
            self->pipeline_->setInteractionPaused(false);
        if (done)
            done();
    };
    // With nothing to refresh, recognition resumes and `done` runs directly inside this call.
    if (!captureService_) {
        resumeRecognition();
        return;
    }
    captureService_->setInteractionSuspended(false);
    captureService_->refreshConfiguration(true, resumeRecognition);
}

void RealtimeWindowAppDelegate::closeOverlay() {
    shutdown();
    if (terminate)
        terminate();
}

// Cancels a pending tier start first, so that no new pipeline is installed while the rest stops.
// The objects are stopped but kept, which lets the second run find them; a late frame may still
// reach the pipeline, whose contract is to drop it.
void RealtimeWindowAppDelegate::shutdown() {
    if (modelSwitchTask_)
        modelSwitchTask_->cancelled = true;
    if (services_.accessibilityEvents)
        services_.accessibilityEvents->stop();
    AnalyticsService& analytics = AnalyticsService::shared();
    analytics.flushTranslationSummary(true);
    if (analytics.isInitialized())
        analytics.flush();
    if (overlayController_) {
        overlayController_->peekController().stop();
        overlayController_->panel().orderOut();
    }
    // Closing runs this twice (the close, then the application's end); the pipeline stops once.
    if (pipeline_ && !pipelineShutDown_) {
        pipeline_->shutdown();
        pipelineShutDown_ = true;
    }
    if (captureService_) {
        QPointer<RealtimeWindowAppDelegate> self(this);
        // Capture is stopped on a later turn, so `isCapturing` is still true when shutdown()
        // returns; it changes, with the paused status, once the service reports that it has
        // stopped.
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (!self || !self->captureService_)
                    return;
                self->captureService_->stop([self] {
                    if (!self)
                        return;
                    self->model_.isCapturing = false;
                    self->model_.statusText = localizedString("已暂停", "Realtime window capture is paused");
                });
            },
            Qt::QueuedConnection);
    }
}

std::optional<Rect> RealtimeWindowAppDelegate::overlayCaptureRect() const {
    if (!overlayController_)
        return std::nullopt;
    // The qualified name is needed: the member of the same name hides the free function.
    return norvale::overlayCaptureRect(overlayController_->panel().frame());
}

// The backdrop takes its reference before the buffer is moved to the pipeline. `captureRect` tells
// where the frame was taken, while the viewport is computed from the panel's frame now; the two
// can differ when the panel has moved since.
void RealtimeWindowAppDelegate::deliverFrame(SharedPixelBuffer buffer, const Rect& captureRect) {
    if (overlayController_) {
        // Still images of the fallback show the panel itself; only stream frames leave it out.
        if (captureService_ && captureService_->isFallbackCaptureActive())
            overlayController_->panel().clearBackdrop();
        else
            overlayController_->panel().showBackdrop(buffer, captureRect);
    }
    if (!pipeline_)
        return;
    pipeline_->deliverFrame(std::move(buffer), captureRect, overlayCaptureRect());
}

// Clears the backdrop at once instead of waiting for the next frame, so the last stream image does
// not linger when the fallback takes over.
void RealtimeWindowAppDelegate::applyFallbackCaptureState(bool active) {
    if (!overlayController_)
        return;
    overlayController_->panel().setSharedWithCapture(!active);
    if (active)
        overlayController_->panel().clearBackdrop();
}

void RealtimeWindowAppDelegate::handleAccessibilityEvent() {
    if (pipeline_)
        pipeline_->requestImmediateRecognition();
}

// Unknown types are ignored, as is "set_ui_locale" without a locale; "show_at_cursor" does not
// look at the locale.
void RealtimeWindowAppDelegate::handleCommand(const std::string& type, const std::optional<std::string>& locale) {
    if (type == "set_ui_locale") {
        if (locale)
            applyUILocale(*locale);
    } else if (type == "show_at_cursor") {
        // Moving to the cursor is handled like a drag: suspend, move, then resume on a later turn,
        // so capture is reconfigured for the panel's new position.
        setInteractionSuspendedForDrag();
        if (overlayController_)
            overlayController_->showAtCursor();
        QPointer<RealtimeWindowAppDelegate> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self)
                    self->endInteraction();
            },
            Qt::QueuedConnection);
    }
}

// The old bundle and the old completed text must be taken before the current bundle is replaced,
// because the shown status is recognized by comparing it with its wording in the old language.
void RealtimeWindowAppDelegate::applyUILocale(const std::string& localeIdentifier) {
    std::shared_ptr<const UIBundle> oldBundle = currentUIBundle();
    std::size_t blockCount = model_.blocks.get().size();
    std::string oldCompleted = completedStatus(*oldBundle, blockCount);
    setCurrentUIBundle(uiLocalizationBundle(localeIdentifier));
    const std::string& status = model_.statusText.get();
    // The completed status contains the block count, so it is rebuilt from that number: with 3
    // blocks, the old text for 3 is compared and, if equal, replaced by the new text for 3. Other
    // statuses go through relocalizedStatusText().
    if (status == oldCompleted)
        model_.statusText = completedStatus(*currentUIBundle(), blockCount);
    else
        model_.statusText = relocalizedStatusText(status, *oldBundle);
    if (overlayController_) {
        OriginalPeekTipView* tip = overlayController_->peekTip();
        // The tip's texts are refreshed only while it is the root view's interactive subview.
        if (tip != nullptr && overlayController_->rootView().interactiveSubview == tip)
            tip->updateTexts();
        overlayController_->contentView().update();
        overlayController_->refreshModelSelectorTexts();
    }
}

void RealtimeWindowAppDelegate::startCommandReader(int fileDescriptor) {
    if (fileDescriptor < 0)
        return;
    std::shared_ptr<CommandInbox> inbox = commandInbox_;
    // The detached thread shares the inbox and not the delegate, since it can sit in a blocking
    // read long after the delegate is gone. Commands are posted one by one, so they are applied on
    // the GUI thread in the order they were read.
    std::thread([inbox, fileDescriptor] {
        readRealtimeUICommands(fileDescriptor, [&inbox](RealtimeUICommand command) {
            std::lock_guard lock(inbox->mutex);
            if (inbox->delegate == nullptr)
                return;
            // Posting is thread-safe; the delegate cannot go while the lock is held.
            QPointer<RealtimeWindowAppDelegate> target(inbox->delegate);
            QMetaObject::invokeMethod(
                inbox->delegate,
                [target, command = std::move(command)] {
                    if (target)
                        target->handleCommand(command.type, command.locale);
                },
                Qt::QueuedConnection);
        });
    }).detach();
}

} // namespace norvale
