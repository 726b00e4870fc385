// Character-wise replacement over composed (and, when asked, case-folded) user-perceived characters.
#include "common/text/TextReplacement.h"

#include "common/text/TextUtilities.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <vector>

namespace norvale {
namespace {

// The text cut into user-perceived characters, each in its canonically composed form (case-folded
// when asked), so that two matching characters compare equal byte for byte.
struct ComparableCharacters {
    // Holds one entry more than forms: character i spans boundaries[i] up to boundaries[i + 1].
    // This ties a match among the forms back to the original bytes.
    std::vector<std::size_t> boundaries; // byte offsets into the original text
    std::vector<std::string> forms;      // one entry per character
};

ComparableCharacters comparableCharacters(std::string_view text, CaseMatching matching) {
    UErrorCode status = U_ZERO_ERROR;
    // The normalizer is a shared instance owned by ICU and must not be deleted.
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    ComparableCharacters result;
    result.boundaries = graphemeBoundaries(text);
    // Empty text has the single boundary 0, so the loop does not run and forms stays empty.
    for (std::size_t index = 0; index + 1 < result.boundaries.size(); ++index) {
        std::string_view character =
            text.substr(result.boundaries[index], result.boundaries[index + 1] - result.boundaries[index]);
        icu::UnicodeString unicode =
            icu::UnicodeString::fromUTF8(icu::StringPiece(character.data(), static_cast<int32_t>(character.size())));
        // Folding comes before composing, because its result need not be composed. It may lengthen
        // a character: "ß" becomes the single form "ss", which still differs from the two
        // characters "s" and "s".
        if (matching == CaseMatching::ignoringCase)
            unicode.foldCase();
        std::string form;
        if (U_SUCCESS(status)) {
            // A status per character, so one failure leaves only that character uncomposed.
            UErrorCode normalizeStatus = U_ZERO_ERROR;
            icu::UnicodeString composed = nfc->normalize(unicode, normalizeStatus);
            (U_SUCCESS(normalizeStatus) ? composed : unicode).toUTF8String(form);
        } else {
            unicode.toUTF8String(form);
        }
        result.forms.push_back(std::move(form));
    }
    return result;
}

} // namespace

std::string replacingEquivalentOccurrences(std::string_view text, std::string_view target, std::string_view replacement,
                                           CaseMatching matching) {
    const ComparableCharacters haystack = comparableCharacters(text, matching);
    const ComparableCharacters needle = comparableCharacters(target, matching);
    const std::size_t needleLength = needle.forms.size();
    const std::size_t haystackLength = haystack.forms.size();
    if (needleLength == 0 || needleLength > haystackLength)
        return std::string(text);

    std::string out;
    std::size_t copiedUpTo = 0; // byte offset in text
    std::size_t index = 0;
    while (index + needleLength <= haystackLength) {
        bool matches = true;
        for (std::size_t offset = 0; offset < needleLength && matches; ++offset)
            matches = haystack.forms[index + offset] == needle.forms[offset];
        if (!matches) {
            ++index;
            continue;
        }
        // The gap is copied from the original text, not from the forms, so unmatched parts keep
        // their case and composition.
        out.append(text.substr(copiedUpTo, haystack.boundaries[index] - copiedUpTo));
        out.append(replacement);
        // Skipping the whole match rules out overlaps: replacing "aa" in "aaa" leaves the last "a"
        // in place. The extra final boundary keeps the next lookup in range when the match ends
        // the text.
        index += needleLength;
        copiedUpTo = haystack.boundaries[index];
    }
    out.append(text.substr(copiedUpTo));
    return out;
}

} // namespace norvale
