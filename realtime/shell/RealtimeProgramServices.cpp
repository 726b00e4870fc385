// Adapters from the program's real services to the application delegate's seams.
#include "realtime/shell/RealtimeProgramServices.h"

#include "realtime/capture/ScreenCaptureService.h"
#include "realtime/engines/TranslationService.h"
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

class CaptureSeam final : public OverlayCapture {
public:
    CaptureSeam(OverlayModel& model, Callbacks callbacks, ScreenCaptureService::Environment environment)
        : service_(
              model, std::move(callbacks.frameProvider),
              [consumer = std::move(callbacks.frameConsumer)](SharedPixelBuffer buffer, const Rect& rect) {
                  consumer(std::move(buffer), rect);
              },
              std::move(callbacks.fallbackStateHandler), std::move(environment)) {}

    bool isFallbackCaptureActive() const override { return service_.isFallbackCaptureActive(); }

    void start(std::function<void(std::optional<std::string>)> done) override {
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

// The translation service as the pipeline's translator: every block it builds is handed to the
// pipeline's apply with the run's serial and no completed sources.
class ServiceTranslator final : public RealtimeTranslator {
public:
    explicit ServiceTranslator(std::unique_ptr<TranslationService> service) : service_(std::move(service)) {}

    std::vector<TranslationBlock> cachedBlocks(const std::vector<OCRParagraph>& paragraphs,
                                               const std::optional<TranslationContext>& context) override {
        return service_->cachedBlocks(paragraphs, context);
    }

    std::vector<TranslationBlock> translateRealtime(const std::vector<OCRParagraph>& paragraphs,
                                                    const std::vector<std::string>& ids,
                                                    const std::optional<TranslationContext>& context,
                                                    TranslationBlockSink& sink, std::int64_t serial,
                                                    std::stop_token cancellation) override {
        TranslationBlockDelivery deliver = [&sink, serial, cancellation](std::vector<TranslationBlock> blocks,
                                                                         std::uint64_t) {
            sink.apply(std::move(blocks), serial, {}, cancellation);
        };
        // Serials count up from 1; a negative one never reaches here.
        return service_->translateRealtime(paragraphs, ids, context, deliver,
                                           static_cast<std::uint64_t>(std::max<std::int64_t>(serial, 0)), cancellation);
    }

    void stopEmbeddedEngine() override { service_->embeddedEngine().stop(); }

private:
    std::unique_ptr<TranslationService> service_;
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

std::unique_ptr<RealtimeTranslator> realtimeServiceTranslator(TranslationModelTier tier) {
    auto service = std::make_unique<TranslationService>();
    service->setModelTier(tier);
    return std::make_unique<ServiceTranslator>(std::move(service));
}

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
