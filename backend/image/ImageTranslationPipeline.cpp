// The translate pipeline of the image data commands and its preview.
#include "backend/image/ImageTranslationPipeline.h"

#include "backend/DebugLog.h"
#include "backend/image/BoundedConcurrentMap.h"
#include "backend/image/ImageTextBatchTranslation.h"
#include "backend/image/ImageTextEligibility.h"
#include "backend/image/ImageTranslationBlock.h"
#include "backend/image/ImageTranslationData.h"
#include "backend/image/PasteboardImage.h"
#include "imagecore/GuiApplication.h"
#include "imagecore/ParagraphExtractor.h"
#include "imagecore/PatchRenderer.h"
#include "imagecore/QtImageBridge.h"
#include "imagecore/TextRecognizer.h"

#include <algorithm>

namespace norvale {
namespace {

// Loads an image, recognises its paragraphs, translates the eligible ones concurrently and reports
// each stage to a sink. A full run sends a preview of the bare image, a preview with the
// recognised regions, a block for each usable translation and a closing "done"; the early exits
// send "done" as well. Each segment remembers its paragraph's index, so a result finds its row and
// its place in the renderer in whatever order translations finish. The rows, blocks and counters
// are changed only by the consuming function, never by the translating one. The non-streaming
// command runs the same stream and keeps the response of its last event.
constexpr const char* imageMode = "imageScreenshot";
constexpr const char* recognizingText = "正在识别文字...";
// Limits the paragraphs requested from the extractor, and with them the number of translation
// calls, rows and regions.
constexpr std::size_t maximumParagraphs = 80;

// The PNG is made once from this image and reused in every response of the run.
struct CommandImage {
    QImage image;
    std::string png;
};

// A missing image and a failed PNG encoding both give nothing, so callers answer both with the
// same message.
std::optional<CommandImage> loadCommandImage(const BackendRequest& request, ImageSource source) {
    std::optional<QImage> image;
    if (source == ImageSource::clipboard) {
        image = readPasteboardImage();
    } else {
        // Qt's offscreen platform needs no display, so images sent in a request can be handled
        // without a desktop session.
        ensureGuiApplication(GuiPlatform::offscreen);
        image = decodeRequestImage(request.imageBase64);
    }
    if (!image)
        return std::nullopt;
    std::optional<std::string> png = imagePNGData(*image);
    if (!png)
        return std::nullopt;
    return CommandImage{std::move(*image), std::move(*png)};
}

std::size_t concurrencyLimit(const std::string& engineId) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // "local-x" matches, "my-local-x" does not.
    if (engineId.rfind("local-", 0) == 0 || engineId == "official-advanced" || engineId == "youdao-nmt")
        return 1;
    return 3;
}

ImageTranslationDataEvent responseEvent(const char* type, ImageTranslationDataResponse response) {
    ImageTranslationDataEvent event;
    event.type = type;
    event.response = std::move(response);
    return event;
}

struct Segment {
    // Index into the paragraphs, the rows and the renderer, not into the segments.
    std::size_t paragraphIndex = 0;
    std::string text; // as recognised
};

} // namespace

ImageTranslationDataResponse emptyImageTranslationDataResponse(ImageSource source) {
    return ImageTranslationDataResponse::noImage(source == ImageSource::clipboard ? "剪贴板里没有可识别的图片。"
                                                                                  : "没有读取到可识别的图片。");
}

// Runs no recognition, although the status text announces it: the counts are 0 and the regions and
// rows are empty.
ImageTranslationDataResponse previewImage(const BackendRequest& request, ImageSource source) {
    std::optional<CommandImage> loaded = loadCommandImage(request, source);
    if (!loaded)
        return emptyImageTranslationDataResponse(source);
    return makeImageTranslationDataResponse(loaded->png, loaded->image, recognizingText, {});
}

// Each normal return is preceded by exactly one "done" event. An exception leaves without one,
// possibly after previews and blocks have been sent.
void streamImageTranslation(const BackendRequest& request, ImageSource source, const ImageTranslationEventSink& sink,
                            const SiliconFlowTranslationRuntime& runtime) {
    std::optional<CommandImage> loaded = loadCommandImage(request, source);
    if (!loaded) {
        sink(responseEvent("done", emptyImageTranslationDataResponse(source)));
        return;
    }
    const QImage& image = loaded->image;
    const std::string& png = loaded->png;
    // Sent before recognition starts, so the receiver can show the image while it waits.
    sink(responseEvent("preview", makeImageTranslationDataResponse(png, image, recognizingText, {})));

    const PixelImage pixels = pixelImageFromQImage(image);
    const std::vector<TextParagraph> paragraphs =
        ParagraphExtractor::paragraphs(TextRecognizer::recognize(pixels), pixels, maximumParagraphs);
    if (paragraphs.empty()) {
        sink(responseEvent("done", makeImageTranslationDataResponse(png, image, "图片中未识别到可翻译文字。", {})));
        return;
    }

    std::vector<Segment> segments;
    // Skipped paragraphs stay in the list and only get no segment: if the middle one of three is
    // not eligible, the segments carry indices 0 and 2.
    for (std::size_t index = 0; index < paragraphs.size(); ++index)
        if (isEligibleImageText(paragraphs[index].text, request))
            segments.push_back({index, paragraphs[index].text});
    const std::string recognized = std::to_string(paragraphs.size());
    const std::string segmentCount = std::to_string(segments.size());
    const std::string startStatus = segments.empty()
                                        ? "识别 " + recognized + " 处，未发现需要翻译的内容。"
                                        : "识别 " + recognized + " 处，正在翻译 " + segmentCount + " 处...";
    sink(responseEvent("preview", makeImageTranslationDataResponse(png, image, startStatus, paragraphs)));
    if (segments.empty()) {
        sink(responseEvent("done", makeImageTranslationDataResponse(png, image, startStatus, paragraphs)));
        return;
    }

    const std::string engineId = primaryEngineID(request);
    debugLog("[image-translate] engine=" + engineId + " source_count=" + segmentCount +
             " recognized_count=" + recognized + " target=" + imageTargetLanguage(request));

    // Only this thread (the one taking finished translations) touches the renderer.
    std::unique_ptr<PatchRenderer> renderer = PatchRenderer::create(pixels, paragraphs);
    // Every paragraph gets its row up front, so those that are skipped or fail still appear with
    // their source text.
    std::vector<ImageTranslationDataRow> rows;
    for (const TextParagraph& paragraph : paragraphs)
        rows.push_back({paragraph.text, ""});
    std::vector<ImageTranslationBlock> blocks;
    // Counts finished segments including failed ones, while the block list holds only usable
    // translations and the patch count only those with PNG data.
    std::size_t completed = 0;
    std::size_t patched = 0;

    // May run for several segments at once, so it must only read what it captures.
    auto translateSegment = [&](const Segment& segment) -> TranslationResponse {
        // This engine goes through the batch call with a single text; taking the front relies on
        // one result coming back for it.
        if (engineId == "youdao-nmt")
            return translateImageBatch({segment.text}, imageMode, request, runtime).front();
        return runtime.translate(segment.text, imageMode, request, false);
    };
    auto consume = [&](std::size_t segmentIndex, BoundedConcurrentMap::Outcome<TranslationResponse> outcome) {
        ++completed;
        // A failed segment keeps its prepared row with an empty translation and sends no event;
        // the remaining segments carry on.
        if (!outcome.succeeded())
            return;
        const Segment& segment = segments[segmentIndex];
        const std::string candidate = pickSegmentTranslation(*outcome.output, segment.text);
        if (!isUsableTranslation(candidate, segment.text)) {
            rows[segment.paragraphIndex] = {segment.text, ""};
            return;
        }
        ImageTranslationBlock block = paragraphTranslationBlock(paragraphs[segment.paragraphIndex], candidate);
        block.usesSharedRenderer = true;
        // Without a renderer the block is still sent, with its text and colours but no patch.
        if (renderer != nullptr)
            block.renderedPatch = renderer->render(segment.paragraphIndex, candidate);
        if (block.renderedPatch != nullptr)
            block.renderedPatchData = block.renderedPatch->pngData();
        // Adds 1 only when the patch also has its PNG bytes, the same condition under which the
        // block record includes it.
        patched += block.renderedPatch != nullptr && block.renderedPatchData.has_value();
        // Has to come before the event is filled, because the event's translated count includes
        // this block.
        blocks.push_back(block);
        rows[segment.paragraphIndex] = {segment.text, candidate};

        ImageTranslationDataEvent event;
        event.type = "block";
        event.block = imageTranslationDataBlock(block, image.height());
        event.row = ImageTranslationDataRow{segment.text, candidate};
        event.index = static_cast<std::int64_t>(segment.paragraphIndex);
        // Shows progress, not success: if the first of five fails and the second succeeds, the
        // text ends in 2/5 while the translated count is 1.
        event.statusText = "正在翻译 " + std::to_string(std::min(segments.size(), completed)) + "/" + segmentCount;
        event.recognizedCount = static_cast<std::int64_t>(paragraphs.size());
        event.translatedCount = static_cast<std::int64_t>(blocks.size());
        sink(event);
    };
    // The final status reads the counters filled by the consumer, so it can only be built after
    // this call returns.
    BoundedConcurrentMap::run(segments, concurrencyLimit(engineId), translateSegment, consume);

    // Reports patches rather than translations: 4 blocks of which 3 have a patch read as 3. With
    // no patches the second text is used, even if the response contains translated blocks.
    const std::string finalStatus = patched > 0
                                        ? "识别 " + recognized + " 处，贴回 " + std::to_string(patched) + " 处译文"
                                        : "识别 " + recognized + " 处，未得到可贴回译文";
    ImageTranslationDataResponse response =
        makeImageTranslationDataResponse(png, image, finalStatus, paragraphs, blocks);
    // The builder fills the rows with empty translations; they are replaced here by the rows
    // collected during the run.
    response.rows = std::move(rows);
    sink(responseEvent("done", std::move(response)));
}

std::optional<ImageTranslationDataResponse> translateImageData(const BackendRequest& request, ImageSource source) {
    std::optional<ImageTranslationDataResponse> done;
    streamImageTranslation(request, source, [&](const ImageTranslationDataEvent& event) {
        // Previews and blocks are dropped, since the final response repeats the image, regions,
        // blocks and rows in full.
        if (event.type == "done")
            done = event.response;
    });
    return done;
}

ImageTranslationDataResponse runImageTranslationDataCommand(const BackendRequest& request, ImageSource source) {
    std::optional<ImageTranslationDataResponse> done = translateImageData(request, source);
    // If no final response was captured, the answer is the same as for an unreadable image.
    return done ? std::move(*done) : emptyImageTranslationDataResponse(source);
}

} // namespace norvale
