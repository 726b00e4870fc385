// The image window's translation job on pictures drawn at test time, translating through an
// OpenAI-compatible stand-in service on 127.0.0.1 that answers in turn.
#include "backend/image/ImageWindowJob.h"

#include "common/text/TextUtilities.h"
#include "imagecore/QtImageBridge.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/images/RenderedText.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

using nlohmann::json;
using testing::LoopbackServer;

// The message content is JSON text inside a JSON body, hence the two dumps. The id can stay 0
// because a request carries a single paragraph. The explicit json::array calls keep the lists as
// arrays, since braces around string-keyed pairs would become objects.
json chatAnswer(const std::string& translation) {
    json content = {{"translations", json::array({{{"id", 0}, {"text", translation}}})}};
    return {{"body", json{{"choices", json::array({{{"message", {{"content", content.dump()}}}}})}}.dump()}};
}

// Lines far enough apart to be paragraphs of their own, from the top.
PixelImage linesImage(const std::vector<std::string>& lines) {
    testing::DrawnScene scene;
    // Four lines give a picture 360 high with the last line at 270. An empty list still gives a
    // blank picture 40 high, which the test without text relies on.
    scene.height = 40 + 80 * static_cast<int>(lines.size());
    for (std::size_t index = 0; index < lines.size(); ++index)
        scene.texts.push_back({lines[index], 30, 30 + 80 * static_cast<int>(index), 30});
    return pixelImageFromQImage(testing::renderScene(scene));
}

// The engine id passed at the end must equal the id in providerConfigs, as that is how the job
// reaches the local server. The scene name and keyword replacements are there to be dropped by
// makeImageJobRequest, so they should not affect the translations.
BackendRequest jobRequest(const LoopbackServer& server) {
    BackendRequest base = decodeJsonOrThrow<BackendRequest>(json{
        {"openapiApiKey", "sk-test"},
        {"sceneName", "会议"},
        {"keywordReplacements", "train=>火车"},
        {"providerConfigs",
         json::array({{{"id", "my-openai"},
                       {"providerId", "openapi"},
                       {"baseUrl", server.url("/v1")},
                       {"customModel", "test-model"}}})}}.dump());
    return makeImageJobRequest(base, "zh-Hans", "my-openai");
}

// Updates are kept whole and in order of arrival, so a test can check the status texts as a
// sequence and then look at the rows and blocks of a single step.
struct JobRun {
    std::vector<ImageJobUpdate> updates;
    std::vector<ImageTranslationEvent> completions;

    std::vector<std::string> statuses() const {
        std::vector<std::string> texts;
        for (const ImageJobUpdate& update : updates)
            texts.push_back(update.statusText);
        return texts;
    }
};

// Both callbacks write into a local variable by reference, so the job has to make its last call
// before runImageTranslationJob returns. The tests then read the results without waiting or
// locking.
JobRun runJob(const PixelImage& image, const BackendRequest& request) {
    JobRun run;
    runImageTranslationJob(
        image, request, [&](ImageJobUpdate update) { run.updates.push_back(std::move(update)); },
        [&](const ImageTranslationEvent& event) { run.completions.push_back(event); });
    return run;
}

// Rows without a translation give an empty string and are not skipped, so positions still match
// the recognised paragraphs.
std::vector<std::string> translations(const std::vector<ImageExtractedTextRow>& rows) {
    std::vector<std::string> texts;
    for (const ImageExtractedTextRow& row : rows)
        texts.push_back(row.translatedText);
    return texts;
}

using Texts = std::vector<std::string>;

TEST(ImageWindowJob, JobRequestKeepsOnlyTheWindowsChoices) {
    BackendRequest base = decodeJsonOrThrow<BackendRequest>(
        R"({"mode":"translate","sourceLanguage":"en","targetLanguage":"en","engineIds":["a","b"],"sceneName":"s",)"
        R"("scenePrompt":"p","postPrompt":"q","keywordReplacements":"k","enableReasoning":true,"firstLanguage":"ja"})");
    BackendRequest request = makeImageJobRequest(base, "zh-Hant", "deepl");
    // The expected request is also decoded and encoded again, so fields left out of the text get
    // the same defaults on both sides. The first language survives, while the prompts, scene,
    // replacements and reasoning choice of the base request do not.
    EXPECT_EQ(encodeJson(request),
              encodeJson(decodeJsonOrThrow<BackendRequest>(
                  R"({"mode":"imageScreenshot","sourceLanguage":"auto","targetLanguage":"zh-Hant",)"
                  R"("engineIds":["deepl"],"enableReasoning":false,"firstLanguage":"ja"})")));
}

TEST(ImageWindowJob, TranslatesEachEligibleParagraphInTurnAndAnnouncesTheJob) {
    // The answers are handed out by order of arrival, so this test also depends on paragraphs
    // being sent one after another from the top of the picture.
    LoopbackServer server(LoopbackServer::singleRoute(
        "POST", "/v1/chat/completions",
        {chatAnswer("开往海边的早班火车"), chatAnswer("Evening bus back home"), chatAnswer("回家的晚班巴士")}));
    // The second and fourth lines are equal to exercise the matching of rows by text, and the
    // third is already in the target language. That makes four recognised paragraphs but three to
    // translate.
    const Texts lines{"Morning train to the coast", "Evening bus back home", "今天天气很好", "Evening bus back home"};
    JobRun run = runJob(linesImage(lines), jobRequest(server));

    EXPECT_EQ(run.statuses(), (Texts{"识别 4 处，正在翻译 3 处...", "正在翻译 1/3", "正在翻译 2/3", "正在翻译 3/3",
                                     "识别 4 处，贴回 2 处译文"}));
    const ImageJobUpdate& last = run.updates.back();
    // Rows and blocks are optional in an update, so they must be known to be present before the
    // checks below dereference them.
    ASSERT_TRUE(last.rows && last.blocks);
    // The echoed translation is not usable and leaves its row empty. Rows are matched by text, so the
    // third answer goes to the first row of that text that is still empty.
    EXPECT_EQ(translations(*last.rows), (Texts{"开往海边的早班火车", "回家的晚班巴士", "", ""}));
    ASSERT_EQ(last.blocks->size(), 2u);
    const ImageTranslationBlock& block = last.blocks->front();
    EXPECT_EQ(block.sourceText, lines[0]);
    EXPECT_EQ(block.translatedText, "开往海边的早班火车");
    EXPECT_EQ(block.lineCount, 1);
    // The normalized y grows upwards. The first line is drawn about 30 from the top of 360, which
    // would be near 0.08 if y were counted downwards.
    EXPECT_GT(block.normalizedRect.y, 0.7) << "the first line is at the top";
    EXPECT_FALSE(block.usesSharedRenderer);
    EXPECT_EQ(block.renderedPatch, nullptr);
    // The opening update carries a status text alone. The update after the first answer already
    // holds one block, so translations appear while the job is still running.
    EXPECT_FALSE(run.updates[0].rows || run.updates[0].blocks);
    EXPECT_EQ(run.updates[1].blocks->size(), 1u);

    // One completion covers the whole job, not one per paragraph, and its translated count is the
    // number of blocks, 2, not the 3 paragraphs sent.
    ASSERT_EQ(run.completions.size(), 1u);
    EXPECT_EQ(run.completions[0].recognizedCount, 4);
    EXPECT_EQ(run.completions[0].translatedCount, 2);
    // Every paragraph sent counts, translated or not; the Chinese one was not sent.
    EXPECT_EQ(run.completions[0].characterCount,
              static_cast<std::int64_t>(graphemeCount(lines[0]) + 2 * graphemeCount(lines[1])));

    // The count shows that the repeated paragraph is sent again and not reused from the earlier
    // request. The model name comes from customModel in the provider configuration.
    std::vector<json> requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(json::parse(requests[0]["body"].get<std::string>())["model"], "test-model");
}

// The server still has an answer ready, so a paragraph sent by mistake would show up as "x" in its
// row and as a recorded request.
TEST(ImageWindowJob, TextAlreadyInTheTargetLanguageIsOnlyListed) {
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/v1/chat/completions", {chatAnswer("x")}));
    JobRun run = runJob(linesImage({"今天天气很好"}), jobRequest(server));
    EXPECT_EQ(run.statuses(), Texts{"识别 1 处，未发现需要翻译的内容。"});
    ASSERT_TRUE(run.updates[0].rows);
    ASSERT_EQ(run.updates[0].rows->size(), 1u);
    EXPECT_EQ(run.updates[0].rows->front().sourceText, "今天天气很好");
    EXPECT_EQ(run.updates[0].rows->front().translatedText, "");
    // Blocks are left unset here, whereas a job that tried to translate and failed ends with a
    // list that is present but empty.
    EXPECT_FALSE(run.updates[0].blocks);
    EXPECT_TRUE(run.completions.empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST(ImageWindowJob, PictureWithoutTextEmptiesTheDrawer) {
    LoopbackServer server(LoopbackServer::singleRoute("POST", "/v1/chat/completions", {chatAnswer("x")}));
    JobRun run = runJob(linesImage({}), jobRequest(server));
    EXPECT_EQ(run.statuses(), Texts{"图片中未识别到可翻译文字。"});
    // The rows must be present and empty: an unset value would not tell the window that there is
    // now nothing to list.
    ASSERT_TRUE(run.updates[0].rows);
    EXPECT_TRUE(run.updates[0].rows->empty());
    EXPECT_TRUE(run.completions.empty());
}

TEST(ImageWindowJob, NoUsableTranslationWritesNoCompletionLine) {
    // The answer repeats the source text, which counts as no translation. The job still goes
    // through its progress steps and ends with an empty block list.
    LoopbackServer server(
        LoopbackServer::singleRoute("POST", "/v1/chat/completions", {chatAnswer("Morning train to the coast")}));
    JobRun run = runJob(linesImage({"Morning train to the coast"}), jobRequest(server));
    EXPECT_EQ(run.statuses(), (Texts{"识别 1 处，正在翻译 1 处...", "正在翻译 1/1", "识别 1 处，未得到可贴回译文"}));
    EXPECT_TRUE(run.updates.back().blocks->empty());
    EXPECT_TRUE(run.completions.empty());
}

} // namespace
} // namespace norvale
