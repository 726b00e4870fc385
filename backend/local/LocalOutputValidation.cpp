// Output checks of the local engines: blank, prompt leak, and Japanese or Korean for a Chinese target.
#include "backend/local/LocalOutputValidation.h"

#include "backend/local/LocalRuntimeError.h"
#include "backend/prompting/PromptLeak.h"
#include "common/text/TextUtilities.h"
#include "platform/language/LanguageRecognizer.h"

#include <unicode/uchar.h>

namespace norvale {
namespace {

bool isKanaOrHangul(char32_t scalar) {
    return (scalar >= 0xAC00 && scalar <= 0xD7AF) || (scalar >= 0x3040 && scalar <= 0x30FF) ||
           (scalar >= 0xFF66 && scalar <= 0xFF9D);
}

bool isLetterOrMark(char32_t scalar) {
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

template <class Keep> std::string keepScalars(std::string_view text, Keep keep) {
    std::string kept;
    for (char32_t scalar : unicodeScalars(text))
        if (keep(scalar))
            appendUTF8(kept, scalar);
    return kept;
}

// Runs one case that must be refused with `expected`; an acceptance throws `acceptedDetail`, any
// other failure is passed on. `sameDetail` also requires invalidResponse's detail to match.
void expectRefusal(std::string_view output, const std::optional<std::string>& target, LocalRuntimeError::Kind expected,
                   const std::string& acceptedDetail, const std::string& expectedDetail = {}) {
    try {
        validateTranslationOutput(output, target);
    } catch (const LocalRuntimeError& error) {
        if (error.kind() == expected && (expectedDetail.empty() || error.detail() == expectedDetail))
            return;
        throw;
    }
    throw LocalRuntimeError::invalidResponse(acceptedDetail);
}

} // namespace

std::string lettersOnly(std::string_view text) {
    return keepScalars(text, isLetterOrMark);
}

std::string kanaAndHangulOnly(std::string_view text) {
    return keepScalars(text, isKanaOrHangul);
}

void validateTranslationOutput(std::string_view output, const std::optional<std::string>& targetLanguage) {
    if (trimWhitespace(output).empty())
        throw LocalRuntimeError::invalidResponse("empty parsed output");
    if (containsPromptLeak(output))
        throw LocalRuntimeError::promptLeak();
    if (!targetLanguage || (*targetLanguage != "zh-Hans" && *targetLanguage != "zh-Hant"))
        return;
    const std::string letters = lettersOnly(output);
    const std::size_t letterCount = unicodeScalars(letters).size();
    const std::size_t kanaHangulCount = unicodeScalars(kanaAndHangulOnly(letters)).size();
    // Chinese with a short Japanese or Korean name stays below a quarter and never reaches the
    // recogniser; only text that is largely kana or Hangul is judged by it.
    if (letterCount == 0 || 4 * kanaHangulCount < letterCount)
        return;
    const std::optional<std::string> language = dominantLanguage(output);
    if (language == "ja" || language == "ko")
        throw LocalRuntimeError::targetLanguageMismatch();
}

void verifyLocalOutputValidation() {
    using Kind = LocalRuntimeError::Kind;
    const std::string wrongLanguage = "wrong-language output was accepted";
    expectRefusal("保存しました", "zh-Hans", Kind::targetLanguageMismatch, wrongLanguage);
    expectRefusal("변경 사항을 저장해 주세요.", "zh-Hans", Kind::targetLanguageMismatch, wrongLanguage);
    validateTranslationOutput("保存しました", "ja");
    validateTranslationOutput("请打开 Sony ソニー 的设置页面。", "zh-Hans");
    for (const char* mixed : {
             "使用 OpenAI API、Claude Code、Visual Studio Code 和 GitHub Copilot。",
             "Apple Intelligence, Visual Studio Code, GitHub Copilot, OpenAI API",
             "Enable Auto Save in Settings, then check 澄帆译的 API 状态。",
             "澄帆译 Pro 提供 Monthly 和 Yearly 两种 auto-renewable subscription，可随时在 App Store 取消。",
             "运行 `npm run build:app` 并检查 https://example.com/status。",
         })
        validateTranslationOutput(mixed, std::nullopt);
    expectRefusal("  ", std::nullopt, Kind::invalidResponse, "empty output was accepted", "empty parsed output");
    expectRefusal("Input JSON: response_format", std::nullopt, Kind::promptLeak, "prompt leak was accepted");
}

} // namespace norvale
