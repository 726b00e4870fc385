// The language recogniser over CLD2, with ICU transliterators to tell Simplified from Traditional Chinese.
#include "platform/language/LanguageRecognizer.h"

#include "common/text/HanCharacters.h"
#include "common/text/TextUtilities.h"

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>
#include <cstdio> // compact_lang_det.h uses FILE without including it

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace norvale {

namespace {

// Text shorter than this (in letter bytes CLD2 scored) is "short": CLD2 marks nearly every short text
// unreliable, and there its top language is still the best answer available when it covers most of the text.
constexpr int shortTextBytes = 64;
constexpr int shortTextMinimumPercent = 60;

bool isHan(char32_t scalar) {
    return (scalar >= 0x3400 && scalar <= 0x4DBF) || (scalar >= 0x4E00 && scalar <= 0x9FFF) ||
           (scalar >= 0xF900 && scalar <= 0xFAFF) || (scalar >= 0x20000 && scalar <= 0x2FA1F);
}

bool isKanaOrHangul(char32_t scalar) {
    return (scalar >= 0x3040 && scalar <= 0x30FF) || (scalar >= 0x31F0 && scalar <= 0x31FF) ||
           (scalar >= 0xFF66 && scalar <= 0xFF9D) || (scalar >= 0xAC00 && scalar <= 0xD7AF) ||
           (scalar >= 0x1100 && scalar <= 0x11FF) || (scalar >= 0x3130 && scalar <= 0x318F);
}

// ---- Simplified or Traditional ----

class ChineseScriptSettler {
public:
    // "zh-Hans" or "zh-Hant" for Chinese text; `fallback` when the text mixes both character sets,
    // `shared` when it holds only characters both write.
    std::string settle(std::string_view text, const std::string& fallback, const std::string& shared = "zh-Hans") {
        std::lock_guard lock(mutex_);
        if (!loaded_)
            load();
        if (!toSimplified_ || !toTraditional_)
            return fallback;
        icu::UnicodeString original = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
        icu::UnicodeString simplified = original;
        icu::UnicodeString traditional = original;
        toSimplified_->transliterate(simplified);
        toTraditional_->transliterate(traditional);
        bool hasTraditionalOnly = simplified != original;
        bool hasSimplifiedOnly = traditional != original;
        if (hasTraditionalOnly && !hasSimplifiedOnly)
            return "zh-Hant";
        if (hasSimplifiedOnly && !hasTraditionalOnly)
            return "zh-Hans";
        // CLD2 leans to Traditional for characters both scripts share; such text reads as Simplified,
        // the far more common form.
        if (!hasTraditionalOnly && !hasSimplifiedOnly)
            return shared;
        return fallback;
    }

    std::string toTraditional(std::string_view text) {
        return transliterated(text, &ChineseScriptSettler::toTraditional_);
    }

    std::string toSimplified(std::string_view text) {
        return transliterated(text, &ChineseScriptSettler::toSimplified_);
    }

private:
    std::string transliterated(std::string_view text,
                               std::unique_ptr<icu::Transliterator> ChineseScriptSettler::*with) {
        std::lock_guard lock(mutex_);
        if (!loaded_)
            load();
        if (!(this->*with))
            return std::string(text);
        icu::UnicodeString converted = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
        (this->*with)->transliterate(converted);
        std::string out;
        converted.toUTF8String(out);
        return out;
    }

    void load() {
        loaded_ = true;
        UErrorCode status = U_ZERO_ERROR;
        toSimplified_.reset(icu::Transliterator::createInstance("Hant-Hans", UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            toSimplified_.reset();
        status = U_ZERO_ERROR;
        toTraditional_.reset(icu::Transliterator::createInstance("Hans-Hant", UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            toTraditional_.reset();
    }

    std::mutex mutex_;
    bool loaded_ = false;
    std::unique_ptr<icu::Transliterator> toSimplified_;
    std::unique_ptr<icu::Transliterator> toTraditional_;
};

ChineseScriptSettler& chineseScriptSettler() {
    static ChineseScriptSettler settler;
    return settler;
}

// ---- Japanese written in kanji alone ----

// Kanji forms that only Japanese writes: the post-war Japanese simplifications that differ from both the
// Simplified and the Traditional Chinese character, and the yen sign's kanji.
constexpr char32_t japaneseOnlyKanji[] = {
    U'変', U'検', U'図', U'読', U'続', U'択', U'転', U'伝', U'済', U'歩', U'売', U'駅', U'拡', U'応', U'関',
    U'覧', U'訳', U'発', U'広', U'気', U'楽', U'単', U'対', U'実', U'様', U'戦', U'経', U'帰', U'円', U'両',
    U'権', U'歳', U'雑', U'効', U'険', U'験', U'剤', U'薬', U'営', U'価', U'観', U'歓', U'児', U'徴', U'拝',
};

// Everyday Japanese words written in kanji alone whose characters Chinese shares, so that neither the
// character forms nor CLD2 can place them: the Japanese names of languages.
constexpr std::u32string_view japaneseKanjiWords[] = {U"日本語", U"中国語", U"韓国語"};

// CLD2 has no answer for short texts of kanji alone, and its Chinese tables cannot tell a Japanese kanji
// word from Chinese. This covers texts whose letters are all kanji: one of the few words above, or any text
// holding a Japanese-only kanji form.
bool isJapaneseKanjiText(std::string_view text) {
    std::u32string letters;
    for (char32_t scalar : unicodeScalars(text)) {
        if (isHan(scalar))
            letters += scalar;
        else if (isKanaOrHangul(scalar) || (scalar < 0x80 && std::isalpha(static_cast<unsigned char>(scalar))))
            return false;
    }
    if (letters.empty())
        return false;
    if (std::find(std::begin(japaneseKanjiWords), std::end(japaneseKanjiWords), letters) !=
        std::end(japaneseKanjiWords))
        return true;
    return std::any_of(letters.begin(), letters.end(), [](char32_t scalar) {
        return std::find(std::begin(japaneseOnlyKanji), std::end(japaneseOnlyKanji), scalar) !=
               std::end(japaneseOnlyKanji);
    });
}

// ---- CLD2 ----

std::optional<std::string> cld2Language(const std::string& text) {
    CLD2::CLDHints hints = {nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
    CLD2::Language topThree[3];
    int percents[3] = {0, 0, 0};
    double scores[3] = {0, 0, 0};
    int textBytes = 0;
    bool reliable = false;
    int validPrefixBytes = 0;
    CLD2::Language language =
        CLD2::ExtDetectLanguageSummaryCheckUTF8(text.data(), static_cast<int>(text.size()), true, &hints, 0, topThree,
                                                percents, scores, nullptr, &textBytes, &reliable, &validPrefixBytes);
    if (!reliable) {
        bool shortAndClear = textBytes < shortTextBytes && percents[0] >= shortTextMinimumPercent;
        if (!shortAndClear)
            return std::nullopt;
        language = topThree[0];
    }
    if (language == CLD2::UNKNOWN_LANGUAGE || language == CLD2::TG_UNKNOWN_LANGUAGE)
        return std::nullopt;
    const char* code = CLD2::LanguageCode(language);
    if (code == nullptr || *code == '\0' || std::string_view(code) == "un")
        return std::nullopt;
    return std::string(code);
}

} // namespace

std::string chineseScript(std::string_view text, const std::string& fallback) {
    return chineseScriptSettler().settle(text, fallback, fallback);
}

ChineseFormCounts chineseFormCounts(std::string_view text) {
    ChineseFormCounts counts;
    for (char32_t c : unicodeScalars(text)) {
        if (!isHanCharacter(c))
            continue;
        std::string character;
        appendUTF8(character, c);
        const std::string script = chineseScript(character, "");
        counts.traditional += script == "zh-Hant" ? 1 : 0;
        counts.simplified += script == "zh-Hans" ? 1 : 0;
    }
    return counts;
}

std::string traditionalForms(std::string_view text) {
    return chineseScriptSettler().toTraditional(text);
}

std::string simplifiedForms(std::string_view text) {
    return chineseScriptSettler().toSimplified(text);
}

std::optional<std::string> dominantLanguage(std::string_view text) {
    std::string valid;
    if (isValidUTF8(text)) {
        valid.assign(text);
    } else {
        for (char32_t scalar : unicodeScalars(text))
            appendUTF8(valid, scalar);
    }

    std::optional<std::string> code = cld2Language(valid);
    if (!code)
        return isJapaneseKanjiText(valid) ? std::optional<std::string>("ja") : std::nullopt;
    if (*code == "iw") // CLD2 still uses the withdrawn code for Hebrew
        return "he";
    if (*code == "zh")
        return chineseScriptSettler().settle(valid, "zh-Hans");
    if (*code == "zh-Hant")
        return chineseScriptSettler().settle(valid, "zh-Hant");
    return code;
}

} // namespace norvale
