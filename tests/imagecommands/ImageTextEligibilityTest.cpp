// What of an image is translated, the request values the image commands use, which translation is put
// back, and the self-test command.
#include "backend/image/ImageTextEligibility.h"
#include "backend/BackendError.h"
#include "common/JsonRecord.h"
#include "tests/support/ProcessRunner.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

BackendRequest requestFrom(const std::string& json) {
    return decodeJsonOrThrow<BackendRequest>(json);
}

struct EligibilityCase {
    std::string text;
    bool eligible;
};

TEST(ImageTextEligibility, KeepsSentencesAndDropsCodesNumbersAddressesAndTargetLanguageText) {
    const BackendRequest toChinese = requestFrom(R"({"targetLanguage":"zh-Hans"})");
    const EligibilityCase cases[] = {
        {"12345", false},                               // fewer than two letters
        {"A1", false},                                  // one short token with a letter and a digit
        {"AB12345678", false},                          // a product code of ten characters
        {"ABCD123456789", false},                       // passes the code rule, but 9 digits > 2 × 4 letters
        {"Call 400-800-1234 now", true},                // 7 letters, 10 digits
        {"Model X1 Pro", true},                         // three tokens, not one code
        {"x", false},                                   // one character
        {"  ok  ", true},                               // trimmed to two letters
        {"someone@example.org", false},                 // a whole e-mail address
        {"www.example.org/path", false},                // a whole www address
        {"https://example.org/a?b=c", false},           // a whole URL
        {"Read more at https://example.org", true},     // a sentence that contains a URL
        {"export API_KEY=abcdef", false},               // names a key
        {"token ghp_abcdef123 expired", false},         // a token shape anywhere in the text
        {"The sk_live key rotates", true},              // the prefix without six characters after it
        {"pk-12", false},                               // a key prefix at the start
        {"请保存更改。", false},                        // already in the target language
        {"キャンセル", true},                           // Japanese kana is not Chinese
        {"Bitte speichern Sie Ihre Änderungen.", true}, //
    };
    for (const EligibilityCase& c : cases)
        EXPECT_EQ(isEligibleImageText(c.text, toChinese), c.eligible) << c.text;
}

TEST(ImageTextEligibility, AutoTargetFollowsTheLanguagePair) {
    const BackendRequest pair =
        requestFrom(R"({"targetLanguage":"auto","firstLanguage":"zh-Hans","secondLanguage":"en"})");
    EXPECT_TRUE(isEligibleImageText("请保存更改。", pair));
    EXPECT_FALSE(
        isEligibleImageText("Please save your changes before closing.", requestFrom(R"({"targetLanguage":"en"})")));
}

TEST(ImageTextEligibility, PrimaryEngineAndTargetLanguageComeFromTheRequestOnly) {
    setenv("NORVALE_ENGINE_IDS", "youdao-nmt", 1);
    EXPECT_EQ(primaryEngineID(requestFrom("{}")), "default");
    unsetenv("NORVALE_ENGINE_IDS");
    EXPECT_EQ(primaryEngineID(requestFrom(R"({"engineIds":["  ","youdao-nmt","qwen3-8b"]})")), "youdao-nmt");
    EXPECT_EQ(primaryEngineID(requestFrom(R"({"engineIds":[" local-basic "]})")), "local-basic");

    EXPECT_EQ(imageTargetLanguage(requestFrom(R"({"targetLanguage":"auto","firstLanguage":"zh"})")), "zh-Hans");
    EXPECT_EQ(imageTargetLanguage(requestFrom("{}")), "zh-Hans");
    EXPECT_EQ(imageTargetLanguage(requestFrom(R"({"targetLanguage":"zh-CHT"})")), "zh-Hant");
    EXPECT_EQ(imageTargetLanguage(requestFrom(R"({"targetLanguage":" ja "})")), "ja");
    EXPECT_EQ(imageTargetLanguage(requestFrom(R"({"targetLanguage":" ","firstLanguage":"en"})")), "en");

    EXPECT_EQ(normalizeChineseLanguageCode("zh-CHS"), "zh-Hans");
    EXPECT_EQ(normalizeChineseLanguageCode("zh-hans"), "zh-hans");
}

TranslationEngineResponse engineResult(const std::string& translatedText, bool available) {
    TranslationEngineResponse result;
    result.id = "engine";
    result.name = "Engine";
    result.translatedText = translatedText;
    result.isAvailable = available;
    return result;
}

TEST(PickSegmentTranslation, TakesTheFirstCandidateThatIsNeitherTheSourceNorAFailure) {
    TranslationResponse response;
    response.translatedText = "  Hello  ";
    response.results = std::vector{engineResult("翻译失败：网络错误", true), engineResult("  你好 ", true)};
    EXPECT_EQ(pickSegmentTranslation(response, "Hello"), "你好");

    response.translatedText = "Server ERROR 500";
    EXPECT_EQ(pickSegmentTranslation(response, "Hello"), "你好");

    response.results = std::vector{engineResult("你好", false)};
    response.translatedText = "你好";
    EXPECT_EQ(pickSegmentTranslation(response, "Hello"), "") << "every engine result is unavailable";

    response.results.reset();
    response.engineResults = std::vector{engineResult("早上好", true)};
    EXPECT_EQ(pickSegmentTranslation(response, "Hello"), "你好") << "the response's own text comes first";

    response.engineResults.reset();
    EXPECT_EQ(pickSegmentTranslation(response, "Hello"), "你好") << "no engine results at all";

    response.translatedText = " Hello\n";
    EXPECT_EQ(pickSegmentTranslation(response, "Hello"), "");
}

TEST(PickSegmentTranslation, FailureMarkersAndUsability) {
    for (const char* text : {"本地模型不可用", "有道翻译返回异常", "错误码 411", "请求频率受限", "请稍后重试",
                             "an Error occurred", "Invalid Response"})
        EXPECT_TRUE(isFailureTranslationText(text)) << text;
    EXPECT_FALSE(isFailureTranslationText("保存更改"));

    EXPECT_TRUE(isUsableTranslation(" 你好 ", "Hello"));
    EXPECT_FALSE(isUsableTranslation("  Hello\n", "Hello"));
    EXPECT_FALSE(isUsableTranslation(" \n", "Hello"));
}

TEST(VerifyImageLanguageEligibility, CommandAnswersTheSuccessLine) {
    testing::ProcessOptions options;
    options.arguments = {"verify_image_language_eligibility"};
    options.standardInput = "{}\n";
    testing::ProcessResult result = testing::runProcess(testing::builtProgram("NorvaleBackend"), options);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput, "{\"text\":\"Multilingual image eligibility passed.\"}\n");
}

TEST(VerifyImageLanguageEligibility, FailingCheckReadsAsAnUnsupportedCommand) {
    // A judge that lets everything through breaks the first exclusion check.
    auto acceptsAll = [](std::string_view, const BackendRequest&) { return true; };
    try {
        verifyImageLanguageEligibility(acceptsAll);
        ADD_FAILURE() << "the self-test passed a judge that keeps everything";
    } catch (const BackendError& error) {
        EXPECT_EQ(error.kind(), BackendError::Kind::unsupportedCommand);
        EXPECT_STREQ(error.what(), "Unsupported backend command: Image exclusion regressed: 请保存更改。");
    }
    auto rejectsAll = [](std::string_view, const BackendRequest&) { return false; };
    EXPECT_THROW(verifyImageLanguageEligibility(rejectsAll), BackendError);
}

} // namespace
} // namespace norvale
