// The recognition pipeline's real parts in the program.
#include "realtime/pipeline/RecognitionPipeline.h"

#include "imagecore/ParagraphExtractor.h"
#include "imagecore/PatchRenderer.h"
#include "realtime/pipeline/RealtimePatchReuse.h"
#include "realtime/pipeline/RealtimeRegionRecognizer.h"
#include "realtime/pipeline/RealtimeScreenCache.h"
#include "realtime/services/AnalyticsService.h"
#include "realtime/services/DebugLogger.h"
#include "realtime/services/InterfaceLocalization.h"

#include <chrono>

namespace norvale {

namespace {

// Adapts an image-core renderer to the interface the pipeline draws through: both calls are
// forwarded unchanged, and the wrapper is the renderer's sole owner, so the two are destroyed
// together.
class ImageCorePatchRendering final : public PatchRendering {
public:
    // The renderer must not be null, since both methods dereference it unchecked; makeRenderer
    // below tests for that before wrapping.
    explicit ImageCorePatchRendering(std::unique_ptr<PatchRenderer> renderer) : renderer_(std::move(renderer)) {}

    std::optional<std::size_t> paragraphIndex(std::string_view text, const Rect& normalizedRect) const override {
        return renderer_->paragraphIndex(text, normalizedRect);
    }
    std::shared_ptr<const ImagePatch> render(std::size_t paragraph, std::string_view translation) override {
        return renderer_->render(paragraph, translation);
    }

private:
    std::unique_ptr<PatchRenderer> renderer_;
};

} // namespace

RecognitionPipeline::Parts programParts(OverlayModel& model, std::function<void(std::function<void()>)> runOnMain) {
    TextLookup lookup = [](std::string_view key, std::string_view comment) { return localizedString(key, comment); };
    RecognitionPipeline::Parts parts;
    // runOnMain and lookup are captured by copy, so this must come before they are moved into
    // parts below, or the cache would get moved-from functions. The model is captured by reference
    // and has to outlive this factory.
    parts.makeScreenCache = [&model, runOnMain, lookup](ContentMotionHandler onMotion) {
        return std::make_unique<RealtimeScreenCache>(
            model, runOnMain,
            RealtimeScreenCache::Options{RecognitionPipeline::screenCacheByteLimit, std::move(onMotion), lookup,
                                         systemUptimeSeconds});
    };
    parts.runOnMain = std::move(runOnMain);
    // Fractional seconds since the Unix epoch; the value can jump when the system clock is set.
    parts.wallClock = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    // Fractional seconds that never run backwards, so differences measure elapsed time: 1500 ms
    // apart reads as 1.5. The starting point is arbitrary, so don't compare these with wallClock
    // values.
    parts.uptimeClock = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    parts.timer = std::make_unique<TimerThread>();
    parts.regionRecognizer = std::make_unique<RealtimeRegionRecognizer>();
    parts.extractParagraphs = [](const std::vector<OCRLine>& lines, const PixelImage& image, std::size_t maximumCount) {
        return ParagraphExtractor::paragraphs(lines, image, maximumCount);
    };
    // The return type is spelled out because nullptr and the wrapper's unique_ptr are different
    // types, which a lambda can't deduce together.
    parts.makeRenderer = [](PixelImage image,
                            std::vector<TextParagraph> paragraphs) -> std::unique_ptr<PatchRendering> {
        std::unique_ptr<PatchRenderer> renderer = PatchRenderer::create(std::move(image), std::move(paragraphs));
        if (!renderer)
            return nullptr;
        return std::make_unique<ImageCorePatchRendering>(std::move(renderer));
    };
    parts.patchReuse = std::make_unique<RealtimePatchReuse>(RecognitionPipeline::patchReuseByteLimit);
    parts.lookup = std::move(lookup);
    parts.recordUsage = [](std::int64_t characters) {
        AnalyticsService::shared().recordTranslation(ProductMode::realtimeWindow, std::nullopt, characters);
    };
    // Only the address of the shared logger is stored.
    parts.logger = &DebugLogger::shared();
    return parts;
}

} // namespace norvale
