// The image preview and translate commands, run as the host runs them, on images drawn at test time and
// with a stand-in translation service on 127.0.0.1 that answers by the text it is asked to translate.
#include "tests/support/ProcessRunner.h"
#include "tests/support/ProviderKeyVariables.h"
#include "tests/support/images/RenderedText.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace norvale {
namespace {

using nlohmann::json;
using testing::DrawnScene;
using testing::ProcessOptions;
using testing::ProcessResult;

// An OpenAI-style chat-completions service whose answer to a segment is chosen by the words in it.
class TranslationStandIn {
public:
    struct Rule {
        // May also be a text the backend has to reject, such as a failure message or the source
        // itself.
        std::string translation;
        int delayMs = 0;
        // Before its delay, the answer waits (at most 10 s) until this many requests have been in
        // flight at once, so a test of how many run side by side does not hang on thread timing.
        int awaitAtOnce = 0;
    };

    // `rules` maps a word of the source to its answer; other texts are answered with "译文".
    explicit TranslationStandIn(std::map<std::string, Rule> rules) : rules_(std::move(rules)) {
        // httplib runs handlers on its worker threads, so several calls of answer can overlap and
        // must share the counters under the lock.
        server_.Post("/v1/chat/completions", [this](const httplib::Request& request, httplib::Response& response) {
            answer(request, response);
        });
        // Binding happens before the thread starts, so the port is known by the time a test asks
        // for baseURL. Listening blocks, hence the thread.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Waits for the accept loop, so that the destructor's stop() finds a running server even
        // if a test ends early.
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // stop() makes the listening call return. Joining first would wait forever, and destroying the
    // thread without joining would end the process.
    ~TranslationStandIn() {
        server_.stop();
        thread_.join();
    }

    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
    int mostAtOnce() const {
        std::lock_guard<std::mutex> guard(lock_);
        return mostAtOnce_;
    }
    // A copy in order of arrival, which matches the paragraph order only when requests run one at
    // a time.
    std::vector<std::string> sources() const {
        std::lock_guard<std::mutex> guard(lock_);
        return sources_;
    }

private:
    // Records the request, holds it until enough others have arrived, sleeps for the rule's delay
    // and then answers. Counting and waiting happen under the lock and the delay outside it, so
    // delays of parallel requests overlap.
    void answer(const httplib::Request& request, httplib::Response& response) {
        // The last message holds some text followed by a JSON object, so parsing starts at the
        // first brace. Only the first segment is read, as the backend sends one paragraph per
        // request here.
        std::string user = json::parse(request.body)["messages"].back()["content"];
        std::string source = json::parse(user.substr(user.find('{')))["segments"][0]["text"];
        Rule rule{"译文", 0};
        // No break: if a source contains several rule words, the last in the map's alphabetical
        // order wins. The match is case-sensitive.
        for (const auto& [word, candidate] : rules_)
            if (source.find(word) != std::string::npos)
                rule = candidate;
        {
            // The block ends before the sleep. Sleeping with the lock held would keep other
            // requests from being counted, and the peak would stay too low.
            std::unique_lock<std::mutex> guard(lock_);
            sources_.push_back(source);
            // The peak never falls, so a number once reached stays reached. With awaitAtOnce 2,
            // the first request waits at 1 and the second raises the peak to 2, which releases
            // both, as well as later ones.
            mostAtOnce_ = std::max(mostAtOnce_, ++inFlight_);
            changed_.notify_all();
            // wait_for gives up the lock while waiting, which lets the next request in. With
            // awaitAtOnce 0 the condition holds at once. After ten seconds the answer goes out
            // anyway, and the test's own checks report the missing overlap.
            changed_.wait_for(guard, std::chrono::seconds(10), [&] { return mostAtOnce_ >= rule.awaitAtOnce; });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(rule.delayMs));
        // The translations are JSON inside a JSON string, since a chat message's content is plain
        // text. Id 0 refers to the single segment of the request.
        json content = {{"translations", json::array({{{"id", 0}, {"text", rule.translation}}})}};
        json body = {{"choices", json::array({{{"message", {{"content", content.dump()}}}}})}};
        response.set_content(body.dump(), "application/json");
        // The count drops before httplib sends the answer, which happens after this handler
        // returns. A follow-up request sent on receiving that answer is therefore never counted
        // together with the finished one.
        std::lock_guard<std::mutex> guard(lock_);
        --inFlight_;
    }

    std::map<std::string, Rule> rules_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex lock_; // guards what follows
    std::condition_variable changed_;
    int inFlight_ = 0;
    int mostAtOnce_ = 0;
    std::vector<std::string> sources_;
};

// Each command runs in a process of its own with an empty home directory and no provider keys, so
// the engines and keys come from the request alone. Tests read the output lines as events and
// compare them with what the test server saw.
class ImageTranslationCommands : public ::testing::Test {
protected:
    ProcessResult runBackend(const std::string& command, const json& request) {
        ProcessOptions options;
        options.arguments = {command};
        options.standardInput = request.dump() + "\n";
        options.environment = {{"HOME", home_.path()}, {"DISPLAY", std::nullopt}, {"NORVALE_ENGINE_IDS", std::nullopt}};
        for (const char* name : testing::providerKeyVariables)
            options.environment[name] = std::nullopt;
        ProcessResult result = testing::runProcess(testing::builtProgram("NorvaleBackend"), options);
        // Checked for every run, including those whose engines fail: such failures belong in the
        // JSON answer, not in the exit status or on the error stream.
        EXPECT_EQ(result.exitStatus, 0) << result.standardError;
        EXPECT_EQ(result.standardError, "");
        return result;
    }

    // One parsed value per output line, in the order the backend wrote them. A line that is not
    // JSON throws and fails the test.
    std::vector<json> events(const std::string& command, const json& request) {
        std::vector<json> parsed;
        for (const std::string& line : runBackend(command, request).outputLines())
            parsed.push_back(json::parse(line));
        return parsed;
    }

    // A request for Simplified Chinese through one OpenAI-compatible engine served by `standIn`,
    // after the engines named in `before`.
    static json translateRequest(const QImage& image, const TranslationStandIn& standIn,
                                 std::vector<std::string> before = {}) {
        // Appended last, so {"official-advanced"} becomes "official-advanced", "my-openai". The
        // name must equal the id in providerConfigs below, which links the engine to the server's
        // address.
        before.push_back("my-openai");
        return {{"imageBase64", testing::pngBase64(image)},
                {"targetLanguage", "zh-Hans"},
                {"engineIds", before},
                {"openapiApiKey", "sk-test"},
                {"providerConfigs", json::array({{{"id", "my-openai"},
                                                  {"providerId", "openapi"},
                                                  {"baseUrl", standIn.baseURL()},
                                                  {"customModel", "test-model"}}})}};
    }

    testing::TemporaryDirectory home_;
};

// Lines far enough apart to be paragraphs of their own, from the top.
QImage linesImage(const std::vector<std::string>& lines) {
    DrawnScene scene;
    // Three lines give a height of 280 with texts starting at 30, 110 and 190, which leaves room
    // below the last one.
    scene.height = 40 + 80 * static_cast<int>(lines.size());
    for (std::size_t index = 0; index < lines.size(); ++index)
        scene.texts.push_back({lines[index], 30, 30 + 80 * static_cast<int>(index), 30});
    return testing::renderScene(scene);
}

// Expects events that carry a "type"; the non-streaming commands answer without one.
std::vector<std::string> typesOf(const std::vector<json>& events) {
    std::vector<std::string> types;
    for (const json& event : events)
        types.push_back(event["type"]);
    return types;
}

std::vector<std::string> sourceTexts(const json& rows) {
    std::vector<std::string> texts;
    for (const json& row : rows)
        texts.push_back(row["sourceText"]);
    return texts;
}

// The third line is already Chinese, so with a Simplified Chinese target it is recognised but not
// translated.
const std::vector<std::string> threeLines{"Morning train to the coast", "Evening bus back home", "今天天气很好"};

TEST_F(ImageTranslationCommands, StreamSendsPreviewsThenBlocksInFinishingOrderThenDone) {
    // Both rules wait for two requests at once, so the 900 ms delay alone decides that the morning
    // line finishes second, whichever request arrived first.
    TranslationStandIn standIn({{"Morning", {"开往海边的早班火车", 900, 2}}, {"Evening", {"回家的晚班巴士", 0, 2}}});
    QImage image = linesImage(threeLines);
    std::vector<json> lines = events("image_translate_image_stream_data", translateRequest(image, standIn));

    ASSERT_EQ(typesOf(lines), (std::vector<std::string>{"preview", "preview", "block", "block", "done"}));
    // A block event has its type, index, block, row, status text and two counts. The other events
    // have just a type and a response.
    for (const json& event : lines)
        EXPECT_EQ(event.size(), event["type"] == "block" ? 7u : 2u) << event.dump().substr(0, 300);

    const json& first = lines[0]["response"];
    EXPECT_EQ(first["statusText"], "正在识别文字...");
    EXPECT_EQ(first["imageWidth"], image.width());
    EXPECT_EQ(first["imageHeight"], image.height());
    EXPECT_EQ(first["regions"], json::array());

    const json& recognised = lines[1]["response"];
    // Two different counts: all recognised paragraphs, and those that are worth translating.
    EXPECT_EQ(recognised["statusText"], "识别 3 处，正在翻译 2 处...");
    EXPECT_EQ(sourceTexts(recognised["rows"]), threeLines);
    EXPECT_EQ(recognised["regions"].size(), 3u);
    EXPECT_EQ(recognised["blocks"], json::array());

    // Once both requests are in, the evening line answers at once, the morning line 0.9 s later.
    EXPECT_EQ(lines[2]["index"], 1);
    EXPECT_EQ(lines[2]["row"], (json{{"sourceText", "Evening bus back home"}, {"translatedText", "回家的晚班巴士"}}));
    // The total is the number of paragraphs sent for translation (2), not the number recognised
    // (3).
    EXPECT_EQ(lines[2]["statusText"], "正在翻译 1/2");
    EXPECT_EQ(lines[2]["recognizedCount"], 3);
    EXPECT_EQ(lines[2]["translatedCount"], 1);
    // The index is the paragraph's place in the image, so a reader can file blocks that arrive out
    // of order.
    EXPECT_EQ(lines[3]["index"], 0);
    EXPECT_EQ(lines[3]["row"]["translatedText"], "开往海边的早班火车");
    EXPECT_EQ(lines[3]["statusText"], "正在翻译 2/2");
    EXPECT_EQ(lines[3]["translatedCount"], 2);

    const json& block = lines[2]["block"];
    EXPECT_EQ(block["sourceText"], "Evening bus back home");
    EXPECT_EQ(block["translatedText"], "回家的晚班巴士");
    // The block keeps the rectangle that recognition gave the paragraph, here the second region.
    EXPECT_EQ(block["normalizedRect"], recognised["regions"][1]["normalizedRect"]);
    EXPECT_EQ(block["lineCount"], 1);
    EXPECT_EQ(block["renderVersion"], 3);
    EXPECT_GT(block["fontSize"].get<double>(), 9.5);
    EXPECT_LE(block["backgroundColor"]["red"].get<double>(), 1.0);
    EXPECT_GT(block["backgroundColor"]["red"].get<double>(), 0.8) << "white page";

    const json& done = lines[4]["response"];
    EXPECT_EQ(done["recognizedCount"], 3);
    EXPECT_EQ(done["translatedCount"], 2);
    // Blocks stay in finishing order, evening before morning, while the rows below follow the
    // paragraphs and keep an empty translation for the line that was not sent.
    EXPECT_EQ(done["blocks"][0], lines[2]["block"]);
    EXPECT_EQ(done["blocks"][1], lines[3]["block"]);
    EXPECT_EQ(done["rows"], (json::array({{{"sourceText", threeLines[0]}, {"translatedText", "开往海边的早班火车"}},
                                          {{"sourceText", threeLines[1]}, {"translatedText", "回家的晚班巴士"}},
                                          {{"sourceText", threeLines[2]}, {"translatedText", ""}}})));
    // The picture itself is unchanged; the translations travel as patches beside it.
    EXPECT_EQ(done["imageBase64"], first["imageBase64"]);
    EXPECT_EQ(done["statusText"], "识别 3 处，贴回 2 处译文");
    EXPECT_EQ(standIn.sources().size(), 2u) << "the Chinese line is not sent for a Chinese target";

    // Each block carries its painted patch: a PNG covering (at least) the paragraph it replaces.
    for (const json& translated : done["blocks"]) {
        // ASSERT, because reading a missing key from a constant JSON object is undefined.
        ASSERT_TRUE(translated.contains("renderedPatch")) << translated["sourceText"];
        const json& patch = translated["renderedPatch"];
        QImage patchImage = QImage::fromData(
            QByteArray::fromBase64(QByteArray::fromStdString(patch["imageBase64"].get<std::string>())), "PNG");
        ASSERT_FALSE(patchImage.isNull());
        const json& patchRect = patch["normalizedRect"];
        const json& sourceRect = translated["normalizedRect"];
        // Rectangles are fractions of the image size, so they are scaled back to pixels. One pixel
        // of tolerance allows for rounding.
        EXPECT_NEAR(patchImage.width(), patchRect["width"].get<double>() * image.width(), 1.0);
        EXPECT_NEAR(patchImage.height(), patchRect["height"].get<double>() * image.height(), 1.0);
        // The tolerance absorbs floating-point error. On the right, the patch has to reach at
        // least the middle of the source rectangle.
        EXPECT_LE(patchRect["x"].get<double>(), sourceRect["x"].get<double>() + 1e-6);
        EXPECT_GE(patchRect["x"].get<double>() + patchRect["width"].get<double>(),
                  sourceRect["x"].get<double>() + sourceRect["width"].get<double>() * 0.5);
    }
}

// The same work as the stream, but the output is the bare response, without the event's "type" and
// "response" wrapper.
TEST_F(ImageTranslationCommands, NonStreamingCommandAnswersTheDoneResponseAlone) {
    TranslationStandIn standIn({{"Morning", {"开往海边的早班火车", 0}}, {"Evening", {"回家的晚班巴士", 0}}});
    json request = translateRequest(linesImage(threeLines), standIn);
    std::vector<json> lines = events("image_translate_image_data", request);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["translatedCount"], 2);
    EXPECT_EQ(lines[0]["rows"][0]["translatedText"], "开往海边的早班火车");
    EXPECT_EQ(lines[0]["rows"][2]["translatedText"], "");
}

TEST_F(ImageTranslationCommands, AtMostThreeTranslationsRunAtOnceAndOneForSerialEngines) {
    const std::vector<std::string> five{"Apples are red", "Bananas are yellow", "Cherries are dark", "Dates are sweet",
                                        "Figs are soft"};
    QImage image = linesImage(five);
    {
        // "are" occurs in all five lines, so one rule serves them. The first three requests wait
        // for each other; the last two pass at once because the peak is already 3. A fourth
        // parallel request would arrive within the 800 ms and push the peak to 4.
        TranslationStandIn standIn({{"are", {"水果", 800, 3}}});
        std::vector<json> lines = events("image_translate_image_stream_data", translateRequest(image, standIn));
        // Two previews, five blocks and the closing event.
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_EQ(standIn.mostAtOnce(), 3);
        // Which paragraph finishes when is left open, but the counter in the status must run from
        // 1/5 to 5/5 without gaps.
        for (int k = 1; k <= 5; ++k)
            EXPECT_EQ(lines[1 + k]["statusText"], "正在翻译 " + std::to_string(k) + "/5");
    }
    {
        // "official-advanced" first: the official engine fails at once here (no address), the
        // OpenAI-compatible one answers, one paragraph at a time.
        TranslationStandIn standIn({{"are", {"水果", 100}}});
        // This rule waits for nobody: requests come singly, so waiting for others would use up the
        // ten seconds each time.
        std::vector<json> lines =
            events("image_translate_image_stream_data", translateRequest(image, standIn, {"official-advanced"}));
        ASSERT_EQ(typesOf(lines).size(), 8u);
        EXPECT_EQ(standIn.mostAtOnce(), 1);
        EXPECT_EQ(standIn.sources(), five) << "one at a time, in paragraph order";
        // The text comes from the second engine, so the failure of the first does not spoil the
        // paragraph.
        EXPECT_EQ(lines.back()["response"]["rows"][4]["translatedText"], "水果");
    }
}

TEST_F(ImageTranslationCommands, UnusableAnswersMakeNoBlockButStillCountAsCompleted) {
    // The evening line comes back unchanged (fast), the morning line as a failure message (slower),
    // the last line properly (slowest), once all three requests are in.
    TranslationStandIn standIn({{"Evening", {"Evening bus back home", 0, 3}},
                                {"Morning", {"翻译失败：服务不可用", 300, 3}},
                                {"Night", {"夜行列车", 900, 3}}});
    std::vector<json> lines = events(
        "image_translate_image_stream_data",
        translateRequest(linesImage({"Morning train to the coast", "Evening bus back home", "Night train to the city"}),
                         standIn));
    // Three translations finish but only one is usable, so there is a single block event.
    ASSERT_EQ(typesOf(lines), (std::vector<std::string>{"preview", "preview", "block", "done"}));
    EXPECT_EQ(lines[2]["index"], 2);
    // The two rejected answers have already counted as completed, hence 3/3, while translatedCount
    // counts only what is put back, hence 1. The 900 ms delay makes the usable answer the last to
    // finish.
    EXPECT_EQ(lines[2]["statusText"], "正在翻译 3/3");
    EXPECT_EQ(lines[2]["translatedCount"], 1);
    const json& done = lines[3]["response"];
    EXPECT_EQ(done["translatedCount"], 1);
    EXPECT_EQ(done["rows"][0]["translatedText"], "");
    EXPECT_EQ(done["rows"][1]["translatedText"], "");
    EXPECT_EQ(done["rows"][2]["translatedText"], "夜行列车");
}

// The paragraph is worth translating, so the second preview still appears, but an unknown engine
// yields no text. The final status differs from the one for images with nothing to translate.
TEST_F(ImageTranslationCommands, FailingEnginesLeaveEveryRowEmpty) {
    json request = {{"imageBase64", testing::pngBase64(linesImage({"Morning train to the coast"}))},
                    {"targetLanguage", "zh-Hans"},
                    {"engineIds", {"nothing-like-this"}}};
    std::vector<json> lines = events("image_translate_image_stream_data", request);
    ASSERT_EQ(typesOf(lines), (std::vector<std::string>{"preview", "preview", "done"}));
    EXPECT_EQ(lines[2]["response"]["statusText"], "识别 1 处，未得到可贴回译文");
    EXPECT_EQ(lines[2]["response"]["rows"][0]["translatedText"], "");
}

TEST_F(ImageTranslationCommands, NothingEligibleEndsAfterTheSecondPreview) {
    json request = {{"imageBase64", testing::pngBase64(linesImage({"今天天气很好", "明天去海边"}))},
                    {"targetLanguage", "zh-Hans"}};
    std::vector<json> lines = events("image_translate_image_stream_data", request);
    ASSERT_EQ(typesOf(lines), (std::vector<std::string>{"preview", "preview", "done"}));
    const json& done = lines[2]["response"];
    EXPECT_EQ(done["statusText"], "识别 2 处，未发现需要翻译的内容。");
    // With nothing to send, the second preview is already the final state and the closing event
    // repeats it.
    EXPECT_EQ(lines[1]["response"], done);
    EXPECT_EQ(done["regions"].size(), 2u);
    EXPECT_EQ(done["rows"][0]["translatedText"], "");
    EXPECT_EQ(done["rows"][1]["translatedText"], "");
}

// The second preview would report recognised paragraphs, so it is left out when there are none.
TEST_F(ImageTranslationCommands, ImageWithoutTextEndsAfterTheFirstPreview) {
    json request = {{"imageBase64", testing::pngBase64(testing::renderScene(DrawnScene{}))}};
    std::vector<json> lines = events("image_translate_image_stream_data", request);
    ASSERT_EQ(typesOf(lines), (std::vector<std::string>{"preview", "done"}));
    EXPECT_EQ(lines[1]["response"]["statusText"], "图片中未识别到可翻译文字。");
    EXPECT_EQ(lines[1]["response"]["recognizedCount"], 0);
    // The default width of a drawn scene: the closing response still describes the image although
    // no text was found.
    EXPECT_EQ(lines[1]["response"]["imageWidth"], 640);
}

TEST_F(ImageTranslationCommands, MissingImagesAnswerTheEmptyResponse) {
    const std::string requestEmpty =
        R"({"imageBase64":"","mimeType":"image/png","imageWidth":0,"imageHeight":0,"statusText":"没有读取到可识别的图片。","recognizedCount":0,"translatedCount":0,"regions":[],"blocks":[],"rows":[]})";
    // Compared as raw text, so the field order counts. The streaming command wraps the same object
    // in a single "done" event and sends no preview before it.
    EXPECT_EQ(runBackend("image_translate_image_data", json::object()).standardOutput, requestEmpty + "\n");
    EXPECT_EQ(runBackend("image_translate_image_stream_data", {{"imageBase64", "aGVsbG8g\nd29ybGQ="}}).standardOutput,
              R"({"type":"done","response":)" + requestEmpty + "}\n");

    // Without a display there is no clipboard to read.
    std::vector<json> lines = events("image_translate_clipboard_stream_data", json::object());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["response"]["statusText"], "剪贴板里没有可识别的图片。");
    // These commands do not stream, yet they share the clipboard status. Their one output line is
    // the response itself, so the fields are read directly.
    for (const char* command : {"image_translate_clipboard_data", "image_preview_clipboard_data"}) {
        std::vector<json> answer = events(command, json::object());
        ASSERT_EQ(answer.size(), 1u) << command;
        EXPECT_EQ(answer[0]["statusText"], "剪贴板里没有可识别的图片。");
        EXPECT_EQ(answer[0]["imageWidth"], 0);
    }
}

} // namespace
} // namespace norvale
