// Restoring word spaces from character positions.
#include "platform/textlines/WordSpacing.h"

#include "common/text/TextUtilities.h"

#include <algorithm>

namespace norvale {

namespace {

bool isCjkScalar(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || // Hangul jamo
           (c >= 0x2E80 && c <= 0x2FDF) || // CJK radicals
           (c >= 0x3000 && c <= 0x303F) || // CJK symbols and punctuation
           (c >= 0x3040 && c <= 0x30FF) || // kana
           (c >= 0x3130 && c <= 0x318F) || // Hangul compatibility jamo
           (c >= 0x31F0 && c <= 0x31FF) || // kana extensions
           (c >= 0x3400 && c <= 0x4DBF) || // Han extension A
           (c >= 0x4E00 && c <= 0x9FFF) || // Han
           (c >= 0xAC00 && c <= 0xD7AF) || // Hangul syllables
           (c >= 0xF900 && c <= 0xFAFF) || // Han compatibility
           (c >= 0xFE30 && c <= 0xFE4F) || // CJK compatibility forms
           (c >= 0xFF00 && c <= 0xFFEF) || // full-width forms
           (c >= 0x20000 && c <= 0x3FFFF); // Han supplementary planes
}

bool isDigit(const PlacedCharacter* c) {
    return c != nullptr && c->text.size() == 1 && c->text[0] >= '0' && c->text[0] <= '9';
}

// Narrow punctuation leaves wide blank columns beside it without a word space: none goes before a
// closing mark or after an opening one, nor inside a number such as 3.2 or 1,024.
bool mayTakeSpaceBetween(const PlacedCharacter* before, const PlacedCharacter& a, const PlacedCharacter& b) {
    static const std::string closing = ".,:;!?)]}%'";
    static const std::string opening = "([{";
    if (b.text.size() == 1 && closing.find(b.text[0]) != std::string::npos)
        return false;
    if (a.text.size() == 1 && opening.find(a.text[0]) != std::string::npos)
        return false;
    if ((a.text == "." || a.text == ",") && isDigit(before) && isDigit(&b))
        return false;
    return true;
}

double centre(const PlacedCharacter& c) {
    return (c.left + c.right) / 2;
}

bool isSpace(const PlacedCharacter& c) {
    return c.text == " ";
}

} // namespace

bool isCjkCharacter(const std::string& character) {
    std::vector<char32_t> scalars = unicodeScalars(character);
    return !scalars.empty() && isCjkScalar(scalars.front());
}

std::vector<PlacedCharacter> withRestoredWordSpaces(const std::vector<PlacedCharacter>& characters,
                                                    const InkProfile& profile, double gapFactor) {
    std::vector<PlacedCharacter> out;
    out.reserve(characters.size() + characters.size() / 4);
    const double columns = static_cast<double>(profile.inked.size());
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (i > 0 && profile.inkHeight > 0) {
            const PlacedCharacter &a = characters[i - 1], &b = characters[i];
            const PlacedCharacter* before = i > 1 ? &characters[i - 2] : nullptr;
            if (!isSpace(a) && !isSpace(b) && !isCjkCharacter(a.text) && !isCjkCharacter(b.text) &&
                mayTakeSpaceBetween(before, a, b)) {
                // The longest inkless run between the two centres.
                const auto first = static_cast<std::size_t>(std::clamp(centre(a), 0.0, columns));
                const auto last = static_cast<std::size_t>(std::clamp(centre(b), 0.0, columns));
                std::size_t run = 0, best = 0, bestEnd = first;
                for (std::size_t x = first; x < last; ++x) {
                    run = profile.inked[x] ? 0 : run + 1;
                    if (run > best) {
                        best = run;
                        bestEnd = x + 1;
                    }
                }
                if (best > 0 && static_cast<double>(best) >= gapFactor * profile.inkHeight)
                    out.push_back({" ", double(bestEnd - best), double(bestEnd), std::min(a.confidence, b.confidence)});
            }
        }
        out.push_back(characters[i]);
    }
    return out;
}

} // namespace norvale
