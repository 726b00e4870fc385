// Adapters from the program's real services to the application delegate's seams.
#include "realtime/shell/RealtimeProgramServices.h"

#include "realtime/services/AccessibilityEventMonitor.h"
#include "realtime/services/InterfaceLocalization.h"

#include <QCoreApplication>

#include <thread>

namespace norvale {
namespace {

class PipelineSeam final : public OverlayPipeline {
public:
    explicit PipelineSeam(std::shared_ptr<RecognitionPipeline> pipeline) : pipeline_(std::move(pipeline)) {}

    void shutdown() override { pipeline_->shutdown(); }

    void shutdownAndWait(std::function<void()> done) override {
        // The wait is bounded by the pipeline; the thread keeps the pipeline alive until it is over.
        std::thread([pipeline = pipeline_, done = std::move(done)] {
            pipeline->shutdownAndWait();
            postToGuiThread(done);
        }).detach();
    }

    void setInteractionPaused(bool paused) override { pipeline_->setInteractionPaused(paused); }
    void requestImmediateRecognition() override { pipeline_->requestImmediateRecognition(); }

    void deliverFrame(SharedPixelBuffer buffer, const Rect& captureRect, const std::optional<Rect>& viewport) override {
        pipeline_->updateViewport(captureRect, viewport);
        if (PipelineScreenCache* cache = pipeline_->screenCache())
            cache->submitFrame(buffer, captureRect, viewport);
        pipeline_->frames().submit(RecognitionPipeline::Frame{std::move(buffer), captureRect});
    }

private:
    std::shared_ptr<RecognitionPipeline> pipeline_;
};

class AccessibilitySeam final : public AccessibilityEvents {
public:
    AccessibilitySeam() : monitor_(systemAccessibilityEventPlatform(), realtimeAccessibilityNotifications()) {}

    void start() override {
        monitor_.onEvent = onEvent;
        monitor_.start();
    }
    void stop() override { monitor_.stop(); }

private:
    AccessibilityEventMonitor monitor_;
};

std::string interfaceText(std::string_view key, std::string_view comment) {
    return localizedString(key, comment);
}

} // namespace

void postToGuiThread(std::function<void()> job) {
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(job), Qt::QueuedConnection);
}

std::unique_ptr<OverlayPipeline> overlayPipeline(std::shared_ptr<RecognitionPipeline> pipeline) {
    return std::make_unique<PipelineSeam>(std::move(pipeline));
}

RealtimeShellServices realtimeProgramServices(RealtimeTranslatorFactory makeTranslator) {
    RealtimeShellServices services;
    services.accessibilityEvents = std::make_unique<AccessibilitySeam>();
    if (makeTranslator) {
        services.makePipeline = [makeTranslator](OverlayModel& model, TranslationModelTier tier,
                                                 std::function<bool()> isCancelled,
                                                 std::function<void(std::unique_ptr<OverlayPipeline>)> done) {
            // The translator is made and set to its tier off the GUI thread; the pipeline is built back
            // on it, unless the tier start was cancelled meanwhile.
            std::thread([&model, tier, makeTranslator, isCancelled, done] {
                auto translator = std::make_shared<std::unique_ptr<RealtimeTranslator>>(makeTranslator(tier));
                postToGuiThread([&model, tier, translator, isCancelled, done] {
                    if (isCancelled() || !*translator) {
                        done(nullptr);
                        return;
                    }
                    std::shared_ptr<RecognitionPipeline> pipeline = RecognitionPipeline::create(
                        model, std::move(*translator), [tier] { return tier; },
                        []() -> std::optional<TranslationContext> { return std::nullopt; },
                        programParts(model, postToGuiThread, interfaceText));
                    done(overlayPipeline(std::move(pipeline)));
                });
            }).detach();
        };
    }
    return services;
}

} // namespace norvale
