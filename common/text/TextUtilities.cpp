// ICU-backed implementations of the shared text helpers.
#include "common/text/TextUtilities.h"

#include <algorithm>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace norvale {

// Walks UTF-8 text by scalar, line or user-perceived character, and returns trimmed, replaced,
// case-mapped or normalized copies. Trimming, line splitting and scalar decoding share decodeAt,
// which always moves forward and reports ill-formed bytes as U+FFFD. Positions are byte offsets
// into the caller's text, so pieces can be cut from it directly. Counting and prefixing rest on
// graphemeBoundaries, while case mapping and normalization go through ICU's UTF-16 strings and
// back. No state is kept between calls.
bool isWhitespaceOrNewline(char32_t scalar) { return u_isUWhiteSpace(static_cast<UChar32>(scalar)); }

namespace {

// Decodes the scalar starting at `offset`; returns its length in bytes (at least 1).
std::size_t decodeAt(std::string_view text, std::size_t offset, char32_t& scalar) {
    int32_t index = static_cast<int32_t>(offset);
    UChar32 c = 0;
    // The offset must lie inside the text. U8_NEXT advances past at least one byte and yields a
    // negative value for an ill-formed sequence, which keeps callers' loops moving.
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), index, static_cast<int32_t>(text.size()), c);
    scalar = c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
    return static_cast<std::size_t>(index) - offset;
}

} // namespace

// Trims the scalars for which `trimmed` holds from both ends; invalid bytes are never trimmed.
template <class Predicate> std::string trimWhere(std::string_view text, Predicate trimmed) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t scalar = 0;
        std::size_t length = decodeAt(text, begin, scalar);
        if (!trimmed(scalar))
            break;
        begin += length;
    }
    std::size_t end = text.size();
    // The front is already settled, so a text trimmed away completely has begin equal to end and
    // skips this loop.
    while (end > begin) {
        // Step back to the start of the previous scalar.
        int32_t index = static_cast<int32_t>(end);
        UChar32 c = 0;
        // Passing begin as the lower limit keeps the step back from reading into the part already
        // trimmed. It moves index to the scalar's first byte.
        U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(begin), index, c);
        if (c < 0 || !trimmed(static_cast<char32_t>(c)))
            break;
        end = static_cast<std::size_t>(index);
    }
    return std::string(text.substr(begin, end - begin));
}

std::string trimWhitespace(std::string_view text) { return trimWhere(text, isWhitespaceOrNewline); }

std::optional<std::string> trimmedNonEmpty(std::string_view text) {
    std::string trimmed = trimWhitespace(text);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

std::optional<std::string> trimmedNonEmpty(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    // The explicit string_view selects the other overload; a plain std::string converts equally
    // well to both parameter types and would make the call ambiguous.
    return trimmedNonEmpty(std::string_view(*text));
}

std::string trimSpacesAndTabs(std::string_view text) {
    // Searching bytes is enough, since space and tab never occur inside a multi-byte UTF-8
    // sequence. Line breaks are kept and shield blanks before them: " a \n" becomes "a \n".
    std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos)
        return {};
    std::size_t end = text.find_last_not_of(" \t");
    return std::string(text.substr(begin, end - begin + 1));
}

std::string trimCharacters(std::string_view text, std::u32string_view characters) {
    return trimWhere(text, [&](char32_t scalar) { return characters.find(scalar) != std::u32string_view::npos; });
}

bool isLineBreak(char32_t scalar) {
    // The first range covers line feed, vertical tab, form feed and carriage return; the others
    // are next line, line separator and paragraph separator.
    return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

std::vector<std::string> nonEmptyLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t offset = 0; offset < text.size();) {
        char32_t scalar = 0;
        std::size_t length = decodeAt(text, offset, scalar);
        if (isLineBreak(scalar)) {
            // Drops empty lines, which also makes CR LF act as one break: in "a\r\nb" the CR ends
            // "a", and the LF finds offset equal to start and adds nothing. Lines of blanks alone
            // are kept.
            if (offset > start)
                lines.emplace_back(text.substr(start, offset - start));
            start = offset + length;
        }
        offset += length;
    }
    // Adds the last line when no break follows it.
    if (text.size() > start)
        lines.emplace_back(text.substr(start));
    return lines;
}

std::string replacingOccurrences(std::string_view text, std::string_view target, std::string_view replacement) {
    // find reports an empty target at every position, so last would never advance and the loop
    // below would not end.
    if (target.empty())
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t last = 0;
    // The search resumes behind the match in the original text, so inserted replacements are not
    // searched again and matches do not overlap.
    for (std::size_t found = text.find(target); found != std::string_view::npos; found = text.find(target, last)) {
        out.append(text.substr(last, found - last));
        out.append(replacement);
        last = found + target.size();
    }
    out.append(text.substr(last));
    return out;
}

// The whole text must be an optional sign followed by ASCII digits; blanks or a lone sign give
// nullopt.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    constexpr std::uint64_t limit = std::uint64_t{1} << 63; // magnitude of the smallest int64
    std::uint64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the magnitude cannot pass the limit. After
        // 922337203685477580, digit 8 is accepted and reaches the limit exactly, while for digit 9
        // the quotient is 922337203685477579 and the number is refused.
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // A magnitude equal to the limit has no positive int64 to negate, so the minimum is returned
    // directly.
    if (negative)
        return magnitude == limit ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    if (magnitude == limit)
        return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

std::vector<char32_t> unicodeScalars(std::string_view text) {
    std::vector<char32_t> scalars;
    // A scalar takes at least one byte, so the byte count is an upper bound.
    scalars.reserve(text.size());
    for (std::size_t offset = 0; offset < text.size();) {
        char32_t scalar = 0;
        offset += decodeAt(text, offset, scalar);
        scalars.push_back(scalar);
    }
    return scalars;
}

void appendUTF8(std::string& out, char32_t scalar) {
    uint8_t buffer[4];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(buffer, length, 4, static_cast<UChar32>(scalar), error);
    // Surrogates and values above U+10FFFF cannot be encoded. The replacement character can, so
    // the recursion goes one level deep.
    if (error)
        return appendUTF8(out, U'\uFFFD');
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

bool isValidUTF8(std::string_view text) {
    int32_t index = 0;
    int32_t length = static_cast<int32_t>(text.size());
    while (index < length) {
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), index, length, c);
        // Checks ICU's negative result rather than U+FFFD, so a properly encoded U+FFFD in the
        // text still counts as valid.
        if (c < 0)
            return false;
    }
    return true;
}

// The result starts with 0 and, for text that is not empty, ends with its size, so it has one
// entry more than there are characters. Empty text gives just 0.
std::vector<std::size_t> graphemeBoundaries(std::string_view text) {
    std::vector<std::size_t> boundaries{0};
    if (text.empty())
        return boundaries;
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    // The root locale keeps the cuts independent of the user's settings.
    std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) {
        utext_close(utext);
        // Without ICU data, fall back to one cluster per scalar.
        for (std::size_t offset = 0; offset < text.size();) {
            char32_t scalar = 0;
            offset += decodeAt(text, offset, scalar);
            boundaries.push_back(offset);
        }
        return boundaries;
    }
    iterator->setText(utext, status);
    iterator->first();
    // Positions are native UText indexes, which for UTF-8 are byte offsets.
    for (int32_t position = iterator->next(); position != icu::BreakIterator::DONE; position = iterator->next())
        boundaries.push_back(static_cast<std::size_t>(position));
    utext_close(utext);
    // Callers rely on the final boundary, so it is added if the iterator stopped short of the end.
    if (boundaries.back() != text.size())
        boundaries.push_back(text.size());
    return boundaries;
}

std::size_t graphemeCount(std::string_view text) { return graphemeBoundaries(text).size() - 1; }

std::string graphemePrefix(std::string_view text, std::size_t count) {
    std::vector<std::size_t> boundaries = graphemeBoundaries(text);
    // boundaries[count] is where the prefix ends. "abc" has boundaries 0, 1, 2 and 3: count 2 cuts
    // at byte 2, while count 3 covers everything and returns the whole text.
    if (count + 1 >= boundaries.size())
        return std::string(text);
    return std::string(text.substr(0, boundaries[count]));
}

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    // Scalars above U+FFFF take a surrogate pair in UTF-16, so "a😀" has length 3.
    for (char32_t scalar : unicodeScalars(text))
        units += scalar > 0xFFFF ? 2 : 1;
    return units;
}

std::optional<std::size_t> byteOffsetOfUTF16Offset(std::string_view text, std::size_t units) {
    std::size_t byte = 0, counted = 0;
    while (counted < units && byte < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[byte]);
        // The length comes from the lead byte alone, so offsets are only meaningful for valid
        // UTF-8. The clamp below keeps a cut-off sequence from running past the end.
        std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        counted += lead >= 0xF0 ? 2 : 1;
        byte = std::min(text.size(), byte + length);
    }
    // Catches offsets past the end or inside a surrogate pair. In "a😀b" offset 3 gives byte 5, but
    // for offset 2 the count jumps from 1 to 3 and there is no answer.
    if (counted != units)
        return std::nullopt;
    return byte;
}

std::string lowercased(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // With the root locale "I" becomes "i" whatever the user's language, so results can serve as
    // stable keys.
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::string uppercased(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The result may be longer than the input: "ß" becomes "SS".
    unicode.toUpper(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

bool canonicallyEquivalent(std::string_view first, std::string_view second) {
    if (first == second)
        return true;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    // Without the normalizer, only texts equal byte for byte count as equivalent.
    if (U_FAILURE(status))
        return false;
    auto decomposed = [&](std::string_view text) {
        icu::UnicodeString unicode =
            icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
        // Both calls share status, and ICU skips work after a failure, so the check in the final
        // return covers both.
        return nfd->normalize(unicode, status);
    };
    icu::UnicodeString a = decomposed(first);
    icu::UnicodeString b = decomposed(second);
    return U_SUCCESS(status) && a == b;
}

std::string canonicallyComposed(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // A failure here or in the normalization below returns the text unchanged, so callers cannot
    // tell it from text already composed.
    if (U_FAILURE(status))
        return std::string(text);
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString composed = nfc->normalize(unicode, status);
    if (U_FAILURE(status))
        return std::string(text);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

} // namespace norvale
