// The image window's translation job.
#include "backend/image/ImageWindowJob.h"

#include "backend/JSONLineWriter.h"
#include "backend/image/ImageTextEligibility.h"
#include "backend/image/ImageWindowOutput.h"
#include "common/text/TextUtilities.h"
#include "imagecore/ParagraphExtractor.h"
#include "imagecore/TextRecognizer.h"

#include <exception>
#include <mutex>

namespace norvale {
namespace {

// Turns a picture into translated blocks for the image window, one step after another on the
// calling thread. Recognised paragraphs become one row each; the eligible ones are translated in
// order, and usable results also become blocks. Both lists grow inside the job and go out as
// copies with each progress update. Each early end posts its own last update and returns, so the
// completion event is written just for a job that passed the whole loop and has at least one
// block.
constexpr std::size_t maximumParagraphs = 80;

ImageJobUpdate statusOnly(std::string status) {
    return {std::nullopt, std::nullopt, std::move(status)};
}

// Carries neither blocks nor rows, so the results of earlier progress updates stay in the window
// beside the error text.
ImageJobUpdate failureUpdate(const std::exception& error) {
    return statusOnly(std::string("原图翻译失败：") + error.what());
}

} // namespace

BackendRequest makeImageJobRequest(const BackendRequest& base, const std::string& targetLanguage,
                                   const std::string& engineID) {
    BackendRequest request = base;
    request.mode = "imageScreenshot";
    request.sourceLanguage = "auto";
    request.targetLanguage = targetLanguage;
    request.engineIds = std::vector<std::string>{engineID};
    request.sceneName.reset();
    request.scenePrompt.reset();
    request.postPrompt.reset();
    request.keywordReplacements.reset();
    request.enableReasoning = false;
    return request;
}

void writeImageJobCompletion(const ImageTranslationEvent& event) {
    try {
        // Taken inside the try, so a failure to lock is swallowed like a failed write; the guard
        // is released before the handler runs.
        std::lock_guard<std::mutex> guard(imageWindowOutputLock());
        writeJSONLine(event);
    } catch (const std::exception&) {
        // The host reads what it can; a failed completion line changes nothing in the window.
    }
}

void runImageTranslationJob(const PixelImage& image, const BackendRequest& jobRequest,
                            const ImageJobUpdateSink& postUpdate, const ImageJobCompletionWriter& writeCompletion,
                            const SiliconFlowTranslationRuntime& runtime) {
    std::vector<TextParagraph> paragraphs;
    try {
        paragraphs = ParagraphExtractor::paragraphs(TextRecognizer::recognize(image), image, maximumParagraphs);
    } catch (const std::exception& error) {
        postUpdate(failureUpdate(error));
        return;
    }
    if (paragraphs.empty()) {
        // An empty list, unlike an absent one, replaces the rows the window holds; the blocks are
        // absent and stay as they are.
        postUpdate({std::nullopt, std::vector<ImageExtractedTextRow>{}, "图片中未识别到可翻译文字。"});
        return;
    }
    const std::string recognized = std::to_string(paragraphs.size());
    std::vector<ImageExtractedTextRow> rows;
    for (const TextParagraph& paragraph : paragraphs)
        rows.push_back({paragraph.text, ""});
    // Points into `paragraphs`, which must therefore not grow, shrink or be reordered until the
    // job ends.
    std::vector<const TextParagraph*> eligible;
    for (const TextParagraph& paragraph : paragraphs)
        if (isEligibleImageText(paragraph.text, jobRequest))
            eligible.push_back(&paragraph);
    if (eligible.empty()) {
        postUpdate({std::nullopt, rows, "识别 " + recognized + " 处，未发现需要翻译的内容。"});
        return;
    }
    const std::string total = std::to_string(eligible.size());
    postUpdate(statusOnly("识别 " + recognized + " 处，正在翻译 " + total + " 处..."));

    std::vector<ImageTranslationBlock> blocks;
    std::int64_t characterCount = 0;
    for (std::size_t index = 0; index < eligible.size(); ++index) {
        const TextParagraph& paragraph = *eligible[index];
        std::string candidate;
        try {
            candidate = pickSegmentTranslation(runtime.translate(paragraph.text, "imageScreenshot", jobRequest, false),
                                               paragraph.text);
        } catch (const std::exception& error) {
            postUpdate(failureUpdate(error));
            return;
        }
        if (isUsableTranslation(candidate, paragraph.text))
            blocks.push_back(paragraphTranslationBlock(paragraph, candidate));
        // Rows are matched by text: repeated texts fill their rows in order.
        for (ImageExtractedTextRow& row : rows)
            if (row.sourceText == paragraph.text && row.translatedText.empty()) {
                // With rows "Hi", "OK", "Hi", the second "Hi" skips the first row, already filled,
                // and lands in the third.
                row.translatedText = candidate;
                break;
            }
        postUpdate({blocks, rows, "正在翻译 " + std::to_string(index + 1) + "/" + total});
    }
    // Counts the source text of all eligible paragraphs, including those whose translation was not
    // usable. With 5 recognised, 3 eligible and 2 usable, the event says 5 and 2 but the
    // characters of all 3.
    for (const TextParagraph* paragraph : eligible)
        characterCount += static_cast<std::int64_t>(graphemeCount(paragraph->text));

    if (!blocks.empty()) {
        ImageTranslationEvent event;
        event.recognizedCount = static_cast<std::int64_t>(paragraphs.size());
        event.translatedCount = static_cast<std::int64_t>(blocks.size());
        event.characterCount = characterCount;
        writeCompletion(event);
    }
    std::string finalStatus = blocks.empty()
                                  ? "识别 " + recognized + " 处，未得到可贴回译文"
                                  : "识别 " + recognized + " 处，贴回 " + std::to_string(blocks.size()) + " 处译文";
    postUpdate({blocks, rows, std::move(finalStatus)});
}

} // namespace norvale
