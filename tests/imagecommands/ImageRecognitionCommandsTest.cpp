// The recognition and preview commands, run as the host runs them, with images drawn at test time.
#include "tests/support/ProcessRunner.h"
#include "tests/support/images/RenderedText.h"

#include <nlohmann/json.hpp>

#include <QBuffer>

#include <gtest/gtest.h>

namespace norvale {
namespace {

using testing::DrawnScene;
using testing::ProcessOptions;
using testing::ProcessResult;

// Starts the built program with the command as its only argument and the request as a single JSON
// line on standard input. Environment entries given by a test are kept, and a DISPLAY entry is
// added only if the test gave none.
ProcessResult runBackend(const std::string& command, const nlohmann::json& request,
                         std::map<std::string, std::optional<std::string>> environment = {}) {
    ProcessOptions options;
    options.arguments = {command};
    options.standardInput = request.dump() + "\n";
    options.environment = std::move(environment);
    // emplace leaves an existing key alone, so the clipboard test that passes ":4091" keeps it,
    // while other tests run with no display value.
    options.environment.emplace("DISPLAY", std::nullopt);
    return testing::runProcess(testing::builtProgram("NorvaleBackend"), options);
}

// Checks the exit status, the silent error stream and the line count with EXPECT, because ASSERT
// cannot be used in a function that returns a value. With no output it returns a null JSON value,
// so the caller's comparison fails instead of reading past the vector.
nlohmann::json onlyLine(const ProcessResult& result) {
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.standardError, "");
    std::vector<std::string> lines = result.outputLines();
    EXPECT_EQ(lines.size(), 1u) << result.standardOutput;
    return lines.empty() ? nlohmann::json() : nlohmann::json::parse(lines[0]);
}

// The second text starts 80 pixels below the first (30 and 110), which keeps them two separate
// lines for the recogniser.
DrawnScene twoLineScene() {
    DrawnScene scene;
    scene.texts = {{"Morning train to the coast", 30, 30, 30}, {"Evening bus back home", 30, 110, 30}};
    return scene;
}

// Shared by the OCR and preview tests, which expect one and the same answer for every entry. The
// last entry is well-formed Base64, so it can only be turned down when it is read as an image.
const nlohmann::json invalidImageRequests[] = {
    nlohmann::json::object(),                 // no image at all
    {{"imageBase64", ""}},                    // empty
    {{"imageBase64", "this is not base64!"}}, // outside the alphabet
    {{"imageBase64", "aGVsbG8g\nd29ybGQ="}},  // Base64 broken by a line break
    {{"imageBase64", "aGVsbG8gd29ybGQ"}},     // unpadded
    {{"imageBase64", "aGVsbG8gd29ybGQ="}},    // Base64 of text, not an image
};

TEST(OcrImageData, TwoLineImageAnswersBothLinesInOrder) {
    std::string image = testing::pngBase64(testing::renderScene(twoLineScene()));
    nlohmann::json answer = onlyLine(runBackend("ocr_image_data", {{"imageBase64", image}}));
    // Comparing the whole object also fails on an unexpected extra field, which checks on single
    // fields would miss.
    EXPECT_EQ(answer, (nlohmann::json{{"text", "Morning train to the coast\nEvening bus back home"},
                                      {"statusText", "已提取图片文字。"}}));
}

// An image that can be read but holds no text gives the same empty text as an unreadable one. Only
// the status text tells the two apart.
TEST(OcrImageData, BlankImageAnswersThatNoTextWasFound) {
    std::string image = testing::pngBase64(testing::renderScene(DrawnScene{}));
    nlohmann::json answer = onlyLine(runBackend("ocr_image_data", {{"imageBase64", image}}));
    EXPECT_EQ(answer, (nlohmann::json{{"text", ""}, {"statusText", "图片里没有识别到文字。"}}));
}

TEST(OcrImageData, MissingOrUnreadableImagesAnswerThatNoImageWasRead) {
    for (const nlohmann::json& request : invalidImageRequests) {
        nlohmann::json answer = onlyLine(runBackend("ocr_image_data", request));
        EXPECT_EQ(answer, (nlohmann::json{{"text", ""}, {"statusText", "没有读取到可识别的图片。"}})) << request;
    }
}

// The right column sits 4 pixels lower than the left (34 against 30), while the rows are 100
// apart. The texts must still pair up by row, so the left column is not read to its end first.
TEST(OcrImageData, TwoColumnsAreInterleavedRowByRow) {
    DrawnScene scene;
    scene.width = 900;
    scene.height = 260;
    scene.texts = {{"Left column first", 30, 30, 28},
                   {"Left column second", 30, 130, 28},
                   {"Right column first", 500, 34, 28},
                   {"Right column second", 500, 134, 28}};
    std::string image = testing::pngBase64(testing::renderScene(scene));
    nlohmann::json answer = onlyLine(runBackend("ocr_image_data", {{"imageBase64", image}}));
    EXPECT_EQ(answer["text"], "Left column first\nRight column first\nLeft column second\nRight column second");
}

TEST(ImagePreviewImageData, AnswersThePngWithItsSizeAndNoRegionsYet) {
    DrawnScene scene = twoLineScene();
    // Width and height differ from each other, so an answer that swapped them would fail.
    scene.width = 321;
    scene.height = 123;
    QImage drawn = testing::renderScene(scene);
    nlohmann::json answer =
        onlyLine(runBackend("image_preview_image_data", {{"imageBase64", testing::pngBase64(drawn)}}));
    EXPECT_EQ(answer["mimeType"], "image/png");
    EXPECT_EQ(answer["imageWidth"], 321);
    EXPECT_EQ(answer["imageHeight"], 123);
    // The preview answers before any recognition, so the status announces work still to come and
    // the counts are zero.
    EXPECT_EQ(answer["statusText"], "正在识别文字...");
    EXPECT_EQ(answer["recognizedCount"], 0);
    EXPECT_EQ(answer["translatedCount"], 0);
    EXPECT_EQ(answer["regions"], nlohmann::json::array());
    EXPECT_EQ(answer["blocks"], nlohmann::json::array());
    EXPECT_EQ(answer["rows"], nlohmann::json::array());
    QImage returned = QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(answer["imageBase64"])), "PNG");
    ASSERT_FALSE(returned.isNull());
    // QImage equality also compares the pixel format, and the PNG reader picks its own. Converting
    // both sides leaves only size and pixels to differ.
    EXPECT_EQ(returned.convertToFormat(QImage::Format_ARGB32), drawn.convertToFormat(QImage::Format_ARGB32));
}

TEST(ImagePreviewImageData, AcceptsJpegAndAnswersItAsPng) {
    QImage drawn = testing::renderScene(twoLineScene());
    QByteArray jpeg;
    // The buffer writes into the byte array and must be open before save can use it.
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(drawn.save(&buffer, "JPEG"));
    nlohmann::json answer =
        onlyLine(runBackend("image_preview_image_data", {{"imageBase64", jpeg.toBase64().toStdString()}}));
    EXPECT_EQ(answer["imageWidth"], drawn.width());
    // These are the first four bytes of the PNG signature. JPEG is lossy, so the pixels are not
    // compared with the drawing here.
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(answer["imageBase64"])).left(4), "\x89PNG");
}

TEST(ImagePreviewImageData, MissingOrUnreadableImagesAnswerTheEmptyResponse) {
    // Compared as text, not as parsed JSON, so the field order and the absence of spaces are part
    // of what is checked.
    const std::string empty =
        R"({"imageBase64":"","mimeType":"image/png","imageWidth":0,"imageHeight":0,"statusText":"没有读取到可识别的图片。","recognizedCount":0,"translatedCount":0,"regions":[],"blocks":[],"rows":[]})";
    for (const nlohmann::json& request : invalidImageRequests) {
        ProcessResult result = runBackend("image_preview_image_data", request);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.standardOutput, empty + "\n") << request;
    }
}

TEST(OcrClipboardImage, WithoutADisplayThereIsNoClipboardImage) {
    nlohmann::json answer = onlyLine(runBackend("ocr_clipboard_image", nlohmann::json::object()));
    EXPECT_EQ(answer, (nlohmann::json{{"text", ""}, {"statusText", "剪贴板里没有可识别的图片。"}}));

    // A display that does not answer must not bring the process down.
    answer = onlyLine(runBackend("ocr_clipboard_image", nlohmann::json::object(), {{"DISPLAY", ":4091"}}));
    EXPECT_EQ(answer["statusText"], "剪贴板里没有可识别的图片。");
}

} // namespace
} // namespace norvale
