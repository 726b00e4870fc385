// Writing Chinese lines in the script of their page.
#include "platform/textrecognition/ChineseScriptOfThePage.h"

#include "common/text/HanCharacters.h"
#include "common/text/TextUtilities.h"
#include "platform/language/LanguageRecognizer.h"
#include "platform/textlines/LineScriptRoute.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace norvale {
namespace {

bool isShortHanLabel(const std::string& text) {
    const std::vector<char32_t> scalars = unicodeScalars(text);
    return !scalars.empty() && scalars.size() <= shortChineseLabel &&
           std::all_of(scalars.begin(), scalars.end(), isHanCharacter);
}

// Whether the reading holds both Traditional-only and Simplified-only characters.
bool mixesScripts(const std::string& text) {
    const ChineseFormCounts counts = chineseFormCounts(text);
    return counts.traditional > 0 && counts.simplified > 0;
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

// The reading with its Simplified-only characters in Traditional forms, each character's box kept for
// the character that replaces it.
void writeInTraditionalForms(LineReading& reading) {
    std::string text;
    std::vector<RecognizedCharacterBox> characters;
    std::size_t copied = 0;
    for (const RecognizedCharacterBox& character : reading.characters) {
        if (character.begin < copied || character.end < character.begin || character.end > reading.text.size())
            return; // boxes out of order: leave the reading whole
        text += reading.text.substr(copied, character.begin - copied);
        RecognizedCharacterBox replaced = character;
        replaced.begin = text.size();
        text +=
            inTraditionalForms(std::string_view(reading.text).substr(character.begin, character.end - character.begin));
        replaced.end = text.size();
        characters.push_back(replaced);
        copied = character.end;
    }
    text += inTraditionalForms(std::string_view(reading.text).substr(copied));
    reading.text = std::move(text);
    reading.characters = std::move(characters);
}

} // namespace

void writeChineseLinesInThePagesScript(const std::vector<LineReading*>& readings) {
    std::vector<LineReading*> doubtful, others;
    for (LineReading* reading : readings) {
        // Japanese writes some kanji in the Simplified forms (学, 会, 国): a page with kana keeps its
        // labels as read.
        if (std::ranges::any_of(unicodeScalars(reading->text), isKanaCharacter))
            return;
        if (isShortHanLabel(reading->text)) {
            if (chineseScript(reading->text, "") == "zh-Hans")
                doubtful.push_back(reading);
        } else if (mixesScripts(reading->text)) {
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
        writeInTraditionalForms(*reading);
}

} // namespace norvale
