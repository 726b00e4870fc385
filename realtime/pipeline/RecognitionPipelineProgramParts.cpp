// The recognition pipeline's real parts in the program.
#include "realtime/pipeline/RecognitionPipeline.h"

#include "imagecore/ParagraphExtractor.h"
#include "imagecore/PatchRenderer.h"
#include "imagecore/TextRecognizer.h"
#include "realtime/services/AnalyticsService.h"
#include "realtime/services/DebugLogger.h"
#include "realtime/services/InterfaceLocalization.h"

#include <chrono>

namespace norvale {

namespace {

class ImageCorePatchRendering final : public PatchRendering {
public:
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

// Recognises the whole frame every time.
class WholeFrameRecognition final : public FrameTextRecognition {
public:
    Result process(const SharedPixelBuffer& buffer, std::int64_t, const Rect&) override {
        Result result;
        std::optional<PixelImage> image = buffer ? rgbaImage(*buffer) : std::nullopt;
        if (!image)
            return result;
        result.lines = TextRecognizer::recognize(*image, Rect{0, 0, 1, 1});
        result.regions = {Rect{0, 0, 1, 1}};
        return result;
    }
    void commit(const std::vector<TextParagraph>&) override {}
    void reset() override {}
};

// Keeps no patch: every block is rendered afresh.
class NoPatchReuse final : public PatchReuseStore {
public:
    void revalidate(const SharedPixelBuffer&, const std::vector<OCRParagraph>&, const Rect&) override {}
    std::shared_ptr<const ImagePatch> reusablePatch(const TranslationBlock&) override { return nullptr; }
    void record(std::shared_ptr<const ImagePatch>, const TranslationBlock&) override {}
    void removeAll() override {}
};

} // namespace

RecognitionPipeline::Parts programParts(OverlayModel&, std::function<void(std::function<void()>)> runOnMain) {
    RecognitionPipeline::Parts parts;
    parts.runOnMain = std::move(runOnMain);
    parts.wallClock = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    parts.uptimeClock = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    parts.timer = std::make_unique<TimerThread>();
    parts.regionRecognizer = std::make_unique<WholeFrameRecognition>();
    parts.extractParagraphs = [](const std::vector<OCRLine>& lines, const PixelImage& image, std::size_t maximumCount) {
        return ParagraphExtractor::paragraphs(lines, image, maximumCount);
    };
    parts.makeRenderer = [](PixelImage image,
                            std::vector<TextParagraph> paragraphs) -> std::unique_ptr<PatchRendering> {
        std::unique_ptr<PatchRenderer> renderer = PatchRenderer::create(std::move(image), std::move(paragraphs));
        if (!renderer)
            return nullptr;
        return std::make_unique<ImageCorePatchRendering>(std::move(renderer));
    };
    parts.patchReuse = std::make_unique<NoPatchReuse>();
    parts.lookup = [](std::string_view key, std::string_view comment) { return localizedString(key, comment); };
    parts.recordUsage = [](std::int64_t characters) {
        AnalyticsService::shared().recordTranslation(ProductMode::realtimeWindow, std::nullopt, characters);
    };
    parts.logger = &DebugLogger::shared();
    return parts;
}

} // namespace norvale
