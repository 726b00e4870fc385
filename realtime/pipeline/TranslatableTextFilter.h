// Which recognised texts are worth translating: not addresses, identifiers, numbers, bare technical
// acronyms or text that is already Chinese.
#pragma once

#include <string>
#include <string_view>

namespace norvale {

// True when `text` should be sent for translation into Simplified Chinese: at least two letters (Unicode
// letters and marks), not address-like, no more than twice as many decimal digits as letters, and either
// Japanese or Korean letters or a dominant language other than Chinese. Without an answer from the
// language recogniser the text counts as translatable unless all its letters are Han characters.
// Thread-safe; consults the language recogniser only when the cheaper tests do not decide.
bool isTranslatableText(std::string_view text);

// True when the trimmed text is one of the bare acronyms never translated ("API", "UTF-8", ..., compared
// exactly) or as a whole a web address, an e-mail address or a UUID.
bool isURLLike(std::string_view text);

// True when any scalar of `text` is kana or Hangul.
bool containsJapaneseOrKorean(std::string_view text);

// The scalars of `text` for which `belongs` holds, in order. Invalid UTF-8 bytes are read as U+FFFD.
std::string keepingScalars(std::string_view text, bool (*belongs)(char32_t));

// Unicode letters and marks (general categories L and M).
bool isLetterScalar(char32_t scalar);

// Characters of the Han script (ideographs of every CJK block and the iteration marks).
bool isHanScalar(char32_t scalar);

// Decimal digits of any script (general category Nd).
bool isDecimalDigitScalar(char32_t scalar);

} // namespace norvale
