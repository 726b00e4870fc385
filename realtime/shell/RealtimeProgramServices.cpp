// Adapters from the program's real services to the application delegate's seams.
#include "realtime/shell/RealtimeProgramServices.h"

#include "realtime/pipeline/ServiceTranslator.h"

#include "realtime/capture/ScreenCaptureService.h"
#include "realtime/engines/TranslationService.h"
#include "realtime/services/AccessibilityEventMonitor.h"
#include "realtime/services/InterfaceLocalization.h"

#include <QCoreApplication>

#include <thread>

namespace norvale {
namespace {

// Holds the pipeline through a shared pointer, because the orderly stop hands a second owner to
// its waiting thread: the seam may be destroyed while that wait still runs.
class PipelineSeam final : public OverlayPipeline {
public:
    explicit PipelineSeam(std::shared_ptr<RecognitionPipeline> pipeline) : pipeline_(std::move(pipeline)) {}

    void shutdown() override { pipeline_->shutdown(); }

    // Blocks a detached thread instead of the caller, then posts `done` to the GUI thread. It goes
    // through the event queue, so `done` cannot run inside this call even when the wait ends
    // immediately.
    void shutdownAndWait(std::function<void()> done) override {
        // The wait is bounded by the pipeline; the thread keeps the pipeline alive until it is over.
        std::thread([pipeline = pipeline_, done = std::move(done)] {
            pipeline->shutdownAndWait();
            postToGuiThread(done);
        }).detach();
    }

    void setInteractionPaused(bool paused) override { pipeline_->setInteractionPaused(paused); }
    void requestImmediateRecognition() override { pipeline_->requestImmediateRecognition(); }

    // The buffer is copied into the cache call first and moved only into the final submit; moving
    // it earlier would leave the later consumer with an emptied handle. A pipeline without a
    // screen cache skips that step and still gets the frame.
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

    // `onEvent` is copied into the monitor here, so it must be assigned before start(); a handler
    // set afterwards is not picked up until start() runs again.
    void start() override {
        monitor_.onEvent = onEvent;
        monitor_.start();
    }
    void stop() override { monitor_.stop(); }

private:
    AccessibilityEventMonitor monitor_;
};

class CaptureSeam final : public OverlayCapture {
public:
    // Spreads the callback bundle over the service's separate constructor parameters. The frame
    // consumer needs a small wrapper because the service passes the rectangle by reference while
    // the seam's consumer takes it by value.
    CaptureSeam(OverlayModel& model, Callbacks callbacks, ScreenCaptureService::Environment environment)
        : service_(
              model, std::move(callbacks.frameProvider),
              [consumer = std::move(callbacks.frameConsumer)](SharedPixelBuffer buffer, const Rect& rect) {
                  consumer(std::move(buffer), rect);
              },
              std::move(callbacks.fallbackStateHandler), std::move(environment)) {}

    bool isFallbackCaptureActive() const override { return service_.isFallbackCaptureActive(); }

    void start(std::function<void(std::optional<std::string>)> done) override {
        // Turns the service's exception pointer into the seam's optional text: null becomes
        // nullopt, a std::exception gives its what(), and anything else thrown becomes "unknown
        // error". A failure therefore always carries a string that the delegate can log.
        service_.start([done = std::move(done)](std::exception_ptr error) {
            if (!error) {
                done(std::nullopt);
                return;
            }
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& failure) {
                done(std::string(failure.what()));
            } catch (...) {
                done(std::string("unknown error"));
            }
        });
    }
    void stop(std::function<void()> done) override { service_.stop(std::move(done)); }
    void setInteractionSuspended(bool suspended) override { service_.setInteractionSuspended(suspended); }
    void refreshConfiguration(bool force, std::function<void()> done) override {
        service_.refreshConfiguration(force, std::move(done));
    }

private:
    ScreenCaptureService service_;
};

std::string interfaceText(std::string_view key, std::string_view comment) {
    return localizedString(key, comment);
}

} // namespace

// Queued even when called on the GUI thread, so the job never runs inside the caller. With no
// application instance the job is dropped, and a completion passed this way is then not called.
void postToGuiThread(std::function<void()> job) {
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(job), Qt::QueuedConnection);
}

std::unique_ptr<OverlayPipeline> overlayPipeline(std::shared_ptr<RecognitionPipeline> pipeline) {
    return std::make_unique<PipelineSeam>(std::move(pipeline));
}

std::unique_ptr<RealtimeTranslator> realtimeServiceTranslator(TranslationModelTier tier) {
    auto service = std::make_shared<TranslationService>();
    service->setModelTier(tier);
    return serviceTranslator(std::move(service));
}

// An empty factory leaves `makePipeline` empty, which the delegate takes as running capture
// without a pipeline. `screenRecordingPreflight` is not set here and keeps its default answer of
// true.
RealtimeShellServices realtimeProgramServices(RealtimeTranslatorFactory makeTranslator) {
    RealtimeShellServices services;
    services.makeCapture = [](OverlayModel& model, OverlayCapture::Callbacks callbacks) {
        ScreenCaptureService::Environment environment;
        environment.postToMain = postToGuiThread;
        environment.localize = interfaceText;
        return std::make_unique<CaptureSeam>(model, std::move(callbacks), std::move(environment));
    };
    services.accessibilityEvents = std::make_unique<AccessibilitySeam>();
    if (makeTranslator) {
        // `model` is captured by reference across the thread hop, so it has to outlive the job or
        // `isCancelled` has to answer true by then. The delegate's destructor meets this by
        // cancelling its current task.
        services.makePipeline = [makeTranslator](OverlayModel& model, TranslationModelTier tier,
                                                 std::function<bool()> isCancelled,
                                                 std::function<void(std::unique_ptr<OverlayPipeline>)> done) {
            // The translator is made and set to its tier off the GUI thread; the pipeline is built back
            // on it, unless the tier start was cancelled meanwhile.
            std::thread([&model, tier, makeTranslator, isCancelled, done] {
                // The translator sits in a shared pointer to a unique pointer because
                // std::function needs a copyable closure, and a closure holding the unique pointer
                // itself could not be copied.
                auto translator = std::make_shared<std::unique_ptr<RealtimeTranslator>>(makeTranslator(tier));
                postToGuiThread([&model, tier, translator, isCancelled, done] {
                    // Cancellation is tested first and on the GUI thread, where the delegate sets
                    // the flag, so it cannot change between this test and the use of `model`
                    // below. A null translator ends the same way, with nullptr.
                    if (isCancelled() || !*translator) {
                        done(nullptr);
                        return;
                    }
                    // The tier is captured by value and stays fixed for this pipeline's life; a
                    // switch builds another pipeline.
                    std::shared_ptr<RecognitionPipeline> pipeline = RecognitionPipeline::create(
                        model, std::move(*translator), [tier] { return tier; },
                        []() -> std::optional<TranslationContext> { return std::nullopt; },
                        programParts(model, postToGuiThread));
                    done(overlayPipeline(std::move(pipeline)));
                });
            }).detach();
        };
    }
    return services;
}

} // namespace norvale
