// The rules that decide what of an image is translated and which translation is painted back.
#include "backend/image/ImageTextEligibility.h"

#include "backend/BackendError.h"
#include "backend/prompting/LanguageRouting.h"
#include "common/JsonRecord.h"
#include "common/text/Regex.h"
#include "common/text/TextUtilities.h"
#include "imagecore/ParagraphExtractor.h"

#include <unicode/uchar.h>

#include <stdexcept>
#include <vector>

namespace norvale {
namespace {

// The platform's letter set: letters and the marks that belong to them.
bool isLetterScalar(char32_t scalar) {
    // Marks have to count because some scripts write vowels with them: Thai "กิน" is two letters
    // and one mark, and counts as three.
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

bool isDecimalDigitScalar(char32_t scalar) {
    // Decimal digits of every script count, full-width "３" included, but not fractions such as "½"
    // or numerals such as "三".
    return u_charType(static_cast<UChar32>(scalar)) == U_DECIMAL_DIGIT_NUMBER;
}

bool isWholeAddress(std::string_view text) {
    static const Regex address(R"(^(?:https?://\S+|www\.\S+|[A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})$)");
    return address.search(text);
}

bool contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

} // namespace

// Blank ids are passed over: {" ", " a "} gives "a". A missing list or one with only blanks gives
// "default".
std::string primaryEngineID(const BackendRequest& request) {
    if (request.engineIds)
        for (const std::string& id : *request.engineIds)
            if (std::optional<std::string> trimmed = trimmedNonEmpty(id))
                return *trimmed;
    return "default";
}

// Folds the spellings of Simplified and Traditional Chinese into one code each; other codes pass
// through unchanged.
std::string normalizeChineseLanguageCode(std::string_view code) {
    if (code == "zh" || code == "zh-Hans" || code == "zh-CHS")
        return "zh-Hans";
    if (code == "zh-Hant" || code == "zh-CHT")
        return "zh-Hant";
    return std::string(code);
}

// The explicit target wins, then the first language, then Simplified Chinese. A target of "auto"
// with first language "zh-CHS" gives "zh-Hans".
std::string imageTargetLanguage(const BackendRequest& request) {
    std::string target = trimWhitespace(request.targetLanguage.value_or(""));
    if (target.empty() || target == "auto")
        target = trimWhitespace(request.firstLanguage.value_or(""));
    if (target.empty())
        target = "zh-Hans";
    return normalizeChineseLanguageCode(target);
}

bool shouldSkipImageText(std::string_view text) {
    // The image core's line filter applies the same key, token and product-code shapes.
    return ParagraphExtractor::looksLikeSecret(text);
}

bool isEligibleImageText(std::string_view text, const BackendRequest& request) {
    const std::string trimmed = trimWhitespace(text);
    // These checks need no language detection, so they run before the routing. A single character
    // is too short, counted in graphemes rather than bytes.
    if (graphemeCount(trimmed) < 2 || shouldSkipImageText(trimmed) || isWholeAddress(trimmed))
        return false;
    std::size_t letters = 0;
    std::size_t digits = 0;
    for (char32_t scalar : unicodeScalars(trimmed)) {
        letters += isLetterScalar(scalar);
        digits += isDecimalDigitScalar(scalar);
    }
    // Needs two letters and at most twice as many digits as letters: "AB1234" passes this test
    // with 4 against 4, "AB12345" does not with 4 against 5.
    if (letters < 2 || 2 * letters < digits)
        return false;
    LanguageRouting routing = resolveLanguageRouting(request, trimmed);
    // Text already in the target language has nothing to translate.
    return routing.detectedSourceLanguage != routing.resolvedTargetLanguage;
}

bool isFailureTranslationText(std::string_view text) {
    // Markers match anywhere in the text, so adding a common word here would discard genuine
    // translations that contain it.
    for (std::string_view marker : {"本地模型", "翻译失败", "有道翻译", "错误码", "频率受限", "请稍后重试"})
        if (contains(text, marker))
            return true;
    const std::string lower = lowercased(text);
    return contains(lower, "error") || contains(lower, "invalid response");
}

std::string pickSegmentTranslation(const TranslationResponse& response, std::string_view source) {
    // The first list that is present is used, even when it is empty; the two are not merged.
    const std::vector<TranslationEngineResponse>* results = response.results         ? &*response.results
                                                            : response.engineResults ? &*response.engineResults
                                                                                     : nullptr;

    std::vector<std::string> candidates;
    bool anyAvailable = false;
    auto addCandidate = [&](const std::string& text) {
        if (std::optional<std::string> trimmed = trimmedNonEmpty(text))
            candidates.push_back(std::move(*trimmed));
    };
    addCandidate(response.translatedText);
    if (results != nullptr)
        for (const TranslationEngineResponse& result : *results)
            if (result.isAvailable) {
                anyAvailable = true;
                addCandidate(result.translatedText);
            }
    // When engines are listed but none is available, the top-level text is refused too, whatever
    // it says.
    if (results != nullptr && !results->empty() && !anyAvailable)
        return "";

    const std::string trimmedSource = trimWhitespace(source);
    // The top-level text comes first, then the available engines in order. For the source "Save",
    // a top-level "Save" is skipped and an engine's "保存" is returned.
    for (const std::string& candidate : candidates)
        if (candidate != trimmedSource && !isFailureTranslationText(candidate))
            return candidate;
    return "";
}

// Both sides are trimmed, so a difference in outer whitespace alone does not count as a
// translation. The empty string that pickSegmentTranslation returns for "none" is refused here.
bool isUsableTranslation(std::string_view candidate, std::string_view source) {
    const std::string trimmed = trimWhitespace(candidate);
    return !trimmed.empty() && trimmed != trimWhitespace(source);
}

// Runs the given judge over fixed samples and throws at the first wrong verdict. Both helpers see
// the one request by reference, so each group of samples is judged with the fields set so far;
// reordering the groups changes what they test.
void verifyImageLanguageEligibility(ImageTextJudge judge) {
    BackendRequest request = decodeJsonOrThrow<BackendRequest>("{}");
    auto requireEach = [&](const std::vector<std::string>& samples, bool eligible, const std::string& prefix) {
        for (const std::string& sample : samples)
            if (judge(sample, request) != eligible)
                throw BackendError::unsupportedCommand(prefix + sample);
    };
    auto require = [&](const std::string& sample, const std::string& message) {
        if (!judge(sample, request))
            throw BackendError::unsupportedCommand(message);
    };

    request.targetLanguage = "zh-Hans";
    requireEach({"変更を保存してください。", "キャンセル", "ｷｬﾝｾﾙ", "변경 사항을 저장해 주세요.", "저장",
                 "Пожалуйста, сохраните изменения.", "Veuillez enregistrer vos modifications.",
                 "Guarda los cambios antes de cerrar.", "Bitte speichern Sie Ihre Änderungen.",
                 "Salve as alterações antes de fechar.", "يرجى حفظ التغييرات قبل الإغلاق.", "กรุณาบันทึกการเปลี่ยนแปลง",
                 "Save changes"},
                true, "Multilingual image text was skipped: ");
    // One sample per reason for exclusion: already in the target language, no letters, a whole
    // address and the shape of a key.
    requireEach({"请保存更改。", "12345", "https://example.com", "sk-4f9Kq2Lm8Xz3T"}, false,
                "Image exclusion regressed: ");

    request.targetLanguage = "en";
    requireEach({"Bonjour, veuillez enregistrer les modifications.", "저장", "保存更改"}, true,
                "Non-English image text was skipped: ");

    request.targetLanguage = "auto";
    request.firstLanguage = "zh-Hans";
    request.secondLanguage = "en";
    // The text is in the first language, so it is eligible only if "auto" resolves to the second
    // one.
    require("请保存更改。", "Image auto target must honor the language pair");

    request.targetLanguage = "zh-Hans";
    request.sourceLanguage = "ja";
    // "設定" could be read as Chinese, which would equal the target; the explicit source has to
    // prevent that.
    require("設定", "Explicit Japanese source must preserve kanji-only labels");
}

} // namespace norvale
