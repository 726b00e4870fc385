// Source-language detection: script heuristic, recogniser answer and the arbitration between them.
#include "backend/prompting/LanguageDetection.h"

#include "backend/prompting/LanguageCodes.h"
#include "common/text/TextUtilities.h"
#include "platform/language/LanguageRecognizer.h"

namespace norvale {

// Counts characters per script to form a guess, asks a recogniser for its own answer, and lets
// detectSourceLanguage settle on one of them. The recogniser's answer is first reduced to a known
// code, so an unusable one leaves the script guess standing. When both exist,
// shouldKeepScriptGuess decides by how firmly the script points to one language. Nothing is kept
// between calls.
std::optional<std::string> guessLanguageFromScript(std::string_view text) {
    std::size_t kana = 0, hangul = 0, han = 0, arabic = 0, cyrillic = 0, thai = 0, devanagari = 0, latin = 0;
    for (char32_t c : unicodeScalars(text)) {
        if ((c >= 0xFF66 && c <= 0xFF9D) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF))
            ++kana;
        else if (c >= 0xAC00 && c <= 0xD7AF)
            ++hangul;
        else if (c >= 0x4E00 && c <= 0x9FFF)
            ++han;
        else if (c >= 0x0600 && c <= 0x06FF)
            ++arabic;
        else if (c >= 0x0400 && c <= 0x04FF)
            ++cyrillic;
        else if (c >= 0x0E00 && c <= 0x0E7F)
            ++thai;
        else if (c >= 0x0900 && c <= 0x097F)
            ++devanagari;
        else if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'))
            ++latin;
    }
    if (hangul > 0)
        return "ko";
    // Must come before the Han test: Japanese mixes kanji with kana, so a single kana among many
    // Han characters is enough for "ja".
    if (kana > 0)
        return "ja";
    if (arabic > 0)
        return "ar";
    if (devanagari > 0)
        return "hi";
    if (thai > 0)
        return "th";
    if (han > 0)
        return "zh-Hans";
    // Unlike the scripts above, Cyrillic has to outnumber the Latin letters: six against two gives
    // "ru", while two against two falls through to "en".
    if (cyrillic > 0 && cyrillic > latin)
        return "ru";
    if (latin > 0)
        return "en";
    return std::nullopt;
}

std::optional<std::string> recognizeDominantLanguage(const std::optional<std::string>& recognized) {
    if (!recognized)
        return std::nullopt;
    // The known codes hold "no" but not "nb", so without this step Norwegian text would count as
    // unrecognised.
    std::optional<std::string> raw = *recognized == "nb" ? std::optional<std::string>("no") : recognized;
    std::string code = normalizeLanguageCode(raw, "", false);
    if (code.empty())
        return std::nullopt;
    return code;
}

bool shouldKeepScriptGuess(std::string_view scriptGuess, std::string_view recognized) {
    if (scriptGuess == recognized)
        return false;
    if (scriptGuess == "ru" && (recognized == "ru" || recognized == "uk"))
        return false;
    if (scriptGuess == "en") // the recogniser decides among Latin-script languages
        return false;
    // Only "ko", "ja", "ar", "hi", "th" and "ru" get this far, and they beat a differing answer:
    // guess "ja" with recognised "zh-Hans" stays "ja".
    if (scriptGuess != "zh-Hans")
        return true;
    // Han characters occur in all four of these, so the recogniser may refine the guess, for
    // example to "zh-Hant"; an answer such as "fr" is overruled.
    return !(recognized == "zh-Hans" || recognized == "zh-Hant" || recognized == "ja" || recognized == "ko");
}

std::string detectSourceLanguage(std::string_view text, const DominantLanguageRecognizer& recognizer) {
    std::optional<std::string> scriptGuess = guessLanguageFromScript(text);
    std::optional<std::string> recognized = recognizeDominantLanguage(recognizer(text));
    if (recognized) {
        if (scriptGuess && shouldKeepScriptGuess(*scriptGuess, *recognized))
            return *scriptGuess;
        return *recognized;
    }
    return scriptGuess.value_or(std::string(unknownLanguageMarker));
}

std::string detectSourceLanguage(std::string_view text) {
    return detectSourceLanguage(text, [](std::string_view value) { return dominantLanguage(value); });
}

} // namespace norvale
