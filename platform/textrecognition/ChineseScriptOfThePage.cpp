// Writing Chinese lines in the script of their page.
#include "platform/textrecognition/ChineseScriptOfThePage.h"

#include "common/text/HanCharacters.h"
#include "common/text/TextUtilities.h"
#include "platform/language/LanguageRecognizer.h"
#include "platform/textlines/LineScriptRoute.h"
#include "platform/textrecognition/LineReadingRewrite.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace norvale {
namespace {

// A line read with Simplified-only forms alone holds at most one in this many of its Han characters
// where the model misread a Traditional line.
constexpr int mostMisreadShare = 3;

bool isKanaLetter(char32_t c) {
    return isKanaCharacter(c) && c != U'ー' && c != U'・';
}

bool isShortHanLabel(const std::string& text) {
    const std::vector<char32_t> scalars = unicodeScalars(text);
    return !scalars.empty() && scalars.size() <= shortChineseLabel &&
           std::all_of(scalars.begin(), scalars.end(), isHanCharacter);
}

// Whether the reading holds both Traditional-only and Simplified-only characters, or Simplified-only
// characters alone, one or up to a third of its Han characters: the model misread a few glyphs of a
// line whose other characters both scripts write alike ("丟到垃圾桶" as "丢到垃圾桶", "偵測到來自 Linux
// 上 Firefox 的新登入" as "侦测到来自 Linux 上 Firefox 的新登入").
bool mayMisreadTraditional(const std::string& text) {
    const ChineseFormCounts counts = chineseFormCounts(text);
    const std::vector<char32_t> scalars = unicodeScalars(text);
    const auto han = static_cast<int>(std::count_if(scalars.begin(), scalars.end(), isHanCharacter));
    return counts.simplified > 0 &&
           (counts.traditional > 0 || counts.simplified <= std::max(1, han / mostMisreadShare));
}

// The text with its Simplified-only characters in their Traditional forms.
std::string inTraditionalForms(std::string_view text) {
    std::string written;
    for (char32_t c : unicodeScalars(text)) {
        std::string character;
        appendUTF8(character, c);
        written += chineseFormCounts(character).simplified > 0 ? traditionalForms(character) : character;
    }
    return written;
}

} // namespace

void writeChineseLinesInThePagesScript(const std::vector<LineReading*>& readings) {
    std::vector<LineReading*> doubtful, others;
    for (LineReading* reading : readings) {
        // Japanese writes some kanji in the Simplified forms (学, 会, 国): a page with kana keeps its
        // labels as read. The long-vowel mark and the middle dot alone are no kana: a title bar's
        // buttons are read so ("ーー").
        if (std::ranges::any_of(unicodeScalars(reading->text), isKanaLetter))
            return;
        if (isShortHanLabel(reading->text)) {
            if (chineseScript(reading->text, "") == "zh-Hans")
                doubtful.push_back(reading);
        } else if (mayMisreadTraditional(reading->text)) {
            doubtful.push_back(reading);
        } else if (containsHanCharacter(reading->text)) {
            others.push_back(reading);
        }
    }
    if (doubtful.empty())
        return;
    int traditional = 0, simplified = 0;
    for (const LineReading* reading : others) {
        const std::string script = chineseScript(reading->text, "");
        traditional += script == "zh-Hant" ? 1 : 0;
        simplified += script == "zh-Hans" ? 1 : 0;
    }
    if (traditional < 2 || traditional < 2 * simplified)
        return;
    for (LineReading* reading : doubtful)
        rewriteReading(*reading, inTraditionalForms);
}

} // namespace norvale
