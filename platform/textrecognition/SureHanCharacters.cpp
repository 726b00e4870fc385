// The line model's sure Han characters in place of Tesseract's misreadings of them.
#include "platform/textrecognition/SureHanCharacters.h"

#include "common/text/HanCharacters.h"
#include "common/text/TextUtilities.h"
#include "platform/language/LanguageRecognizer.h"
#include "platform/textlines/LineScriptRoute.h"
#include "platform/textrecognition/LineReadingRewrite.h"

#include <algorithm>
#include <string>
#include <vector>

namespace norvale {
namespace {

// How sure the model must be of a Han character for it to replace another's: it reads most characters
// of Traditional lines at 0.98 and over, and those it confuses with others ("烏" for "鳥") under 0.8.
constexpr float sureHanCharacter = 0.95f;

std::string asText(char32_t c) {
    std::string text;
    appendUTF8(text, c);
    return text;
}

} // namespace

LineReading withTheModelsSureHanCharacters(const LineReading& reading, const RecognizedTextLine& model) {
    const std::vector<char32_t> original = unicodeScalars(reading.text);
    std::vector<char32_t> scalars = original;
    if (std::any_of(scalars.begin(), scalars.end(),
                    [](char32_t c) { return isKanaCharacter(c) || isHangulCharacter(c); }))
        return reading;
    std::vector<std::size_t> han; // the reading's Han characters by their index
    for (std::size_t i = 0; i < scalars.size(); ++i)
        if (isHanCharacter(scalars[i]))
            han.push_back(i);
    std::vector<const PlacedCharacter*> modelHan;
    for (const PlacedCharacter& c : model.characters) {
        const std::vector<char32_t> read = unicodeScalars(c.text);
        if (read.size() == 1 && isHanCharacter(read[0]))
            modelHan.push_back(&c);
    }
    if (han.empty() || han.size() != modelHan.size())
        return reading;
    // Whether the reading's i-th Han character and the model's k-th are one character, in either script's form.
    auto alike = [&](std::size_t i, std::size_t k) {
        return i < han.size() && simplifiedForms(asText(original[han[i]])) == simplifiedForms(modelHan[k]->text);
    };
    bool changed = false;
    for (std::size_t k = 0; k < han.size(); ++k) {
        const PlacedCharacter& sure = *modelHan[k];
        if (sure.confidence < sureHanCharacter || alike(k, k) || traditionalForms(sure.text) != sure.text)
            continue;
        // The model's character is the reading's one before or after: the two readings have paired by
        // chance the characters of a line that each read one character more and one fewer of ("牛牛奶及小"
        // beside "牛奶及小麥", the model's "牛" read twice and "麥" unread).
        if ((k > 0 && alike(k - 1, k)) || alike(k + 1, k))
            continue;
        scalars[han[k]] = unicodeScalars(sure.text).front();
        changed = true;
    }
    if (!changed)
        return reading;
    LineReading written = reading;
    rewriteScalars(written, [&](std::string& out, char32_t, std::size_t i) { appendUTF8(out, scalars[i]); });
    return written;
}

} // namespace norvale
