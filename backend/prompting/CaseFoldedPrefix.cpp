// Case folding of a text's first characters, as a case-insensitive pattern match reads them.
#include "backend/prompting/CaseFoldedPrefix.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace norvale {
namespace {

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The character at `at`, and where it ends; a byte that starts no valid UTF-8 sequence reads as
// U+FFFD, as the pattern engine reads it.
UChar32 characterAt(std::string_view text, std::size_t at, std::size_t& end) {
    // The ICU macro counts in 32-bit integers, so callers must rule out longer texts before coming
    // here. It also moves the index past the character, which gives the end.
    auto index = static_cast<std::int32_t>(at);
    UChar32 scalar = 0;
    U8_NEXT(text.data(), index, static_cast<std::int32_t>(text.size()), scalar);
    end = static_cast<std::size_t>(index);
    return scalar < 0 ? 0xFFFD : scalar;
}

} // namespace

CaseFoldedPrefix::CaseFoldedPrefix(std::string_view text, std::size_t at, std::size_t units) {
    // Leaving early keeps the length at zero, so wordEnd finds no word in such a text.
    if (text.size() > static_cast<std::size_t>(INT32_MAX))
        return;
    units = std::min(units, capacity);
    while (length_ < units && at < text.size()) {
        const char byte = text[at];
        // An ASCII byte folds to exactly one unit and ends one byte further on, so the common case
        // needs no call into ICU.
        if (static_cast<unsigned char>(byte) < 0x80) {
            units_[length_] = asciiLower(byte);
            ends_[length_++] = ++at;
            continue;
        }
        std::size_t end = at;
        const UChar32 scalar = characterAt(text, at, end);
        UChar source[2];
        std::int32_t sourceLength = 0;
        U16_APPEND_UNSAFE(source, sourceLength, scalar);
        UChar folded[8];
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t foldedLength = u_strFoldCase(folded, 8, source, sourceLength, U_FOLD_CASE_DEFAULT, &status);
        if (U_FAILURE(status))
            return;
        for (std::int32_t unit = 0; unit < foldedLength; ++unit) {
            // Stopping in the middle of a folding keeps the units already stored. "ẖ" folds to "h"
            // plus a combining mark: the "h" is kept with npos as its end, so no word can end
            // there.
            if (folded[unit] >= 0x80 || length_ == units)
                return;
            units_[length_] = static_cast<char>(folded[unit]);
            // Only the last unit of a folding gets a real end. For "ﬁ" at position 0, three bytes
            // long, "f" gets npos and "i" gets 3, so "fi" matches and ends at 3 while "f" alone
            // does not.
            ends_[length_++] = unit + 1 == foldedLength ? end : std::string_view::npos;
        }
        at = end;
    }
}

std::optional<std::size_t> CaseFoldedPrefix::wordEnd(std::string_view word) const {
    // An empty word has no last unit to look up below. A word longer than the number of units the
    // constructor was asked for cannot match either, so callers must request at least the word's
    // length.
    if (word.empty() || word.size() > length_)
        return std::nullopt;
    for (std::size_t index = 0; index < word.size(); ++index)
        if (units_[index] != asciiLower(word[index]))
            return std::nullopt;
    if (ends_[word.size() - 1] == std::string_view::npos)
        return std::nullopt;
    return ends_[word.size() - 1];
}

bool endsWord(std::string_view text, std::size_t at) {
    if (at >= text.size() || text.size() > static_cast<std::size_t>(INT32_MAX))
        return true;
    std::size_t end = at;
    const UChar32 c = characterAt(text, at, end);
    if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) || u_charType(c) == U_FORMAT_CHAR)
        return false; // a mark that joins the word character before it
    // Digits and connectors such as "_" count as part of a word, so "json" does not end before "1"
    // or "_", but it does before ":" or a space.
    const bool isWordCharacter = u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0 ||
                                 u_charType(c) == U_DECIMAL_DIGIT_NUMBER || u_charType(c) == U_CONNECTOR_PUNCTUATION ||
                                 c == 0x200C || c == 0x200D;
    return !isWordCharacter;
}

} // namespace norvale
