// The realtime window's application delegate: creates and owns every long-lived object of the program
// and fixes the order in which they start, how a model tier is started or switched, how capture is
// started and reported, how panel drags suspend capture, how frames reach the pipeline, how the host's
// commands are applied, and how everything stops.
//
// GUI thread only, except the command reader thread, which only decodes lines and posts them here.
// Asynchronous steps run as later turns of the GUI event loop; callbacks that other objects hold
// check that the delegate still exists before they touch it.
#pragma once

#include "realtime/services/OverlayModel.h"
#include "realtime/services/UserDefaults.h"
#include "realtime/shell/OverlayWindowController.h"
#include "realtime/shell/RealtimeShellServices.h"
#include "realtime/shell/RealtimeUICommand.h"

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace norvale {

class RealtimeWindowAppDelegate : public QObject {
public:
    static constexpr std::string_view modelTierKey = "Norvale.realtimeModelTier";

    // Reads NORVALE_REALTIME_ADVANCED_AVAILABLE once: the advanced tier may be chosen only when it is
    // exactly "1".
    explicit RealtimeWindowAppDelegate(RealtimeShellServices services,
                                       UserDefaults& defaults = UserDefaults::standard());
    ~RealtimeWindowAppDelegate() override;

    // Start-up: analytics, the panel, the saved tier, the capture service, the tier's pipeline, and a
    // reader thread on `commandInput` (a file descriptor; none when negative).
    void applicationDidFinishLaunching(int commandInput = -1);
    // The application is ending: the same shut-down once more.
    void applicationWillTerminate() { shutdown(); }

    void startModelTier(TranslationModelTier tier);
    // The model selector's choice: saves it, shows the advanced-model notice when due, and switches.
    void selectModelTier(TranslationModelTier tier);
    void startCapture();
    void beginInteraction();
    // Resumes capture with a forced reconfiguration, then recognition; `done` afterwards.
    void endInteraction(std::function<void()> done = {});
    // Shuts down and asks the application to end.
    void closeOverlay();
    // Stops every service in order; each step tolerates running again.
    void shutdown();

    std::optional<Rect> overlayCaptureRect() const;
    void deliverFrame(SharedPixelBuffer buffer, const Rect& captureRect);
    void applyFallbackCaptureState(bool active);
    void handleAccessibilityEvent();

    void handleCommand(const std::string& type, const std::optional<std::string>& locale);
    void applyUILocale(const std::string& localeIdentifier);

    // Asks the application to end; by default Qt's event loop quits.
    std::function<void()> terminate;
    // The processor brand and the advanced-model notice (which does not block); replaceable for tests.
    std::function<std::string()> processorBrand;
    std::function<void()> showAdvancedNotice;

    OverlayModel& model() { return model_; }
    OverlayWindowController* overlayController() { return overlayController_.get(); }
    OverlayCapture* captureService() { return captureService_.get(); }
    OverlayPipeline* pipeline() { return pipeline_.get(); }
    TranslationModelTier modelTier() const { return modelTier_; }
    bool advancedAvailable() const { return advancedAvailable_; }

private:
    struct TaskState {
        bool cancelled = false;
    };
    // The command thread's way in: closed before the delegate goes, so a late line posts nothing.
    struct CommandInbox {
        std::mutex mutex;
        RealtimeWindowAppDelegate* delegate = nullptr;
    };

    void setInteractionSuspendedForDrag();
    void finishTierStart(TranslationModelTier tier, std::unique_ptr<OverlayPipeline> built);
    void startCommandReader(int fileDescriptor);

    OverlayModel model_;
    RealtimeShellServices services_;
    UserDefaults& defaults_;
    std::unique_ptr<OverlayWindowController> overlayController_;
    std::unique_ptr<OverlayCapture> captureService_;
    bool isStartingCapture_ = false;
    std::unique_ptr<OverlayPipeline> pipeline_;
    // Whether shutdown() has stopped the current pipeline already.
    bool pipelineShutDown_ = false;
    TranslationModelTier modelTier_ = TranslationModelTier::basic;
    std::shared_ptr<TaskState> modelSwitchTask_;
    const bool advancedAvailable_;
    // Replaced pipelines still finishing their orderly stop.
    std::vector<std::unique_ptr<OverlayPipeline>> stoppingPipelines_;
    std::shared_ptr<CommandInbox> commandInbox_;
};

} // namespace norvale
