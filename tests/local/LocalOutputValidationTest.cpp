// The output checks of local answers and their built-in self-test.
#include "backend/local/LocalOutputValidation.h"
#include "backend/local/LocalRuntimeError.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

using Kind = LocalRuntimeError::Kind;

// The kind the check throws, or nullopt when it accepts.
std::optional<Kind> outcome(std::string_view output, const std::optional<std::string>& target) {
    try {
        validateTranslationOutput(output, target);
        return std::nullopt;
    } catch (const LocalRuntimeError& error) {
        return error.kind();
    }
}

TEST(LocalOutputValidationTest, RefusesBlankLeakingAndWrongLanguageOutput) {
    struct Case {
        std::string output;
        std::optional<std::string> target;
        std::optional<Kind> expected;
    };
    const Case cases[] = {
        {" \n\t ", "zh-Hans", Kind::invalidResponse},
        {"  ", std::nullopt, Kind::invalidResponse},
        {"这是 input json 的内容", "zh-Hans", Kind::promptLeak},
        {"Input JSON: response_format", std::nullopt, Kind::promptLeak},
        {"保存しました", "zh-Hans", Kind::targetLanguageMismatch},
        {"保存しました", "zh-Hant", Kind::targetLanguageMismatch},
        {"保存しました", "ja", std::nullopt},
        {"保存しました", "en", std::nullopt},
        {"변경 사항을 저장해 주세요.", "zh-Hans", Kind::targetLanguageMismatch},
        {"저장했습니다", "zh-Hans", Kind::targetLanguageMismatch},
        {"请打开 Sony ソニー 的设置页面。", "zh-Hans", std::nullopt},
        {"設定を保存しました。", std::nullopt, std::nullopt}, // polish has no target
        {"2024-01-01 12:00", "zh-Hans", std::nullopt},        // no letters at all
        {"保存成功", "zh-Hans", std::nullopt},
    };
    for (const Case& example : cases)
        EXPECT_EQ(outcome(example.output, example.target), example.expected)
            << example.output << " → " << example.target.value_or("(none)");
}

TEST(LocalOutputValidationTest, BlankOutputNamesEmptyParsedOutput) {
    try {
        validateTranslationOutput("\n", std::nullopt);
        FAIL();
    } catch (const LocalRuntimeError& error) {
        EXPECT_STREQ(error.what(), "本地模型响应异常：empty parsed output");
    }
}

TEST(LocalOutputValidationTest, CountsLettersAndKanaByScalar) {
    // Three kana (the prolonged sound mark counts) among fifteen letters: below a quarter.
    const std::string letters = lettersOnly("请打开 Sony ソニー 的设置页面。");
    EXPECT_EQ(letters, "请打开Sonyソニー的设置页面");
    EXPECT_EQ(kanaAndHangulOnly(letters), "ソニー");
    EXPECT_EQ(kanaAndHangulOnly(lettersOnly("保存しました")), "しました");
    EXPECT_EQ(lettersOnly("e\xCC\x81!"), "e\xCC\x81"); // marks count as letters
    EXPECT_EQ(kanaAndHangulOnly("ｶﾞ한"), "ｶ한");       // the halfwidth voiced mark U+FF9E is outside the range
}

TEST(LocalOutputValidationTest, SelfTestPasses) {
    EXPECT_NO_THROW(verifyLocalOutputValidation());
}

} // namespace
} // namespace norvale
